#pragma once

// The backups a fill or a restore keeps of a save, in one place: their names, where they go,
// their writing, listing and pruning, for the dialog and the command line alike.
//
// A backup of the save NAME is NAME.YYYYMMDDTHHMMSSZ.bak, its time in UTC (NAME.…Z-N.bak, N
// from 2 to 100, when that second's name is taken), beside the save, or, where the save's
// folder cannot take a new file, in the subfolder of the user's state folder that belongs to
// the save's folder. Earlier versions wrote NAME.YYYYMMDD-HHMMSS.bak in local time, those the
// folder could not take straight into the state folder; both are still read.

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace brimfill {

// How many backups of one save a fill keeps unless told otherwise.
inline constexpr int kKeptBackups = 10;

// How far ahead of the clock a backup's time may be (a clock set back, another machine's
// clock) and still be taken for one.
inline constexpr std::int64_t kBackupClockSlack = 24 * 60 * 60;

// $XDG_STATE_HOME/brimfill/backups, else HOME/.local/state/brimfill/backups, of `variables`
// (ProcessVariables for this process's); a relative XDG_STATE_HOME is ignored. Empty when
// neither gives an absolute folder.
std::string BackupStateFolder(const std::map<std::string, std::string>& variables);

// The subfolder of the state folder for the saves of the folder whose absolute path is
// `folder`: 16 hexadecimal digits of a digest of the path, then "-" and the path's last part
// cut to 48 bytes, e.g. "5c1b0e6f3a2d4c87-save" ("5c1b0e6f3a2d4c87" for "/").
std::string StateSubfolderName(const std::string& folder);

// The name of a backup of the save `save_name` made at `when`, the `number`-th of that second
// (from 1): "hero.d2s.20261217T103527Z.bak", "hero.d2s.20261217T103527Z-2.bak".
std::string BackupName(const std::string& save_name, std::time_t when, int number = 1);

// Why a save of this name can have no backup beside it: its backups' names would be longer
// than a folder entry can be. Nothing when it can.
std::optional<std::string> BackupNameRefusal(const std::string& save_name);

// Where a backup lies.
enum class BackupPlace {
  Beside,       // in the save's folder
  StateFolder,  // in the save folder's subfolder of the state folder
  Unknown,      // in the state folder itself, where earlier versions put the backups of every
                // save of a name: of unknown origin
};

// One backup of a save.
struct TBackup {
  std::string Path;  // the folder's path and Name
  std::string Name;  // the entry in its folder
  BackupPlace Place = BackupPlace::Beside;
  std::string Stamp;    // the name's time, "20261217T103527Z" or "20261216-101500"
  int Number = 1;       // the N of "-N.bak"; 1 for none
  bool Utc = true;      // false: a local-time name of an earlier version
  std::int64_t Time = 0;  // what orders backups: the name's UTC time, else the file's mtime
  FileInfo Info;          // the file as listed

  // The time of the name: "2026-12-17 10:35:27 UTC", or "2026-12-16 10:15:00" as a local-time
  // name says it.
  std::string TimeText() const;
};

// True, and `*backup`'s Stamp, Number, Utc and (for a UTC name) Time set, when `entry` is a
// name this program gives, or gave, the backups of the save named `save_name`.
bool ParseBackupName(const std::string& entry, const std::string& save_name, TBackup* backup);

// A file with a backup's name that is not taken for one, and why.
struct TIgnoredBackup {
  std::string Path;
  std::string Why;  // e.g. "a symbolic link" or "owned by another user (uid 1001)"
};

// The backups of one save.
struct TBackupList {
  std::vector<TBackup> Own;      // its own, beside it and in its state subfolder, newest first
  std::vector<TBackup> Unknown;  // of its name in the state folder itself, newest first
  std::vector<TIgnoredBackup> Ignored;
};

// The backup a fill or a restore keeps of the bytes it replaces.
struct TKeptBackup {
  std::string Path;
  bool Elsewhere = false;  // in the state folder: the save's folder takes no new file
  bool Reused = false;     // an existing backup that held the same bytes, renamed to now
};

// The backups of one save whose folder is open. Only a regular file that is opened without
// following a link, owned by the save's owner, the user running the program or root, and
// dated at most kBackupClockSlack ahead of the clock, is a backup; other files of a backup's
// name are ignored. Every folder is listed and changed through its descriptor.
class TSaveBackups {
public:
  // For the save `name` of the open folder `folder` (not owned), whose path is `folder_path`;
  // `save` is the save as it is (nothing when it is missing), `state_folder` the user's
  // backup folder (empty: none) and `now` the clock.
  TSaveBackups(FileSystem& fs, int folder, std::string folder_path, std::string name,
               std::optional<FileInfo> save, std::string state_folder, std::time_t now);
  TSaveBackups(const TSaveBackups&) = delete;
  TSaveBackups& operator=(const TSaveBackups&) = delete;
  ~TSaveBackups();

  // The save's backups, those of unknown origin and the files ignored. A folder that cannot
  // be read adds none.
  TBackupList List();

  // The whole of a backup of List. Throws FileError ("the backup PATH: why; nothing was
  // changed") when it cannot be read, is no longer the file listed, or is larger than any
  // save can be.
  std::vector<std::uint8_t> Read(const TBackup& backup);

  // True when the backup holds exactly `bytes`; false also when it cannot be read.
  bool Holds(const TBackup& backup, std::span<const std::uint8_t> bytes);

  // Keeps `bytes`, the save as read, as a backup: the save's backup that holds them already
  // (renamed to a name of now, so that it is the newest), else a new one beside the save, written under a temporary name and renamed, with the
  // save's permission bits and (where it may be given) owner; else, where the save's folder
  // takes no new file, a new one in its state subfolder (made as needed, its stale temporary
  // files removed). Throws FileError; then no new backup is left.
  TKeptBackup Keep(std::span<const std::uint8_t> bytes);

  // Removes the backup that Keep wrote, if it wrote one: the save it was kept for was not
  // changed after all.
  void DiscardNew();

  // Removes the save's own backups but the newest `keep` that hold bytes no newer one holds
  // (0 keeps all), never the one Keep returned. What cannot be removed stays.
  void Prune(int keep);

private:
  // The descriptor of the folder of `place`, opened once (tried again for StateFolder when
  // `make`, after the folder was made); -1 when it is not there or cannot be opened.
  int FolderOf(BackupPlace place, bool make = false);
  // The path of the save folder's subfolder of the state folder; empty when unknown.
  const std::string& StateSubfolder();
  void ListIn(BackupPlace place, TBackupList* list);
  // Opens a listed backup without following a link, checking that it is still that file: 0
  // or the errno (kFileChanged for another file).
  int OpenListed(const TBackup& backup, int* fd);
  bool SameContents(const TBackup& a, const TBackup& b);
  // Gives the listed backup `backup` a name of now in its folder: its new path, or its old one
  // when it cannot be renamed (it then keeps its place in the order).
  std::string Renewed(const TBackup& backup);
  std::optional<std::uint64_t> DigestOf(const TBackup& backup);
  // Writes a new backup in the open folder `folder` at `folder_path`: its path, or "" when
  // `create_error` is given and the folder takes no new file (then set to the errno).
  std::string WriteIn(int folder, const std::string& folder_path,
                      std::span<const std::uint8_t> bytes, int* create_error);

  FileSystem& fs_;
  int folder_;
  std::string folder_path_;
  std::string name_;
  std::optional<FileInfo> save_;
  std::string state_folder_;
  std::time_t now_;
  std::optional<std::string> subfolder_;  // computed once
  int state_fd_ = -1;                     // the state subfolder, once opened
  int flat_fd_ = -1;                      // the state folder itself, once opened
  bool state_tried_ = false;
  bool flat_tried_ = false;
  int state_error_ = 0;  // why the state subfolder is unknown or could not be opened
  std::string kept_;  // the path Keep returned
  std::optional<std::pair<BackupPlace, std::string>> new_;  // the backup Keep wrote
};

// The backups of the save at `save_path` (the file a symbolic link names; the save may be
// missing), as TSaveBackups lists them.
TBackupList ListBackups(FileSystem& fs, const std::string& save_path,
                        const std::string& state_folder, std::time_t now);

// The whole of the backup file `name` of the open folder `folder`, shown as `shown`, opened
// without following a link, refused when it is no regular file, not the file `listed` (when
// given) or larger than any save can be. Throws FileError ("the backup SHOWN: why; nothing
// was changed").
std::vector<std::uint8_t> ReadBackupFile(FileSystem& fs, int folder, const std::string& name,
                                         const std::string& shown,
                                         const FileInfo* listed = nullptr);

// Makes `folder` and the folders above it that are missing, each mode 0700: 0 or the errno.
int MakeFolders(FileSystem& fs, const std::string& folder);

}  // namespace brimfill
