#include "platform/durable_file.h"

#include <cerrno>

#include "platform/error.h"

namespace brimfill {
namespace {

constexpr int kNameAttempts = 100;

// Removes a half-made file after `error`; the first error is the one reported.
[[noreturn]] void DiscardAndThrow(FileSystem& fs, ScopedFd& file, const std::string& temp,
                                  int error, const std::string& shown_path) {
  if (file.get() >= 0) file.Close();
  fs.Remove(temp);
  ThrowForErrno(error, shown_path, fs);
}

// Makes a new hidden temporary file ".NAME.XXXXXX.tmp" beside `path`: 0 or the errno.
int CreateTemporaryBeside(FileSystem& fs, const std::string& path, std::string* temp, int* fd) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    *temp = ParentFolder(path) + "/." + BaseName(path) + "." + fs.UniqueSuffix() + ".tmp";
    error = fs.Open(*temp, OpenMode::CreateExclusive, fd);
  }
  return error;
}

// Syncs a folder, so that the names made or renamed in it last: 0 or the errno.
int SyncFolder(FileSystem& fs, const std::string& folder) {
  int folder_fd = -1;
  int error = fs.Open(folder, OpenMode::Folder, &folder_fd);
  if (error == 0) {
    ScopedFd dir(fs, folder_fd);
    error = fs.Sync(folder_fd);
    const int close_error = dir.Close();
    if (error == 0) error = close_error;
  }
  return error;
}

// Syncs the folder of a file just renamed into it; a failure is reported as the file being
// written but not confirmed on disk.
void ConfirmRename(FileSystem& fs, const std::string& folder, const char* what) {
  const int error = SyncFolder(fs, folder);
  if (error != 0) {
    throw FileError(std::string(what) + " was written but is not confirmed on disk (" +
                    MessageForErrno(error, folder, fs) + ")");
  }
}

}  // namespace

int ReadAll(FileSystem& fs, int fd, std::uint64_t size, std::vector<std::uint8_t>* out) {
  out->assign(static_cast<std::size_t>(size), 0);
  std::uint64_t offset = 0;
  while (offset < size) {
    std::size_t done = 0;
    const int error = fs.Read(fd, offset, out->data() + offset,
                              static_cast<std::size_t>(size - offset), &done);
    if (error != 0) return error;
    if (done == 0) return kShortRead;
    offset += done;
  }
  return 0;
}

int WriteAll(FileSystem& fs, int fd, std::uint64_t offset, std::span<const std::uint8_t> data,
             std::size_t* written) {
  std::size_t total = 0;
  int error = 0;
  while (total < data.size()) {
    std::size_t done = 0;
    error = fs.Write(fd, offset + total, data.data() + total, data.size() - total, &done);
    if (error == 0 && done == 0) error = ENOSPC;
    if (error != 0) break;
    total += done;
  }
  if (written != nullptr) *written = total;
  return error;
}

const char* InPlaceReason(ReplaceOutcome outcome) {
  switch (outcome) {
    case ReplaceOutcome::Replaced: return "";
    case ReplaceOutcome::FolderNotWritable: return "the save's folder cannot be written";
    case ReplaceOutcome::SharedLinks: return "the save has other hard links";
    case ReplaceOutcome::OwnerNotKept: return "a new file could not keep the save's owner";
  }
  return "";
}

ReplaceOutcome ReplaceFile(FileSystem& fs, const std::string& path, const FileInfo& original,
                           std::span<const std::uint8_t> contents) {
  // Another hard link would keep the old bytes and lose the new ones: keep the identity.
  if (original.Links > 1) return ReplaceOutcome::SharedLinks;

  std::string temp;
  int fd = -1;
  int error = CreateTemporaryBeside(fs, path, &temp, &fd);
  if (error == EACCES || error == EPERM) return ReplaceOutcome::FolderNotWritable;
  if (error != 0) ThrowForErrno(error, path, fs);

  ScopedFd file(fs, fd);
  FileInfo made;
  if ((error = fs.Stat(fd, &made)) != 0) DiscardAndThrow(fs, file, temp, error, path);
  if (made.Owner != original.Owner || made.Group != original.Group) {
    error = fs.Chown(fd, original.Owner, original.Group);
    if (error == EPERM) {
      // The owner cannot be kept: a replace would hand the save to someone else.
      file.Close();
      if ((error = fs.Remove(temp)) != 0) ThrowForErrno(error, path, fs);
      return ReplaceOutcome::OwnerNotKept;
    }
    if (error != 0) DiscardAndThrow(fs, file, temp, error, path);
  }
  // After the owner change, which may clear set-id bits.
  if ((error = fs.Chmod(fd, original.Mode & 07777)) != 0) {
    DiscardAndThrow(fs, file, temp, error, path);
  }
  if ((error = WriteAll(fs, fd, 0, contents)) != 0) DiscardAndThrow(fs, file, temp, error, path);
  if ((error = fs.Sync(fd)) != 0) DiscardAndThrow(fs, file, temp, error, path);
  if ((error = file.Close()) != 0) DiscardAndThrow(fs, file, temp, error, path);
  if ((error = fs.Rename(temp, path)) != 0) DiscardAndThrow(fs, file, temp, error, path);

  // The new file is in place; only the folder entry's durability is left to confirm.
  ConfirmRename(fs, ParentFolder(path), "the save");
  return ReplaceOutcome::Replaced;
}

