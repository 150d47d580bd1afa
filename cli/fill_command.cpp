#include <algorithm>
#include <new>
#include <optional>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/type_choice.h"
#include "fill/backups.h"
#include "fill/fill.h"
#include "fill/stamp_source.h"
#include "model/catalogue.h"
#include "model/item_types.h"
#include "model/printable.h"
#include "platform/byte_stream.h"
#include "platform/error.h"
#include "save/later_format.h"
#include "save/save_format.h"

namespace brimfill::cli {
namespace {

// The fill's options, as parsed.
struct FillRequest {
  std::vector<std::string> saves;
  std::string catalogue;  // empty: the default
  TypeRequest types;
  bool backup = true;
  int keep_backups = kKeptBackups;
  bool raw = false;
  bool assume_one_by_one = false;
  bool dry_run = false;
  bool json = false;
  std::uint8_t level = kDefaultItemLevel;
  bool keep_backpack = true;
  bool keep_stash = true;
  bool keep_cube = true;
  bool random_stamp = true;
  std::int64_t stamp = 0;  // the start when !random_stamp
};

// The parsers of the options' values: each stores what the text says or fails as a usage error
// of `option` (InvalidValue).

std::uint8_t ParseLevel(const std::string& text) {
  int level = 0;
  if (!ParseDecimal(text, &level) || level < kMinItemLevel || level > kMaxItemLevel) {
    InvalidValue("--level", "expected a level from " + std::to_string(kMinItemLevel) + " to " +
                           std::to_string(kMaxItemLevel) + ", not \"" + text + "\"");
  }
  return static_cast<std::uint8_t>(level);
}

// "none", or a comma list of backpack, stash and cube.
void ParseKeep(const std::string& text, FillRequest* r) {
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
        InvalidValue("--keep", "expected none or a comma list of backpack, stash, cube, not \"" +
                              text + "\"");
      }
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  r->keep_backpack = backpack;
  r->keep_stash = stash;
  r->keep_cube = cube;
}

// "random", "zero" (the start −1) or a signed 64-bit number.
void ParseStamp(const std::string& text, FillRequest* r) {
  r->random_stamp = text == "random";
  r->stamp = 0;
  if (text == "random") return;
  if (text == "zero") {
    r->stamp = kStampFromZero;
  } else if (!ParseDecimal(text, &r->stamp)) {
    InvalidValue("--stamp", "expected random, zero or a signed 64-bit number, not \"" + text + "\"");
  }
}

// A fill's error as the command line words it: a damaged save that has a backup says how to put
// the backup back.
std::string FillErrorText(const FileError& e, const std::string& path) {
  if (dynamic_cast<const TDamagedSaveError*>(&e) == nullptr) return e.what();
  return std::string(e.what()) + ": run brimfill-cli restore " + path + " to put it back";
}

// One container's line of the account.
std::string ContainerLine(const FillAccount& account, const ContainerAccount& a) {
  std::string line = std::string("  ") + a.Name + ": kept " + std::to_string(a.Kept) +
                     ", dropped " + std::to_string(a.Dropped) + ", added " +
                     std::to_string(a.AddedMain) + " main + " + std::to_string(a.AddedPad) +
                     " pad";
  if (a.Unfilled) line += " (not filled: no " + PrintableName(account.RequiredName) + " holds it)";
  return line + "\n";
}

// The account is put together as text and written at once: a stream's number formatting is
// code a fill runs nowhere else, and its first run costs more than the fill's own logic.
void PrintAccount(std::ostream& out, const std::string& path, const FillAccount& a) {
  std::string text = PrintableText(path) + ":\n";
  if (!a.ItemTable.empty()) text += "  item types: " + a.ItemTable + "\n";
  for (const ContainerAccount* container : a.Containers()) text += ContainerLine(a, *container);
  text += "  outside the containers: kept " + std::to_string(a.Outside) + "\n";
  text += "  " + RequiredItemText(a) + "\n";
  if (a.UnknownKept == 1) {
    text += "  note: 1 kept item has a type the catalogue gives no size for; it is taken as 1×1, "
            "so a larger real item may be overlapped\n";
  } else if (a.UnknownKept > 1) {
    text += "  note: " + std::to_string(a.UnknownKept) +
            " kept items have types the catalogue gives no size for; they are taken as 1×1, so "
            "a larger real item may be overlapped\n";
  }
  const std::string items =
      std::to_string(a.ItemsWritten) + (a.ItemsWritten == 1 ? " item" : " items");
  if (!a.Written && a.Unchanged) {
    text += std::string("  ") + kUnchangedAccount + "\n";
  } else if (!a.Written) {
    text += "  dry run: nothing was written (" + items + " would be written)\n";
  } else {
    text += "  wrote " + items;
    if (a.InPlace) text += " in place (" + PrintableText(a.InPlaceReason) + ")";
    text += "\n";
    if (!a.BackupPath.empty()) {
      text += "  backup: " + PrintableText(a.BackupPath);
      if (a.BackupElsewhere) text += " (the save's folder cannot take a new file)";
      if (a.BackupReused) text += " (kept before; it holds the same bytes)";
      text += "\n";
    }
  }
  out << text;
}

// The account of one save as JSON (the README's "--json" section shows its shape).
nlohmann::json AccountJson(const FillAccount& a) {
  nlohmann::json j = nlohmann::json::object();
  for (const ContainerAccount* container : a.Containers()) {
    const ContainerAccount& c = *container;
    j[c.Name] = {
        {"kept", c.Kept}, {"dropped", c.Dropped}, {"added_main", c.AddedMain},
        {"added_pad", c.AddedPad}, {"unfilled", c.Unfilled}};
  }
  j["outside_kept"] = a.Outside;
  constexpr const char* kRequired[] = {"added", "no_room", "not_in_catalogue", "not_needed"};
  j["required_item"] = kRequired[static_cast<int>(a.Required)];
  j["required_name"] = nlohmann::json();
  if (!a.RequiredName.empty()) j["required_name"] = PrintableName(a.RequiredName);
  j["item_types"] = nlohmann::json();
  if (!a.ItemTable.empty()) j["item_types"] = a.ItemTable;
  j["unknown_size_kept"] = a.UnknownKept;
  j["written"] = a.Written;
  j["unchanged"] = a.Unchanged;
  j["items_written"] = a.ItemsWritten;
  j["in_place"] = nlohmann::json();
  if (a.InPlace) j["in_place"] = PrintableText(a.InPlaceReason);
  j["backup"] = nlohmann::json();
  if (!a.BackupPath.empty()) j["backup"] = PrintableText(a.BackupPath);
  return j;
}

class FillCommand : public Command {
public:
  FillCommand() : Command("fill", "Fill the containers of one or more saves.") {}
  void Setup(CLI::App& app) override;
  int Run(const Context& c) override;

private:
  FillRequest request_;
};

constexpr const char kFillFooter[] =
    BRIMFILL_SAVES_TEXT "\n"
    "\n"
    "Saves of 1.00–1.06 take their types from the catalogue: without --catalogue,\n"
    "BRIMFILL_CATALOGUE, else the first Brimfill.dat found beside brimfill-cli, in\n"
    "$XDG_DATA_HOME/brimfill, then in each $XDG_DATA_DIRS/brimfill, else the built-in\n"
    "catalogue of the game's 1.00–1.06 item types; brimfill-cli catalogue where tells\n"
    "which. A catalogue file read instead of the built-in one is named on stderr, unless\n"
    "given with --catalogue.\n"
    "Saves of 1.07–1.14d and Resurrected take the game's item table built in: its names\n"
    "(with the code in brackets where several types share one, \"Healing Potion (hp3)\")\n"
    "and its letter codes (--main-code gpv); a classic character only the types of a\n"
    "classic game. Their new items are of normal quality, not rare as those of\n"
    "1.00–1.06, since from 1.07 on a rare item must store its affixes. None has been\n"
    "tried in the game yet: --no-backup on such a save warns.\n"
    "The default main type is the dialog's: the 242nd name of the sorted list.\n"
    "A name given to --main or --pad that no entry has is matched with its case ignored\n"
    "when that leaves a single name.\n"
    "Prints each save's account and, last, \"next stamp: N\" to continue with --stamp N.\n"
    "\n"
    "Example:\n"
    "  brimfill-cli fill Hero.d2s --main Ring --pad \"Chipped Amethyst\"";

// --main, --main-code, --no-main, --pad and --pad-code.
void AddTypeOptions(CLI::App& app, TypeRequest& r) {
  CLI::Option* main_name = app.add_option_function<std::string>(
                                  "--main",
                                  [&r](const std::string& name) {
                                    r.main = TypeChoice::Name;
                                    r.main_name = name;
                                  },
                                  "main type by name (first entry of that name)")
                               ->type_name("NAME");
  CLI::Option* main_code = app.add_option_function<std::string>(
                                  "--main-code",
                                  [&r](const std::string& code) {
                                    r.main = TypeChoice::Code;
                                    r.main_code = ParseTypeCode("--main-code", code);
                                  },
                                  "main type by code (first entry of that code): a number for "
                                  "1.00–1.06, letters (gpv) for later saves")
                               ->type_name("CODE");
  CLI::Option* no_main = app.add_flag_callback(
      "--no-main", [&r] { r.main = TypeChoice::None; }, "make no main items");
  main_name->excludes(main_code)->excludes(no_main);
  main_code->excludes(no_main);
  CLI::Option* pad_name = app.add_option_function<std::string>(
                                 "--pad",
                                 [&r](const std::string& name) {
                                   r.pad = TypeChoice::Name;
                                   r.pad_name = name;
                                 },
                                 "pad with this 1×1 type, by name")
                              ->type_name("NAME");
  CLI::Option* pad_code = app.add_option_function<std::string>(
                                 "--pad-code",
                                 [&r](const std::string& code) {
                                   r.pad = TypeChoice::Code;
                                   r.pad_code = ParseTypeCode("--pad-code", code);
                                 },
                                 "pad with this 1×1 type, by code")
                              ->type_name("CODE");
  pad_name->excludes(pad_code);
}

// --no-backup, --backup and --keep-backups.
void AddBackupOptions(CLI::App& app, FillRequest& r) {
  CLI::Option* no_backup = app.add_flag_callback(
      "--no-backup", [&r] { r.backup = false; },
      "keep no backup (by default the previous bytes are kept as NAME.YYYYMMDDTHHMMSSZ.bak "
      "beside the save, or in ~/.local/state/brimfill/backups where its folder takes no file)");
  app.add_flag_callback("--backup", [] {}, "keep a backup, as by default")->excludes(no_backup);
  app.add_option_function<std::string>(
         "--keep-backups",
         [&r](const std::string& text) {
           if (!ParseDecimal(text, &r.keep_backups) || r.keep_backups < 0) {
             InvalidValue("--keep-backups", "expected a number of backups, 0 for all, not \"" +
                                                text + "\"");
           }
         },
         "after the fill, keep the newest N distinct backups of the save and remove older ones "
         "(default 10; 0 keeps all)")
      ->type_name("N");
}

// The options of how the save is read, what stays, the new items' level and stamps, and the
// output.
void AddFillOptions(CLI::App& app, FillRequest& r) {
  app.add_flag("--raw", r.raw, "accept a file without the save signature as a bare item section");
  app.add_flag("--assume-1x1", r.assume_one_by_one,
               "take kept items whose size the catalogue does not give as 1×1 instead of "
               "refusing the save (new items may then overlap them)");
  app.add_option_function<std::string>(
         "--level", [&r](const std::string& level) { r.level = ParseLevel(level); },
         "level of the new main and pad items (default " + std::to_string(kDefaultItemLevel) + ")")
      ->type_name(std::to_string(kMinItemLevel) + ".." + std::to_string(kMaxItemLevel));
  app.add_option_function<std::string>(
         "--keep", [&r](const std::string& keep) { ParseKeep(keep, &r); },
         "containers whose items stay: none, or a comma list of backpack, stash, cube "
         "(default all three)")
      ->type_name("LIST");
  app.add_option_function<std::string>(
         "--stamp", [&r](const std::string& stamp) { ParseStamp(stamp, &r); },
         "the stamp counter's start: random (default), zero (the first item takes -1) or a "
         "signed 64-bit N")
      ->type_name("random|zero|N");
  app.add_flag("--dry-run", r.dry_run,
               "decide and check everything, print the account, write nothing");
  app.add_flag("--json", r.json,
               "print one JSON document instead of the accounts (see the README)");
}

void FillCommand::Setup(CLI::App& app) {
  FillRequest& r = request_;
  app.footer(kFillFooter);
  app.add_option("SAVE", r.saves, "save files to fill, in this order")->required()->type_name("");
  AddCatalogueOption(app, &r.catalogue, "the item catalogue");
  AddTypeOptions(app, r.types);
  AddBackupOptions(app, r);
  AddFillOptions(app, r);
}

// The options of one save's fill as the request gives them, its types chosen by `chooser`.
FillOptions OptionsFor(const Context& c, const FillRequest& r, const std::string& path,
                       const RequestChooser& chooser, std::int64_t& stamp) {
  return FillOptions{.SavePath = path,
                     .KeepBackpack = r.keep_backpack,
                     .KeepStash = r.keep_stash,
                     .KeepCube = r.keep_cube,
                     .PadEnabled = r.types.pad == TypeChoice::Name ||
                                   r.types.pad == TypeChoice::Code,
                     .ItemLevel = r.level,
                     .NextStamp = stamp,
                     .AllowRaw = r.raw,
                     .DryRun = r.dry_run,
                     .Backup = r.backup,
                     .BackupFolder = c.backup_folder,
                     .KeepBackups = r.keep_backups,
                     .AssumeOneByOne = r.assume_one_by_one,
                     .Chooser = &chooser};
}

// Warns of a save filled without a backup whose new items have not been tried in the game.
void WarnOfUntriedItems(const Context& c, const FillRequest& r, const std::string& path,
                        const FillAccount& account) {
  if (r.backup || !account.NewItemsUntried || !account.Written) return;
  PrintWarning(c, path + ": filled without a backup, and new items of saves of 1.07–1.14d and "
                         "Resurrected have not been tried in the game yet; keep a copy of the "
                         "save");
}

// The catalogue could not be read: the run stops, as a fill of a save it serves cannot go on.
class TCatalogueUnread : public FileError {
public:
  using FileError::FileError;
};

// Fills one save and prints its account, or its error; its JSON goes into `result`. False
// when it failed. A type that cannot be had for the first save of the run stops the run
// (TChoiceError passes through); for a later one, it fails that save. A catalogue that cannot
// be read stops the run (TCatalogueUnread passes through).
bool FillOne(const Context& c, const FillRequest& r, const FillOptions& options,
             const TCatalogueReader& catalogue, bool first, nlohmann::json* result) {
  const std::string& path = options.SavePath;
  try {
    const FillAccount account = FillContainers(options, catalogue, c.fs);
    if (r.json) {
      (*result)["account"] = AccountJson(account);
    } else {
      PrintAccount(c.out, path, account);
    }
    WarnOfUntriedItems(c, r, path, account);
    return true;
  } catch (const FileError& e) {
    if (dynamic_cast<const TCatalogueUnread*>(&e) != nullptr) throw;
    if (first && dynamic_cast<const TChoiceError*>(&e) != nullptr) throw;
    const std::string text = FillErrorText(e, path);
    PrintError(c, path, text);
    (*result)["error"] = PrintableText(text);
  } catch (const std::bad_alloc&) {
    // A huge file is read whole before it can be refused; report it and go on with the next.
    const char* message = "not enough memory to read the file; nothing was changed";
    PrintError(c, path, message);
    (*result)["error"] = message;
  }
  return false;
}

// Has the types of every save but the first chosen, from the first bytes of each, so that a
// choice one of them cannot have fails before any save is written; the first save's own fill
// chooses before it writes anything, and so reads its save once. A save that cannot be read is
// left to its fill, which says why.
void ChooseAhead(const Context& c, const FillRequest& r, const TCatalogueReader& catalogue,
                 RequestChooser& chooser) {
  for (std::size_t i = 1; i < r.saves.size(); ++i) {
    const std::optional<std::vector<std::uint8_t>> head =
        ReadFileHead(c.fs, r.saves[i], kTableTypesHead);
    if (!head || FormatOf(*head, r.raw) == nullptr) continue;
    chooser.For(r.saves[i]);
    if (const TTableTypes* table = TableTypesOf(*head)) {
      chooser.Choose(*table);
    } else {
      chooser.Choose(TCatalogueTypes(catalogue()));
    }
  }
}

// Loads the catalogue the request names, saying on stderr when a file hides the built-in
// one; returns its path (empty for the built-in one). Throws FileError.
std::string LoadCatalogue(const Context& c, const FillRequest& r, TCatalogue& catalogue) {
  const TCatalogueChoice choice =
      LoadCatalogueOf(c, r.catalogue, catalogue, "give another with --catalogue FILE");
  if (choice.HidesBuiltIn) {
    PrintMessage(c.err, "reading the catalogue " + choice.Place.Path + " (" +
                            choice.Place.Reason + "), not " + kBuiltInCatalogueName);
  }
  return choice.Place.Path;
}

int FillCommand::Run(const Context& c) {
  const FillRequest& r = request_;
  // A fill replaces the save's file: a stream has none to replace.
  if (std::find(r.saves.begin(), r.saves.end(), kStandardStream) != r.saves.end()) {
    PrintMessage(c.err, "fill: \"-\" cannot be filled: a save is filled in its own file; give "
                        "its path (show - reads a save from standard input)");
    return 2;
  }
  // The catalogue is read when a save first needs it (one of 1.00–1.06, or a bare section):
  // while the saves after the first are looked at, or in the first save's fill, in either case
  // before any save is written. A fill of later saves alone reads none.
  TCatalogue catalogue;
  std::string catalogue_path;
  bool catalogue_read = false;
  const TCatalogueReader read_catalogue = [&]() -> const TCatalogue& {
    if (!catalogue_read) {
      try {
        catalogue_path = LoadCatalogue(c, r, catalogue);
      } catch (const FileError& e) {
        throw TCatalogueUnread(e.what());
      }
      catalogue_read = true;
    }
    return catalogue;
  };
  RequestChooser chooser(r.types, catalogue, catalogue_path, c.err);
  std::int64_t stamp = r.random_stamp ? TStampSource().NextStart() : r.stamp;
  bool failed = false;
  nlohmann::json saves = nlohmann::json::array();
  try {
    ChooseAhead(c, r, read_catalogue, chooser);
    for (std::size_t i = 0; i < r.saves.size(); ++i) {
      const std::string& path = r.saves[i];
      nlohmann::json result = nlohmann::json::object();
      result["path"] = PrintableText(path);
      chooser.For(path);
      const FillOptions options = OptionsFor(c, r, path, chooser, stamp);
      if (!FillOne(c, r, options, read_catalogue, i == 0, &result)) failed = true;
      saves.push_back(std::move(result));
    }
  } catch (const TChoiceError& e) {
    PrintMessage(c.err, e.what());
    return 1;
  } catch (const TCatalogueUnread& e) {
    PrintMessage(c.err, e.what());
    return 1;
  }
  if (r.json) {
    nlohmann::json document = nlohmann::json::object();
    document["saves"] = std::move(saves);
    document["next_stamp"] = stamp;
    c.out << document.dump(2) << "\n";
  } else {
    c.out << "next stamp: " + std::to_string(stamp) + "\n";
  }
  return failed ? 1 : 0;
}

}  // namespace

std::unique_ptr<Command> MakeFillCommand() { return std::make_unique<FillCommand>(); }

}  // namespace brimfill::cli
