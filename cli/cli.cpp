#include "cli/cli.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/help_format.h"
#include "model/names.h"
#include "fill/backups.h"
#include "model/catalogue_place.h"
#include "platform/file_system.h"

#ifndef BRIMFILL_VERSION
#define BRIMFILL_VERSION "unknown"
#endif
#ifndef BRIMFILL_SAVES_TEXT
#define BRIMFILL_SAVES_TEXT ""
#endif

namespace brimfill {
namespace {

constexpr const char* kRootFooter =
    "Examples:\n"
    "  brimfill-cli fill Hero.d2s --main Buckler --pad \"Chipped Amethyst\"\n"
    "  brimfill-cli show Hero.d2s\n"
    "  brimfill-cli restore Hero.d2s\n"
    "  brimfill-cli catalogue list > mine.tsv\n"
    "  brimfill-cli catalogue build mine.tsv --install\n"
    "  brimfill-cli help fill\n"
    "\n"
    "Exit codes: 0 success, 1 a file failed (message on stderr), 2 usage error.";

// A command that is set up, and the subcommand it is parsed from.
struct Registered {
  cli::Command* command;
  CLI::App* app;
};

// A command a word can choose: its name and description, and what sets up its subcommand.
struct Choice {
  const char* name;
  const char* description;
  std::function<void(CLI::App&)> setup;
};

Choice CommandChoice(cli::Command& command, std::vector<Registered>* registered) {
  return {command.Name(), command.Description(), [&command, registered](CLI::App& app) {
            command.Setup(app);
            registered->push_back({&command, &app});
          }};
}

// Adds to `parent` the one of `choices` that `word` names, set up; when it names none, all of
// them in their order by name and description alone, which is all that the help and the usage
// errors show of a command not given. So only the command that runs sets up its options.
void AddChoices(CLI::App& parent, const std::vector<Choice>& choices, const std::string& word) {
  const bool named =
      std::any_of(choices.begin(), choices.end(), [&](const Choice& c) { return word == c.name; });
  for (const Choice& choice : choices) {
    if (named && word != choice.name) continue;
    CLI::App* app = parent.add_subcommand(choice.name, choice.description);
    if (named) choice.setup(*app);
  }
}

// The index of the word in `words` from `from` on that chooses the command of its level: the
// first that is not an option (neither brimfill-cli nor "catalogue" has an option that takes a
// value). words.size() when there is none.
std::size_t CommandWordAt(const std::vector<std::string>& words, std::size_t from) {
  while (from < words.size() && !words[from].empty() && words[from][0] == '-' &&
         words[from] != cli::kStandardStream) {
    ++from;
  }
  return from;
}

bool IsHelpFlag(const std::string& arg) { return arg == "-h" || arg == "--help"; }

// "a", "a or b", "a, b or c".
std::string OneOf(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
    text += words[i];
  }
  return text;
}

// The one of `candidates` that `typed` is a slip of (at most two edits away, or the start of
// it), nearest first; nothing when none is close.
std::optional<std::string> CloseWord(const std::string& typed,
                                     const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t best_distance = 3;
  for (const std::string& candidate : candidates) {
    const std::string folded = FoldedName(typed);
    std::size_t d = cli::EditDistance(folded, candidate);
    if (folded.size() >= 2 && candidate.rfind(folded, 0) == 0) d = std::min<std::size_t>(d, 1);
    if (d < best_distance) {
      best_distance = d;
      best = candidate;
    }
  }
  return best;
}

// The command a usage error was met in: the deepest one given.
const CLI::App& DeepestCommand(const CLI::App& app) {
  const CLI::App* level = &app;
  while (true) {
    const std::vector<CLI::App*> given = level->get_subcommands();
    if (given.empty()) return *level;
    level = given.front();
  }
}

// The command a usage error was met in, as typed ("brimfill-cli catalogue build").
std::string CommandLine(const CLI::App& app) {
  std::string command;
  for (const CLI::App* a = &DeepestCommand(app); a != nullptr; a = a->get_parent()) {
    command = command.empty() ? a->get_name() : a->get_name() + " " + command;
  }
  return command;
}

// One line for each option among the words `command` did not expect, in the order typed:
// "unknown option "--mian"; did you mean "--main"?". Empty when none of them is an option.
std::vector<std::string> UnknownOptionErrors(const CLI::App& command,
                                             const std::vector<std::string>& typed) {
  std::vector<std::string> options;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
  }
  const std::vector<std::string> unexpected = command.remaining(false);
  std::vector<std::string> lines;
  for (const std::string& word : typed) {
    if (word.size() < 2 || word[0] != '-') continue;
    if (std::find(unexpected.begin(), unexpected.end(), word) == unexpected.end()) continue;
    const std::string name = word.substr(0, word.find('='));
    std::string line = "unknown option \"" + name + "\"";
    if (name.starts_with("--")) {
      if (const std::optional<std::string> close = CloseWord(name, options)) {
        line += "; did you mean \"" + *close + "\"?";
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The usage error in the words that choose the command, which CLI11 would only call "A
// subcommand is required": an unknown command or option there, or no command at all.
// Nothing when the words name a command (its own arguments are CLI11's to check). `typed` is
// set to the command the error was met in ("brimfill-cli catalogue").
std::optional<std::string> CommandWordError(const std::vector<std::string>& args,
                                            const CLI::App& app, std::string* typed_out) {
  const CLI::App* level = &app;
  std::string& typed = *typed_out;
  typed = "brimfill-cli";
  for (const std::string& arg : args) {
    std::vector<std::string> names;
    for (const CLI::App* sub : level->get_subcommands({})) names.push_back(sub->get_name());
    if (names.empty()) return std::nullopt;
    if (IsHelpFlag(arg) || (level == &app && arg == "--version")) return std::nullopt;
    if (!arg.empty() && arg[0] == '-' && arg != cli::kStandardStream) {
      std::vector<std::string> options = {"--help"};
      if (level == &app) options.push_back("--version");
      std::string text = "unknown option \"" + arg + "\" before the command";
      std::optional<std::string> close = CloseWord(arg, options);
      // "-V" for "--version": the letter of a long option.
      for (const std::string& option : options) {
        if (!close && arg.size() == 2 && FoldedName(arg.substr(1)) == option.substr(2, 1)) {
          close = option;
        }
      }
      if (close) text += "; did you mean \"" + *close + "\"?";
      return text;
    }
    const CLI::App* next = nullptr;
    for (const CLI::App* sub : level->get_subcommands({})) {
      if (sub->get_name() == arg) next = sub;
    }
    if (next == nullptr) {
      std::string text = "unknown command \"" + arg + "\"";
      if (const std::optional<std::string> close = CloseWord(arg, names)) {
        return text + "; did you mean \"" + *close + "\"?";
      }
      return text + "; " + typed + " takes one of " + OneOf(names);
    }
    level = next;
    typed += " " + arg;
  }
  std::vector<std::string> names;
  for (const CLI::App* sub : level->get_subcommands({})) names.push_back(sub->get_name());
  if (names.empty()) return std::nullopt;
  return "no command given; " + typed + " takes one of " + OneOf(names);
}

// "help WORDS" is "WORDS --help"; "help --help" is help's own.
std::vector<std::string> WithHelpAsOption(const std::vector<std::string>& args) {
  std::vector<std::string> words = args;
  if (!words.empty() && words.front() == "help" &&
      std::none_of(words.begin(), words.end(), IsHelpFlag)) {
    words.erase(words.begin());
    words.push_back("--help");
  }
  return words;
}

// Every command of brimfill-cli, those set up for the words given, and the words `help` takes.
struct Commands {
  const std::unique_ptr<cli::Command> fill = cli::MakeFillCommand(), show = cli::MakeShowCommand(),
                                      restore = cli::MakeRestoreCommand(),
                                      list = cli::MakeCatalogueListCommand(),
                                      build = cli::MakeCatalogueBuildCommand(),
                                      where = cli::MakeCatalogueWhereCommand();
  std::vector<Registered> registered;
  std::vector<std::string> help_words;
};

// Adds the commands to `app`. Only the command the words choose sets up its subcommand (its
// options, checks and help); the root's help and the usage errors in the command words need no
// more of the others.
void AddCommands(CLI::App& app, const std::vector<std::string>& words, Commands& commands) {
  const auto word = [&words](std::size_t at) { return at < words.size() ? words[at] : ""; };
  std::vector<Registered>* const registered = &commands.registered;
  const std::size_t at = CommandWordAt(words, 0);
  const auto setup_catalogue = [&](CLI::App& catalogue) {
    catalogue.require_subcommand(1);
    catalogue.footer(
        "Examples:\n"
        "  brimfill-cli catalogue list > mine.tsv\n"
        "  brimfill-cli catalogue build mine.tsv -o Brimfill.dat\n"
        "  brimfill-cli catalogue build mine.tsv --install\n"
        "  brimfill-cli catalogue where");
    AddChoices(catalogue,
               {CommandChoice(*commands.list, registered),
                CommandChoice(*commands.build, registered),
                CommandChoice(*commands.where, registered)},
               word(CommandWordAt(words, at + 1)));
  };
  const auto setup_help = [&commands](CLI::App& help) {
    help.add_option("COMMAND", commands.help_words, "the command, e.g. fill or catalogue build")
        ->type_name("");
    help.footer("Example:\n  brimfill-cli help catalogue build");
  };
  AddChoices(app,
             {CommandChoice(*commands.fill, registered), CommandChoice(*commands.show, registered),
              CommandChoice(*commands.restore, registered),
              {"catalogue", "List, build or install an item catalogue, or find it.",
               setup_catalogue},
              {"help", "Show the help of brimfill-cli or of a command.", setup_help}},
             word(at));
}

// Parses `words`: nothing when a command is to run; else the exit code of the help or the
// version shown, or of a usage error told on `err`.
std::optional<int> ParseWords(CLI::App& app, const std::vector<std::string>& words,
                              std::ostream& out, std::ostream& err) {
  std::string typed;
  if (const std::optional<std::string> error = CommandWordError(words, app, &typed)) {
    cli::PrintMessage(err, *error);
    err << "Run '" << typed << " --help' for more information.\n";
    return 2;
  }
  try {
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e, out, err);  // --help, --version
    // An option the command does not have is named with the close one, as a command is.
    std::vector<std::string> lines;
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
      lines = UnknownOptionErrors(DeepestCommand(app), words);
    }
    if (lines.empty()) lines.push_back(e.what());
    for (const std::string& line : lines) cli::PrintMessage(err, line);
    err << "Run '" << CommandLine(app) << " --help' for more information.\n";
    return 2;
  }
  return std::nullopt;
}

// What a command runs with. The process's variables are read once, for the catalogue lookup
// and the backups alike.
cli::Context ContextOf(std::ostream& out, std::ostream& err, const CliEnvironment& environment) {
  const std::string program_folder =
      environment.ProgramFolder.empty() ? ExecutableFolder() : environment.ProgramFolder;
  TCatalogueEnvironment places = ProcessCatalogueEnvironment(program_folder);
  if (environment.Variables) places.Variables = *environment.Variables;
  std::string state_folder = BackupStateFolder(places.Variables);
  return {out, err, environment.Files != nullptr ? *environment.Files : PosixFileSystem(),
          std::move(places), environment.Input != nullptr ? *environment.Input : std::cin,
          std::move(state_folder)};
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const CliEnvironment& environment) {
  CLI::App app{"Fills a Diablo II character's backpack, stash and cube with new items.\n"
               BRIMFILL_SAVES_TEXT,
               "brimfill-cli"};
  app.formatter(cli::FittedFormatter());  // the commands made below take it too
  app.set_version_flag("--version", "brimfill-cli " BRIMFILL_VERSION);
  app.require_subcommand(1);
  app.footer(kRootFooter);

  const std::vector<std::string> words = WithHelpAsOption(args);
  Commands commands;
  AddCommands(app, words, commands);
  if (const std::optional<int> code = ParseWords(app, words, out, err)) return *code;
  const cli::Context context = ContextOf(out, err, environment);
  for (const Registered& r : commands.registered) {
    if (r.app->parsed()) return r.command->Run(context);
  }
  return 2;
}

}  // namespace

std::string ExecutableFolder() {
  // On the stack: a fresh heap page for a path would cost a start-up more than the call.
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  return ParentFolder(std::string(buffer, static_cast<std::size_t>(n)));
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
