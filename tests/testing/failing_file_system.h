/*
 * A test double that sits in front of another FileSystem: every overridden call first goes through
 * Enter, which counts it, appends "kind detail" to the log and returns the errno to fail it with,
 * in which case the wrapped call is skipped. Failures are chosen in two ways that can be combined:
 * FailNth picks one call by its position in the count, and FailEvery picks each call whose kind
 * string matches. Path-based and folder-relative calls share kinds, so FailEvery("open") also
 * fails OpenAt and CreateAt, and "stat", "rename" and "remove" cover their At forms too. Failures
 * are set before the code under test runs; calls(), log() and failed_at() are read afterwards.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace brimfill::testing {

// Wraps another file system (the real one by default); counts its calls and fails the chosen
// ones with a chosen errno: the one countdown of the tests, fuzz targets and benchmarks.
// A failed call does nothing. FolderExists, UniqueSuffix and RemoveOnSignal are passed
// through uncounted.
class FailingFileSystem : public FileSystemWrapper {
public:
  explicit FailingFileSystem(FileSystem& target = PosixFileSystem()) : FileSystemWrapper(target) {}

  // Fails the n-th counted call (from 1) with `error`; 0 fails none.
  void FailNth(int n, int error) {
    // n is compared with calls_ after each increment and calls_ never resets, so positions count
    // from the wrapper's construction, not from this call; a later FailNth replaces an earlier
    // one.
    fail_nth_ = n;
    fail_error_ = error;
  }
  // Fails every call of one kind ("open", "write", …) with `error`.
  void FailEvery(const std::string& kind, int error) {
    // An empty kind turns this off, because Enter only checks kinds when fail_kind_ is non-empty;
    // one kind is held at a time.
    fail_kind_ = kind;
    kind_error_ = error;
  }
  // Lets every write store at most this many bytes (0: no limit).
  void LimitWrites(std::size_t bytes) { write_limit_ = bytes; }

  int calls() const { return calls_; }
  const std::vector<std::string>& log() const { return log_; }  // "open /x/y.d2s", "write 3", …
  // The first failed call (from 1), 0 when none failed, and its kind ("open", "remove", …).
  int failed_at() const { return failed_at_; }
  std::string failed_kind() const {
    if (failed_at_ == 0) return {};
    // Works because log_ gets one line per counted call, in order, so call n sits at index n-1;
    // "rename a b" yields "rename".
    const std::string& line = log_[static_cast<std::size_t>(failed_at_ - 1)];
    return line.substr(0, line.find(' '));
  }

  // Indexed by OpenMode's integer value in Open and OpenAt, so its order must follow the
  // enumeration's.
  static constexpr const char* kModes[] = {"rw", "ro", "folder", "stream"};

  int Resolve(const std::string& path, std::string* target) override {
    if (int e = Enter("resolve", path)) return e;
    return FileSystemWrapper::Resolve(path, target);
  }
  int Open(const std::string& path, OpenMode mode, int* fd) override {
    if (int e = Enter("open", std::string(kModes[static_cast<int>(mode)]) + " " + path)) return e;
    return FileSystemWrapper::Open(path, mode, fd);
  }
  int Stat(int fd, FileInfo* info) override {
    if (int e = Enter("stat", std::to_string(fd))) return e;
    return FileSystemWrapper::Stat(fd, info);
  }
  int Read(int fd, std::uint64_t offset, void* data, std::size_t size, std::size_t* done) override {
    if (int e = Enter("read", std::to_string(fd))) return e;
    return FileSystemWrapper::Read(fd, offset, data, size, done);
  }
  int Write(int fd, std::uint64_t offset, const void* data, std::size_t size,
            std::size_t* done) override {
    if (int e = Enter("write", std::to_string(fd))) return e;
    // With LimitWrites(4), a 10-byte write passes only 4 bytes to the wrapped file system, and the
    // short count comes back through *done, leaving any retry to the caller.
    if (write_limit_ != 0) size = std::min(size, write_limit_);
    return FileSystemWrapper::Write(fd, offset, data, size, done);
  }
  int Sync(int fd) override {
    if (int e = Enter("sync", std::to_string(fd))) return e;
    return FileSystemWrapper::Sync(fd);
  }
  int Chmod(int fd, mode_t mode) override {
    if (int e = Enter("chmod", std::to_string(fd))) return e;
    return FileSystemWrapper::Chmod(fd, mode);
  }
  int Chown(int fd, uid_t owner, gid_t group) override {
    if (int e = Enter("chown", std::to_string(fd))) return e;
    return FileSystemWrapper::Chown(fd, owner, group);
  }
  int Truncate(int fd, std::uint64_t size) override {
    if (int e = Enter("truncate", std::to_string(fd))) return e;
    return FileSystemWrapper::Truncate(fd, size);
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (int e = Enter("rename", from + " " + to)) return e;
    return FileSystemWrapper::Rename(from, to);
  }
  int Remove(const std::string& path) override {
    if (int e = Enter("remove", path)) return e;
    return FileSystemWrapper::Remove(path);
  }
  int Close(int fd) override {
    // A failed close still releases the descriptor, as on Linux.
    const int e = Enter("close", std::to_string(fd));
    // The wrapped close runs even when Enter picked an error, and the injected errno is reported
    // in place of the real result.
    const int real = FileSystemWrapper::Close(fd);
    return e != 0 ? e : real;
  }

  int OpenAt(int folder, const std::string& name, OpenMode mode, int* fd) override {
    if (int e = Enter("open", std::string(kModes[static_cast<int>(mode)]) + " " + name)) return e;
    return FileSystemWrapper::OpenAt(folder, name, mode, fd);
  }
  int CreateAt(int folder, const std::string& name, mode_t mode, int* fd) override {
    // Creates are logged under "open" with a "create" detail, so they share the open kind's
    // failures.
    if (int e = Enter("open", "create " + name)) return e;
    return FileSystemWrapper::CreateAt(folder, name, mode, fd);
  }
  int StatAt(int folder, const std::string& name, FileInfo* info) override {
    // The At forms log the name rather than a descriptor, so this reads "stat save.d2s" where Stat
    // logs "stat 3".
    if (int e = Enter("stat", name)) return e;
    return FileSystemWrapper::StatAt(folder, name, info);
  }
  int RenameAt(int folder, const std::string& from, const std::string& to, bool replace) override {
    if (int e = Enter("rename", from + " " + to)) return e;
    return FileSystemWrapper::RenameAt(folder, from, to, replace);
  }
  int RemoveAt(int folder, const std::string& name) override {
    if (int e = Enter("remove", name)) return e;
    return FileSystemWrapper::RemoveAt(folder, name);
  }
  int ListFolder(int folder, std::vector<std::string>* names) override {
    if (int e = Enter("list", std::to_string(folder))) return e;
    return FileSystemWrapper::ListFolder(folder, names);
  }
  int FolderPath(int folder, std::string* path) override {
    if (int e = Enter("path", std::to_string(folder))) return e;
    return FileSystemWrapper::FolderPath(folder, path);
  }
  int Lock(int fd, int timeout_ms) override {
    if (int e = Enter("lock", std::to_string(fd))) return e;
    return FileSystemWrapper::Lock(fd, timeout_ms);
  }
  int Reserve(int fd, std::uint64_t size) override {
    if (int e = Enter("reserve", std::to_string(fd))) return e;
    return FileSystemWrapper::Reserve(fd, size);
  }
  int ListAttributes(int fd, std::vector<std::string>* names) override {
    if (int e = Enter("listxattr", std::to_string(fd))) return e;
    return FileSystemWrapper::ListAttributes(fd, names);
  }
  int GetAttribute(int fd, const std::string& name, std::string* value) override {
    if (int e = Enter("getxattr", name)) return e;
    return FileSystemWrapper::GetAttribute(fd, name, value);
  }
  int SetAttribute(int fd, const std::string& name, const std::string& value) override {
    if (int e = Enter("setxattr", name)) return e;
    return FileSystemWrapper::SetAttribute(fd, name, value);
  }
  int GetFlags(int fd, unsigned* flags) override {
    if (int e = Enter("getflags", std::to_string(fd))) return e;
    return FileSystemWrapper::GetFlags(fd, flags);
  }
  int SetFlags(int fd, unsigned flags) override {
    if (int e = Enter("setflags", std::to_string(fd))) return e;
    return FileSystemWrapper::SetFlags(fd, flags);
  }

private:
  // Counts a call; returns the errno to fail it with, or 0 to let it run.
  int Enter(const std::string& kind, const std::string& detail) {
    ++calls_;
    log_.push_back(kind + " " + detail);
    // A positional match is checked first and wins over a kind match, overwriting failed_at_ even
    // when a kind failure was recorded earlier.
    if (calls_ == fail_nth_) {
      failed_at_ = calls_;
      return fail_error_;
    }
    if (!fail_kind_.empty() && kind == fail_kind_) {
      // Later kind failures keep the first number, so failed_at_ names the earliest of them.
      if (failed_at_ == 0) failed_at_ = calls_;
      return kind_error_;
    }
    return 0;
  }

  // Counted calls so far; it equals log_.size() after every Enter, since each call increments it
  // once and pushes one line.
  int calls_ = 0;
  int fail_nth_ = 0;
  int fail_error_ = 0;
  int failed_at_ = 0;
  std::string fail_kind_;
  int kind_error_ = 0;
  // 0 means no cap; otherwise the most bytes any single Write forwards.
  std::size_t write_limit_ = 0;
  std::vector<std::string> log_;
};

}  // namespace brimfill::testing
