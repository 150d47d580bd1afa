#include "cli/cli.h"

#include <unistd.h>

#include <memory>
#include <utility>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "model/catalogue_place.h"
#include "platform/file_system.h"

#ifndef BRIMFILL_VERSION
#define BRIMFILL_VERSION "unknown"
#endif

namespace brimfill {
namespace {

constexpr const char* kRootFooter =
    "Examples:\n"
    "  brimfill-cli fill Hero.d2s --catalogue Brimfill.dat --main \"Iron Buckler\" --pad \"Glass Bead\"\n"
    "  brimfill-cli show Hero.d2s --catalogue Brimfill.dat\n"
    "  brimfill-cli catalogue list Brimfill.dat > items.tsv\n"
    "  brimfill-cli catalogue build items.tsv -o Brimfill.dat\n"
    "\n"
    "Exit codes: 0 success, 1 a file failed (message on stderr), 2 usage error.";

// The command a usage error was met in, as typed: the deepest one given.
std::string CommandLine(const CLI::App& app) {
  std::string command = "brimfill-cli";
  for (const CLI::App* a = &app; a != nullptr;) {
    const std::vector<CLI::App*> given = a->get_subcommands();
    a = given.empty() ? nullptr : given.front();
    if (a != nullptr) command += " " + a->get_name();
  }
  return command;
}

// One command and the subcommand it is parsed from.
struct Registered {
  std::unique_ptr<cli::Command> command;
  CLI::App* app;
};

Registered Register(CLI::App& parent, std::unique_ptr<cli::Command> command) {
  CLI::App* app = parent.add_subcommand(command->Name(), command->Description());
  command->Setup(*app);
  return {std::move(command), app};
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const CliEnvironment& environment) {
  CLI::App app{"Fills a Diablo II character's backpack, stash and cube with new items.",
               "brimfill-cli"};
  app.set_version_flag("--version", "brimfill-cli " BRIMFILL_VERSION);
  app.require_subcommand(1);
  app.footer(kRootFooter);

  std::vector<Registered> commands;
  commands.push_back(Register(app, cli::MakeFillCommand()));
  commands.push_back(Register(app, cli::MakeShowCommand()));
  CLI::App* catalogue =
      app.add_subcommand("catalogue", "List, build or install an item catalogue, or find it.");
  catalogue->require_subcommand(1);
  catalogue->footer(
      "Examples:\n"
      "  brimfill-cli catalogue list Brimfill.dat > items.tsv\n"
      "  brimfill-cli catalogue build items.tsv -o Brimfill.dat\n"
      "  brimfill-cli catalogue build items.tsv --install\n"
      "  brimfill-cli catalogue where");
  commands.push_back(Register(*catalogue, cli::MakeCatalogueListCommand()));
  commands.push_back(Register(*catalogue, cli::MakeCatalogueBuildCommand()));
  commands.push_back(Register(*catalogue, cli::MakeCatalogueWhereCommand()));

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e, out, err);  // --help, --version
    cli::PrintMessage(err, e.what());
    err << "Run '" << CommandLine(app) << " --help' for more information.\n";
    return 2;
  }

  const std::string program_folder =
      environment.ProgramFolder.empty() ? ExecutableFolder() : environment.ProgramFolder;
  TCatalogueEnvironment places = ProcessCatalogueEnvironment(program_folder);
  if (environment.Variables) places.Variables = *environment.Variables;
  const cli::Context context{
      out, err, environment.Files != nullptr ? *environment.Files : PosixFileSystem(),
      std::move(places)};
  for (const Registered& r : commands) {
    if (r.app->parsed()) return r.command->Run(context);
  }
  return 2;
}

}  // namespace

std::string ExecutableFolder() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
  buffer.resize(static_cast<std::size_t>(n));
  return ParentFolder(buffer);
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment) {
  const int code = RunCommand(args, out, err, environment);
  // A listing or an account that did not reach its file (a full disk, a closed pipe) is a
  // failure: a script must not take a cut TSV or a missing "next stamp" for the whole.
  out.flush();
  if (!out) {
    cli::PrintMessage(err, "the output could not be written completely");
    return code == 0 ? 1 : code;
  }
  return code;
}

}  // namespace brimfill
