#include "fill/fill.h"

#include <optional>
#include <string>
#include <vector>

#include <algorithm>
#include <utility>

#include "fill/backups.h"
#include "fill/save_file.h"
#include "fill/unchecked_fill.h"
#include "model/item.h"
#include "model/printable.h"
#include "model/store.h"
#include "platform/error.h"
#include "save/save_format.h"

namespace brimfill {
namespace {

// A type the catalogue gives no size for, and where its first kept item lies. `entry` is the
// size of an entry that covers no cell, which is as good as none.
struct UnknownSize {
  ItemType type;
  const char* container;
  std::uint8_t row;
  std::uint8_t column;
  std::optional<Footprint> entry;
};

void NoteUnknown(std::vector<UnknownSize>& unknown, const TContainer& container,
                 const TListedItem& item, std::optional<Footprint> entry) {
  for (const UnknownSize& u : unknown) {
    if (u.type == item.Type) return;
  }
  unknown.push_back({item.Type, container.Name, item.Row, item.Column, entry});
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
    text += TypeText(u.type) + " (" + u.container + " column " +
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

}  // namespace

bool FillOptions::Keeps(TContainerRole role) const {
  switch (role) {
    case TContainerRole::Backpack: return KeepBackpack;
    case TContainerRole::Stash: return KeepStash;
    case TContainerRole::Cube: return KeepCube;
  }
  return true;
}

ContainerAccount& FillAccount::Of(TContainerRole role) {
  return const_cast<ContainerAccount&>(std::as_const(*this).Of(role));
}

const ContainerAccount& FillAccount::Of(TContainerRole role) const {
  switch (role) {
    case TContainerRole::Stash: return Stash;
    case TContainerRole::Cube: return Cube;
    case TContainerRole::Backpack: break;
  }
  return Backpack;
}

std::vector<const ContainerAccount*> FillAccount::Containers() const {
  std::vector<const ContainerAccount*> containers;
  for (const ContainerAccount* c : {&Backpack, &Stash, &Cube}) {
    if (c->Name != nullptr) containers.push_back(c);
  }
  return containers;
}

int FillAccount::Added() const {
  int added = Required == RequiredOutcome::Added ? 1 : 0;
  for (const ContainerAccount* c : Containers()) added += c->AddedMain + c->AddedPad;
  return added;
}

int FillAccount::Kept() const {
  int kept = Outside;
  for (const ContainerAccount* c : Containers()) kept += c->Kept;
  return kept;
}

std::string RequiredItemText(const FillAccount& account) {
  std::string text = "required item (";
  if (!account.RequiredName.empty()) text += PrintableName(account.RequiredName) + ", ";
  text += "code " + account.RequiredCodeText + "): ";
  switch (account.Required) {
    case RequiredOutcome::Added: return text + "added to the backpack";
    case RequiredOutcome::NoRoom: return text + "no room for it in the backpack, not added";
    case RequiredOutcome::NotInCatalogue:
      return text + "not added: the catalogue has no entry of code " + account.RequiredCodeText;
    case RequiredOutcome::NotNeeded: return text + "not needed, one stays in the backpack or stash";
  }
  return text;
}

namespace {

// One fill under way: the parsed save, the types that serve it and those chosen, a grid and
// the new images per container, the items that go, and the account.
struct TFill {
  const FillOptions& Options;
  const TItemTypes& Types;
  TTypeChoice Chosen;
  TParsedSave Save;
  std::vector<TStore> Stores;      // one per container of the save
  std::vector<TNewImages> Added;   // per container, its new items' images in order
  TListedItems Dropped;            // in file order
  FillAccount Account;

