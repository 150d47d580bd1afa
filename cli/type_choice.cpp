#include "cli/type_choice.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "model/choices.h"
#include "model/item_type.h"
#include "model/names.h"
#include "model/printable.h"
#include "platform/error.h"
#include "save/versions.h"

namespace brimfill::cli {
namespace {

constexpr std::size_t kMaxSuggestions = 5;
// Every type code of the game has three letters and digits.
constexpr std::size_t kLetterCodeLength = 3;

std::string Quoted(const std::string& utf8) { return "\"" + utf8 + "\""; }

// The nearest few names to a wanted one (case folded: a small edit distance, or one holding
// the other), nearest first, each once. Names are offered one by one, so that a catalogue of
// millions of entries is never made to find them.
class NearNames {
public:
  explicit NearNames(const std::string& wanted)
      : key_(FoldedName(wanted)), limit_(std::max<std::size_t>(2, key_.size() / 3)) {}

  // Considers a raw (Windows-1252) name.
  void Offer(std::string_view raw) {
    const std::string name = FoldedName(DecodeName(raw));
    std::size_t d = EditDistance(key_, name);
    const bool contains = key_.size() >= 3 && (name.find(key_) != std::string::npos ||
                                               key_.find(name) != std::string::npos);
    if (d > limit_ && !contains) return;
    if (contains) d = std::min(d, limit_);
    const bool known = std::any_of(nearest_.begin(), nearest_.end(),
                                   [&raw](const auto& n) { return n.second == raw; });
    if (known) return;
    std::pair<std::size_t, std::string> scored(d, std::string(raw));
    if (nearest_.size() == kMaxSuggestions && !Before(scored, nearest_.back())) return;
    nearest_.insert(std::upper_bound(nearest_.begin(), nearest_.end(), scored, Before),
                    std::move(scored));
    if (nearest_.size() > kMaxSuggestions) nearest_.pop_back();
  }

  // The names kept, decoded to UTF-8.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [d, raw] : nearest_) names.push_back(DecodeName(raw));
    return names;
  }

private:
  static bool Before(const std::pair<std::size_t, std::string>& x,
                     const std::pair<std::size_t, std::string>& y) {
    if (x.first != y.first) return x.first < y.first;
    return NameBefore(x.second, y.second);
  }

  std::string key_;
  std::size_t limit_;
  std::vector<std::pair<std::size_t, std::string>> nearest_;  // raw names, in their order
};

// Names of the catalogue's entries that can be made (of the 1×1 ones when `pads`) close to
// `wanted`.
std::vector<std::string> CloseNames(const std::string& wanted, const TCatalogue& catalogue,
                                    bool pads) {
  NearNames near(wanted);
  catalogue.VisitRecords([&](const TEntryView& e) {
    if (CanBeMade(e) && (!pads || e.GetFootprint() == kOneByOne)) near.Offer(e.Name);
  });
  return near.Names();
}

// "; close names: "A", "B"", or nothing when there are none.
std::string CloseNamesText(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string text = "; close names: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += Quoted(names[i]);
  }
  return text;
}

