#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "fill/backups.h"
#include "platform/file_system.h"

namespace brimfill {

// What a restore did.
struct TRestoreAccount {
  std::string From;    // the backup put back
  std::vector<std::string> Skipped;  // newer backups passed over: they hold the save's bytes
  bool Unchanged = false;  // the backup holds the save's bytes: nothing was written
  std::string Backup;  // the backup of the bytes it replaced, so that the restore can be undone
  bool BackupElsewhere = false;  // that backup went to the state folder
  bool BackupReused = false;     // that backup is an earlier one that held the same bytes
  std::string InPlaceReason;     // why the save was rewritten in place; empty when replaced
};

// Puts the backup `from` (a path; a symbolic link is followed) or, when it is empty, the
// newest of the save's own backups that holds other bytes than the save, back as the save at
// `save_path`, after keeping the save's current bytes as a backup (TSaveBackups::Keep, in
// `state_folder` when the save's folder takes no new file), through the same replace as a
// fill. A backup that is no regular file, is larger than any save can be, or lacks the save
// signature while the save has it, is refused; so is a save that is missing (naming its
// backups) or no file, in a fill's words. Throws FileError; then the save is as it was.
TRestoreAccount RestoreSave(FileSystem& fs, const std::string& save_path, const std::string& from,
                            const std::string& state_folder, std::time_t now);

// A backup and what it holds, for a listing.
struct TBackupSummary {
  TBackup Backup;
  std::optional<int> Items;  // the items of its list; nothing when it cannot be read
};

// The backups of a save (ListBackups), each with its item count.
struct TBackupSummaries {
  std::vector<TBackupSummary> Own;
  std::vector<TBackupSummary> Unknown;
  std::vector<TIgnoredBackup> Ignored;
};
TBackupSummaries SummarizeBackups(FileSystem& fs, const std::string& save_path,
                                  const std::string& state_folder, std::time_t now);

}  // namespace brimfill