void WriteFileAtomically(FileSystem& fs, const std::string& path,
                         std::span<const std::uint8_t> contents, mode_t mode) {
  std::string temp;
  int fd = -1;
  int error = CreateTemporaryBeside(fs, path, &temp, &fd);
  if (error != 0) ThrowForErrno(error, path, fs);
  ScopedFd file(fs, fd);
  if ((error = fs.Chmod(fd, mode)) != 0) DiscardAndThrow(fs, file, temp, error, path);
  if ((error = WriteAll(fs, fd, 0, contents)) != 0) DiscardAndThrow(fs, file, temp, error, path);
  if ((error = fs.Sync(fd)) != 0) DiscardAndThrow(fs, file, temp, error, path);
  if ((error = file.Close()) != 0) DiscardAndThrow(fs, file, temp, error, path);
  if ((error = fs.Rename(temp, path)) != 0) DiscardAndThrow(fs, file, temp, error, path);
  ConfirmRename(fs, ParentFolder(path), "the file");
}

void RewriteInPlace(FileSystem& fs, const std::string& path, const FileInfo& original,
                    std::uint64_t offset, std::span<const std::uint8_t> tail) {
  int fd = -1;
  int error = fs.Open(path, OpenMode::ReadWrite, &fd);
  if (error != 0) ThrowForErrno(error, path, fs);
  ScopedFd file(fs, fd);
  FileInfo now;
  if ((error = fs.Stat(fd, &now)) != 0) ThrowForErrno(error, path, fs);
  if (now.Size != original.Size) {
    throw FileError("the save changed while it was being filled; nothing was changed");
  }

  std::size_t written = 0;
  error = WriteAll(fs, fd, offset, tail, &written);
  if (error != 0 && written == 0) ThrowForErrno(error, path, fs);
  if (error == 0) error = fs.Truncate(fd, offset + tail.size());
  if (error == 0) error = fs.Sync(fd);
  if (error == 0) error = file.Close();
  if (error != 0) throw FileError(MessageForErrno(error, path, fs) + "; the save may be damaged");
}

std::string WriteBackup(FileSystem& fs, const std::string& path, const FileInfo& original,
                        std::span<const std::uint8_t> contents, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string stem = path + "." + stamp;

  std::string backup;
  int fd = -1;
  int error = EEXIST;
  for (int n = 1; n <= kNameAttempts && error == EEXIST; ++n) {
    backup = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".bak";
    error = fs.Open(backup, OpenMode::CreateExclusive, &fd);
  }
  if (error != 0) {
    throw FileError("cannot write the backup " + backup + ": " + MessageForErrno(error, backup, fs));
  }
  ScopedFd file(fs, fd);
  // The save's owner where it can be given (root filling a player's save), so that the player
  // can read the backup; a backup that stays ours is no failure.
  FileInfo made;
  error = fs.Stat(fd, &made);
  if (error == 0 && (made.Owner != original.Owner || made.Group != original.Group)) {
    const int chown_error = fs.Chown(fd, original.Owner, original.Group);
    if (chown_error != EPERM) error = chown_error;
  }
  if (error == 0) error = fs.Chmod(fd, original.Mode & 0777);
  if (error == 0) error = WriteAll(fs, fd, 0, contents);
  if (error == 0) error = fs.Sync(fd);
  if (error == 0) error = file.Close();
  // The backup's name must last before the save changes.
  if (error == 0) error = SyncFolder(fs, ParentFolder(backup));
  if (error != 0) {
    if (file.get() >= 0) file.Close();
    fs.Remove(backup);
    throw FileError("cannot write the backup " + backup + ": " + MessageForErrno(error, backup, fs));
  }
  return backup;
}

}  // namespace brimfill
