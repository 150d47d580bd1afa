#include "fill/fill.h"

#include <vector>

#include "fill/save_file.h"
#include "model/item.h"
#include "model/store.h"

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

}  // namespace

int FillAccount::Added() const {
  return Backpack.AddedMain + Backpack.AddedPad + Stash.AddedMain + Stash.AddedPad +
         Cube.AddedMain + Cube.AddedPad + (RequiredPlaced ? 1 : 0);
}

int FillAccount::Kept() const { return Backpack.Kept + Stash.Kept + Cube.Kept + Outside; }

FillAccount FillContainers(const FillOptions& options, const TCatalogue& catalogue,
                           FileSystem& fs) {
  FillAccount account;
  TStore backpack(4, 10, kBackpack);
  TStore stash(4, 6, kStash);
  TStore cube(4, 3, kCube);
  bool found308 = false;

  TSaveFile save(fs);
  save.Open(options.SavePath);
  save.LocateItemSection();
  std::vector<TItem> read = save.ReadItems();
  if (options.CheckSave) save.CheckSection(options.AllowRaw);

  // The items that stay are moved to the front of `read`, which then becomes KeptItems:
  // a large save is not held twice.
  std::size_t staying = 0;
  const auto keep = [&](TItem& item) {
    if (&read[staying] != &item) read[staying] = std::move(item);
    ++staying;
  };
  for (TItem& item : read) {
    TStore* store = nullptr;
    ContainerAccount* tally = nullptr;
    bool stays = true;
    bool counts308 = false;
    switch (item.Location()) {
      case kBackpack:
        store = &backpack, tally = &account.Backpack, stays = options.KeepBackpack, counts308 = true;
        break;
      case kStash:
        store = &stash, tally = &account.Stash, stays = options.KeepStash, counts308 = true;
        break;
      case kCube:
        store = &cube, tally = &account.Cube, stays = options.KeepCube;
        break;
      default:
        ++account.Outside;
        keep(item);
        continue;
    }
    if (!stays) {
      ++tally->Dropped;
      continue;
    }
    ++tally->Kept;
    const std::uint16_t code = item.TypeCode();
    if (counts308 && code == RequiredCode) found308 = true;
    if (!catalogue.Knows(code)) ++account.UnknownKept;
    store->Mark(item.Row(), item.Column(), catalogue.FootprintOf(code));
    keep(item);
  }
  read.erase(read.begin() + static_cast<std::ptrdiff_t>(staying), read.end());
  std::vector<TItem> kept = std::move(read);

  std::int64_t& stamp = options.NextStamp;
  if (!found308 && catalogue.RequiredBase != nullptr) {
    TItem required = TItem::Create(*catalogue.RequiredBase, 15, stamp);
    ++account.StampsTaken;
    account.RequiredMade = true;
    account.RequiredPlaced = backpack.Place(required, catalogue.RequiredBase->GetFootprint());
  }

  TStore* const stores[] = {&backpack, &stash, &cube};
  ContainerAccount* const tallies[] = {&account.Backpack, &account.Stash, &account.Cube};
  if (options.MainBase != nullptr) {
    for (int i = 0; i < 3; ++i) {
      tallies[i]->AddedMain =
          FillStore(*stores[i], *options.MainBase, options.ItemLevel, stamp, account.StampsTaken);
    }
  }
  if (options.PadEnabled && options.PadBase != nullptr) {
    for (int i = 0; i < 3; ++i) {
      tallies[i]->AddedPad =
          FillStore(*stores[i], *options.PadBase, options.ItemLevel, stamp, account.StampsTaken);
    }
  }

  RewriteOptions rewrite;
  rewrite.DryRun = options.DryRun;
  rewrite.Backup = options.Backup;
  rewrite.Now = std::time(nullptr);
  save.RewriteItemSection({&kept, &backpack.Items, &stash.Items, &cube.Items}, rewrite);
  save.Close();

  account.ItemsWritten =
      static_cast<int>(kept.size() + backpack.Items.size() + stash.Items.size() + cube.Items.size());
  account.Written = !options.DryRun;
  account.InPlaceReason = save.InPlaceReason();
  account.InPlace = !account.InPlaceReason.empty();
  account.BackupPath = save.BackupPath();
  return account;
}

}  // namespace brimfill

#include <chrono>

namespace brimfill {

TStampSource::TStampSource()
    : state_(static_cast<std::uint64_t>(
          std::chrono::system_clock::now().time_since_epoch().count())) {}

std::int64_t TStampSource::NextStart() {
  // splitmix64: a small, well-mixed generator; its top 32 bits are the draw.
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  const auto draw = static_cast<std::uint32_t>(z >> 32);
  return static_cast<std::int64_t>(static_cast<std::int32_t>(draw));
}

}  // namespace brimfill
