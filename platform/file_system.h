#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace brimfill {

// One piece of a file's contents: bytes that stay valid until they are written.
using TPiece = std::span<const std::uint8_t>;

// What the project needs to know of an open file.
struct FileInfo {
  std::uint64_t Size = 0;
  mode_t Mode = 0;  // type and permission bits, as st_mode
  uid_t Owner = 0;
  gid_t Group = 0;
  nlink_t Links = 1;
  dev_t Device = 0;  // with Inode, which file this is
  ino_t Inode = 0;
  std::int64_t Modified = 0;  // the last change of the contents, in seconds since 1970
  std::int64_t ModifiedNanos = 0;  // and the nanoseconds within that second
  std::int64_t Changed = 0;  // the last change of the contents or the status (ctime), likewise
  std::int64_t ChangedNanos = 0;
};

// Inode flags (as chattr sets them) that the project reads or keeps.
inline constexpr unsigned kFlagImmutable = 0x00000010;   // +i
inline constexpr unsigned kFlagAppendOnly = 0x00000020;  // +a
// The flags a file's owner may set that a replacement should keep: synchronous updates (+S),
// no dump (+d), no access time (+A), compression (+c), no compression (+m), no copy on
// write (+C).
inline constexpr unsigned kOwnerFlags = 0x00000008 | 0x00000040 | 0x00000080 | 0x00000004 |
                                        0x00000400 | 0x00800000;

enum class OpenMode {
  ReadWrite,        // an existing file, neither created nor emptied
  ReadOnly,         // an existing file; never waits for a FIFO's writer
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
  // One write of `pieces` in order at `offset`, as if they were one block (pwritev); it may stop
  // early, and `*done` tells how many bytes moved. By default the first non-empty piece alone
  // through Write, so that a double which overrides Write sees every byte of it.
  virtual int WriteVector(int fd, std::uint64_t offset, std::span<const TPiece> pieces,
                          std::size_t* done);
  virtual int Sync(int fd) = 0;
  virtual int Chmod(int fd, mode_t mode) = 0;
  virtual int Chown(int fd, uid_t owner, gid_t group) = 0;
  virtual int Truncate(int fd, std::uint64_t size) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
  virtual int Close(int fd) = 0;

  // The calls below work inside a folder opened once with OpenMode::Folder, so that a folder
  // swapped for another between two calls cannot redirect them. `name` is one entry of the
  // folder; a symbolic link there is never followed (ELOOP).
  virtual int OpenAt(int folder, const std::string& name, OpenMode mode, int* fd) = 0;
  // Makes the new file `name` in the folder, open for writing, with the permission bits `mode`
  // less the umask; EEXIST when the name is taken.
  virtual int CreateAt(int folder, const std::string& name, mode_t mode, int* fd) = 0;
  virtual int StatAt(int folder, const std::string& name, FileInfo* info) = 0;
  // Renames `from` to `to` in the folder; when !replace, fails with EEXIST if `to` exists.
  virtual int RenameAt(int folder, const std::string& from, const std::string& to,
                       bool replace) = 0;
  virtual int RemoveAt(int folder, const std::string& name) = 0;
  // The names in the folder, without "." and "..".
  virtual int ListFolder(int folder, std::vector<std::string>* names) = 0;
  // Makes the folder `path` with `mode` (less the umask); EEXIST when the name is taken.
  virtual int MakeFolder(const std::string& path, mode_t mode) = 0;
  // The absolute path of the open folder, without a symbolic link or "." or ".." in it.
  virtual int FolderPath(int folder, std::string* path) = 0;

  // An exclusive lock on the file, held until its descriptor is closed; waits up to
  // `timeout_ms` for another holder to let go, then fails with EWOULDBLOCK.
  virtual int Lock(int fd, int timeout_ms) = 0;
  // Makes the file `size` bytes long with its space allocated, so that writes up to that size
  // cannot run out of room; a file already that long is left as it is.
  virtual int Reserve(int fd, std::uint64_t size) = 0;
  // The extended attributes of an open file (the access control list among them).
  virtual int ListAttributes(int fd, std::vector<std::string>* names) = 0;
  virtual int GetAttribute(int fd, const std::string& name, std::string* value) = 0;
  virtual int SetAttribute(int fd, const std::string& name, const std::string& value) = 0;
  // The inode flags of an open file; ENOTTY or EOPNOTSUPP where the file system has none.
  virtual int GetFlags(int fd, unsigned* flags) = 0;
  virtual int SetFlags(int fd, unsigned flags) = 0;
  // Makes SIGINT, SIGTERM and SIGHUP remove the file `name` of `folder` before they end the
  // program, until called again; an empty name removes nothing. A signal the program ignores
  // or handles itself is left as it is. Called with a name only while those signals are held.
  virtual void RemoveOnSignal(int folder, const std::string& name) = 0;

