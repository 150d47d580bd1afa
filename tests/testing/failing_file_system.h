#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace brimfill::testing {

// Wraps a real file system; counts its calls and fails the chosen ones with a chosen errno.
// The failed call does nothing. FolderExists and UniqueSuffix are passed through uncounted.
class FailingFileSystem : public FileSystem {
public:
  explicit FailingFileSystem(FileSystem& base = PosixFileSystem()) : base_(base) {}

  // Fails the n-th counted call (from 1) with `error`; 0 fails none.
  void FailNth(int n, int error) { fail_nth_ = n, fail_error_ = error; }
  // Fails every call of one kind ("open", "write", …) with `error`.
  void FailEvery(const std::string& kind, int error) { fail_kind_ = kind, kind_error_ = error; }
  // Lets every write store at most this many bytes (0: no limit).
  void LimitWrites(std::size_t bytes) { write_limit_ = bytes; }

  int calls() const { return calls_; }
  const std::vector<std::string>& log() const { return log_; }  // "open /x/y.d2s", "write 3", …
  int failed_at() const { return failed_at_; }

  int Resolve(const std::string& path, std::string* target) override;
  int Open(const std::string& path, OpenMode mode, int* fd) override;
  int Stat(int fd, FileInfo* info) override;
  int Read(int fd, std::uint64_t offset, void* data, std::size_t size, std::size_t* done) override;
  int Write(int fd, std::uint64_t offset, const void* data, std::size_t size,
            std::size_t* done) override;
  int Sync(int fd) override;
  int Chmod(int fd, mode_t mode) override;
  int Chown(int fd, uid_t owner, gid_t group) override;
  int Truncate(int fd, std::uint64_t size) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int Close(int fd) override;
  bool FolderExists(const std::string& path) const override { return base_.FolderExists(path); }
  std::string UniqueSuffix() override { return base_.UniqueSuffix(); }

private:
  // Counts a call; returns the errno to fail it with, or 0 to let it run.
  int Enter(const std::string& kind, const std::string& detail);

  FileSystem& base_;
  int calls_ = 0;
  int fail_nth_ = 0;
  int fail_error_ = 0;
  int failed_at_ = 0;
  std::string fail_kind_;
  int kind_error_ = 0;
  std::size_t write_limit_ = 0;
  std::vector<std::string> log_;
};

}  // namespace brimfill::testing
