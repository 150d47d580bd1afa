#include "fill/fill.h"

#include <optional>
#include <string>
#include <vector>

#include "fill/backups.h"
#include "fill/item_list.h"
#include "fill/save_file.h"
#include "fill/unchecked_fill.h"
#include "model/item.h"
#include "model/printable.h"
#include "model/store.h"
#include "platform/error.h"

namespace brimfill {
namespace {

// A type the catalogue gives no size for, and where its first kept item lies. `entry` is the
// size of an entry that covers no cell, which is as good as none.
struct UnknownSize {
  ItemType type;
  std::uint8_t location;
  std::uint8_t row;
  std::uint8_t column;
  std::optional<Footprint> entry;
};

void NoteUnknown(std::vector<UnknownSize>& unknown, const TListedItem& item,
                 std::optional<Footprint> entry) {
  for (const UnknownSize& u : unknown) {
    if (u.type == item.Type) return;
  }
  unknown.push_back({item.Type, item.Location, item.Row, item.Column, entry});
}

// What an entry without a height or a width lacks: "no height", "no width" or both.
std::string Lacking(Footprint size) {
  if (HeightOf(size) == 0 && WidthOf(size) == 0) return "no height or width";
  return HeightOf(size) == 0 ? "no height" : "no width";
}

// "the catalogue gives no size for "tow" (stash column 4, row 0) and 208 (cube column 1,
// row 2; its entry has no width); add these types to the catalogue or give them a size, or do
// not keep those containers".
[[noreturn]] void RefuseUnknown(const std::vector<UnknownSize>& unknown) {
  std::string text = "the catalogue gives no size for ";
  bool missing = false;  // some have no entry
  bool no_cell = false;  // some have an entry that covers no cell
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    if (i > 0) text += i + 1 == unknown.size() ? " and " : ", ";
    const UnknownSize& u = unknown[i];
    text += TypeText(u.type) + " (" + ContainerAt(u.location)->Name + " column " +
            std::to_string(u.column) + ", row " + std::to_string(u.row);
    if (u.entry) text += "; its entry has " + Lacking(*u.entry);
    text += ")";
    (u.entry ? no_cell : missing) = true;
  }
  const bool one = unknown.size() == 1;
  text += "; ";
  if (!no_cell) {
    text += one ? "add this type to the catalogue" : "add these types to the catalogue";
  } else if (!missing) {
    text += one ? "give this type a size in the catalogue" : "give these types a size in the catalogue";
  } else {
    text += "add these types to the catalogue or give them a size";
  }
  text += one ? ", or do not keep that container" : ", or do not keep those containers";
  throw FileError(TRefusal{text}.Message());
}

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
  int added = Required == RequiredOutcome::Added ? 1 : 0;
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

std::string RequiredItemText(const FillAccount& account) {
  std::string text = "required item (";
  if (!account.RequiredName.empty()) text += PrintableName(account.RequiredName) + ", ";
  text += "code " + std::to_string(RequiredCode) + "): ";
  switch (account.Required) {
    case RequiredOutcome::Added: return text + "added to the backpack";
    case RequiredOutcome::NoRoom: return text + "no room for it in the backpack, not added";
    case RequiredOutcome::NotInCatalogue:
      return text + "not added: the catalogue has no entry of code " +
             std::to_string(RequiredCode);
    case RequiredOutcome::NotNeeded: return text + "not needed, one stays in the backpack or stash";
  }
  return text;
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
  save.Open(options.SavePath, options.AllowRaw || !check);
  const std::time_t now = std::time(nullptr);
  if (options.Backup) {
    if (std::optional<std::string> why = BackupNameRefusal(BaseName(save.TargetPath()))) {
      throw FileError(TRefusal{*why}.Message());
    }
  }
  // Items outside the containers always stay as they are: the walk only counts them.
  save.LocateItemSection(
      [](const TListedItem& item) { return ContainerAt(item.Location) != nullptr; });
  // A signed save whose list was not walked whole is refused even unchecked.
  if (const std::optional<TRefusal> refusal = save.CheckSection(options.AllowRaw || !check)) {
    // A save damaged by a write that was killed halfway is undone from its backup.
    if (save.ListDamaged() && !save.Backups(options.BackupFolder, now).List().Own.empty()) {
      throw TDamagedSaveError(refusal->Message() + "; a backup of it exists");
    }
    throw FileError(refusal->Message());
  }
  const TListedItems listed = save.ReadItems();
  account.Outside = static_cast<int>(save.SkippedItems());

  // The container items that go; the items in an item's sockets travel with it and are never
  // placed in a grid.
  std::vector<UnknownSize> unknown;
  bool holds_required = false;
  TListedItems dropped;
  for (const TListedItem& item : listed) {
    const std::uint8_t location = item.Location;
    ContainerAccount& tally = account.Of(location);
    if (!options.Keeps(location)) {
      ++tally.Dropped;
      dropped.push_back(item);
      continue;
    }
    ++tally.Kept;
    if (IsRequiredType(item.Type) && HoldsRequired(location)) holds_required = true;
    std::optional<Footprint> size = catalogue.SizeOf(item.Type);
    // An entry with no height or no width would leave the item out of the grid, and new items
    // would be put over it: it gives no size.
    const bool no_cell = size && CoversNoCell(*size);
    if (!size || no_cell) {
      NoteUnknown(unknown, item, no_cell ? size : std::nullopt);
      if (options.AssumeOneByOne) ++account.UnknownKept;
      size = kOneByOne;
    }
    store_at(location).Mark(item.Row, item.Column, *size);
  }
  if (!unknown.empty() && !options.AssumeOneByOne) RefuseUnknown(unknown);

  std::int64_t& stamp = options.NextStamp;
  const TBaseItem* required_base = catalogue.RequiredBase();
  if (required_base != nullptr) account.RequiredName = required_base->Name;
  if (holds_required) {
    account.Required = RequiredOutcome::NotNeeded;
  } else if (required_base == nullptr) {
    account.Required = RequiredOutcome::NotInCatalogue;
  } else {
    TItem required = TItem::Create(*required_base, 15, stamp);
    ++account.StampsTaken;
    account.Required = store_at(kBackpack).Place(required, required_base->GetFootprint())
                           ? RequiredOutcome::Added
                           : RequiredOutcome::NoRoom;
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
  std::vector<const std::vector<TItem>*> lists;
  std::size_t written = static_cast<std::size_t>(account.Kept());
  for (const TStore& store : stores) {
    lists.push_back(&store.Items);
    written += store.Items.size();
  }
  RewriteOptions rewrite;
  rewrite.DryRun = options.DryRun;
  rewrite.Backup = options.Backup;
  rewrite.Now = now;
  rewrite.StateFolder = options.BackupFolder;
  rewrite.KeepBackups = options.KeepBackups;
  save.RewriteItemSectionWithout(dropped, lists, rewrite);
  save.Close();

  account.ItemsWritten = static_cast<int>(written);
  account.Unchanged = save.Unchanged() && !options.DryRun;
  account.Written = !options.DryRun && !account.Unchanged;
  account.InPlaceReason = save.InPlaceReason();
  account.InPlace = !account.InPlaceReason.empty();
  account.BackupPath = save.BackupPath();
  account.BackupElsewhere = save.BackupElsewhere();
  account.BackupReused = save.BackupReused();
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
