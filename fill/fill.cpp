#include "fill/fill.h"

#include <optional>
#include <string>
#include <vector>

#include "fill/item_list.h"
#include "fill/save_file.h"
#include "platform/error.h"
#include "model/item.h"
#include "model/store.h"

namespace brimfill {
namespace {

// Places new items of one type into `store` until one finds no place; every candidate,
// the rejected last one included, takes one stamp value. Returns how many were placed.
// A type the catalogue gives no size for, and where its first kept item lies.
struct UnknownSize {
  ItemType type;
  std::uint8_t location;
  std::uint8_t row;
  std::uint8_t column;
};

void NoteUnknown(std::vector<UnknownSize>& unknown, const TListedItem& item) {
  for (const UnknownSize& u : unknown) {
    if (u.type == item.Type) return;
  }
  unknown.push_back({item.Type, item.Location, item.Row, item.Column});
}

const char* ContainerName(std::uint8_t location) {
  switch (location) {
    case kBackpack: return "backpack";
    case kStash: return "stash";
    case kCube: return "cube";
    default: return "outside";
  }
}

// "the catalogue gives no size for "tow" (stash column 4, row 0) and 208 (cube column 1,
// row 2); add these types to the catalogue, or do not keep those containers".
[[noreturn]] void RefuseUnknown(const std::vector<UnknownSize>& unknown) {
  std::string text = "the catalogue gives no size for ";
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    if (i > 0) text += i + 1 == unknown.size() ? " and " : ", ";
    const UnknownSize& u = unknown[i];
    text += TypeText(u.type) + " (" + ContainerName(u.location) + " column " +
            std::to_string(u.column) + ", row " + std::to_string(u.row) + ")";
  }
  text += unknown.size() == 1
              ? "; add this type to the catalogue, or do not keep that container"
              : "; add these types to the catalogue, or do not keep those containers";
  throw FileError(text + "; nothing was changed");
}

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
  save.Open(options.SavePath, options.AllowRaw || !options.CheckSave);
  save.LocateItemSection();
  // A signed save whose list was not walked whole is refused even unchecked.
  save.CheckSection(options.AllowRaw || !options.CheckSave);
  std::vector<TListedItem> kept = save.ReadItems();

  // The items that stay are moved to the front of `kept`; the items in an item's sockets
  // travel with it and are never placed in a grid.
  std::vector<UnknownSize> unknown;
  std::size_t staying = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const TListedItem& item = kept[i];
    TStore* store = nullptr;
    ContainerAccount* tally = nullptr;
    bool stays = true;
    bool counts308 = false;
    switch (item.Location) {
      case kBackpack:
        store = &backpack;
        tally = &account.Backpack;
        stays = options.KeepBackpack;
        counts308 = true;
        break;
      case kStash:
        store = &stash;
        tally = &account.Stash;
        stays = options.KeepStash;
        counts308 = true;
        break;
      case kCube:
        store = &cube;
        tally = &account.Cube;
        stays = options.KeepCube;
        break;
      default:
        ++account.Outside;
        kept[staying++] = item;
        continue;
    }
    if (!stays) {
      ++tally->Dropped;
      continue;
    }
    ++tally->Kept;
    if (counts308 && IsRequiredType(item.Type)) found308 = true;
    std::optional<Footprint> size = catalogue.SizeOf(item.Type);
    if (!size) {
      NoteUnknown(unknown, item);
      if (!options.AssumeOneByOne) continue;
      ++account.UnknownKept;
      size = kOneByOne;
    }
    store->Mark(item.Row, item.Column, *size);
    kept[staying++] = item;
  }
  kept.resize(staying);
  if (!unknown.empty() && !options.AssumeOneByOne) RefuseUnknown(unknown);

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
  save.RewriteItemSection(kept, {&backpack.Items, &stash.Items, &cube.Items}, rewrite);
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
