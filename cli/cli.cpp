#include "cli/cli.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "fill/fill.h"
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

// "none", or a comma list of backpack, stash and cube.
std::string ParseKeep(const std::string& text, cli::FillRequest* request) {
  bool backpack = false, stash = false, cube = false;
  if (text != "none") {
    std::size_t from = 0;
    while (true) {
      const std::size_t comma = text.find(',', from);
      const std::string word =
          text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      if (word == "backpack") {
        backpack = true;
      } else if (word == "stash") {
        stash = true;
      } else if (word == "cube") {
        cube = true;
      } else {
        return "expected none or a comma list of backpack, stash, cube, not \"" + text + "\"";
      }
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  if (request != nullptr) {
    request->keep_backpack = backpack;
    request->keep_stash = stash;
    request->keep_cube = cube;
  }
  return {};
}

// "random", "zero" (the start −1) or a signed 64-bit number.
std::string ParseStamp(const std::string& text, cli::FillRequest* request) {
  bool random = false;
  std::int64_t start = 0;
  if (text == "random") {
    random = true;
  } else if (text == "zero") {
    start = kStampFromZero;
  } else {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, start);
    if (text.empty() || ec != std::errc() || ptr != end) {
      return "expected random, zero or a signed 64-bit number, not \"" + text + "\"";
    }
  }
  if (request != nullptr) {
    request->random_stamp = random;
    request->stamp = start;
  }
  return {};
}

// A whole decimal number of type Int, as written ("010" is ten, "0x10" and " 5" are no
// numbers), so that a type code or a level never means something else than it reads.
template <typename Int>
bool ParseDecimal(const std::string& text, Int* value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

std::string CheckCode(const std::string& text) {
  std::int32_t code = 0;
  if (ParseDecimal(text, &code)) return {};
  return "expected a type code, a decimal number from -2147483648 to 2147483647, not \"" + text +
         "\"";
}

std::string CheckLevel(const std::string& text) {
  int level = 0;
  if (ParseDecimal(text, &level) && level >= 1 && level <= 91) return {};
  return "expected a level from 1 to 91, not \"" + text + "\"";
}

// The error, and the help of the command it was met in (the deepest one given).
std::string FailureMessage(const CLI::App* app, const CLI::Error& e) {
  std::string command = "brimfill-cli";
  for (const CLI::App* a = app; a != nullptr;) {
    const std::vector<CLI::App*> given = a->get_subcommands();
    a = given.empty() ? nullptr : given.front();
    if (a != nullptr) command += " " + a->get_name();
  }
  return "brimfill-cli: " + std::string(e.what()) + "\nRun '" + command +
         " --help' for more information.\n";
}

}  // namespace

std::string ExecutableFolder() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
  buffer.resize(static_cast<std::size_t>(n));
  return ParentFolder(buffer);
}

