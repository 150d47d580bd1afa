#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <new>
#include <optional>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "fill/backups.h"
#include "fill/fill.h"
#include "fill/stamp_source.h"
#include "model/catalogue.h"
#include "model/choices.h"
#include "model/item_type.h"
#include "model/names.h"
#include "model/printable.h"
#include "model/store.h"
#include "platform/error.h"
#include "save/versions.h"

namespace brimfill::cli {
namespace {

constexpr std::size_t kMaxSuggestions = 5;

enum class TypeChoice { Default, Name, Code, None };

// The fill's options, as parsed.
struct FillRequest {
  std::vector<std::string> saves;
  std::string catalogue;  // empty: the default
  TypeChoice main = TypeChoice::Default;
  std::string main_name;
  std::int32_t main_code = 0;
  TypeChoice pad = TypeChoice::None;
  std::string pad_name;
  std::int32_t pad_code = 0;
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

// A whole decimal number of type Int, as written ("010" is ten, "0x10" and " 5" are no
// numbers), so that a type code or a level never means something else than it reads.
template <typename Int>
bool ParseDecimal(const std::string& text, Int* value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// The parsers of the options' values: each stores what the text says or fails as a usage error
// of `option`.
[[noreturn]] void Invalid(const std::string& option, const std::string& why) {
  throw CLI::ValidationError(option, why);
}

std::int32_t ParseCode(const std::string& option, const std::string& text) {
  std::int32_t code = 0;
  if (!ParseDecimal(text, &code)) {
    Invalid(option, "expected a type code, a decimal number from -2147483648 to 2147483647, "
                    "not \"" + text + "\"");
  }
  return code;
}

std::uint8_t ParseLevel(const std::string& text) {
  int level = 0;
  if (!ParseDecimal(text, &level) || level < kMinItemLevel || level > kMaxItemLevel) {
    Invalid("--level", "expected a level from " + std::to_string(kMinItemLevel) + " to " +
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
        Invalid("--keep", "expected none or a comma list of backpack, stash, cube, not \"" +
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
    Invalid("--stamp", "expected random, zero or a signed 64-bit number, not \"" + text + "\"");
  }
}

std::string Quoted(const std::string& utf8) { return "\"" + utf8 + "\""; }

// Names of the entries that can be made (of the 1×1 ones when `pads`) close to `wanted` (case
// folded: a small edit distance, or one holding the other), nearest first, each once. Only the
// nearest few are kept while the records are walked, so that a catalogue of millions of
// entries is never made.
std::vector<std::string> CloseNames(const std::string& wanted, const TCatalogue& catalogue,
                                    bool pads) {
  const std::string key = FoldedName(wanted);
  const std::size_t limit = std::max<std::size_t>(2, key.size() / 3);
  std::vector<std::pair<std::size_t, std::string>> nearest;  // raw names, in their order
  const auto before = [](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first < y.first;
    return NameBefore(x.second, y.second);
  };
  catalogue.VisitRecords([&](const TEntryView& e) {
    if (!CanBeMade(e) || (pads && e.GetFootprint() != kOneByOne)) return;
    const std::string name = FoldedName(DecodeName(e.Name));
    std::size_t d = EditDistance(key, name);
    const bool contains = key.size() >= 3 && (name.find(key) != std::string::npos ||
                                              key.find(name) != std::string::npos);
    if (d > limit && !contains) return;
    if (contains) d = std::min(d, limit);
    const bool known = std::any_of(nearest.begin(), nearest.end(),
                                   [&e](const auto& n) { return n.second == e.Name; });
    if (known) return;
    std::pair<std::size_t, std::string> scored(d, std::string(e.Name));
    if (nearest.size() == kMaxSuggestions && !before(scored, nearest.back())) return;
    nearest.insert(std::upper_bound(nearest.begin(), nearest.end(), scored, before),
                   std::move(scored));
    if (nearest.size() > kMaxSuggestions) nearest.pop_back();
  });
  std::vector<std::string> names;
  for (const auto& [d, raw] : nearest) names.push_back(DecodeName(raw));
  return names;
}

// The close names, else the command that lists the catalogue read from `catalogue_path` (empty
// for the built-in catalogue, which catalogue list without a file lists).
std::string Suggestion(const std::vector<std::string>& names, const std::string& catalogue_path) {
  if (names.empty()) {
    return "; brimfill-cli catalogue list" +
           (catalogue_path.empty() ? std::string() : " " + ShellWord(catalogue_path)) +
           " shows every entry";
  }
  std::string text = "; close names: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += Quoted(names[i]);
  }
  return text;
}

// Entries nearest to `code`, as "code N "NAME"", nearest first, the first entry of each code
// that can be made; of equally near codes, the one met first. Only the nearest few are kept
// while the records are walked.
std::string CloseCodes(std::int32_t code, const TCatalogue& catalogue) {
  constexpr std::size_t kShown = 3;
  struct Near {
    long long distance;
    std::size_t order;  // of its first entry, among those that can be made
    std::int32_t code;
    std::string name;
  };
  std::vector<Near> nearest;
  const auto before = [](const Near& x, const Near& y) {
    return x.distance != y.distance ? x.distance < y.distance : x.order < y.order;
  };
  std::size_t order = 0;
  catalogue.VisitRecords([&](const TEntryView& e) {
    if (!CanBeMade(e)) return;
    Near near{std::llabs(static_cast<long long>(e.Code) - code), order++, e.Code, {}};
    const bool known = std::any_of(nearest.begin(), nearest.end(),
                                   [&e](const Near& n) { return n.code == e.Code; });
    if (known || (nearest.size() == kShown && !before(near, nearest.back()))) return;
    near.name = std::string(e.Name);
    nearest.insert(std::upper_bound(nearest.begin(), nearest.end(), near, before), std::move(near));
    if (nearest.size() > kShown) nearest.pop_back();
  });
  if (nearest.empty()) return "; the catalogue is empty";
  std::string text = "; close codes: ";
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(nearest[i].code) + " " + Quoted(DecodeName(nearest[i].name));
  }
  return text;
}

// Refuses a name or code that stands only for a size entry, which new items are never made of,
// and names the type to make when the catalogue has one: `typed` is the name as given, or
// nothing for a code.
[[noreturn]] void RefuseSizeEntry(const char* option, const std::optional<std::string>& typed,
                                  const TBaseItem& entry, const TCatalogue& catalogue, bool pads) {
  const std::string letters = LetterCodeText(static_cast<std::uint32_t>(entry.Code));
  std::string text = std::string(option) + ": ";
  if (typed) {
    text += Quoted(*typed) + " names only a size entry (code " + letters + ")";
  } else {
    text += std::to_string(entry.Code) + " is the letter code " + letters +
            ", of the size entry " + Quoted(DecodeName(entry.Name)) +
            ", which gives only the size of kept items: new items of a save of " +
            GameVersionText(kVersion71) + " take a numeric code";
  }
  if (const TBaseItem* make = TypeToMake(catalogue, entry, pads)) {
    text += "; the type to make is " + Quoted(DecodeName(make->Name)) + " (code " +
            std::to_string(make->Code) + ")";
  } else {
    text += "; the catalogue has no type of its name to make";
  }
  throw FileError(text);
}

// Refuses the name given with `option` when it means only a size entry.
void RefuseSizeEntryNamed(const char* option, const std::string& name,
                          const TCatalogue& catalogue, bool pads) {
  const std::optional<std::string> raw = EncodeName(name);
  if (!raw) return;
  if (const TBaseItem* entry = SizeEntryNamed(catalogue, *raw)) {
    RefuseSizeEntry(option, name, *entry, catalogue, pads);
  }
}

// Refuses the code given with `option` when it is that of a size entry.
void RefuseSizeEntryCode(const char* option, std::int32_t code, const TCatalogue& catalogue,
                         bool pads) {
  const TBaseItem* entry = catalogue.FirstOfCode(code);
  if (entry != nullptr && entry->IsLetterEntry()) {
    RefuseSizeEntry(option, std::nullopt, *entry, catalogue, pads);
  }
}

// The entry the name given with `option` means (see MatchName), of every entry or of the 1×1
// ones when `pads`. A name found only with its case folded is taken and said so on `err`;
// several such names fail, listed.
const TBaseItem* EntryNamed(const TCatalogue& catalogue, bool pads, const char* option,
                            const std::string& name, std::ostream& err) {
  // A name on the command line is UTF-8; the catalogue's are Windows-1252.
  const std::optional<std::string> raw = EncodeName(name);
  if (!raw) return nullptr;
  const TNameMatch match = pads ? MatchPadName(catalogue, *raw) : MatchMainName(catalogue, *raw);
  if (!match.Candidates.empty()) {
    std::string names;
    for (const TBaseItem* e : match.Candidates) {
      names += (names.empty() ? "" : ", ") + Quoted(DecodeName(e->Name));
    }
    throw FileError(std::string(option) + ": the catalogue has no entry named " + Quoted(name) +
                    ", and several differ from it only in case: " + names +
                    "; give one of them as written");
  }
  if (match.CaseFolded) {
    PrintMessage(err, "taking " + Quoted(DecodeName(match.Entry->Name)) + " for " + option +
                          " " + Quoted(name));
  }
  return match.Entry;
}

// The main type the request asks for; nullptr for none. Throws FileError when it cannot be had.
const TBaseItem* ChooseMain(const FillRequest& r, const TCatalogue& catalogue,
                            const std::string& catalogue_path, std::ostream& err) {
  switch (r.main) {
    case TypeChoice::None:
      return nullptr;
    case TypeChoice::Name: {
      // MatchName passes over the entries that cannot be made.
      const TBaseItem* found = EntryNamed(catalogue, false, "--main", r.main_name, err);
      if (found == nullptr) {
        RefuseSizeEntryNamed("--main", r.main_name, catalogue, false);
        throw FileError("--main: the catalogue has no entry named " + Quoted(r.main_name) +
                        Suggestion(CloseNames(r.main_name, catalogue, false), catalogue_path));
      }
      return found;
    }
    case TypeChoice::Code: {
      const TBaseItem* found = MainOfCode(catalogue, r.main_code);
      if (found == nullptr) {
        RefuseSizeEntryCode("--main-code", r.main_code, catalogue, false);
        throw FileError("--main-code: the catalogue has no entry of code " +
                        std::to_string(r.main_code) + CloseCodes(r.main_code, catalogue));
      }
      return found;
    }
    case TypeChoice::Default:
      break;
  }
  // As the dialog starts.
  const TBaseItem* preselected = PreselectedMain(catalogue);
  if (preselected == nullptr) {
    const std::string named =
        catalogue_path.empty() ? std::string(kBuiltInCatalogueName) : "the catalogue " + catalogue_path;
    throw FileError(named + " offers " +
                    std::to_string(MainListSize(catalogue)) +
                    " main names, too few for the default (the 242nd name); choose the main "
                    "type with --main NAME, --main-code CODE or --no-main");
  }
  return preselected;
}

std::string SizesOf(const std::vector<const TBaseItem*>& entries, bool by_code) {
  std::string text;
  for (const TBaseItem* e : entries) {
    if (!text.empty()) text += ", ";
    text += (by_code ? Quoted(DecodeName(e->Name)) : "code " + std::to_string(e->Code)) + " is " +
            SizeText(e->Width, e->Height);
  }
  return text;
}

// The first 1×1 entry of the asked name or code; nullptr when no padding is asked for.
const TBaseItem* ChoosePad(const FillRequest& r, const TCatalogue& catalogue,
                           const std::string& catalogue_path, std::ostream& err) {
  if (r.pad == TypeChoice::None || r.pad == TypeChoice::Default) return nullptr;
  const bool by_code = r.pad == TypeChoice::Code;
  const std::optional<std::string> raw = by_code ? std::nullopt : EncodeName(r.pad_name);
  // A name that some larger entry has exactly is that name: never another one folded.
  const bool named_larger = raw && PadNamed(catalogue, *raw) == nullptr &&
                            MainNamed(catalogue, *raw) != nullptr;
  const TBaseItem* pad = nullptr;
  if (by_code) {
    pad = PadOfCode(catalogue, r.pad_code);
  } else if (!named_larger) {
    pad = EntryNamed(catalogue, true, "--pad", r.pad_name, err);
  }
  if (pad != nullptr) return pad;
  // Why not: no entry of that name or code at all, or only larger ones.
  const std::vector<const TBaseItem*> matching =
      catalogue.EntriesWhere([&](const TEntryView& e) {
        return CanBeMade(e) && (by_code ? e.Code == r.pad_code : raw && e.Name == *raw);
      });
  if (by_code) {
    if (matching.empty()) {
      RefuseSizeEntryCode("--pad-code", r.pad_code, catalogue, true);
      throw FileError("--pad-code: the catalogue has no entry of code " +
                      std::to_string(r.pad_code) + CloseCodes(r.pad_code, catalogue));
    }
    throw FileError("--pad-code: no entry of code " + std::to_string(r.pad_code) +
                    " is 1×1: " + SizesOf(matching, true));
  }
  if (matching.empty()) {
    RefuseSizeEntryNamed("--pad", r.pad_name, catalogue, true);
    throw FileError("--pad: the catalogue has no entry named " + Quoted(r.pad_name) +
                    Suggestion(CloseNames(r.pad_name, catalogue, true), catalogue_path));
  }
  throw FileError("--pad: no entry named " + Quoted(r.pad_name) + " is 1×1: " +
                  SizesOf(matching, false));
}

// A fill's error as the command line words it: a damaged save that has a backup says how to put
// the backup back.
std::string FillErrorText(const FileError& e, const std::string& path) {
  if (dynamic_cast<const TDamagedSaveError*>(&e) == nullptr) return e.what();
  return std::string(e.what()) + ": run brimfill-cli restore " + path + " to put it back";
}

// One container's line of the account.
std::string ContainerLine(const char* name, const ContainerAccount& a) {
  return std::string("  ") + name + ": kept " + std::to_string(a.Kept) + ", dropped " +
         std::to_string(a.Dropped) + ", added " + std::to_string(a.AddedMain) + " main + " +
         std::to_string(a.AddedPad) + " pad\n";
}

// The account is put together as text and written at once: a stream's number formatting is
// code a fill runs nowhere else, and its first run costs more than the fill's own logic.
void PrintAccount(std::ostream& out, const std::string& path, const FillAccount& a) {
  std::string text = PrintableText(path) + ":\n";
  for (const ContainerAccount* container : a.Containers()) {
    text += ContainerLine(container->Name, *container);
  }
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
        {"added_pad", c.AddedPad}};
  }
  j["outside_kept"] = a.Outside;
  constexpr const char* kRequired[] = {"added", "no_room", "not_in_catalogue", "not_needed"};
  j["required_item"] = kRequired[static_cast<int>(a.Required)];
  j["required_name"] = nlohmann::json();
  if (!a.RequiredName.empty()) j["required_name"] = PrintableName(a.RequiredName);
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

void FillCommand::Setup(CLI::App& app) {
  FillRequest& r = request_;
  app.footer(
      BRIMFILL_SAVES_TEXT "\n"
      "\n"
      "Without --catalogue the catalogue is BRIMFILL_CATALOGUE, else the first Brimfill.dat\n"
      "found beside brimfill-cli, in $XDG_DATA_HOME/brimfill, then in each\n"
      "$XDG_DATA_DIRS/brimfill, else the built-in catalogue of the game's 1.00–1.06 item\n"
      "types;\n"
      "brimfill-cli catalogue where tells which. A catalogue file read instead of the\n"
      "built-in one is named on stderr, unless given with --catalogue.\n"
      "The default main type is the dialog's: the 242nd name of the sorted list.\n"
      "A name given to --main or --pad that no entry has is matched with its case ignored\n"
      "when that leaves a single name.\n"
      "Prints each save's account and, last, \"next stamp: N\" to continue with --stamp N.\n"
      "\n"
      "Example:\n"
      "  brimfill-cli fill Hero.d2s --main Ring --pad \"Chipped Amethyst\"");
  app.add_option("SAVE", r.saves, "save files to fill, in this order")->required()->type_name("");
  AddCatalogueOption(app, &r.catalogue, "the item catalogue");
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
                                    r.main_code = ParseCode("--main-code", code);
                                  },
                                  "main type by code (first entry of that code)")
                               ->type_name("CODE");
  CLI::Option* no_main =
      app.add_flag_callback("--no-main", [&r] { r.main = TypeChoice::None; }, "make no main items");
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
                                   r.pad_code = ParseCode("--pad-code", code);
                                 },
                                 "pad with this 1×1 type, by code")
                              ->type_name("CODE");
  pad_name->excludes(pad_code);
  CLI::Option* no_backup = app.add_flag_callback(
      "--no-backup", [&r] { r.backup = false; },
      "keep no backup (by default the previous bytes are kept as NAME.YYYYMMDDTHHMMSSZ.bak "
      "beside the save, or in ~/.local/state/brimfill/backups where its folder takes no file)");
  app.add_flag_callback("--backup", [] {}, "keep a backup, as by default")->excludes(no_backup);
  app.add_option_function<std::string>(
         "--keep-backups",
         [&r](const std::string& text) {
           if (!ParseDecimal(text, &r.keep_backups) || r.keep_backups < 0) {
             Invalid("--keep-backups", "expected a number of backups, 0 for all, not \"" + text +
                                           "\"");
           }
         },
         "after the fill, keep the newest N distinct backups of the save and remove older ones "
         "(default 10; 0 keeps all)")
      ->type_name("N");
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