// The close names, else the command that lists the catalogue read from `catalogue_path` (empty
// for the built-in catalogue, which catalogue list without a file lists).
std::string Suggestion(const std::vector<std::string>& names, const std::string& catalogue_path) {
  if (names.empty()) {
    return "; brimfill-cli catalogue list" +
           (catalogue_path.empty() ? std::string() : " " + ShellWord(catalogue_path)) +
           " shows every entry";
  }
  return CloseNamesText(names);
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

// The code a catalogue is looked up by: the number, or the letters as an entry's Code holds
// them.
std::int32_t CatalogueCode(const TypeCode& code) {
  return code.number ? *code.number : static_cast<std::int32_t>(code.letters.value_or(0));
}

// Refuses a name or code that stands only for a size entry, which new items are never made of,
// and names the type to make when the catalogue has one: `typed` is the name as given, or
// nothing for a code.
[[noreturn]] void RefuseSizeEntry(const char* option, const std::optional<std::string>& typed,
                                  const TypeCode& code, const TBaseItem& entry,
                                  const TCatalogue& catalogue, bool pads) {
  const std::string letters = LetterCodeText(static_cast<std::uint32_t>(entry.Code));
  std::string text = std::string(option) + ": ";
  if (typed) {
    text += Quoted(*typed) + " names only a size entry (code " + letters + ")";
  } else {
    text += (code.number ? std::to_string(entry.Code) + " is the letter code " + letters + ","
                         : code.text + " is the letter code") +
            " of the size entry " + Quoted(DecodeName(entry.Name)) +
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
    RefuseSizeEntry(option, name, {}, *entry, catalogue, pads);
  }
}

// Refuses the code given with `option` when it is that of a size entry.
void RefuseSizeEntryCode(const char* option, const TypeCode& code, const TCatalogue& catalogue,
                         bool pads) {
  const TBaseItem* entry = catalogue.FirstOfCode(CatalogueCode(code));
  if (entry != nullptr && entry->IsLetterEntry()) {
    RefuseSizeEntry(option, std::nullopt, code, *entry, catalogue, pads);
  }
}

// "--main-code: the catalogue has no entry of code 99; close codes: …".
[[noreturn]] void RefuseUnknownCode(const char* option, const TypeCode& code,
                                    const TCatalogue& catalogue) {
  std::string text = std::string(option) + ": the catalogue has no entry of code " + code.text;
  if (code.number) {
    text += CloseCodes(*code.number, catalogue);
  } else {
    text += "; new items of a save of " + GameVersionText(kVersion71) + " take a numeric code";
  }
  throw FileError(text);
}

// "the catalogue has no entry named "X", and several differ from it only in case: …".
std::string FoldedNamesText(const std::vector<const TBaseItem*>& candidates) {
  std::string names;
  for (const TBaseItem* e : candidates) {
    names += (names.empty() ? "" : ", ") + Quoted(DecodeName(e->Name));
  }
  return names;
}

// The entry of `match` for the name given with `option`: one found only with its case folded
// is said so on `err`; several such names fail, listed, after `none` (the words for no entry
// of the name).
const TBaseItem* MatchedEntry(const TNameMatch& match, const std::string& option,
                              const std::string& name, const std::string& none,
                              std::ostream& err) {
  if (!match.Candidates.empty()) {
    throw FileError(option + ": " + none + ", and several differ from it only in case: " +
                    FoldedNamesText(match.Candidates) + "; give one of them as written");
  }
  if (match.CaseFolded) {
    PrintMessage(err, "taking " + Quoted(DecodeName(match.Entry->Name)) + " for " + option +
                          " " + Quoted(name));
  }
  return match.Entry;
}

// The entry the name given with `option` means (see MatchName), of every entry or of the 1×1
// ones when `pads`.
const TBaseItem* EntryNamed(const TCatalogue& catalogue, bool pads, const char* option,
                            const std::string& name, std::ostream& err) {
  // A name on the command line is UTF-8; the catalogue's are Windows-1252.
  const std::optional<std::string> raw = EncodeName(name);
  if (!raw) return nullptr;
  const TNameMatch match = pads ? MatchPadName(catalogue, *raw) : MatchMainName(catalogue, *raw);
  return MatchedEntry(match, option, name, "the catalogue has no entry named " + Quoted(name),
                      err);
}

// The catalogue's main type the request asks for; nullptr for none.
const TBaseItem* ChooseMain(const TypeRequest& r, const TCatalogue& catalogue,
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
      const TBaseItem* found = MainOfCode(catalogue, CatalogueCode(r.main_code));
      if (found == nullptr) {
        RefuseSizeEntryCode("--main-code", r.main_code, catalogue, false);
        RefuseUnknownCode("--main-code", r.main_code, catalogue);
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

// The catalogue's first 1×1 entry of the asked name or code; nullptr when no padding is asked
// for.
const TBaseItem* ChoosePad(const TypeRequest& r, const TCatalogue& catalogue,
                           const std::string& catalogue_path, std::ostream& err) {
  if (r.pad == TypeChoice::None || r.pad == TypeChoice::Default) return nullptr;
  const bool by_code = r.pad == TypeChoice::Code;
  const std::int32_t code = CatalogueCode(r.pad_code);
  const std::optional<std::string> raw = by_code ? std::nullopt : EncodeName(r.pad_name);
  // A name that some larger entry has exactly is that name: never another one folded.
  const bool named_larger = raw && PadNamed(catalogue, *raw) == nullptr &&
                            MainNamed(catalogue, *raw) != nullptr;
  const TBaseItem* pad = nullptr;
  if (by_code) {
    pad = PadOfCode(catalogue, code);
  } else if (!named_larger) {
    pad = EntryNamed(catalogue, true, "--pad", r.pad_name, err);
  }
  if (pad != nullptr) return pad;
  // Why not: no entry of that name or code at all, or only larger ones.
  const std::vector<const TBaseItem*> matching =
      catalogue.EntriesWhere([&](const TEntryView& e) {
        return CanBeMade(e) && (by_code ? e.Code == code : raw && e.Name == *raw);
      });
  if (by_code) {
    if (matching.empty()) {
      RefuseSizeEntryCode("--pad-code", r.pad_code, catalogue, true);
      RefuseUnknownCode("--pad-code", r.pad_code, catalogue);
    }
    throw FileError("--pad-code: no entry of code " + r.pad_code.text +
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

// One choice among the types of an item table, for the save of `path`: its refusals start
// with the option, the save and the table.
class TableChoice {
public:
  TableChoice(const TTableTypes& table, const std::string& path, std::ostream& err)
      : table_(table), path_(path), err_(err) {}

  // The entry of the name, of the 1×1 types when `pads`.
  const TBaseItem* Named(const char* option, const std::string& name, bool pads) const;
  // The entry of the letter code, of the 1×1 types when `pads`.
  const TBaseItem* OfCode(const char* option, const TypeCode& code, bool pads) const;
  // The dialog's preselected main type: the 242nd name of the main list.
  const TBaseItem* Preselected() const;

private:
  // "--main for Hero.d2s (a classic character of …): WHY".
  [[noreturn]] void Refuse(const char* option, const std::string& why) const {
    throw FileError(std::string(option) + " for " + path_ + " (" + table_.CharacterText() +
                    "): " + why);
  }
  // Refuses an entry of the table that is not offered, or is not 1×1 for a pad.
  [[noreturn]] void RefuseEntry(const char* option, const TBaseItem& entry) const;

  const TTableTypes& table_;
  const std::string& path_;
  std::ostream& err_;
};

void TableChoice::RefuseEntry(const char* option, const TBaseItem& entry) const {
  const std::string why = table_.WhyNotOffered(entry);
  if (!why.empty()) Refuse(option, why);
  // It can be made, so it was asked for as a pad.
  Refuse(option, Quoted(entry.Name) + " is " + SizeText(entry.Width, entry.Height) +
                     ", not 1×1");
}

const TBaseItem* TableChoice::Named(const char* option, const std::string& name,
                                    bool pads) const {
  const std::optional<std::string> raw = EncodeName(name);
  const std::string none = "no type of the game's item table is named " + Quoted(name);
  if (raw) {
    const TNameMatch match = table_.MatchOffered(*raw, pads);
    if (match.Entry != nullptr || !match.Candidates.empty()) {
      return MatchedEntry(match, option, name, none, err_);
    }
  }
  // Not offered: a name that several types share, one this save cannot take, or none at all.
  const std::vector<const TBaseItem*> named =
      TTableTypes::EntriesOfRowName(raw.value_or(name), true);
  if (named.size() > 1) {
    Refuse(option, "several types are named " + Quoted(name) + "; give one with its code: " +
                       FoldedNamesText(named));
  }
  if (named.size() == 1) RefuseEntry(option, *named.front());
  NearNames near(name);
  for (const TBaseItem* e : pads ? table_.OfferedPads() : table_.Offered()) near.Offer(e->Name);
  Refuse(option, none + CloseNamesText(near.Names()));
}

const TBaseItem* TableChoice::OfCode(const char* option, const TypeCode& code,
                                     bool pads) const {
  if (!code.letters) {
    Refuse(option, code.text + " is no letter code: the game's item table names its types by "
                               "letter codes, such as gpv");
  }
  const TBaseItem* offered = table_.OfferedOfCode(*code.letters);
  if (offered != nullptr && (!pads || offered->GetFootprint() == kOneByOne)) return offered;
  if (const TBaseItem* entry = TTableTypes::EntryOfCode(*code.letters)) {
    RefuseEntry(option, *entry);
  }
  Refuse(option, "no type of the game's item table has the code " + code.text);
}

const TBaseItem* TableChoice::Preselected() const {
  const std::vector<const TBaseItem*> mains = table_.MainList();
  if (mains.size() <= kMainPreselected) {
    Refuse("the default main type",
           "too few names for the 242nd; choose the main type with --main NAME, --main-code "
           "CODE or --no-main");
  }
  return mains[kMainPreselected];
}

}  // namespace

void InvalidValue(const std::string& option, const std::string& why) {
  throw CLI::ValidationError(option, why);
}

TypeCode ParseTypeCode(const std::string& option, const std::string& text) {
  TypeCode code{text, std::nullopt, std::nullopt};
  std::int32_t number = 0;
  if (ParseDecimal(text, &number)) {
    code.number = number;
  } else if (text.size() == kLetterCodeLength) {
    code.letters = ParseLetterCode(text);
  }
  if (!code.number && !code.letters) {
    InvalidValue(option, "expected a type code, a decimal number from -2147483648 to "
                         "2147483647 or three letters and digits such as gpv, not \"" + text +
                             "\"");
  }
  return code;
}

TTypeChoice RequestChooser::Choose(const TItemTypes& types) const {
  const auto* table = dynamic_cast<const TTableTypes*>(&types);
  if (const auto made = made_.find(table); made != made_.end()) return made->second;
  TTypeChoice choice;
  try {
    choice = table != nullptr ? OfTable(*table) : OfCatalogue();
  } catch (const FileError& e) {
    throw TChoiceError(e.what());
  }
  made_.emplace(table, choice);
  return choice;
}

TTypeChoice RequestChooser::OfCatalogue() const {
  return {ChooseMain(request_, catalogue_, catalogue_path_, err_),
          ChoosePad(request_, catalogue_, catalogue_path_, err_)};
}

TTypeChoice RequestChooser::OfTable(const TTableTypes& table) const {
  const TableChoice choice(table, path_, err_);
  const TypeRequest& r = request_;
  TTypeChoice chosen;
  switch (r.main) {
    case TypeChoice::None: break;
    case TypeChoice::Name: chosen.Main = choice.Named("--main", r.main_name, false); break;
    case TypeChoice::Code: chosen.Main = choice.OfCode("--main-code", r.main_code, false); break;
    case TypeChoice::Default: chosen.Main = choice.Preselected(); break;
  }
  if (r.pad == TypeChoice::Name) chosen.Pad = choice.Named("--pad", r.pad_name, true);
  if (r.pad == TypeChoice::Code) chosen.Pad = choice.OfCode("--pad-code", r.pad_code, true);
  return chosen;
}

}  // namespace brimfill::cli