namespace {

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const CliEnvironment& environment) {
  CLI::App app{"Fills a Diablo II character's backpack, stash and cube with new items.",
               "brimfill-cli"};
  app.set_version_flag("--version", "brimfill-cli " BRIMFILL_VERSION);
  app.require_subcommand(1);
  app.footer(kRootFooter);
  app.failure_message(FailureMessage);

  // fill
  cli::FillRequest fill_request;
  std::string keep_text = "backpack,stash,cube";
  std::string stamp_text = "random";
  CLI::App* fill = app.add_subcommand("fill", "Fill the containers of one or more saves.");
  fill->footer(
      "The default catalogue is Brimfill.dat in the folder of brimfill-cli itself.\n"
      "The default main type is the dialog's: the 242nd name of the sorted list.\n"
      "Prints each save's account and, last, \"next stamp: N\" to continue with --stamp N.\n"
      "\n"
      "Example:\n"
      "  brimfill-cli fill Hero.d2s --catalogue Brimfill.dat --main \"Iron Buckler\" "
      "--pad \"Glass Bead\" --backup");
  fill->add_option("SAVE", fill_request.saves, "save files to fill, in this order")
      ->required()
      ->type_name("");
  // An empty --catalogue (an unset variable, say) must not quietly mean the default one.
  const CLI::Validator kNotEmpty(
      [](std::string& s) { return s.empty() ? std::string("expected a file, not \"\"") : ""; },
      "");
  fill->add_option("--catalogue", fill_request.catalogue, "the item catalogue")
      ->check(kNotEmpty)
      ->type_name("FILE");
  CLI::Option* main_name = fill->add_option("--main", fill_request.main_name,
                                            "main type by name (first entry of that name)")
                               ->type_name("NAME");
  const CLI::Validator kCodeCheck([](std::string& s) { return CheckCode(s); }, "");
  std::string main_code_text;
  CLI::Option* main_code = fill->add_option("--main-code", main_code_text,
                                            "main type by code (first entry of that code)")
                               ->check(kCodeCheck)
                               ->type_name("CODE");
  bool no_main_flag = false;
  CLI::Option* no_main = fill->add_flag("--no-main", no_main_flag, "make no main items");
  main_name->excludes(main_code)->excludes(no_main);
  main_code->excludes(no_main);
  CLI::Option* pad_name = fill->add_option("--pad", fill_request.pad_name,
                                           "pad with this 1×1 type, by name")
                              ->type_name("NAME");
  std::string pad_code_text;
  CLI::Option* pad_code = fill->add_option("--pad-code", pad_code_text,
                                           "pad with this 1×1 type, by code")
                              ->check(kCodeCheck)
                              ->type_name("CODE");
  pad_name->excludes(pad_code);
  fill->add_flag("--backup", fill_request.backup,
                 "keep the previous bytes as NAME.YYYYMMDD-HHMMSS.bak beside the save");
  fill->add_flag("--raw", fill_request.raw,
                 "accept a file without the save signature as a bare item section");
  fill->add_flag("--assume-1x1", fill_request.assume_one_by_one,
                 "take kept items whose size the catalogue does not give as 1×1 instead of "
                 "refusing the save (new items may then overlap them)");
  std::string level_text = "91";
  fill->add_option("--level", level_text, "level of the new main and pad items (default 91)")
      ->check(CLI::Validator([](std::string& s) { return CheckLevel(s); }, ""))
      ->type_name("1..91");
  fill->add_option("--keep", keep_text,
                   "containers whose items stay: none, or a comma list of backpack, stash, cube "
                   "(default all three)")
      ->check(CLI::Validator([](std::string& s) { return ParseKeep(s, nullptr); }, ""))
      ->type_name("LIST");
  fill->add_option("--stamp", stamp_text,
                   "the stamp counter's start: random (default), zero (the first item takes -1) "
                   "or a signed 64-bit N")
      ->check(CLI::Validator([](std::string& s) { return ParseStamp(s, nullptr); }, ""))
      ->type_name("random|zero|N");
  fill->add_flag("--dry-run", fill_request.dry_run,
                 "decide and check everything, print the account, write nothing");

  // show
  std::vector<std::string> show_saves;
  std::string show_catalogue;
  CLI::App* show = app.add_subcommand("show", "Show the containers of saves as text grids.");
  show->footer(
      "One letter per item; '.' is a free cell, '*' a cell that several items cover.\n"
      "\n"
      "Example:\n"
      "  brimfill-cli show Hero.d2s --catalogue Brimfill.dat");
  show->add_option("SAVE", show_saves, "save files to show")->required()->type_name("");
  show->add_option("--catalogue", show_catalogue,
                   "the item catalogue, for names and sizes (default: Brimfill.dat beside "
                   "brimfill-cli)")
      ->check(kNotEmpty)
      ->type_name("FILE");

  // catalogue list | build
  CLI::App* catalogue = app.add_subcommand("catalogue", "List or build an item catalogue.");
  catalogue->require_subcommand(1);
  catalogue->footer(
      "Examples:\n"
      "  brimfill-cli catalogue list Brimfill.dat > items.tsv\n"
      "  brimfill-cli catalogue build items.tsv -o Brimfill.dat");
  std::string list_path;
  CLI::App* list = catalogue->add_subcommand("list", "Print a catalogue as TSV.");
  list->footer(
      "Columns: code, height, width, paired, name. Name bytes below 0x20, 0x7F and above,\n"
      "and the backslash are written as \\xNN.\n"
      "\n"
      "Example:\n"
      "  brimfill-cli catalogue list Brimfill.dat > items.tsv");
  list->add_option("FILE", list_path, "the catalogue")->required()->type_name("");
  std::string build_tsv;
  std::string build_output;
  CLI::App* build = catalogue->add_subcommand("build", "Write a catalogue from a TSV listing.");
  build->footer(
      "The TSV is UTF-8 with \\xNN escapes for raw bytes; names are stored as Windows-1252.\n"
      "A bad line fails with its number and nothing is written.\n"
      "\n"
      "Example:\n"
      "  brimfill-cli catalogue build items.tsv -o Brimfill.dat");
  build->add_option("TSV", build_tsv, "the listing, as catalogue list prints it")
      ->required()
      ->type_name("");
  build->add_option("-o,--output", build_output, "the catalogue to write")
      ->required()
      ->type_name("FILE");

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    return code == 0 ? 0 : 2;
  }

  const cli::Context context{
      out, err, environment.Files != nullptr ? *environment.Files : PosixFileSystem(),
      environment.ProgramFolder.empty() ? ExecutableFolder() : environment.ProgramFolder};

  if (*fill) {
    ParseKeep(keep_text, &fill_request);
    ParseStamp(stamp_text, &fill_request);
    int level = 91;
    ParseDecimal(level_text, &level);
    fill_request.level = static_cast<std::uint8_t>(level);
    ParseDecimal(main_code_text, &fill_request.main_code);
    ParseDecimal(pad_code_text, &fill_request.pad_code);
    if (main_name->count() > 0) fill_request.main = cli::TypeChoice::Name;
    if (main_code->count() > 0) fill_request.main = cli::TypeChoice::Code;
    if (no_main->count() > 0) fill_request.main = cli::TypeChoice::None;
    if (pad_name->count() > 0) fill_request.pad = cli::TypeChoice::Name;
    if (pad_code->count() > 0) fill_request.pad = cli::TypeChoice::Code;
    return cli::RunFill(fill_request, context);
  }
  if (*show) return cli::RunShow(show_saves, show_catalogue, context);
  if (*list) return cli::RunCatalogueList(list_path, context);
  if (*build) return cli::RunCatalogueBuild(build_tsv, build_output, context);
  return 2;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment) {
  const int code = RunCommand(args, out, err, environment);
  // A listing or an account that did not reach its file (a full disk, a closed pipe) is a
  // failure: a script must not take a cut TSV or a missing "next stamp" for the whole.
  out.flush();
  if (!out) {
    err << "brimfill-cli: the output could not be written completely\n";
    return code == 0 ? 1 : code;
  }
  return code;
}

}  // namespace brimfill
