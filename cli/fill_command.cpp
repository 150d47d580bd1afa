#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <set>

#include "cli/commands.h"
#include "fill/fill.h"
#include "model/catalogue.h"
#include "model/choices.h"
#include "model/names.h"
#include "model/store.h"
#include "platform/error.h"

namespace brimfill::cli {
namespace {

constexpr std::size_t kMaxSuggestions = 5;

std::string Quoted(const std::string& utf8) { return "\"" + utf8 + "\""; }

std::string Folded(const std::string& s) {
  std::string out = s;
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Names of `entries` close to `wanted` (case folded: a small edit distance, or one holding the
// other), nearest first, each once.
std::vector<std::string> CloseNames(const std::string& wanted,
                                    const std::vector<const TBaseItem*>& entries) {
  const std::string key = Folded(wanted);
  const std::size_t limit = std::max<std::size_t>(2, key.size() / 3);
  std::vector<std::pair<std::size_t, const TBaseItem*>> scored;
  std::set<std::string> seen;
  for (const TBaseItem* e : entries) {
    if (!seen.insert(e->Name).second) continue;
    const std::string name = Folded(DecodeName(e->Name));
    std::size_t d = EditDistance(key, name);
    const bool contains = key.size() >= 3 && (name.find(key) != std::string::npos ||
                                              key.find(name) != std::string::npos);
    if (d > limit && !contains) continue;
    if (contains) d = std::min(d, limit);
    scored.emplace_back(d, e);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first < y.first;
    return NameBefore(x.second->Name, y.second->Name);
  });
  std::vector<std::string> names;
  for (const auto& [d, e] : scored) {
    if (names.size() == kMaxSuggestions) break;
    names.push_back(DecodeName(e->Name));
  }
  return names;
}

std::string Suggestion(const std::vector<std::string>& names) {
  if (names.empty()) return "; brimfill-cli catalogue list shows every entry";
  std::string text = "; close names: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += Quoted(names[i]);
  }
  return text;
}

// Entries nearest to `code`, as "code N "NAME"", nearest first.
std::string CloseCodes(std::int32_t code, const TCatalogue& catalogue) {
  std::vector<const TBaseItem*> entries;
  std::set<std::int32_t> seen;
  for (const auto& e : catalogue.BaseItems) {
    if (seen.insert(e->Code).second) entries.push_back(e.get());
  }
  const auto distance = [code](const TBaseItem* e) {
    return std::llabs(static_cast<long long>(e->Code) - code);
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const TBaseItem* a, const TBaseItem* b) {
    return distance(a) < distance(b);
  });
  if (entries.empty()) return "; the catalogue is empty";
  std::string text = "; close codes: ";
  for (std::size_t i = 0; i < entries.size() && i < 3; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(entries[i]->Code) + " " + Quoted(DecodeName(entries[i]->Name));
  }
  return text;
}

std::vector<const TBaseItem*> AllEntries(const TCatalogue& catalogue) {
  std::vector<const TBaseItem*> all;
  for (const auto& e : catalogue.BaseItems) all.push_back(e.get());
  return all;
}

// The main type the request asks for; nullptr for none. Throws FileError when it cannot be had.
const TBaseItem* ChooseMain(const FillRequest& r, const TCatalogue& catalogue,
                            const std::string& catalogue_path) {
  switch (r.main) {
    case TypeChoice::None:
      return nullptr;
    case TypeChoice::Name: {
      // A name on the command line is UTF-8; the catalogue's are Windows-1252.
      const std::optional<std::string> raw = EncodeName(r.main_name);
      const TBaseItem* found = raw ? catalogue.FirstNamed(*raw) : nullptr;
      if (found == nullptr) {
        throw FileError("--main: the catalogue has no entry named " + Quoted(r.main_name) +
                        Suggestion(CloseNames(r.main_name, AllEntries(catalogue))));
      }
      return found;
    }
    case TypeChoice::Code: {
      const TBaseItem* found = catalogue.FirstOfCode(r.main_code);
      if (found == nullptr) {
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
    throw FileError("the catalogue " + catalogue_path + " offers " +
                    std::to_string(MainList(catalogue).size()) +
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
const TBaseItem* ChoosePad(const FillRequest& r, const TCatalogue& catalogue) {
  if (r.pad == TypeChoice::None || r.pad == TypeChoice::Default) return nullptr;
  const bool by_code = r.pad == TypeChoice::Code;
  const std::optional<std::string> raw = by_code ? std::nullopt : EncodeName(r.pad_name);
  const TBaseItem* pad = nullptr;
  if (by_code) {
    pad = catalogue.FirstPadOfCode(r.pad_code);
  } else if (raw) {
    pad = catalogue.FirstPadNamed(*raw);
  }
  if (pad != nullptr) return pad;
  // Why not: no entry of that name or code at all, or only larger ones.
  std::vector<const TBaseItem*> matching;
  for (const auto& e : catalogue.BaseItems) {
    if (by_code ? e->Code == r.pad_code : raw && e->Name == *raw) matching.push_back(e.get());
  }
  if (by_code) {
    if (matching.empty()) {
      throw FileError("--pad-code: the catalogue has no entry of code " +
                      std::to_string(r.pad_code) + CloseCodes(r.pad_code, catalogue));
    }
    throw FileError("--pad-code: no entry of code " + std::to_string(r.pad_code) +
                    " is 1×1: " + SizesOf(matching, true));
  }
  if (matching.empty()) {
    throw FileError("--pad: the catalogue has no entry named " + Quoted(r.pad_name) +
                    Suggestion(CloseNames(r.pad_name, catalogue.PadItems)));
  }
  throw FileError("--pad: no entry named " + Quoted(r.pad_name) + " is 1×1: " +
                  SizesOf(matching, false));
}

void PrintContainer(std::ostream& out, const char* name, const ContainerAccount& a) {
  out << "  " << name << ": kept " << a.Kept << ", dropped " << a.Dropped << ", added "
      << a.AddedMain << " main + " << a.AddedPad << " pad\n";
}

void PrintAccount(std::ostream& out, const std::string& path, const FillAccount& a,
                  const TCatalogue& catalogue) {
  out << path << ":\n";
  for (const TContainer& container : kContainers) {
    PrintContainer(out, container.Name, a.Of(container.Location));
  }
  out << "  outside the containers: kept " << a.Outside << "\n";
  out << "  required item (code 308): ";
  if (a.RequiredPlaced) {
    out << "added to the backpack\n";
  } else if (a.RequiredMade) {
    out << "no room for it in the backpack, not added\n";
  } else if (catalogue.RequiredBase == nullptr) {
    out << "not added, the catalogue has no entry of code 308\n";
  } else {
    out << "not needed, one stays in the backpack or stash\n";
  }
  if (a.UnknownKept == 1) {
    out << "  note: 1 kept item has a type code the catalogue lacks; it is taken as 1×1, so a "
           "larger real item may be overlapped\n";
  } else if (a.UnknownKept > 1) {
    out << "  note: " << a.UnknownKept
        << " kept items have type codes the catalogue lacks; they are taken as 1×1, so a larger "
           "real item may be overlapped\n";
  }
  if (!a.Written) {
    out << "  dry run: nothing was written (" << a.ItemsWritten << " items would be written)\n";
    return;
  }
  out << "  wrote " << a.ItemsWritten << " items";
  if (a.InPlace) out << " in place (" << a.InPlaceReason << ")";
  out << "\n";
  if (!a.BackupPath.empty()) out << "  backup: " << a.BackupPath << "\n";
}

}  // namespace

int RunFill(const FillRequest& r, const Context& c) {
  const bool default_catalogue = r.catalogue.empty();
  const std::string catalogue_path = default_catalogue ? DefaultCatalogue(c) : r.catalogue;
  if (catalogue_path.empty()) {
    c.err << "brimfill-cli: cannot find the folder of brimfill-cli for its Brimfill.dat; give "
             "the catalogue with --catalogue FILE\n";
    return 1;
  }
  TCatalogue catalogue;
  const TBaseItem* main = nullptr;
  const TBaseItem* pad = nullptr;
  try {
    catalogue.LoadCatalogue(catalogue_path, c.fs);
  } catch (const FileError& e) {
    c.err << "brimfill-cli: " << e.what()
          << (default_catalogue ? " (give the catalogue with --catalogue FILE)\n" : "\n");
    return 1;
  }
  try {
    main = ChooseMain(r, catalogue, catalogue_path);
    pad = ChoosePad(r, catalogue);
  } catch (const FileError& e) {
    c.err << "brimfill-cli: " << e.what() << "\n";
    return 1;
  }

  std::int64_t stamp = r.random_stamp ? TStampSource().NextStart() : r.stamp;
  bool failed = false;
  for (const std::string& path : r.saves) {
    FillOptions options{.SavePath = path,
                        .KeepBackpack = r.keep_backpack,
                        .KeepStash = r.keep_stash,
                        .KeepCube = r.keep_cube,
                        .MainBase = main,
                        .PadBase = pad,
                        .PadEnabled = pad != nullptr,
                        .ItemLevel = r.level,
                        .NextStamp = stamp,
                        .CheckSave = true,
                        .AllowRaw = r.raw,
                        .DryRun = r.dry_run,
                        .Backup = r.backup};
    try {
      const FillAccount account = FillContainers(options, catalogue, c.fs);
      PrintAccount(c.out, path, account, catalogue);
    } catch (const FileError& e) {
      PrintError(c, path, e.what());
      failed = true;
    } catch (const std::bad_alloc&) {
      // A huge file is read whole before it can be refused; report it and go on with the next.
      PrintError(c, path, "not enough memory to read the file; nothing was changed");
      failed = true;
    }
  }
  c.out << "next stamp: " << stamp << "\n";
  return failed ? 1 : 0;
}

}  // namespace brimfill::cli
