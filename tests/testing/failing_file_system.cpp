/*
 * Each operation first passes through Enter, which counts it, logs its kind and detail, and picks
 * an errno to fail it with. A nonzero errno is returned at once and base_ is not called; zero
 * forwards the call to base_ unchanged.
 */
#include "testing/failing_file_system.h"

#include <algorithm>

namespace brimfill::testing {

int FailingFileSystem::Enter(const std::string& kind, const std::string& detail) {
  ++calls_;
  log_.push_back(kind + " " + detail);
  // A FailNth match is checked before FailEvery and always overwrites failed_at_, so with
  // FailNth(4, EIO) the fourth call fails with EIO whatever its kind.
  if (calls_ == fail_nth_) {
    failed_at_ = calls_;
    return fail_error_;
  }
  if (!fail_kind_.empty() && kind == fail_kind_) {
    // Only the first kind failure is recorded here, so later matching calls still fail but
    // failed_at_ keeps the earlier number.
    if (failed_at_ == 0) failed_at_ = calls_;
    return kind_error_;
  }
  return 0;
}

int FailingFileSystem::Resolve(const std::string& path, std::string* target) {
  if (int e = Enter("resolve", path)) return e;
  return base_.Resolve(path, target);
}

int FailingFileSystem::Open(const std::string& path, OpenMode mode, int* fd) {
  // Indexed by the OpenMode's integer value, so its order must follow the enumeration's; mode 1
  // logs as "open ro /path".
  static const char* const kModes[] = {"rw", "ro", "create", "folder"};
  if (int e = Enter("open", std::string(kModes[static_cast<int>(mode)]) + " " + path)) return e;
  return base_.Open(path, mode, fd);
}

int FailingFileSystem::Stat(int fd, FileInfo* info) {
  if (int e = Enter("stat", std::to_string(fd))) return e;
  return base_.Stat(fd, info);
}

int FailingFileSystem::Read(int fd, std::uint64_t offset, void* data, std::size_t size,
                            std::size_t* done) {
  if (int e = Enter("read", std::to_string(fd))) return e;
  return base_.Read(fd, offset, data, size, done);
}

int FailingFileSystem::Write(int fd, std::uint64_t offset, const void* data, std::size_t size,
                             std::size_t* done) {
  if (int e = Enter("write", std::to_string(fd))) return e;
  // Cutting size makes the wrapped write store fewer bytes than asked, so callers see a short
  // count through *done rather than an error.
  if (write_limit_ != 0) size = std::min(size, write_limit_);
  return base_.Write(fd, offset, data, size, done);
}

int FailingFileSystem::Sync(int fd) {
  if (int e = Enter("sync", std::to_string(fd))) return e;
  return base_.Sync(fd);
}

int FailingFileSystem::Chmod(int fd, mode_t mode) {
  if (int e = Enter("chmod", std::to_string(fd))) return e;
  return base_.Chmod(fd, mode);
}

int FailingFileSystem::Chown(int fd, uid_t owner, gid_t group) {
  if (int e = Enter("chown", std::to_string(fd))) return e;
  return base_.Chown(fd, owner, group);
}

int FailingFileSystem::Truncate(int fd, std::uint64_t size) {
  if (int e = Enter("truncate", std::to_string(fd))) return e;
  return base_.Truncate(fd, size);
}

int FailingFileSystem::Rename(const std::string& from, const std::string& to) {
  if (int e = Enter("rename", from + " " + to)) return e;
  return base_.Rename(from, to);
}

int FailingFileSystem::Remove(const std::string& path) {
  if (int e = Enter("remove", path)) return e;
  return base_.Remove(path);
}

int FailingFileSystem::Close(int fd) {
  // A failed close still releases the descriptor, as on Linux.
  const int e = Enter("close", std::to_string(fd));
  const int real = base_.Close(fd);
  return e != 0 ? e : real;
}

}  // namespace brimfill::testing