  // The index of the save's container of `role`; nothing when it has none.
  std::optional<std::size_t> IndexOf(TContainerRole role) const {
    for (std::size_t i = 0; i < Save.Containers.size(); ++i) {
      if (Save.Containers[i].Role == role) return i;
    }
    return std::nullopt;
  }
};

// Opens the save for a fill; `check` false takes any file as a bare section when it has no
// signature (the fuzz target's seam only).
void OpenForFill(TSaveFile& file, const FillOptions& options, bool check) {
  file.Open(options.SavePath, options.AllowRaw || !check);
  if (options.Backup) {
    if (std::optional<std::string> why = BackupNameRefusal(BaseName(file.TargetPath()))) {
      throw FileError(TRefusal{*why}.Message());
    }
  }
}

// The save parsed for a fill, its container items listed and the others only counted; a save
// that may not be rewritten is refused, one damaged by a write that was killed halfway with
// TDamagedSaveError while a backup of it exists.
TParsedSave ParseForFill(TSaveFile& file, const FillOptions& options, bool check,
                         std::time_t now) {
  TParsedSave save = ParseSave(
      file.FileBytes(), {.AllowRaw = options.AllowRaw || !check, .ContainerItemsOnly = true});
  if (save.Refusal) {
    if (save.Damaged && !file.Backups(options.BackupFolder, now).List().Own.empty()) {
      throw TDamagedSaveError(save.Refusal->Message() + "; a backup of it exists");
    }
    throw FileError(save.Refusal->Message());
  }
  return save;
}

// Counts and marks the kept container items in their grids and takes the others out; refuses
// a kept item the catalogue gives no size for unless the options take it as 1×1. True when a
// kept item of the backpack or the stash is the required item: the character has it then (one
// in the cube or outside the containers does not count).
bool MarkKeptItems(TFill& fill) {
  std::vector<UnknownSize> unknown;
  bool holds_required = false;
  // The items in an item's sockets travel with it and are never placed in a grid.
  for (const TListedItem& item : fill.Save.Items) {
    const TContainer& container = *fill.Save.ContainerOf(item);
    ContainerAccount& tally = fill.Account.Of(container.Role);
    if (!fill.Options.Keeps(container.Role)) {
      ++tally.Dropped;
      fill.Dropped.push_back(item);
      continue;
    }
    ++tally.Kept;
    if (IsRequiredType(item.Type) && container.Role != TContainerRole::Cube) holds_required = true;
    const TKeptSize size = fill.Types.KeptSize(item.Type);
    if (!size.Known) {
      NoteUnknown(unknown, container, item, size.Entry);
      if (fill.Options.AssumeOneByOne) ++fill.Account.UnknownKept;
    }
    fill.Stores[item.Container].Mark(item.Row, item.Column, size.Cells);
  }
  if (!unknown.empty() && !fill.Options.AssumeOneByOne) RefuseUnknown(unknown);
  return holds_required;
}

// Places one new item of `base` into container `index`, if it finds a place; placed or not,
// it takes one stamp value.
bool PlaceOne(TFill& fill, std::size_t index, const TBaseItem& base, std::uint8_t level) {
  std::int64_t& stamp = fill.Options.NextStamp;
  const TFillItem item{&base, level, stamp};
  stamp = NextAfter(stamp);
  ++fill.Account.StampsTaken;
  const std::optional<TPlace> place = fill.Stores[index].Place(base.GetFootprint());
  if (!place) return false;
  fill.Save.Format->Encode(fill.Save, item, *place, &fill.Added[index]);
  return true;
}

// Places new items of one type into container `index` until one finds no place. Returns how
// many were placed.
int FillStore(TFill& fill, std::size_t index, const TBaseItem& base, std::uint8_t level) {
  int placed = 0;
  while (PlaceOne(fill, index, base, level)) ++placed;
  return placed;
}

// Makes the required item and places it in the backpack, unless the character has one.
void PlaceRequiredItem(TFill& fill, bool holds_required) {
  FillAccount& account = fill.Account;
  const TBaseItem* required = fill.Types.Required();
  if (required != nullptr) account.RequiredName = required->Name;
  account.RequiredCodeText = fill.Types.RequiredCodeText();
  const std::optional<std::size_t> backpack = fill.IndexOf(TContainerRole::Backpack);
  if (holds_required) {
    account.Required = RequiredOutcome::NotNeeded;
  } else if (required == nullptr) {
    account.Required = RequiredOutcome::NotInCatalogue;
  } else if (backpack) {
    account.Required = PlaceOne(fill, *backpack, *required, kRequiredItemLevel)
                           ? RequiredOutcome::Added
                           : RequiredOutcome::NoRoom;
  } else {
    account.Required = RequiredOutcome::NoRoom;
  }
}

// Fills every container with main items, then every container with pad items; a container
// that lies inside the required item takes none when the character has no required item.
void FillStores(TFill& fill) {
  const FillOptions& options = fill.Options;
  const bool has_required = fill.Account.Required == RequiredOutcome::NotNeeded ||
                            fill.Account.Required == RequiredOutcome::Added;
  // The main and the pad type may be one entry: each pass counts into its own field.
  const struct {
    const TBaseItem* base;
    int ContainerAccount::*added;
  } passes[] = {{fill.Chosen.Main, &ContainerAccount::AddedMain},
                {options.PadEnabled ? fill.Chosen.Pad : nullptr, &ContainerAccount::AddedPad}};
  for (std::size_t i = 0; i < fill.Stores.size(); ++i) {
    ContainerAccount& account = fill.Account.Of(fill.Save.Containers[i].Role);
    account.Unfilled = fill.Save.Containers[i].InRequiredItem && !has_required;
  }
  for (const auto& pass : passes) {
    if (pass.base == nullptr) continue;
    for (std::size_t i = 0; i < fill.Stores.size(); ++i) {
      ContainerAccount& account = fill.Account.Of(fill.Save.Containers[i].Role);
      if (account.Unfilled) continue;
      account.*pass.added = FillStore(fill, i, *pass.base, options.ItemLevel);
    }
  }
}

// The types chosen for the fill: the chooser's for these types, else the options' entries.
// Refuses the save when they cannot make new items at all, or cannot make one of those chosen.
TTypeChoice ChooseTypes(const FillOptions& options, const TItemTypes& types) {
  if (const std::string why = types.WhyNoNewItems(); !why.empty()) {
    throw FileError(TRefusal{why}.Message());
  }
  const TTypeChoice chosen =
      options.Chooser != nullptr ? options.Chooser->Choose(types)
                                 : TTypeChoice{options.MainBase, options.PadBase};
  for (const TBaseItem* entry : {chosen.Main, options.PadEnabled ? chosen.Pad : nullptr}) {
    if (entry == nullptr) continue;
    if (const std::string why = types.WhyNotMade(*entry, options.ItemLevel); !why.empty()) {
      throw FileError(TRefusal{why}.Message());
    }
  }
  return chosen;
}

// Lays out the new file (the kept items, then each container's new items) and puts it in the
// save's place, with the backup and its pruning when asked.
void RewriteAndPrune(TFill& fill, TSaveFile& file, std::time_t now) {
  const FillOptions& options = fill.Options;
  TNewImages added;
  for (const TNewImages& images : fill.Added) added.Append(images);
  const std::vector<TRange> kept = RangesWithout(fill.Save, fill.Dropped);
  const std::size_t kept_count =
      fill.Save.ListCount - std::min(fill.Save.ListCount, fill.Dropped.size());
  RewriteOptions rewrite;
  rewrite.DryRun = options.DryRun;
  rewrite.Backup = options.Backup;
  rewrite.Now = now;
  rewrite.StateFolder = options.BackupFolder;
  rewrite.KeepBackups = options.KeepBackups;
  RewriteList(file, fill.Save, kept, kept_count, added, rewrite);
  file.Close();
  fill.Account.ItemsWritten = static_cast<int>(kept_count + added.Count());
}

// The whole fill; `check` false skips the safety check (the fuzz target's seam only).
FillAccount Fill(const FillOptions& options, const TCatalogueReader& catalogue, FileSystem& fs,
                 bool check) {
  TSaveFile file(fs);
  OpenForFill(file, options, check);
  const std::time_t now = std::time(nullptr);
  TParsedSave save = ParseForFill(file, options, check, now);
  const TItemTypes* own = save.Format->OwnTypes(save);
  std::optional<TCatalogueTypes> catalogue_types;
  if (own == nullptr) catalogue_types.emplace(catalogue());
  const TItemTypes& types = own != nullptr ? *own : *catalogue_types;
  const TTypeChoice chosen = ChooseTypes(options, types);
  TFill fill{options, types, chosen, std::move(save), {}, {}, {}, {}};
  fill.Account.ItemTable = types.TableText();
  fill.Account.NewItemsUntried = !fill.Save.Format->NewItemsTried();
  for (const TContainer& container : fill.Save.Containers) {
    fill.Stores.emplace_back(container);
    fill.Added.emplace_back();
    fill.Account.Of(container.Role).Name = container.Name;
  }
  fill.Account.Outside = static_cast<int>(fill.Save.Skipped);
  PlaceRequiredItem(fill, MarkKeptItems(fill));
  FillStores(fill);
  RewriteAndPrune(fill, file, now);

  FillAccount& account = fill.Account;
  account.Unchanged = file.Unchanged() && !options.DryRun;
  account.Written = !options.DryRun && !account.Unchanged;
  account.InPlaceReason = file.InPlaceReason();
  account.InPlace = !account.InPlaceReason.empty();
  account.BackupPath = file.BackupPath();
  account.BackupElsewhere = file.BackupElsewhere();
  account.BackupReused = file.BackupReused();
  return account;
}

}  // namespace

FillAccount FillContainers(const FillOptions& options, const TCatalogue& catalogue,
                           FileSystem& fs) {
  return Fill(options, [&catalogue]() -> const TCatalogue& { return catalogue; }, fs, true);
}

FillAccount FillContainers(const FillOptions& options, const TCatalogueReader& catalogue,
                           FileSystem& fs) {
  return Fill(options, catalogue, fs, true);
}

FillAccount FillContainersUnchecked(const FillOptions& options, const TCatalogue& catalogue,
                                    FileSystem& fs) {
  return Fill(options, [&catalogue]() -> const TCatalogue& { return catalogue; }, fs, false);
}

}  // namespace brimfill