  // False when every change is refused (ReadOnlyFileSystem), so that a file opened for reading
  // and writing is only read and what would keep it from being written does not apply.
  virtual bool Writable() const = 0;
  // True when `path` names an existing folder. Used only to choose an error's words.
  virtual bool FolderExists(const std::string& path) const = 0;
  // A fresh random suffix for temporary names, e.g. "k3X9aQ".
  virtual std::string UniqueSuffix() = 0;
};

// Passes every call on to another file system, so that a wrapper overrides only the calls
// it changes (a double that fails, counts or refuses writes). WriteVector is not passed on: it
// goes through the wrapper's Write, piece by piece.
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
  int OpenAt(int folder, const std::string& name, OpenMode mode, int* fd) override {
    return target_.OpenAt(folder, name, mode, fd);
  }
  int CreateAt(int folder, const std::string& name, mode_t mode, int* fd) override {
    return target_.CreateAt(folder, name, mode, fd);
  }
  int StatAt(int folder, const std::string& name, FileInfo* info) override {
    return target_.StatAt(folder, name, info);
  }
  int RenameAt(int folder, const std::string& from, const std::string& to, bool replace) override {
    return target_.RenameAt(folder, from, to, replace);
  }
  int RemoveAt(int folder, const std::string& name) override {
    return target_.RemoveAt(folder, name);
  }
  int ListFolder(int folder, std::vector<std::string>* names) override {
    return target_.ListFolder(folder, names);
  }
  int MakeFolder(const std::string& path, mode_t mode) override {
    return target_.MakeFolder(path, mode);
  }
  int FolderPath(int folder, std::string* path) override {
    return target_.FolderPath(folder, path);
  }
  int Lock(int fd, int timeout_ms) override { return target_.Lock(fd, timeout_ms); }
  int Reserve(int fd, std::uint64_t size) override { return target_.Reserve(fd, size); }
  int ListAttributes(int fd, std::vector<std::string>* names) override {
    return target_.ListAttributes(fd, names);
  }
  int GetAttribute(int fd, const std::string& name, std::string* value) override {
    return target_.GetAttribute(fd, name, value);
  }
  int SetAttribute(int fd, const std::string& name, const std::string& value) override {
    return target_.SetAttribute(fd, name, value);
  }
  int GetFlags(int fd, unsigned* flags) override { return target_.GetFlags(fd, flags); }
  int SetFlags(int fd, unsigned flags) override { return target_.SetFlags(fd, flags); }
  void RemoveOnSignal(int folder, const std::string& name) override {
    target_.RemoveOnSignal(folder, name);
  }
  bool Writable() const override { return target_.Writable(); }
  bool FolderExists(const std::string& path) const override { return target_.FolderExists(path); }
  std::string UniqueSuffix() override { return target_.UniqueSuffix(); }

private:
  FileSystem& target_;
};

// Another file system with every change refused: a file opened for reading and writing is
// opened for reading only, so that a read-only file can be read, and takes no lock; writes
// fail with EBADF, renames and removals with EROFS.
class ReadOnlyFileSystem : public FileSystemWrapper {
public:
  using FileSystemWrapper::FileSystemWrapper;

  int Open(const std::string& path, OpenMode mode, int* fd) override {
    return FileSystemWrapper::Open(path, mode == OpenMode::ReadWrite ? OpenMode::ReadOnly : mode,
                                   fd);
  }
  int OpenAt(int folder, const std::string& name, OpenMode mode, int* fd) override {
    return FileSystemWrapper::OpenAt(
        folder, name, mode == OpenMode::ReadWrite ? OpenMode::ReadOnly : mode, fd);
  }
  int CreateAt(int, const std::string&, mode_t, int*) override { return EROFS; }
  bool Writable() const override { return false; }
  int Lock(int, int) override { return 0; }
  int Reserve(int, std::uint64_t) override { return EBADF; }
  int SetAttribute(int, const std::string&, const std::string&) override { return EBADF; }
  int SetFlags(int, unsigned) override { return EBADF; }
  int RenameAt(int, const std::string&, const std::string&, bool) override { return EROFS; }
  int RemoveAt(int, const std::string&) override { return EROFS; }
  int MakeFolder(const std::string&, mode_t) override { return EROFS; }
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
