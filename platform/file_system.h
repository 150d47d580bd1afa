#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace brimfill {

// What the project needs to know of an open file.
struct FileInfo {
  std::uint64_t Size = 0;
  mode_t Mode = 0;  // type and permission bits, as st_mode
  uid_t Owner = 0;
  gid_t Group = 0;
  nlink_t Links = 1;
};

enum class OpenMode {
  ReadWrite,        // an existing file, neither created nor emptied
  ReadOnly,         // an existing file; never waits for a FIFO's writer
  CreateExclusive,  // a new file for writing, mode 0600; fails if the name exists
  Folder,           // a folder, read-only, so that it can be synced
  ReadStream,       // an existing file or FIFO, read to its end, waiting for a writer
};

// The file calls the core makes. Each returns 0 on success, else the errno of the failure,
// so that tests can wrap the real one and fail any single call.
class FileSystem {
public:
  virtual ~FileSystem() = default;

  // The file a path names: the path itself, or the final target when it is a symbolic link.
  virtual int Resolve(const std::string& path, std::string* target) = 0;
  virtual int Open(const std::string& path, OpenMode mode, int* fd) = 0;
  virtual int Stat(int fd, FileInfo* info) = 0;
  // One read or write at an absolute offset (a pipe is read in order, whatever the offset);
  // `*done` tells how many bytes moved.
  virtual int Read(int fd, std::uint64_t offset, void* data, std::size_t size, std::size_t* done) = 0;
  virtual int Write(int fd, std::uint64_t offset, const void* data, std::size_t size,
                    std::size_t* done) = 0;
  virtual int Sync(int fd) = 0;
  virtual int Chmod(int fd, mode_t mode) = 0;
  virtual int Chown(int fd, uid_t owner, gid_t group) = 0;
  virtual int Truncate(int fd, std::uint64_t size) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
  virtual int Close(int fd) = 0;

  // True when `path` names an existing folder. Used only to choose an error's words.
  virtual bool FolderExists(const std::string& path) const = 0;
  // A fresh random suffix for temporary names, e.g. "k3X9aQ".
  virtual std::string UniqueSuffix() = 0;
};

// Passes every call on to another file system, so that a wrapper overrides only the calls
// it changes (a double that fails, counts or refuses writes).
class FileSystemWrapper : public FileSystem {
public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  // The file system the calls go to.
  FileSystem& target() const { return target_; }

  int Resolve(const std::string& path, std::string* resolved) override {
    return target_.Resolve(path, resolved);
  }
  int Open(const std::string& path, OpenMode mode, int* fd) override {
    return target_.Open(path, mode, fd);
  }
  int Stat(int fd, FileInfo* info) override { return target_.Stat(fd, info); }
  int Read(int fd, std::uint64_t offset, void* data, std::size_t size, std::size_t* done) override {
    return target_.Read(fd, offset, data, size, done);
  }
  int Write(int fd, std::uint64_t offset, const void* data, std::size_t size,
            std::size_t* done) override {
    return target_.Write(fd, offset, data, size, done);
  }
  int Sync(int fd) override { return target_.Sync(fd); }
  int Chmod(int fd, mode_t mode) override { return target_.Chmod(fd, mode); }
  int Chown(int fd, uid_t owner, gid_t group) override { return target_.Chown(fd, owner, group); }
  int Truncate(int fd, std::uint64_t size) override { return target_.Truncate(fd, size); }
  int Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  int Remove(const std::string& path) override { return target_.Remove(path); }
  int Close(int fd) override { return target_.Close(fd); }
  bool FolderExists(const std::string& path) const override { return target_.FolderExists(path); }
  std::string UniqueSuffix() override { return target_.UniqueSuffix(); }

private:
  FileSystem& target_;
};

// Another file system with every change refused: a file opened for reading and writing is
// opened for reading only, so that a read-only file can be read; writes fail with EBADF,
// renames and removals with EROFS.
class ReadOnlyFileSystem : public FileSystemWrapper {
public:
  using FileSystemWrapper::FileSystemWrapper;

  int Open(const std::string& path, OpenMode mode, int* fd) override {
    return FileSystemWrapper::Open(path, mode == OpenMode::ReadWrite ? OpenMode::ReadOnly : mode,
                                   fd);
  }
  int Write(int, std::uint64_t, const void*, std::size_t, std::size_t*) override { return EBADF; }
  int Sync(int) override { return EBADF; }
  int Chmod(int, mode_t) override { return EBADF; }
  int Chown(int, uid_t, gid_t) override { return EBADF; }
  int Truncate(int, std::uint64_t) override { return EBADF; }
  int Rename(const std::string&, const std::string&) override { return EROFS; }
  int Remove(const std::string&) override { return EROFS; }
};

// The real file system over POSIX calls.
FileSystem& PosixFileSystem();

// The folder part of `path` ("." when it has none), and the part after the last "/".
std::string ParentFolder(const std::string& path);
std::string BaseName(const std::string& path);

}  // namespace brimfill
