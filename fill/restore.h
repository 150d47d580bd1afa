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
  std::string Backup;  // the backup of the bytes it replaced, so that the restore can be undone
  bool BackupElsewhere = false;  // that backup went to the state folder
  std::string InPlaceReason;     // why the save was rewritten in place; empty when replaced
};

// Puts the backup `from` (the newest of ListBackups when empty) back as the save at
// `save_path`, after keeping the save's current bytes as a new backup (in `state_folder` when
// the save's folder takes no new file), through the same replace as a fill. A backup that is
// no regular file, is larger than any save can be, or lacks the save signature while the save
// has it, is refused. Throws FileError; then the save is as it was.
TRestoreAccount RestoreSave(FileSystem& fs, const std::string& save_path, const std::string& from,
                            const std::string& state_folder, std::time_t now);

// A backup and what it holds, for a listing.
struct TBackupSummary {
  TBackup Backup;
  std::optional<int> Items;  // the items of its list; nothing when it cannot be read
};

// The backups of the save, newest first, each with its item count.
std::vector<TBackupSummary> SummarizeBackups(FileSystem& fs, const std::string& save_path,
                                             const std::string& state_folder);

}  // namespace brimfill
