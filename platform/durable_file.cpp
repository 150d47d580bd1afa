#include "platform/durable_file.h"

#include <cerrno>

#include "platform/error.h"

namespace brimfill {
namespace {

constexpr int kNameAttempts = 100;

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

int TAtomicFile::Create() {
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    temp_ = "." + name_ + "." + fs_.UniqueSuffix() + ".tmp";
    error = fs_.OpenAt(folder_, temp_, OpenMode::CreateExclusive, &fd_);
  }
  if (error != 0) {
    fd_ = -1;
    temp_.clear();
  }
  return error;
}

int TAtomicFile::Write(std::span<const std::uint8_t> contents) {
  return WriteAll(fs_, fd_, 0, contents);
}

int TAtomicFile::Commit() {
  int error = fs_.Sync(fd_);
  if (error != 0) return error;
  const int fd = fd_;
  fd_ = -1;
  if ((error = fs_.Close(fd)) != 0) return error;
  if ((error = fs_.RenameAt(folder_, temp_, name_, true)) != 0) return error;
  committed_ = true;
  // The new file is in place; only the folder entry's durability is left to confirm.
  return fs_.Sync(folder_);
}

int TAtomicFile::Discard() {
  if (fd_ >= 0) {
    fs_.Close(fd_);
    fd_ = -1;
  }
  if (committed_ || temp_.empty()) return 0;
  const int error = fs_.RemoveAt(folder_, temp_);
  temp_.clear();
  return error;
}

ReplaceResult ReplaceFile(FileSystem& fs, int folder, const std::string& path,
                          const FileInfo& original, std::span<const std::uint8_t> contents) {
  // Another hard link would keep the old bytes and lose the new ones: keep the identity.
  if (original.Links > 1) return {ReplaceOutcome::SharedLinks};

  TAtomicFile file(fs, folder, BaseName(path));
  int error = file.Create();
  if (error == EACCES || error == EPERM) return {ReplaceOutcome::FolderNotWritable};
  if (error != 0) ThrowForErrno(error, path, fs);

  FileInfo made;
  if ((error = fs.Stat(file.fd(), &made)) != 0) ThrowForErrno(error, path, fs);
  if (made.Owner != original.Owner || made.Group != original.Group) {
    error = fs.Chown(file.fd(), original.Owner, original.Group);
    if (error == EPERM) {
      // The owner cannot be kept: a replace would hand the file to someone else.
      if ((error = file.Discard()) != 0) ThrowForErrno(error, path, fs);
      return {ReplaceOutcome::OwnerNotKept};
    }
    if (error != 0) ThrowForErrno(error, path, fs);
  }
  // After the owner change, which may clear set-id bits.
  if ((error = fs.Chmod(file.fd(), original.Mode & 07777)) != 0) ThrowForErrno(error, path, fs);
  if ((error = file.Write(contents)) != 0) ThrowForErrno(error, path, fs);
  // The name must still hold the file that was read, or the rename would put the new bytes
  // over someone else's file.
  FileInfo now;
  error = fs.StatAt(folder, BaseName(path), &now);
  if (error == ENOENT || (error == 0 && (now.Device != original.Device ||
                                         now.Inode != original.Inode))) {
    return {ReplaceOutcome::Changed};
  }
  if (error != 0) ThrowForErrno(error, path, fs);
  if ((error = file.Commit()) != 0) {
    if (!file.Committed()) ThrowForErrno(error, path, fs);
    return {ReplaceOutcome::NotConfirmed, error};
  }
  return {ReplaceOutcome::Replaced};
}

void WriteFileAtomically(FileSystem& fs, const std::string& path,
                         std::span<const std::uint8_t> contents, mode_t mode) {
  int folder_fd = -1;
  int error = fs.Open(ParentFolder(path), OpenMode::Folder, &folder_fd);
  if (error != 0) ThrowForErrno(error, path, fs);
  ScopedFd folder(fs, folder_fd);
  TAtomicFile file(fs, folder_fd, BaseName(path));
  error = file.Create();
  if (error != 0) ThrowForErrno(error, path, fs);
  if ((error = fs.Chmod(file.fd(), mode)) != 0) ThrowForErrno(error, path, fs);
  if ((error = file.Write(contents)) != 0) ThrowForErrno(error, path, fs);
  if ((error = file.Commit()) != 0) {
    if (!file.Committed()) ThrowForErrno(error, path, fs);
    throw FileError("the file was written but is not confirmed on disk (" +
                    MessageForErrno(error, ParentFolder(path), fs) + ")");
  }
}

int RewriteInPlace(FileSystem& fs, int fd, const FileInfo& original, std::uint64_t offset,
                   std::span<const std::uint8_t> tail, bool* changed) {
  *changed = false;
  FileInfo now;
  int error = fs.Stat(fd, &now);
  if (error != 0) return error;
  if (now.Size != original.Size) return kFileChanged;

  std::size_t written = 0;
  error = WriteAll(fs, fd, offset, tail, &written);
  *changed = written != 0;
  if (error != 0) return error;
  if ((error = fs.Truncate(fd, offset + tail.size())) != 0) return error;
  return fs.Sync(fd);
}

int WriteNewFile(FileSystem& fs, const std::string& path, const FileInfo& original,
                 std::span<const std::uint8_t> contents) {
  int fd = -1;
  int error = fs.Open(path, OpenMode::CreateExclusive, &fd);
  if (error != 0) return error;
  ScopedFd file(fs, fd);
  // The owner where it can be given (root writing a player's file), so that the owner can read
  // it; a file that stays ours is no failure.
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
  // The new name must last before the caller goes on.
  if (error == 0) error = SyncFolder(fs, ParentFolder(path));
  if (error != 0) {
    if (file.get() >= 0) file.Close();
    fs.Remove(path);
  }
  return error;
}

}  // namespace brimfill
