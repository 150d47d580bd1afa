#include "fill/restore.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "fill/save_file.h"
#include "save/save_format.h"
#include "platform/durable_file.h"
#include "platform/error.h"

namespace brimfill {
namespace {

bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The whole of the backup at the path `path`, a symbolic link followed.
std::vector<std::uint8_t> ReadGivenBackup(FileSystem& fs, const std::string& path) {
  std::string target;
  int error = fs.Resolve(path, &target);
  int folder = -1;
  if (error == 0) error = fs.Open(ParentFolder(target), OpenMode::Folder, &folder);
  if (error != 0) {
    throw FileError("the backup " + path + ": " + SaveErrorText(error, path, fs) +
                    std::string(kNothingChanged));
  }
  ScopedFd open_folder(fs, folder);
  return ReadBackupFile(fs, folder, BaseName(target), path);
}

// Opens the save as a fill does; a save that is missing or a folder fails in a fill's words,
// a missing one naming the backups it has.
void OpenSave(TSaveFile& save, FileSystem& fs, const std::string& save_path,
              const std::string& state_folder, std::time_t now) {
  try {
    save.Open(save_path, true);
  } catch (const FileError&) {
    std::string target;
    const int error = fs.Resolve(save_path, &target);
    if (error == 0 && fs.FolderExists(target)) {
      throw FileError(SaveErrorText(EISDIR, save_path, fs));
    }
    if (error != ENOENT) throw;
    std::string text = MessageForErrno(ENOENT, save_path, fs);
    const std::vector<TBackup> backups = ListBackups(fs, save_path, state_folder, now).Own;
    for (std::size_t i = 0; i < backups.size(); ++i) {
      text += (i == 0 ? "; its backups, newest first: " : ", ") + backups[i].Path;
    }
    throw FileError(text);
  }
}

}  // namespace

TRestoreAccount RestoreSave(FileSystem& fs, const std::string& save_path, const std::string& from,
                            const std::string& state_folder, std::time_t now) {
  TRestoreAccount account;
  TSaveFile save(fs);
  OpenSave(save, fs, save_path, state_folder, now);
  if (std::optional<std::string> why = BackupNameRefusal(BaseName(save.TargetPath()))) {
    throw FileError(TRefusal{*why}.Message());
  }
  std::vector<std::uint8_t> bytes;
  if (!from.empty()) {
    account.From = from;
    bytes = ReadGivenBackup(fs, from);
  } else {
    // A backup that holds what the save holds would put nothing back: such as one a failed
    // replace left, or the one of the restore before.
    TSaveBackups& backups = save.Backups(state_folder, now);
    const std::vector<TBackup> own = backups.List().Own;
    for (const TBackup& backup : own) {
      if (backups.Holds(backup, save.FileBytes())) {
        account.Skipped.push_back(backup.Path);
        continue;
      }
      account.From = backup.Path;
      bytes = backups.Read(backup);
      break;
    }
    if (own.empty()) {
      throw FileError("no backup of the save was found beside it" +
                      (state_folder.empty() ? std::string() : " or in " + state_folder) +
                      std::string(kNothingChanged));
    }
    if (account.From.empty()) {
      throw FileError("every backup of the save holds the bytes the save already holds" +
                      std::string(kNothingChanged));
    }
  }
  // A backup is refused only by what a save's open refuses on its first bytes: a bare
  // section in place of a signed save. One that another format would now read otherwise, or a
  // list that no longer walks, stays restorable.
  if (const std::optional<std::string> why =
          WhyNotRead(bytes, bytes.size(), !HasSaveSignature(save.FileBytes()))) {
    throw FileError("the backup " + account.From + " is " + *why + std::string(kNothingChanged));
  }
  if (SameBytes(bytes, save.FileBytes())) {
    account.Unchanged = true;
    return account;
  }
  RewriteOptions options;
  options.Backup = true;
  options.Now = now;
  options.StateFolder = state_folder;
  save.ReplaceContents(bytes, options);
  account.Backup = save.BackupPath();
  account.BackupElsewhere = save.BackupElsewhere();
  account.BackupReused = save.BackupReused();
  account.InPlaceReason = save.InPlaceReason();
  return account;
}

TBackupSummaries SummarizeBackups(FileSystem& fs, const std::string& save_path,
                                  const std::string& state_folder, std::time_t now) {
  // Looking never writes: a read-only backup is read, and none is locked.
  ReadOnlyFileSystem files(fs);
  const auto summary = [&](TBackup backup) {
    TBackupSummary s{std::move(backup), std::nullopt};
    try {
      TSaveFile file(files);
      file.Open(s.Backup.Path, true);
      const TParsedSave parsed = ParseSave(file.FileBytes(), {.AllowRaw = true});
      if (!parsed.Refusal) s.Items = static_cast<int>(parsed.Items.size());
    } catch (const FileError&) {
      // Shown as unreadable.
    }
    return s;
  };
  TBackupList list = ListBackups(fs, save_path, state_folder, now);
  TBackupSummaries summaries;
  for (TBackup& backup : list.Own) summaries.Own.push_back(summary(std::move(backup)));
  for (TBackup& backup : list.Unknown) summaries.Unknown.push_back(summary(std::move(backup)));
  summaries.Ignored = std::move(list.Ignored);
  return summaries;
}

}  // namespace brimfill
