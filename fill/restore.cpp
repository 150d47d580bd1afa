#include "fill/restore.h"

#include <cstring>
#include <vector>

#include "fill/save_file.h"
#include "platform/durable_file.h"
#include "platform/error.h"

namespace brimfill {
namespace {

constexpr std::uint8_t kSignature[4] = {0x55, 0xAA, 0x55, 0xAA};
// No save of versions 1.00–1.06 is larger; the fill refuses such a save the same way.
constexpr std::uint64_t kMaxBackupSize = 16 * 1024 * 1024;

bool Signed(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), kSignature, 4) == 0;
}

// The whole of the backup at `path`, refused before it is read when it is no regular file or
// too large.
std::vector<std::uint8_t> ReadBackup(FileSystem& fs, const std::string& path) {
  const auto fail = [&](const std::string& why) {
    throw FileError("the backup " + path + ": " + why + "; nothing was changed");
  };
  int fd = -1;
  if (const int error = fs.Open(path, OpenMode::ReadOnly, &fd); error != 0) {
    fail(SaveErrorText(error, path, fs));
  }
  ScopedFd file(fs, fd);
  FileInfo info;
  if (const int error = fs.Stat(fd, &info); error != 0) fail(MessageForErrno(error, path, fs));
  if (const std::optional<std::string> why = NotARegularFile(info)) fail(*why);
  if (info.Size > kMaxBackupSize) {
    fail("too large to be a save (" + std::to_string(info.Size) + " bytes)");
  }
  std::vector<std::uint8_t> bytes;
  if (const int error = ReadAll(fs, fd, info.Size, &bytes); error != 0) {
    fail(MessageForErrno(error, path, fs));
  }
  return bytes;
}

}  // namespace

TRestoreAccount RestoreSave(FileSystem& fs, const std::string& save_path, const std::string& from,
                            const std::string& state_folder, std::time_t now) {
  TRestoreAccount account;
  account.From = from;
  if (account.From.empty()) {
    const std::vector<TBackup> backups = ListBackups(fs, save_path, state_folder);
    if (backups.empty()) {
      throw FileError("no backup of the save was found beside it" +
                      (state_folder.empty() ? std::string() : " or in " + state_folder) +
                      "; nothing was changed");
    }
    account.From = backups.front().Path;
  }
  const std::vector<std::uint8_t> bytes = ReadBackup(fs, account.From);

  TSaveFile save(fs);
  save.Open(save_path, true);
  if (Signed(save.FileBytes()) && !Signed(bytes)) {
    throw FileError("the backup " + account.From +
                    " is not a save file (no save signature); nothing was changed");
  }
  RewriteOptions options;
  options.Backup = true;
  options.Now = now;
  options.StateFolder = state_folder;
  save.ReplaceContents(bytes, options);
  account.Backup = save.BackupPath();
  account.BackupElsewhere = save.BackupElsewhere();
  account.InPlaceReason = save.InPlaceReason();
  return account;
}

std::vector<TBackupSummary> SummarizeBackups(FileSystem& fs, const std::string& save_path,
                                             const std::string& state_folder) {
  std::vector<TBackupSummary> summaries;
  // Looking never writes: a read-only backup is read, and none is locked.
  ReadOnlyFileSystem files(fs);
  for (TBackup& backup : ListBackups(fs, save_path, state_folder)) {
    TBackupSummary summary{std::move(backup), std::nullopt};
    try {
      TSaveFile file(files);
      file.Open(summary.Backup.Path, true);
      file.LocateItemSection();
      if (!file.CheckSection(true)) summary.Items = static_cast<int>(file.ReadItems().size());
    } catch (const FileError&) {
      // Shown as unreadable.
    }
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

}  // namespace brimfill
