#include "model/choices.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "model/item_type.h"
#include "model/names.h"

namespace brimfill {

namespace {

// The entries of `entries` that CanBeMade, in their order.
std::vector<const TBaseItem*> Makeable(const std::vector<const TBaseItem*>& entries) {
  std::vector<const TBaseItem*> makeable;
  makeable.reserve(entries.size());
  for (const TBaseItem* e : entries) {
    if (CanBeMade(*e)) makeable.push_back(e);
  }
  return makeable;
}

// The entries of the catalogue whose names equal `raw` folded, of the 1×1 ones when `pads`:
// every entry a name lookup can answer with, and the only ones it makes.
std::vector<const TBaseItem*> EntriesNamedFolded(const TCatalogue& catalogue,
                                                 const std::string& raw, bool pads) {
  std::vector<const TBaseItem*> named = catalogue.NamedFolded(raw);
  if (pads) {
    std::erase_if(named, [](const TBaseItem* e) { return e->GetFootprint() != kOneByOne; });
  }
  return named;
}

// True when the main list offers the record's name.
bool InMainList(const TEntryView& record) { return CanBeMade(record) && IsOfferedName(record.Name); }

// The first of `entries` named exactly `raw` that CanBeMade; nullptr when none.
const TBaseItem* FirstMakeableNamed(const std::vector<const TBaseItem*>& entries,
                                    const std::string& raw) {
  for (const TBaseItem* e : entries) {
    if (e->Name == raw && CanBeMade(*e)) return e;
  }
  return nullptr;
}

}  // namespace

std::vector<const TBaseItem*> MakeableMains(const TCatalogue& catalogue) {
  return Makeable(catalogue.BaseItems());
}

std::vector<const TBaseItem*> MakeablePads(const TCatalogue& catalogue) {
  return Makeable(catalogue.PadItems());
}

std::vector<const TBaseItem*> MainList(const TCatalogue& catalogue) {
  return OfferedInOrder(MakeableMains(catalogue));
}

std::vector<const TBaseItem*> PadList(const TCatalogue& catalogue) {
  return OfferedInOrder(MakeablePads(catalogue));
}

const TBaseItem* MainNamed(const TCatalogue& catalogue, const std::string& raw) {
  return FirstMakeableNamed(EntriesNamedFolded(catalogue, raw, false), raw);
}

const TBaseItem* PadNamed(const TCatalogue& catalogue, const std::string& raw) {
  return FirstMakeableNamed(EntriesNamedFolded(catalogue, raw, true), raw);
}

const TBaseItem* PreselectedMain(const TCatalogue& catalogue) {
  // The 242nd name of the sorted list is the last of its 242 first names: a heap of the first
  // names met so far finds it in one walk over the records, which a catalogue of millions of
  // entries could not make and sort.
  std::vector<std::string_view> first;  // a heap whose front is the last of them
  first.reserve(kMainPreselected + 1);
  catalogue.VisitRecords([&first](const TEntryView& record) {
    if (!InMainList(record)) return;
    if (first.size() <= kMainPreselected) {
      first.push_back(record.Name);
      std::push_heap(first.begin(), first.end(), NameBefore);
    } else if (NameBefore(record.Name, first.front())) {
      std::pop_heap(first.begin(), first.end(), NameBefore);
      first.back() = record.Name;
      std::push_heap(first.begin(), first.end(), NameBefore);
    }
  });
  if (first.size() <= kMainPreselected) return nullptr;
  return MainNamed(catalogue, std::string(first.front()));
}

std::size_t MainListSize(const TCatalogue& catalogue) {
  std::size_t size = 0;
  catalogue.VisitRecords([&size](const TEntryView& record) {
    if (InMainList(record)) ++size;
  });
  return size;
}

namespace {

// MatchName over `entries`, passing over those that cannot be made when `made_only`.
TNameMatch Match(const std::vector<const TBaseItem*>& entries, const std::string& raw,
                 bool made_only) {
  TNameMatch match;
  const std::string folded = FoldedName(raw);
  for (const TBaseItem* e : entries) {
    if (made_only && !CanBeMade(*e)) continue;
    if (e->Name == raw) {
      TNameMatch exact;
      exact.Entry = e;
      return exact;
    }
    if (FoldedName(e->Name) != folded) continue;
    const bool known = std::any_of(match.Candidates.begin(), match.Candidates.end(),
                                   [e](const TBaseItem* c) { return c->Name == e->Name; });
    if (!known) match.Candidates.push_back(e);
  }
  if (match.Candidates.size() == 1) {
    match.Entry = match.Candidates.front();
    match.CaseFolded = true;
    match.Candidates.clear();
  }
  return match;
}

}  // namespace

TNameMatch MatchName(const std::vector<const TBaseItem*>& entries, const std::string& raw) {
  return Match(entries, raw, true);
}

TNameMatch MatchMadeName(const std::vector<const TBaseItem*>& entries, const std::string& raw) {
  return Match(entries, raw, false);
}

TNameMatch MatchMainName(const TCatalogue& catalogue, const std::string& raw) {
  return MatchName(EntriesNamedFolded(catalogue, raw, false), raw);
}

TNameMatch MatchPadName(const TCatalogue& catalogue, const std::string& raw) {
  return MatchName(EntriesNamedFolded(catalogue, raw, true), raw);
}

const TBaseItem* MainOfCode(const TCatalogue& catalogue, std::int32_t code) {
  const TBaseItem* entry = catalogue.FirstOfCode(code);
  return entry != nullptr && CanBeMade(*entry) ? entry : nullptr;
}

const TBaseItem* PadOfCode(const TCatalogue& catalogue, std::int32_t code) {
  const TBaseItem* entry = catalogue.FirstPadOfCode(code);
  return entry != nullptr && CanBeMade(*entry) ? entry : nullptr;
}

const TBaseItem* SizeEntryNamed(const TCatalogue& catalogue, const std::string& raw) {
  const TBaseItem* folded = nullptr;
  for (const TBaseItem* e : catalogue.NamedFolded(raw)) {
    if (!e->IsLetterEntry()) continue;
    if (e->Name == raw) return e;
    if (folded == nullptr) folded = e;
  }
  if (folded != nullptr) return folded;
  const std::optional<std::uint32_t> letters = ParseLetterCode(raw);
  if (!letters) return nullptr;
  const TBaseItem* entry = catalogue.FirstOfCode(static_cast<std::int32_t>(*letters));
  return entry != nullptr && entry->IsLetterEntry() ? entry : nullptr;
}

const TBaseItem* TypeToMake(const TCatalogue& catalogue, const TBaseItem& entry, bool pads) {
  std::string name = entry.Name;
  const std::size_t close = name.find("] ");
  if (name.starts_with('[') && close != std::string::npos) name.erase(0, close + 2);
  return pads ? PadNamed(catalogue, name) : MainNamed(catalogue, name);
}

}  // namespace brimfill
