#include "platform/file_system.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace brimfill {
namespace {

// The one temporary file that SIGINT, SIGTERM and SIGHUP remove before they end the program.
// The handler only reads these, so that it does nothing a signal handler may not.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t g_cleanup_armed = 0;
int g_cleanup_folder = -1;
char g_cleanup_name[NAME_MAX + 1];
struct sigaction g_previous_actions[3];
bool g_handlers_installed[3] = {false, false, false};

void RemoveAndRaise(int signal_number) {
  if (g_cleanup_armed != 0) ::unlinkat(g_cleanup_folder, g_cleanup_name, 0);
  g_cleanup_armed = 0;
  for (int i = 0; i < 3; ++i) {
    if (kCleanupSignals[i] == signal_number) ::sigaction(signal_number, &g_previous_actions[i], nullptr);
  }
  ::raise(signal_number);
}

void FillInfo(const struct stat& st, FileInfo* info) {
  info->Size = static_cast<std::uint64_t>(st.st_size);
  info->Mode = st.st_mode;
  info->Owner = st.st_uid;
  info->Group = st.st_gid;
  info->Links = st.st_nlink;
  info->Device = st.st_dev;
  info->Inode = st.st_ino;
  info->Modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  info->ModifiedNanos = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  info->Changed = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  info->ChangedNanos = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
}

int FlagsFor(OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    // Non-blocking so that a FIFO given where a file belongs cannot hang the program: the
    // caller's fstat then refuses it. Reads of regular files are not affected.
    case OpenMode::ReadOnly: flags |= O_RDONLY | O_NONBLOCK; break;
    case OpenMode::ReadStream: flags |= O_RDONLY; break;
    case OpenMode::Folder: flags |= O_RDONLY | O_DIRECTORY; break;
  }
  return flags;
}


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
    const int flags = FlagsFor(mode);
    int result;
    do {
      result = ::open(path.c_str(), flags);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return errno;
    *fd = result;
    return 0;
  }

  int Stat(int fd, FileInfo* info) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    FillInfo(st, info);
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

  int WriteVector(int fd, std::uint64_t offset, std::span<const TPiece> pieces,
                  std::size_t* done) override {
    // At most Linux's 1,024 pieces a call (UIO_MAXIOV); the caller goes on from where it stopped.
    // A fill's few pieces are described on the stack and more in a list: 16 KiB of stack for
    // all of them would be a page the program touches for nothing.
    constexpr std::size_t kMaxPieces = 1024;
    constexpr std::size_t kOnStack = 32;
    std::size_t count = 0;
    for (const TPiece& piece : pieces) count += piece.empty() ? 0u : 1u;
    count = std::min(count, kMaxPieces);
    iovec few[kOnStack];
    std::vector<iovec> many(count > kOnStack ? count : 0);
    iovec* const vectors = count > kOnStack ? many.data() : few;
    std::size_t at = 0;
    for (const TPiece& piece : pieces) {
      if (at == count) break;
      if (piece.empty()) continue;
      vectors[at].iov_base = const_cast<std::uint8_t*>(piece.data());
      vectors[at].iov_len = piece.size();
      ++at;
    }
    ssize_t n;
    do {
      n = ::pwritev(fd, vectors, static_cast<int>(count), static_cast<off_t>(offset));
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

  int OpenAt(int folder, const std::string& name, OpenMode mode, int* fd) override {
    const int flags = FlagsFor(mode) | O_NOFOLLOW;
    int result;
    do {
      result = ::openat(folder, name.c_str(), flags);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return errno;
    *fd = result;
    return 0;
  }

  int CreateAt(int folder, const std::string& name, mode_t mode, int* fd) override {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int result;
    do {
      result = ::openat(folder, name.c_str(), flags, mode);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return errno;
    *fd = result;
    return 0;
  }

  int StatAt(int folder, const std::string& name, FileInfo* info) override {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    FillInfo(st, info);
    return 0;
  }

  int RenameAt(int folder, const std::string& from, const std::string& to, bool replace) override {
    if (replace) return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
    if (::syscall(SYS_renameat2, folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without renameat2's no-replace: a new link fails just as well when the
    // name is taken.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
  }

  int RemoveAt(int folder, const std::string& name) override {
    return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno;
  }

  int MakeFolder(const std::string& path, mode_t mode) override {
    return ::mkdir(path.c_str(), mode) == 0 ? 0 : errno;
  }

  int FolderPath(int folder, std::string* path) override {
    // The kernel's own name of the folder the descriptor holds.
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    char target[PATH_MAX];
    const ssize_t size = ::readlink(link, target, sizeof target);
    if (size < 0) return errno;
    if (static_cast<std::size_t>(size) == sizeof target) return ENAMETOOLONG;
    if (target[0] != '/') return ENOENT;  // a folder no longer reachable by any path
    path->assign(target, static_cast<std::size_t>(size));
    return 0;
  }

  int ListFolder(int folder, std::vector<std::string>* names) override {
    // The entries straight from the open folder, without a second descriptor of it. A fresh
    // descriptor starts at the first entry; one read to its end before (the folder listed
    // again) gives nothing at first and is rewound then, as every folder has "." and "..".
    // 4 KiB hold about 100 entries of a save folder, and are not a page deep on the stack that
    // only this call would touch.
    names->clear();
    alignas(8) char buffer[4096];
    for (bool first = true;; first = false) {
      long got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
      if (got == 0 && first) {
        if (::lseek(folder, 0, SEEK_SET) < 0) return errno;
        got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
      }
      if (got < 0) return errno;
      if (got == 0) return 0;
      for (long at = 0; at < got;) {
        struct Entry {
          ino64_t inode;
          off64_t next;
          unsigned short size;
          unsigned char type;
          char name[1];
        };
        const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
        if (std::strcmp(entry->name, ".") != 0 && std::strcmp(entry->name, "..") != 0) {
          names->emplace_back(entry->name);
        }
        at += entry->size;
      }
    }
  }

  int Lock(int fd, int timeout_ms) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return errno;
      if (std::chrono::steady_clock::now() >= until) return EWOULDBLOCK;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  int Reserve(int fd, std::uint64_t size) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (static_cast<std::uint64_t>(st.st_size) >= size) return 0;
    const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    // Where space cannot be set aside ahead, the writes themselves find out.
    return error == EOPNOTSUPP ? 0 : error;
  }

  int ListAttributes(int fd, std::vector<std::string>* names) override {
    names->clear();
    std::string list;
    while (true) {
      const ssize_t size = ::flistxattr(fd, nullptr, 0);
      if (size < 0) return errno == ENOTSUP ? 0 : errno;
      if (size == 0) return 0;
      list.resize(static_cast<std::size_t>(size));
      const ssize_t got = ::flistxattr(fd, list.data(), list.size());
      if (got >= 0) {
        list.resize(static_cast<std::size_t>(got));
        break;
      }
      if (errno != ERANGE) return errno;
    }
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t end = list.find('\0', at);
      names->push_back(list.substr(at, end - at));
      at = end == std::string::npos ? list.size() : end + 1;
    }
    return 0;
  }

  int GetAttribute(int fd, const std::string& name, std::string* value) override {
    while (true) {
      const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
      if (size < 0) return errno;
      value->resize(static_cast<std::size_t>(size));
      const ssize_t got = ::fgetxattr(fd, name.c_str(), value->data(), value->size());
      if (got >= 0) {
        value->resize(static_cast<std::size_t>(got));
        return 0;
      }
      if (errno != ERANGE) return errno;
    }
  }

  int SetAttribute(int fd, const std::string& name, const std::string& value) override {
    return ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
  }

  int GetFlags(int fd, unsigned* flags) override {
    int value = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) return errno;
    *flags = static_cast<unsigned>(value);
    return 0;
  }

  int SetFlags(int fd, unsigned flags) override {
    int value = static_cast<int>(flags);
    return ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0 ? 0 : errno;
  }

  void RemoveOnSignal(int folder, const std::string& name) override {
    g_cleanup_armed = 0;
    if (name.empty() || name.size() > NAME_MAX) return;
    std::memcpy(g_cleanup_name, name.c_str(), name.size() + 1);
    g_cleanup_folder = folder;
    // One call sets the handler and gives the action before it. A signal the program was told
    // to ignore, or handles itself, gets that action back at once: the caller holds these
    // signals while it names a file, so none can meet the handler meanwhile.
    for (int i = 0; i < 3; ++i) {
      if (g_handlers_installed[i]) continue;
      struct sigaction action {};
      action.sa_handler = RemoveAndRaise;
      sigemptyset(&action.sa_mask);
      struct sigaction previous {};
      if (::sigaction(kCleanupSignals[i], &action, &previous) != 0) continue;
      if (previous.sa_handler != SIG_DFL || (previous.sa_flags & SA_SIGINFO) != 0) {
        ::sigaction(kCleanupSignals[i], &previous, nullptr);
        continue;
      }
      g_previous_actions[i] = previous;
      g_handlers_installed[i] = true;
    }
    g_cleanup_armed = 1;
  }

  bool Writable() const override { return true; }

  bool FolderExists(const std::string& path) const override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::string UniqueSuffix() override {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Six bytes from the kernel for each name: no generator to seed and keep at start-up. Before
    // its pool is ready the clock, the process and a count stand in; a name taken already is
    // tried again with another suffix (O_EXCL), so a suffix needs to be likely unique, no more.
    std::uint8_t noise[6];
    if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      std::uint64_t mixed = (static_cast<std::uint64_t>(now.tv_nsec) ^
                             (static_cast<std::uint64_t>(::getpid()) << 32)) +
                            ++fallback_count_ * 0x9E3779B97F4A7C15ULL;
      for (std::uint8_t& byte : noise) {
        mixed ^= mixed >> 29;
        mixed *= 0xBF58476D1CE4E5B9ULL;
        byte = static_cast<std::uint8_t>(mixed >> 56);
      }
    }
    std::string suffix(sizeof noise, 'x');
    for (std::size_t i = 0; i < sizeof noise; ++i) {
      suffix[i] = kAlphabet[noise[i] % (sizeof kAlphabet - 1)];
    }
    return suffix;
  }

private:
  std::uint64_t fallback_count_ = 0;
};

}  // namespace

int FileSystem::WriteVector(int fd, std::uint64_t offset, std::span<const TPiece> pieces,
                            std::size_t* done) {
  for (const TPiece& piece : pieces) {
    if (!piece.empty()) return Write(fd, offset, piece.data(), piece.size(), done);
  }
  *done = 0;
  return 0;
}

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
