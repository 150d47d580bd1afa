#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

namespace brimfill {
namespace {

class RealFileSystem final : public FileSystem {
public:
  int Resolve(const std::string& path, std::string* target) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (!S_ISLNK(st.st_mode)) {
      *target = path;
      return 0;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return errno;
    *target = resolved;
    std::free(resolved);
    return 0;
  }

  int Open(const std::string& path, OpenMode mode, int* fd) override {
    int flags = O_CLOEXEC;
    mode_t perms = 0;
    switch (mode) {
      case OpenMode::ReadWrite: flags |= O_RDWR; break;
      // Non-blocking so that a FIFO given where a file belongs cannot hang the program: the
      // caller's fstat then refuses it. Reads of regular files are not affected.
      case OpenMode::ReadOnly: flags |= O_RDONLY | O_NONBLOCK; break;
      case OpenMode::ReadStream: flags |= O_RDONLY; break;
      case OpenMode::CreateExclusive:
        flags |= O_WRONLY | O_CREAT | O_EXCL;
        perms = 0600;
        break;
      case OpenMode::Folder: flags |= O_RDONLY | O_DIRECTORY; break;
    }
    int result;
    do {
      result = ::open(path.c_str(), flags, perms);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return errno;
    *fd = result;
    return 0;
  }

  int Stat(int fd, FileInfo* info) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    info->Size = static_cast<std::uint64_t>(st.st_size);
    info->Mode = st.st_mode;
    info->Owner = st.st_uid;
    info->Group = st.st_gid;
    info->Links = st.st_nlink;
    return 0;
  }

  int Read(int fd, std::uint64_t offset, void* data, std::size_t size, std::size_t* done) override {
    ssize_t n;
    do {
      n = ::pread(fd, data, size, static_cast<off_t>(offset));
      // A pipe has no offsets: it is read in order, and only ReadWholeFile's streams read one.
      if (n < 0 && errno == ESPIPE) n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    *done = static_cast<std::size_t>(n);
    return 0;
  }

  int Write(int fd, std::uint64_t offset, const void* data, std::size_t size,
            std::size_t* done) override {
    ssize_t n;
    do {
      n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    *done = static_cast<std::size_t>(n);
    return 0;
  }

  int Sync(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }
  int Chmod(int fd, mode_t mode) override { return ::fchmod(fd, mode) == 0 ? 0 : errno; }
  int Chown(int fd, uid_t owner, gid_t group) override {
    return ::fchown(fd, owner, group) == 0 ? 0 : errno;
  }
  int Truncate(int fd, std::uint64_t size) override {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }
  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  int Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }
  int Close(int fd) override {
    // On Linux the descriptor is gone even when close reports an error; never retry it.
    return ::close(fd) == 0 ? 0 : errno;
  }

  bool FolderExists(const std::string& path) const override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::string UniqueSuffix() override {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string suffix(6, 'x');
    for (char& c : suffix) c = kAlphabet[pick(random_)];
    return suffix;
  }

private:
  std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace

FileSystem& PosixFileSystem() {
  static RealFileSystem fs;
  return fs;
}

std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace brimfill
