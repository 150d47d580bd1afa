#pragma once

// The backups a fill keeps of a save: NAME.YYYYMMDD-HHMMSS.bak (or NAME.YYYYMMDD-HHMMSS-N.bak,
// N from 2 to 100, when that second's name is taken) beside the save, or in the backup folder
// of the user's state home where the save's folder cannot take a new file. One place for their
// names, their listing and their pruning, for the dialog and the command line alike.

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace brimfill {

// How many backups of one save a fill keeps unless told otherwise.
inline constexpr int kKeptBackups = 10;

// The variables of this process the backup folder depends on: XDG_STATE_HOME and HOME (HOME
// from the password database when unset). Empty values count as unset.
std::map<std::string, std::string> ProcessBackupVariables();

// $XDG_STATE_HOME/brimfill/backups, else HOME/.local/state/brimfill/backups; a relative
// XDG_STATE_HOME is ignored. Empty when neither gives an absolute folder.
std::string BackupStateFolder(const std::map<std::string, std::string>& variables);

// The name of a backup of the save named `save_name` made at `now` (local time), without the
// number and ".bak": "hero.d2s.20261216-101500".
std::string BackupStem(const std::string& save_name, std::time_t now);

// One backup of a save.
struct TBackup {
  std::string Path;
  std::string Stamp;  // "YYYYMMDD-HHMMSS", as in the name
  int Number = 1;     // the N of "-N.bak"; 1 for none

  // The time of the name, "2026-12-16 10:15:00".
  std::string TimeText() const;
};

// True, and `*backup`'s Stamp and Number set, when `entry` is a name this program gives the
// backups of the save named `save_name`.
bool ParseBackupName(const std::string& entry, const std::string& save_name, TBackup* backup);

// The backups of the save at `save_path` (the file a symbolic link names), beside it and in
// `state_folder` (skipped when empty), newest first. A folder that cannot be read adds none.
std::vector<TBackup> ListBackups(FileSystem& fs, const std::string& save_path,
                                 const std::string& state_folder);

// Removes all but the newest `keep` backups of the save at `save_path` (0 keeps all). What
// cannot be removed stays; the fill that made them has succeeded all the same.
void PruneBackups(FileSystem& fs, const std::string& save_path, const std::string& state_folder,
                  int keep);

// Makes `folder` and the folders above it that are missing, each mode 0700: 0 or the errno.
int MakeFolders(FileSystem& fs, const std::string& folder);

}  // namespace brimfill
