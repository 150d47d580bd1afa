#include "fill/fill.h"

#include <optional>
#include <vector>

#include "fill/save_file.h"
#include "fill/unchecked_fill.h"
#include "model/item.h"
#include "model/store.h"
#include "platform/error.h"

namespace brimfill {
namespace {

// Places new items of one type into `store` until one finds no place; every candidate,
// the rejected last one included, takes one stamp value. Returns how many were placed.
int FillStore(TStore& store, const TBaseItem& base, std::uint8_t level, std::int64_t& stamp,
              std::int64_t& taken) {
  const Footprint size = base.GetFootprint();
  int placed = 0;
  while (true) {
    TItem item = TItem::Create(base, level, stamp);
    ++taken;
    if (!store.Place(item, size)) return placed;
    ++placed;
  }
}

// A kept item of the required code in the backpack or the stash means the character has it;
// one in the cube or outside the containers does not.
bool HoldsRequired(std::uint8_t location) { return location == kBackpack || location == kStash; }

template <typename Account>
auto& ContainerOf(Account& account, std::uint8_t location) {
  switch (location) {
    case kStash:
      return account.Stash;
    case kCube:
      return account.Cube;
    default:
      return account.Backpack;
  }
}

}  // namespace

bool FillOptions::Keeps(std::uint8_t location) const {
  switch (location) {
    case kBackpack:
      return KeepBackpack;
    case kStash:
      return KeepStash;
    case kCube:
      return KeepCube;
    default:
      return true;
  }
}

ContainerAccount& FillAccount::Of(std::uint8_t location) { return ContainerOf(*this, location); }

const ContainerAccount& FillAccount::Of(std::uint8_t location) const {
  return ContainerOf(*this, location);
}

int FillAccount::Added() const {
  int added = RequiredPlaced ? 1 : 0;
  for (const TContainer& container : kContainers) {
    added += Of(container.Location).AddedMain + Of(container.Location).AddedPad;
  }
  return added;
}

int FillAccount::Kept() const {
  int kept = Outside;
  for (const TContainer& container : kContainers) kept += Of(container.Location).Kept;
  return kept;
}

namespace {

// The whole fill; `check` false skips the safety check (the fuzz target's seam only).
FillAccount Fill(const FillOptions& options, const TCatalogue& catalogue, FileSystem& fs,
                 bool check) {
  FillAccount account;
  // One grid per container, in the order of kContainers.
  std::vector<TStore> stores(std::begin(kContainers), std::end(kContainers));
  const auto store_at = [&](std::uint8_t location) -> TStore& {
    return stores[static_cast<std::size_t>(ContainerAt(location) - kContainers)];
  };

  TSaveFile save(fs);
  save.Open(options.SavePath);
  save.LocateItemSection();
  std::vector<TItem> read = save.ReadItems();
  if (check) {
    if (const std::optional<TRefusal> refusal = save.CheckSection(options.AllowRaw)) {
      throw FileError(refusal->Message());
    }
  }

  // The items that stay are moved to the front of `read`, which then becomes the kept list:
  // a large save is not held twice.
  bool holds_required = false;
  std::size_t staying = 0;
  for (TItem& item : read) {
    const std::uint8_t location = item.Location();
    if (ContainerAt(location) == nullptr) {
      ++account.Outside;
    } else {
      ContainerAccount& tally = account.Of(location);
      if (!options.Keeps(location)) {
        ++tally.Dropped;
        continue;
      }
      ++tally.Kept;
      const std::uint16_t code = item.TypeCode();
      if (code == RequiredCode && HoldsRequired(location)) holds_required = true;
      if (!catalogue.Knows(code)) ++account.UnknownKept;
      store_at(location).Mark(item.Row(), item.Column(), catalogue.FootprintOf(code));
    }
    if (&read[staying] != &item) read[staying] = std::move(item);
    ++staying;
  }
  read.erase(read.begin() + static_cast<std::ptrdiff_t>(staying), read.end());
  std::vector<TItem> kept = std::move(read);

  std::int64_t& stamp = options.NextStamp;
  if (!holds_required && catalogue.RequiredBase != nullptr) {
    TItem required = TItem::Create(*catalogue.RequiredBase, 15, stamp);
    ++account.StampsTaken;
    account.RequiredMade = true;
    account.RequiredPlaced =
        store_at(kBackpack).Place(required, catalogue.RequiredBase->GetFootprint());
  }

  if (options.MainBase != nullptr) {
    for (TStore& store : stores) {
      account.Of(store.Code).AddedMain =
          FillStore(store, *options.MainBase, options.ItemLevel, stamp, account.StampsTaken);
    }
  }
  if (options.PadEnabled && options.PadBase != nullptr) {
    for (TStore& store : stores) {
      account.Of(store.Code).AddedPad =
          FillStore(store, *options.PadBase, options.ItemLevel, stamp, account.StampsTaken);
    }
  }

  // Written in this order: the kept items, then each container's new items.
  std::vector<const std::vector<TItem>*> lists = {&kept};
  std::size_t written = kept.size();
  for (const TStore& store : stores) {
    lists.push_back(&store.Items);
    written += store.Items.size();
  }
  RewriteOptions rewrite;
  rewrite.DryRun = options.DryRun;
  rewrite.Backup = options.Backup;
  rewrite.Now = std::time(nullptr);
  save.RewriteItemSection(lists, rewrite);
  save.Close();

  account.ItemsWritten = static_cast<int>(written);
  account.Written = !options.DryRun;
  account.InPlaceReason = save.InPlaceReason();
  account.InPlace = !account.InPlaceReason.empty();
  account.BackupPath = save.BackupPath();
  return account;
}

}  // namespace

FillAccount FillContainers(const FillOptions& options, const TCatalogue& catalogue,
                           FileSystem& fs) {
  return Fill(options, catalogue, fs, true);
}

FillAccount FillContainersUnchecked(const FillOptions& options, const TCatalogue& catalogue,
                                    FileSystem& fs) {
  return Fill(options, catalogue, fs, false);
}

}  // namespace brimfill
