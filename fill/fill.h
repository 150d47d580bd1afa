#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/item_types.h"
#include "model/store.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace brimfill {

// The levels new main and pad items may have, and the one they have unless told otherwise.
inline constexpr std::uint8_t kMinItemLevel = 1;
inline constexpr std::uint8_t kMaxItemLevel = 91;
inline constexpr std::uint8_t kDefaultItemLevel = 91;
// The level of the required item a fill makes.
inline constexpr std::uint8_t kRequiredItemLevel = 15;

// The main and pad type of one fill: entries of the types that serve its save; nullptr for
// none.
struct TTypeChoice {
  const TBaseItem* Main = nullptr;
  const TBaseItem* Pad = nullptr;
};

// A front end's choice of the main and pad type made once the save's format is known, for the
// types that serve the save (the catalogue's, or the format's own item table).
class TTypeChooser {
public:
  virtual ~TTypeChooser() = default;
  // The entries of `types` the choice stands for. Throws TChoiceError when it cannot be had.
  virtual TTypeChoice Choose(const TItemTypes& types) const = 0;
};

// A choice of type that the types of a save cannot give, e.g. "--main: no type of the game's
// item table is named "Cpa"": the front end's, not the save's; nothing was written.
class TChoiceError : public FileError {
public:
  using FileError::FileError;
};

// The inputs of one fill, as the dialog's controls stand when "Go" is pressed.
struct FillOptions {
  std::string SavePath;
  bool KeepBackpack = true;
  bool KeepStash = true;
  bool KeepCube = true;
  // Entries of the types that serve the save (TSaveFormat::OwnTypes, else the catalogue's);
  // not owned. No main entry makes no main items.
  const TBaseItem* MainBase = nullptr;
  const TBaseItem* PadBase = nullptr;
  bool PadEnabled = false;
  std::uint8_t ItemLevel = kDefaultItemLevel;
  std::int64_t& NextStamp;              // advanced by one for every new item made

  // Beyond the dialog's controls.
  bool AllowRaw = false;   // accept a file without the save signature as a bare item section
  bool DryRun = false;     // decide and check everything, write nothing
  // Keep the previous bytes as a backup beside the save, or in BackupFolder when the save's
  // folder cannot take a new file (an existing backup that holds them is named instead);
  // then keep the newest KeepBackups distinct backups of the save and remove older ones (0
  // keeps all). A save whose name leaves no room for a backup's is refused.
  bool Backup = false;
  std::string BackupFolder = {};  // empty: no backup where the save's folder takes none
  int KeepBackups = 10;
  // Take kept container items whose size the catalogue does not give as 1×1 instead of
  // refusing the fill (new items may then overlap a larger real item).
  bool AssumeOneByOne = false;
  // When set, chooses the main and pad entries in place of MainBase and PadBase once the save
  // is read: the command line's names are had of the types of each save's version.
  const TTypeChooser* Chooser = nullptr;

  // Whether the items of the container of `role` stay; items outside the containers always
  // stay.
  bool Keeps(TContainerRole role) const;
};

// What one container went through in a fill.
struct ContainerAccount {
  const char* Name = nullptr;  // as the save's format names it; nullptr: the save has none
  int Kept = 0;
  int Dropped = 0;
  int AddedMain = 0;
  int AddedPad = 0;
  // Its cells lie inside the required item (TContainer::InRequiredItem), which the character
  // neither keeps nor got: it took no new item.
  bool Unfilled = false;
};

// The account of a fill that found nothing to change, in the dialog and the command line.
inline constexpr const char* kUnchangedAccount =
    "nothing changed: the fill would write the bytes the save already holds";

// What became of the required item (the Horadric Cube: code 308, or box) in a fill.
enum class RequiredOutcome : std::uint8_t {
  Added,           // made and placed in the backpack
  NoRoom,          // made, but the backpack had no room for it
  NotInCatalogue,  // needed, but the catalogue has no entry of code 308
  NotNeeded,       // a kept item of the backpack or the stash is one
};

// What a fill did, for the dialog's tooltip and the CLI's report.
struct FillAccount {
  ContainerAccount Backpack;
  ContainerAccount Stash;
  ContainerAccount Cube;
  int Outside = 0;         // items outside the three containers, always kept
  RequiredOutcome Required = RequiredOutcome::NotNeeded;
  std::string RequiredName;  // the name of the required item's entry as stored; empty: none
  std::string RequiredCodeText = std::to_string(RequiredCode);  // "308", "box"
  // Where the types came from when not from the catalogue (TItemTypes::TableText); empty for
  // the catalogue.
  std::string ItemTable;
  bool NewItemsUntried = false;  // no new item of the save's format has been tried in the game
  int UnknownKept = 0;     // kept container items of unknown size taken as 1×1 (AssumeOneByOne)
  int ItemsWritten = 0;    // the count of the rewritten section
  std::int64_t StampsTaken = 0;
  bool Written = false;    // false for a dry run, and when nothing changed
  bool Unchanged = false;  // the fill would write the bytes the save holds: nothing was written
  bool InPlace = false;    // the save was rewritten in place, not replaced
  std::string InPlaceReason;  // why, e.g. "the save has other hard links"
  std::string BackupPath;  // set when a backup was kept
  bool BackupElsewhere = false;  // it went to BackupFolder: the save's folder takes no file
  bool BackupReused = false;     // an earlier backup holds the bytes, and is named instead

  // The account of the container of `role`.
  ContainerAccount& Of(TContainerRole role);
  const ContainerAccount& Of(TContainerRole role) const;
  // The accounts of the save's containers, in the order a fill fills them.
  std::vector<const ContainerAccount*> Containers() const;

  int Added() const;
  int Kept() const;
};

// The refusal of a signed save whose item list cannot be walked while a backup of it exists, as
// a write killed halfway leaves it: "…; nothing was changed; a backup of it exists". Each front
// end adds how its user puts the backup back.
class TDamagedSaveError : public FileError {
public:
  using FileError::FileError;
};

// The required item's line of an account, its name made printable: "required item (Horadric
// Cube, code 308): added to the backpack", "required item (code 308): not added: the catalogue
// has no entry of code 308", "required item (Horadric Cube, code box): …".
std::string RequiredItemText(const FillAccount& account);

// Fills the backpack, stash and cube of the save at options.SavePath and rewrites its item
// section. Throws FileError on a failed file operation or a refused save (no stamp is taken
// for a refused save); options.NextStamp keeps the advance for the items made before an error.
// New items are of the types that serve the save: the format's own (a save of 1.07–1.14d or
// Resurrected: the game's item table), else `catalogue`'s; an entry that they cannot make
// refuses the save, and the chooser's TChoiceError passes through. A kept container item whose
// size the catalogue does not give (no entry, or one with no height or no width) refuses the
// fill, naming every such type, unless options.AssumeOneByOne. A signed save whose list cannot
// be walked while a backup of it exists is refused with TDamagedSaveError.
FillAccount FillContainers(const FillOptions& options, const TCatalogue& catalogue,
                           FileSystem& fs = PosixFileSystem());

// Gives the catalogue, read the first time it is asked for; throws FileError when it cannot be
// read. A fill asks only when the save's format has no types of its own, after the save is
// parsed and before anything is written, so that a fill of later saves reads no catalogue.
using TCatalogueReader = std::function<const TCatalogue&()>;
FillAccount FillContainers(const FillOptions& options, const TCatalogueReader& catalogue,
                           FileSystem& fs = PosixFileSystem());

}  // namespace brimfill