// The options of one save's fill as the request gives them.
FillOptions OptionsFor(const Context& c, const FillRequest& r, const std::string& path,
                       const TBaseItem* main, const TBaseItem* pad, std::int64_t& stamp) {
  return FillOptions{.SavePath = path,
                     .KeepBackpack = r.keep_backpack,
                     .KeepStash = r.keep_stash,
                     .KeepCube = r.keep_cube,
                     .MainBase = main,
                     .PadBase = pad,
                     .PadEnabled = pad != nullptr,
                     .ItemLevel = r.level,
                     .NextStamp = stamp,
                     .AllowRaw = r.raw,
                     .DryRun = r.dry_run,
                     .Backup = r.backup,
                     .BackupFolder = c.backup_folder,
                     .KeepBackups = r.keep_backups,
                     .AssumeOneByOne = r.assume_one_by_one};
}

// Fills one save and prints its account, or its error; its JSON goes into `result`. False
// when it failed.
bool FillOne(const Context& c, const FillRequest& r, const FillOptions& options,
             const TCatalogue& catalogue, nlohmann::json* result) {
  const std::string& path = options.SavePath;
  try {
    const FillAccount account = FillContainers(options, catalogue, c.fs);
    if (r.json) {
      (*result)["account"] = AccountJson(account);
    } else {
      PrintAccount(c.out, path, account);
    }
    return true;
  } catch (const FileError& e) {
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

int FillCommand::Run(const Context& c) {
  const FillRequest& r = request_;
  // A fill replaces the save's file: a stream has none to replace.
  if (std::find(r.saves.begin(), r.saves.end(), kStandardStream) != r.saves.end()) {
    PrintMessage(c.err, "fill: \"-\" cannot be filled: a save is filled in its own file; give "
                        "its path (show - reads a save from standard input)");
    return 2;
  }
  TCatalogue catalogue;
  const TBaseItem* main = nullptr;
  const TBaseItem* pad = nullptr;
  std::string catalogue_path;
  try {
    const TCatalogueChoice choice =
        LoadCatalogueOf(c, r.catalogue, catalogue, "give another with --catalogue FILE");
    catalogue_path = choice.Place.Path;
    if (choice.HidesBuiltIn) {
      PrintMessage(c.err, "reading the catalogue " + choice.Place.Path + " (" +
                              choice.Place.Reason + "), not " + kBuiltInCatalogueName);
    }
  } catch (const FileError& e) {
    PrintMessage(c.err, e.what());
    return 1;
  }
  try {
    main = ChooseMain(r, catalogue, catalogue_path, c.err);
    pad = ChoosePad(r, catalogue, catalogue_path, c.err);
  } catch (const FileError& e) {
    PrintMessage(c.err, e.what());
    return 1;
  }

  std::int64_t stamp = r.random_stamp ? TStampSource().NextStart() : r.stamp;
  bool failed = false;
  nlohmann::json saves = nlohmann::json::array();
  for (const std::string& path : r.saves) {
    nlohmann::json result = nlohmann::json::object();
    result["path"] = PrintableText(path);
    if (!FillOne(c, r, OptionsFor(c, r, path, main, pad, stamp), catalogue, &result)) {
      failed = true;
    }
    saves.push_back(std::move(result));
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
