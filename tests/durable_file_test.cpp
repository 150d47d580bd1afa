// How a fill puts the new save on disk: through a temporary file that replaces the save, or,
// where a replace would change the file's identity, in place. Every file call of a fill is
// failed in turn to show that the save is never left half written.

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fill/backups.h"
#include "fill/fill.h"
#include "fill/save_file.h"
#include "platform/coding.h"
#include "platform/durable_file.h"
#include "platform/error.h"
#include "testing/failing_file_system.h"
#include "testing/fixtures.h"
#include "testing/ordinary_user.h"
#include "testing/memory_file_system.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::ErrorOf;
using testing::FailingFileSystem;
using testing::ImageAt;
using testing::ReadFile;
using testing::SignedSave;
using testing::TempDir;

constexpr std::int64_t kStampStart = 1000;
constexpr char kSaveChanged[] =
    "the save changed while it was being filled (is the game running?); nothing was changed";

// The save every test starts from: kept items in all three containers and one worn item.
Bytes OriginalSave() {
  return SignedSave({ImageAt(0, 0, 0, 100, 1), ImageAt(4, 1, 1, 308, 2), ImageAt(3, 0, 0, 100, 3),
                     ImageAt(1, 0, 0, 100, 4)});
}

const TCatalogue& Catalogue() {
  static const TCatalogue catalogue = testing::CatalogueOf(
      {TBaseItem(308, "Cube", 0x8C, 1, 1), TBaseItem(100, "Axe", 7, 2, 1), TBaseItem(200, "Gem", 3, 1, 1)});
  return catalogue;
}

// Runs one fill of `path` with the same choices every time; the error's message, or "".
std::string Fill(const std::string& path, FileSystem& fs, FillAccount* account = nullptr) {
  std::int64_t stamp = kStampStart;
  FillOptions options{.SavePath = path,
                      .MainBase = Catalogue().BaseItems()[1],
                      .PadBase = Catalogue().BaseItems()[2],
                      .PadEnabled = true,
                      .NextStamp = stamp};
  try {
    const FillAccount done = FillContainers(options, Catalogue(), fs);
    if (account != nullptr) *account = done;
  } catch (const FileError& e) {
    return e.what();
  }
  return "";
}

// Writes the first half of what each write is given, or all of it, then raises `signal`: a
// signal that comes while a file is being written.
class RaisesWhileWriting : public FileSystemWrapper {
public:
  RaisesWhileWriting(int signal, bool half)
      : FileSystemWrapper(PosixFileSystem()), signal_(signal), half_(half) {}
  int Write(int fd, std::uint64_t offset, const void* data, std::size_t size,
            std::size_t* done) override {
    const int error = FileSystemWrapper::Write(fd, offset, data, half_ ? size / 2 : size, done);
    ::raise(signal_);
    return error;
  }

private:
  int signal_;
  bool half_;
};

// The bytes a successful fill of OriginalSave() gives.
const Bytes& FilledSave() {
  static const Bytes filled = [] {
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", OriginalSave());
    const std::string error = Fill(path, PosixFileSystem());
    if (!error.empty()) throw std::runtime_error(error);
    return ReadFile(path);
  }();
  return filled;
}

int EntriesIn(const std::string& folder) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) (void)entry, ++n;
  return n;
}

std::string KindOf(const std::string& log_line) { return log_line.substr(0, log_line.find(' ')); }

// The umask `mask` while it lives, so that a file made with a save's bits loses the same ones
// wherever the tests run.
class ScopedUmask {
public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
  mode_t previous_;
};

// An injected failure and the words the user reads for it.
struct Failure {
  int error;
  const char* words;
};
constexpr Failure kEio{EIO, "I/O error 5"};

TEST(DurableFileTest, FilledSaveDiffersFromTheOriginal) {
  // Otherwise "unchanged" and "complete" below could not be told apart.
  ASSERT_NE(FilledSave(), OriginalSave());
  ASSERT_GT(FilledSave().size(), OriginalSave().size());
}

// Writes the original save into `dir`; with `other_owner` it belongs to another user and group,
// so that the temporary file's owner has to be changed (only root can set this up).
std::string WriteSave(const TempDir& dir, bool other_owner) {
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  if (other_owner && ::chown(path.c_str(), 65534, 65534) != 0) {
    throw std::runtime_error("cannot hand the save to another owner");
  }
  return path;
}

std::vector<bool> OwnerVariants() {
  if (::geteuid() == 0) return {false, true};
  return {false};
}

// Fails every file call of a whole fill in turn. Up to and including the rename the save keeps
// every byte and no temporary file remains; after the rename the save is the complete new file,
// and a failed sync of its folder says it is not confirmed on disk (the closes that follow are of
// descriptors that only read or were synced, and lose nothing).
TEST(DurableFileTest, EveryFailedCallLeavesTheSaveWholeAndNoTemporaryFile) {
  for (const bool other_owner : OwnerVariants()) {
    SCOPED_TRACE(other_owner ? "save of another owner" : "save of the running user");
    std::vector<std::string> calls;
    {
      TempDir dir;
      FailingFileSystem fs;
      ASSERT_EQ(Fill(WriteSave(dir, other_owner), fs), "");
      calls = fs.log();
    }
    std::size_t rename_at = 0;
    bool chowned = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (KindOf(calls[i]) == "rename") rename_at = i + 1;
      if (KindOf(calls[i]) == "chown") chowned = true;
    }
    ASSERT_GT(rename_at, 0u) << "a fill replaces the save";
    ASSERT_EQ(KindOf(calls[rename_at]), "sync") << "after the rename: the folder's sync";
    for (std::size_t i = rename_at + 1; i < calls.size(); ++i) EXPECT_EQ(KindOf(calls[i]), "close");
    EXPECT_EQ(chowned, other_owner);

    // First with EIO everywhere, then with an errno that fits each kind of call.
    const std::function<Failure(const std::string&)> passes[] = {
        [](const std::string&) { return kEio; },
        [](const std::string& kind) {
          if (kind == "write") return Failure{ENOSPC, "Disk full"};
          if (kind == "open") return Failure{EMFILE, "Too many open files"};
          if (kind == "chmod" || kind == "rename") return Failure{EACCES, "File access denied"};
          if (kind == "resolve") return Failure{ELOOP, "too many levels of symbolic links"};
          return kEio;
        },
    };
    for (const auto& error_for : passes) {
      for (std::size_t n = 1; n <= calls.size(); ++n) {
        const std::string kind = KindOf(calls[n - 1]);
        const Failure failure = error_for(kind);
        SCOPED_TRACE(::testing::Message() << "call " << n << ": " << calls[n - 1]
                                          << " fails with " << failure.error);
        TempDir dir;
        const std::string path = WriteSave(dir, other_owner);
        FailingFileSystem fs;
        fs.FailNth(static_cast<int>(n), failure.error);
        const std::string message = Fill(path, fs);
        EXPECT_EQ(fs.failed_at(), static_cast<int>(n));
        if (kind == "list") {
          // The look for stale temporary files is only a clean-up: the fill goes on without it.
          EXPECT_EQ(message, "");
          EXPECT_EQ(ReadFile(path), FilledSave());
        } else if (n <= rename_at) {
          EXPECT_EQ(message, failure.words);
          EXPECT_EQ(ReadFile(path), OriginalSave());
        } else if (kind == "sync") {
          EXPECT_EQ(message, std::string("the save was written but is not confirmed on disk (") +
                                 failure.words + ")");
          EXPECT_EQ(ReadFile(path), FilledSave());
        } else {
          EXPECT_EQ(message, "");
          EXPECT_EQ(ReadFile(path), FilledSave());
        }
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, other_owner ? 65534u : ::geteuid());
      }
    }
  }
}

// An owner that cannot be given to the temporary file makes the fill write in place.
TEST(DurableFileTest, RefusedOwnerChangeFallsBackToInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a save of another owner, made as root";
  TempDir dir;
  const std::string path = WriteSave(dir, true);
  FailingFileSystem fs;
  fs.FailEvery("chown", EPERM);
  FillAccount account;
  ASSERT_EQ(Fill(path, fs, &account), "");
  EXPECT_EQ(account.InPlaceReason, "a new file could not keep the save's owner");
  EXPECT_EQ(ReadFile(path), FilledSave());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
}

// A failing clean-up does not hide the failure that called it. The save may be written by all,
// which the umask takes from the new file, so that it needs its bits set.
TEST(DurableFileTest, FailingRemoveReportsTheFirstError) {
  const ScopedUmask umask(022);
  const auto write_save = [](const TempDir& dir) {
    const std::string path = dir.Write("hero.d2s", OriginalSave());
    if (::chmod(path.c_str(), 0666) != 0) throw std::runtime_error("cannot set the save's bits");
    return path;
  };
  for (const char* kind : {"stat", "chmod", "write", "sync", "close", "rename"}) {
    SCOPED_TRACE(kind);
    // The call of this kind on the temporary file: the last one before the rename.
    int nth = 0;
    {
      TempDir dir;
      FailingFileSystem fs;
      ASSERT_EQ(Fill(write_save(dir), fs), "");
      bool made = false;
      for (std::size_t i = 0; i < fs.log().size(); ++i) {
        const std::string& line = fs.log()[i];
        if (line.rfind("open create ", 0) == 0) made = true;
        if (made && KindOf(line) == kind && nth == 0) nth = static_cast<int>(i + 1);
      }
    }
    ASSERT_GT(nth, 0);
    TempDir dir;
    const std::string path = write_save(dir);
    FailingFileSystem fs;
    fs.FailNth(nth, ENOSPC);
    fs.FailEvery("remove", EACCES);
    EXPECT_EQ(Fill(path, fs), "Disk full");
    EXPECT_EQ(ReadFile(path), OriginalSave());
    // The remove was tried.
    bool removed = false;
    for (std::size_t i = static_cast<std::size_t>(nth); i < fs.log().size(); ++i) {
      removed = removed || KindOf(fs.log()[i]) == "remove";
    }
    EXPECT_TRUE(removed);
  }
}

TEST(DurableFileTest, PartialWritesAreContinued) {
  for (std::size_t limit : {1u, 5u, 27u, 100u}) {
    SCOPED_TRACE(limit);
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", OriginalSave());
    FailingFileSystem fs;
    fs.LimitWrites(limit);
    ASSERT_EQ(Fill(path, fs), "");
    EXPECT_EQ(ReadFile(path), FilledSave());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
  }
}

// A new file made of many ranges, some of them empty, and more of them than one system call
// takes (or only a few, as a fill has), is written back to back: through the real file system
// and through one that writes a few bytes a call.
TEST(DurableFileTest, PiecesAreWrittenBackToBack) {
  for (const std::size_t total : {std::size_t{5000}, std::size_t{40}}) {
    SCOPED_TRACE(total);
    Bytes source(total);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 13);
    std::vector<TPiece> pieces;
    for (std::size_t at = 0, size = 0; at < source.size(); at += size, size = (size + 1) % 4) {
      pieces.push_back(TPiece(source).subspan(at, std::min(size, source.size() - at)));
    }
    ASSERT_EQ(pieces.size() > 1024u, total == 5000);
    for (std::size_t limit : {0u, 3u}) {
      SCOPED_TRACE(limit);
      TempDir dir;
      const std::string path = dir.Write("out.bin", {});
      FailingFileSystem fs;
      fs.LimitWrites(limit);
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      std::size_t written = 0;
      EXPECT_EQ(WriteAllPieces(limit == 0 ? PosixFileSystem() : fs, fd, 0, pieces, &written), 0);
      ::close(fd);
      EXPECT_EQ(written, source.size());
      EXPECT_EQ(ReadFile(path), source);
    }
    EXPECT_EQ(JoinedPieces(pieces), source);
    const auto half = static_cast<std::ptrdiff_t>(total / 2);
    EXPECT_EQ(JoinedPieces(pieces, total / 2), Bytes(source.begin() + half, source.end()));
  }
}

// The temporary file is made with the save's bits; they are set again only where the umask
// took some or a set-id bit is wanted.
TEST(DurableFileTest, TemporaryFileIsHiddenBesideTheSaveAndKeepsItsPermissions) {
  const ScopedUmask umask(022);
  const struct {
    mode_t mode;
    int chmods;
  } cases[] = {{0640, 0}, {0600, 0}, {0604, 0}, {0666, 1}, {04600, 1}};
  for (const auto& [mode, chmods] : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", OriginalSave());
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    FailingFileSystem fs;
    ASSERT_EQ(Fill(path, fs), "");
    EXPECT_EQ(ReadFile(path), FilledSave());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);

    const std::regex temp_name("open create \\.hero\\.d2s\\.[A-Za-z0-9]{6}\\.tmp");
    int made = 0;
    int chmodded = 0;
    for (const std::string& line : fs.log()) {
      if (line.rfind("open create ", 0) == 0) {
        ++made;
        EXPECT_TRUE(std::regex_match(line, temp_name)) << line;
      }
      if (KindOf(line) == "chmod") ++chmodded;
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(chmodded, chmods);
  }
}

TEST(DurableFileTest, TakenTemporaryNameIsSkipped) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  int create_at = 0;
  {
    FailingFileSystem fs;
    ASSERT_EQ(Fill(dir.Write("probe.d2s", OriginalSave()), fs), "");
    for (std::size_t i = 0; i < fs.log().size(); ++i) {
      if (fs.log()[i].rfind("open create ", 0) == 0) create_at = static_cast<int>(i + 1);
    }
    std::filesystem::remove(dir.File("probe.d2s"));
  }
  FailingFileSystem fs;
  fs.FailNth(create_at, EEXIST);  // as if another file had that name
  EXPECT_EQ(Fill(path, fs), "");
  EXPECT_EQ(ReadFile(path), FilledSave());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
}

// Two fills of saves in one folder, or a fill and a stale temporary file, must not meet on a
// name: suffixes are six letters or digits, and 200 of them are all different (62^6 values).
TEST(DurableFileTest, TemporaryNameSuffixesDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string suffix = PosixFileSystem().UniqueSuffix();
    EXPECT_TRUE(std::regex_match(suffix, std::regex("[A-Za-z0-9]{6}"))) << suffix;
    seen.insert(suffix);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(DurableFileTest, SymlinkedSaveKeepsTheLinkAndReplacesTheTarget) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  std::filesystem::create_directory(dir.File("links"));
  const std::string target = dir.Write("real/hero.d2s", OriginalSave());
  const std::string link = dir.File("links/hero.d2s");
  std::filesystem::create_symlink("../real/hero.d2s", link);

  FailingFileSystem fs;
  ASSERT_EQ(Fill(link, fs), "");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "../real/hero.d2s");
  EXPECT_EQ(ReadFile(target), FilledSave());
  EXPECT_EQ(EntriesIn(dir.File("links")), 1);
  EXPECT_EQ(EntriesIn(dir.File("real")), 1);

  const std::string real_folder = std::filesystem::canonical(dir.File("real")).string();
  bool temp_in_target_folder = false;
  bool synced_target_folder = false;
  for (const std::string& line : fs.log()) {
    // The folder opened is the target's; the temporary file is made in it.
    if (line == "open folder " + real_folder) synced_target_folder = true;
    if (synced_target_folder && line.rfind("open create .hero.d2s.", 0) == 0) {
      temp_in_target_folder = true;
    }
  }
  EXPECT_TRUE(temp_in_target_folder);
  EXPECT_TRUE(synced_target_folder);
}

// The real file system, with `swap` run once right after the save has been read: what another
// program might do between the read and the write.
class SwapAfterRead : public FileSystemWrapper {
public:
  explicit SwapAfterRead(std::function<void()> swap)
      : FileSystemWrapper(PosixFileSystem()), swap_(std::move(swap)) {}
  int Read(int fd, std::uint64_t offset, void* data, std::size_t size, std::size_t* done) override {
    const int error = FileSystemWrapper::Read(fd, offset, data, size, done);
    if (swap_) std::exchange(swap_, nullptr)();
    return error;
  }

private:
  std::function<void()> swap_;
};

// A folder swapped for a symbolic link to another folder (one only root may write, say) after the
// read: the new save still goes into the folder that was read, and nothing into the other one.
TEST(DurableFileTest, FolderSwappedForALinkAfterTheReadRedirectsNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("saves"));
  std::filesystem::create_directory(dir.File("elsewhere"));
  const std::string path = dir.Write("saves/hero.d2s", OriginalSave());
  SwapAfterRead fs([&] {
    std::filesystem::rename(dir.File("saves"), dir.File("moved"));
    std::filesystem::create_directory_symlink(dir.File("elsewhere"), dir.File("saves"));
  });
  EXPECT_EQ(Fill(path, fs), "");
  EXPECT_EQ(EntriesIn(dir.File("elsewhere")), 0);
  EXPECT_EQ(ReadFile(dir.File("moved/hero.d2s")), FilledSave());
  EXPECT_EQ(EntriesIn(dir.File("moved")), 1);
}

// Another file renamed over the save after the read is not replaced by the fill's bytes.
TEST(DurableFileTest, SaveReplacedAfterTheReadIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  const Bytes other = {1, 2, 3};
  const std::string other_path = dir.Write("other.d2s", other);
  SwapAfterRead fs([&] { std::filesystem::rename(other_path, path); });
  EXPECT_EQ(Fill(path, fs), kSaveChanged);
  EXPECT_EQ(ReadFile(path), other);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
}

// Another program that writes the save itself after the read (the game, say): the fill refuses
// rather than put its copy of the old bytes back over that write, whether it replaces the save
// or rewrites it in place, whether the write changed the contents or only the status, and also
// when it came as late as the sync of the new file, right before the rename.
TEST(DurableFileTest, SaveWrittenByAnotherProgramAfterTheReadIsLeftAlone) {
  const Bytes other = SignedSave({ImageAt(0, 0, 0, 100, 9), ImageAt(4, 1, 1, 308, 9),
                                  ImageAt(3, 0, 0, 100, 9), ImageAt(1, 0, 0, 100, 9)});
  ASSERT_EQ(other.size(), OriginalSave().size());
  // The memory file system, with `write` run once after the first read (the save's) or the
  // first sync (the new file's, in a replace without a backup).
  class OtherProgram : public FileSystemWrapper {
  public:
    OtherProgram(FileSystem& target, bool at_sync, std::function<void()> write)
        : FileSystemWrapper(target), at_sync_(at_sync), write_(std::move(write)) {}
    int Read(int fd, std::uint64_t offset, void* data, std::size_t size,
             std::size_t* done) override {
      const int error = FileSystemWrapper::Read(fd, offset, data, size, done);
      if (!at_sync_ && write_) std::exchange(write_, nullptr)();
      return error;
    }
    int Sync(int fd) override {
      const int error = FileSystemWrapper::Sync(fd);
      if (at_sync_ && write_) std::exchange(write_, nullptr)();
      return error;
    }

  private:
    bool at_sync_;
    std::function<void()> write_;
  };
  struct Case {
    const char* what;
    bool in_place;
    bool contents;  // else only the permission bits change
    bool at_sync;
  };
  const Case cases[] = {{"replaced, same size written", false, true, false},
                        {"replaced, status changed", false, false, false},
                        {"replaced, written during the new file's sync", false, true, true},
                        {"in place, same size written", true, true, false},
                        {"in place, status changed", true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::MemoryFileSystem memory;
    memory.AddFile("/saves/hero.d2s", OriginalSave());
    if (c.in_place) memory.AddHardLink("/saves/hero.d2s", "/saves/other.d2s");
    OtherProgram fs(memory, c.at_sync, [&] {
      int fd = -1;
      ASSERT_EQ(memory.Open("/saves/hero.d2s", OpenMode::ReadWrite, &fd), 0);
      std::size_t done = 0;
      if (c.contents) {
        ASSERT_EQ(memory.Write(fd, 0, other.data(), other.size(), &done), 0);
      } else {
        ASSERT_EQ(memory.Chmod(fd, 0600), 0);
      }
      memory.Close(fd);
    });
    EXPECT_EQ(Fill("/saves/hero.d2s", fs), kSaveChanged);
    EXPECT_EQ(*memory.Contents("/saves/hero.d2s"), c.contents ? other : OriginalSave());
    EXPECT_EQ(memory.Names("/saves").size(), c.in_place ? 2u : 1u);
  }

  // The real file system, the save's times set back first so that the write shows in them
  // whatever the clock's step.
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
  SwapAfterRead real([&] { testing::WriteFile(path, other); });
  EXPECT_EQ(Fill(path, real), kSaveChanged);
  EXPECT_EQ(ReadFile(path), other);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
}

TEST(DurableFileTest, SaveLockedByAnotherFillIsLeftAlone) {
  testing::MemoryFileSystem memory;
  memory.AddFile("/saves/hero.d2s", OriginalSave());
  memory.LockByOther("/saves/hero.d2s");
  EXPECT_EQ(Fill("/saves/hero.d2s", memory),
            "the save is being filled by another program; nothing was changed");
  EXPECT_EQ(*memory.Contents("/saves/hero.d2s"), OriginalSave());
  EXPECT_EQ(memory.Names("/saves"), std::vector<std::string>{"hero.d2s"});
  EXPECT_EQ(memory.OpenDescriptors(), 0u);
}

// A fill waits for another that holds the save's lock, then fills the save that one left.
TEST(DurableFileTest, SecondFillWaitsForTheFirst) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::thread releaser([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(held);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Fill(path, PosixFileSystem()), "");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  releaser.join();
  EXPECT_EQ(ReadFile(path), FilledSave());
}

// Fills of one save at the same time, replaced or in place, run one after the other: the last
// finds the containers full and leaves the first one's save as it is.
TEST(DurableFileTest, FillsAtTheSameTimeLeaveOneCompleteSave) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "replaced");
    for (int round = 0; round < 10; ++round) {
      TempDir dir;
      const std::string path = dir.Write("hero.d2s", OriginalSave());
      if (linked) {
        ASSERT_EQ(::link(path.c_str(), dir.File("other.d2s").c_str()), 0);
      }
      std::string messages[2];
      std::thread fills[2];
      for (int i = 0; i < 2; ++i) {
        fills[i] = std::thread([&, i] { messages[i] = Fill(path, PosixFileSystem()); });
      }
      for (auto& t : fills) t.join();
      EXPECT_EQ(messages[0], "");
      EXPECT_EQ(messages[1], "");
      EXPECT_EQ(ReadFile(path), FilledSave());
    }
  }
}

// Root filling a player's save leaves a backup the player can read: same owner, same bits.
TEST(DurableFileTest, BackupKeepsTheSavesOwnerAndBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a save of another owner, made as root";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  std::int64_t stamp = kStampStart;
  // A fill that changes the save: one that would write the same bytes keeps no backup.
  FillOptions options{.SavePath = path,
                      .MainBase = Catalogue().BaseItems()[2],
                      .NextStamp = stamp,
                      .Backup = true};
  const std::string backup = FillContainers(options, Catalogue()).BackupPath;
  struct stat st {};
  ASSERT_EQ(::stat(backup.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_gid, nobody->pw_gid);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(backup), OriginalSave());
}

TEST(DurableFileTest, SaveWithTwoHardLinksIsRewrittenInPlace) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  const std::string other = dir.File("other.d2s");
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  for (std::size_t limit : {0u, 7u}) {
    SCOPED_TRACE(limit);
    testing::WriteFile(path, OriginalSave());
    FailingFileSystem fs;
    fs.LimitWrites(limit);
    FillAccount account;
    ASSERT_EQ(Fill(path, fs, &account), "");
    EXPECT_EQ(account.InPlaceReason, "the save has other hard links");
    EXPECT_EQ(ReadFile(path), FilledSave());
    EXPECT_EQ(ReadFile(other), FilledSave());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"hero.d2s", "other.d2s"}));
  }
}

// In place there is no copy to fall back on: a failure before the first byte changes nothing and
// says so, and one after it says that the save may be damaged.
TEST(DurableFileTest, InPlaceFailuresSayWhetherTheSaveMayBeDamaged) {
  std::vector<std::string> calls;
  std::size_t rewrite_from = 0;  // the in-place rewrite's first call: the stat after the clean-up
  {
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", OriginalSave());
    ASSERT_EQ(::link(path.c_str(), dir.File("other.d2s").c_str()), 0);
    FailingFileSystem fs;
    fs.LimitWrites(40);  // several writes, so that a later one can fail
    ASSERT_EQ(Fill(path, fs), "");
    calls = fs.log();
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (rewrite_from == 0 && KindOf(calls[i]) == "stat" && i > 0 && KindOf(calls[i - 1]) == "list") {
      rewrite_from = i + 1;
    }
  }
  ASSERT_GT(rewrite_from, 1u);
  for (std::size_t n = 1; n <= calls.size(); ++n) {
    SCOPED_TRACE(::testing::Message() << "call " << n << ": " << calls[n - 1]);
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", OriginalSave());
    ASSERT_EQ(::link(path.c_str(), dir.File("other.d2s").c_str()), 0);
    FailingFileSystem fs;
    fs.LimitWrites(40);
    fs.FailNth(static_cast<int>(n), EIO);
    const std::string message = Fill(path, fs);
    if (n == calls.size() || KindOf(calls[n - 1]) == "list") {
      // The folder's close, after the save was written and closed, and the look for stale
      // temporary files lose nothing.
      EXPECT_EQ(message, "");
      EXPECT_EQ(ReadFile(path), FilledSave());
      continue;
    }
    // Has a byte of the save changed before the failure?
    bool wrote = false;
    for (std::size_t i = rewrite_from; i + 1 < n; ++i) wrote = wrote || KindOf(calls[i]) == "write";
    if (wrote) {
      EXPECT_EQ(message, "I/O error 5; the save may be damaged");
    } else if (n < rewrite_from) {
      EXPECT_EQ(message, "I/O error 5");
      EXPECT_EQ(ReadFile(path), OriginalSave());
    } else {
      EXPECT_EQ(message, "I/O error 5; nothing was changed");
      EXPECT_EQ(ReadFile(path), OriginalSave());
    }
    EXPECT_EQ(ReadFile(path), ReadFile(dir.File("other.d2s")));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"hero.d2s", "other.d2s"}));
  }
}

// A rewrite in place killed before its cut leaves the old bytes after the new end: the next fill
// refuses the save as damaged and says that a backup of it exists.
TEST(DurableFileTest, InPlaceRewriteLeftUncutIsRefusedWithTheRestoreHint) {
  testing::MemoryFileSystem memory;
  memory.AddFile("/saves/hero.d2s", OriginalSave());
  memory.AddHardLink("/saves/hero.d2s", "/saves/other.d2s");
  FailingFileSystem fs(memory);
  fs.FailEvery("truncate", EIO);
  std::int64_t stamp = kStampStart;
  // Every container item goes and only the required item comes: the new save is shorter.
  const FillOptions options{.SavePath = "/saves/hero.d2s", .KeepBackpack = false,
                            .KeepStash = false, .KeepCube = false, .NextStamp = stamp,
                            .Backup = true};
  EXPECT_NE(ErrorOf([&] { FillContainers(options, Catalogue(), fs); })
                .find("I/O error 5; the save may be damaged"),
            std::string::npos);
  const Bytes left = *memory.Contents("/saves/hero.d2s");
  ASSERT_EQ(left.size(), OriginalSave().size());
  const std::string refused = ErrorOf([&] { FillContainers(options, Catalogue(), memory); });
  EXPECT_NE(refused.find("cannot read the item list: 54 bytes follow the mercenary part"),
            std::string::npos)
      << refused;
  EXPECT_TRUE(refused.ends_with("; nothing was changed; a backup of it exists")) << refused;
  EXPECT_THROW(FillContainers(options, Catalogue(), memory), TDamagedSaveError);
  EXPECT_EQ(*memory.Contents("/saves/hero.d2s"), left);
}

// Where a save in place would grow past the room left, nothing of it changes.
TEST(DurableFileTest, InPlaceWithoutRoomChangesNothing) {
  testing::MemoryFileSystem memory;
  memory.AddFile("/saves/hero.d2s", OriginalSave());
  memory.AddHardLink("/saves/hero.d2s", "/saves/other.d2s");
  memory.SetCapacity(OriginalSave().size() + 30);  // the fill adds far more than 30 bytes
  EXPECT_EQ(Fill("/saves/hero.d2s", memory), "Disk full; nothing was changed");
  EXPECT_EQ(*memory.Contents("/saves/hero.d2s"), OriginalSave());
}

// The file system, each write's range noted.
class NotedWrites : public FileSystemWrapper {
public:
  using FileSystemWrapper::FileSystemWrapper;
  int Write(int fd, std::uint64_t offset, const void* data, std::size_t size,
            std::size_t* done) override {
    ranges.emplace_back(offset, offset + size);
    return FileSystemWrapper::Write(fd, offset, data, size, done);
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
};

// In place, the kept items before the first change are not written again: a kill can only
// touch the bytes that differ.
TEST(DurableFileTest, InPlaceWritesOnlyTheBytesThatDiffer) {
  testing::MemoryFileSystem memory;
  memory.AddFile("/saves/hero.d2s", OriginalSave());
  memory.AddHardLink("/saves/hero.d2s", "/saves/other.d2s");
  NotedWrites fs(memory);
  ASSERT_EQ(Fill("/saves/hero.d2s", fs), "");
  EXPECT_EQ(*memory.Contents("/saves/hero.d2s"), FilledSave());
  // OriginalSave: 64 header bytes, "JM", the count, then four kept items.
  const std::uint64_t items_from = 64 + 2 + 2;
  const std::uint64_t kept_to = items_from + 4 * 27;
  ASSERT_FALSE(fs.ranges.empty());
  for (const auto& [from, to] : fs.ranges) {
    SCOPED_TRACE(::testing::Message() << "write of " << from << " to " << to);
    EXPECT_TRUE(to <= items_from || from >= kept_to);
  }
}

// SIGTERM during an in-place write ends the program only once the save is whole.
TEST(DurableFileTest, SignalDuringAnInPlaceWriteWaitsForTheWholeSave) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  ASSERT_EQ(::link(path.c_str(), dir.File("other.d2s").c_str()), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Many small writes, the first of which asks the program to stop.
    class Interrupted : public FailingFileSystem {
    public:
      int Write(int fd, std::uint64_t offset, const void* data, std::size_t size,
                std::size_t* done) override {
        if (!raised_) {
          raised_ = true;
          ::raise(SIGTERM);
        }
        return FailingFileSystem::Write(fd, offset, data, size, done);
      }

    private:
      bool raised_ = false;
    } fs;
    fs.LimitWrites(5);
    ::signal(SIGTERM, SIG_DFL);
    Fill(path, fs);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(ReadFile(path), FilledSave());
}

// A fill with a backup of `path` at the time `now`, through TSaveFile as FillContainers runs it.
std::string FillWithBackup(const std::string& path, FileSystem& fs, std::time_t now,
                           std::string* backup = nullptr) {
  try {
    TSaveFile save(fs);
    save.Open(path);
    const TParsedSave parsed = ParseSave(save.FileBytes(), {});
    const std::vector<TItem> added = {TItem::CreateFromImage(ImageAt(0, 3, 9, 200, 9))};
    RewriteList(save, parsed, RangesOf(parsed.Items), parsed.Items.size(),
                testing::NewImagesOf({&added}), {.Backup = true, .Now = now});
    if (backup != nullptr) *backup = save.BackupPath();
  } catch (const FileError& e) {
    return e.what();
  }
  return "";
}

// The backup names of a fill at 00:00:00 UTC on 1 January 1970.
class BackupTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    old_tz_ = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (old_tz_) {
      ::setenv("TZ", old_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  std::optional<std::string> old_tz_;
};

TEST_F(BackupTest, HundredBackupsOfOneSecondLeaveNoFreeName) {
  testing::MemoryFileSystem memory;
  memory.AddFile("/saves/hero.d2s", OriginalSave());
  for (int n = 1; n <= 100; ++n) memory.AddFile("/saves/" + BackupName("hero.d2s", 0, n), {});
  EXPECT_EQ(FillWithBackup("/saves/hero.d2s", memory, 0),
            "cannot write the backup /saves/hero.d2s.19700101T000000Z.bak: no free backup name "
            "(100 backups of the same second)");
  EXPECT_EQ(*memory.Contents("/saves/hero.d2s"), OriginalSave());
  EXPECT_EQ(memory.Names("/saves").size(), 101u);  // no temporary file left
}

// A replace that fails after the backup was written removes that backup when the save is
// still the file read, so that it is never taken for the state before a fill that did not
// happen; where the save may have changed, the backup is kept and named.
TEST_F(BackupTest, FailedReplaceKeepsTheBackupOnlyWhereTheSaveMayHaveChanged) {
  enum class Fault { SaveRename, SaveWrite, FolderSync, InPlaceWrite };
  // Fails one call of the save's replace, after the backup is written.
  class Failing : public FileSystemWrapper {
  public:
    Failing(FileSystem& target, Fault fault) : FileSystemWrapper(target), fault_(fault) {}
    int OpenAt(int folder, const std::string& name, OpenMode mode, int* fd) override {
      const int error = FileSystemWrapper::OpenAt(folder, name, mode, fd);
      if (error == 0 && name == "hero.d2s" && mode == OpenMode::ReadWrite) save_ = *fd;
      return error;
    }
    int CreateAt(int folder, const std::string& name, mode_t mode, int* fd) override {
      const int error = FileSystemWrapper::CreateAt(folder, name, mode, fd);
      if (error == 0 && backup_written_) temporary_ = *fd;
      return error;
    }
    int RenameAt(int folder, const std::string& from, const std::string& to, bool replace) override {
      if (to.ends_with(".bak")) backup_written_ = true;
      if (to == "hero.d2s" && fault_ == Fault::SaveRename) return EIO;
      renamed_ = renamed_ || to == "hero.d2s";
      return FileSystemWrapper::RenameAt(folder, from, to, replace);
    }
    int Write(int fd, std::uint64_t offset, const void* data, std::size_t size,
              std::size_t* done) override {
      if (fd == temporary_ && fault_ == Fault::SaveWrite) return ENOSPC;
      // The first write to the save stores one byte, the next fails.
      if (fd == save_ && fault_ == Fault::InPlaceWrite) {
        if (wrote_) return EIO;
        wrote_ = true;
        return FileSystemWrapper::Write(fd, offset, data, 1, done);
      }
      return FileSystemWrapper::Write(fd, offset, data, size, done);
    }
    int Sync(int fd) override {
      if (renamed_ && fault_ == Fault::FolderSync) return EIO;
      return FileSystemWrapper::Sync(fd);
    }

  private:
    Fault fault_;
    int save_ = -1;
    int temporary_ = -1;
    bool backup_written_ = false;
    bool renamed_ = false;
    bool wrote_ = false;
  };
  const std::string backup = "/saves/hero.d2s.19700101T000000Z.bak";
  const struct {
    const char* what;
    Fault fault;
    std::string message;  // empty: the backup stays, and the message names it
    std::string kept;
  } cases[] = {
      {"the save's rename", Fault::SaveRename, "I/O error 5; nothing was changed", ""},
      {"the save's temporary file", Fault::SaveWrite, "Disk full; nothing was changed", ""},
      {"the folder's sync after the rename", Fault::FolderSync,
       "the save was written but is not confirmed on disk (I/O error 5); the backup " + backup +
           " was kept",
       backup},
      {"an in-place write half done", Fault::InPlaceWrite,
       "I/O error 5; the save may be damaged; the backup " + backup + " was kept", backup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::MemoryFileSystem memory;
    memory.AddFile("/saves/hero.d2s", OriginalSave());
    // Another hard link makes the save be rewritten in place.
    if (c.fault == Fault::InPlaceWrite) memory.AddHardLink("/saves/hero.d2s", "/elsewhere/hero.d2s");
    Failing fs(memory, c.fault);
    EXPECT_EQ(FillWithBackup("/saves/hero.d2s", fs, 0), c.message);
    EXPECT_EQ(memory.Contents(backup).has_value(), !c.kept.empty());
    if (!c.kept.empty()) {
      EXPECT_EQ(*memory.Contents(backup), OriginalSave());
    }
    if (c.fault == Fault::SaveRename || c.fault == Fault::SaveWrite) {
      EXPECT_EQ(*memory.Contents("/saves/hero.d2s"), OriginalSave());
      EXPECT_EQ(memory.Names("/saves"), std::vector<std::string>{"hero.d2s"});
    }
  }
}

// A program killed while it writes the backup leaves no file under a backup's name: the name
// only ever holds a whole backup.
TEST_F(BackupTest, KillDuringTheBackupLeavesNoBackupName) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RaisesWhileWriting fs(SIGKILL, true);
    FillWithBackup(path, fs, 0);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadFile(path), OriginalSave());
  for (const std::string& name : dir.Names()) {
    EXPECT_TRUE(name == "hero.d2s" || name.rfind(".hero.d2s.", 0) == 0) << name;
  }
}

// SIGINT, SIGTERM or SIGHUP while the new save is being written ends the program without a
// hidden copy of the save left beside it.
TEST(DurableFileTest, SignalDuringTheReplaceLeavesNoTemporaryFile) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", OriginalSave());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RaisesWhileWriting fs(signal_number, true);
      ::signal(signal_number, SIG_DFL);  // a shell may start the tests with it ignored
      Fill(path, fs);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number);
    EXPECT_EQ(ReadFile(path), OriginalSave());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
  }
}

// A signal the program was started to ignore (nohup) stays ignored: one that comes while the
// new save is written neither ends the fill nor takes its file away.
TEST(DurableFileTest, AnIgnoredSignalStaysIgnoredThroughTheReplace) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RaisesWhileWriting fs(SIGHUP, false);
    ::signal(SIGHUP, SIG_IGN);
    Fill(path, fs);
    struct sigaction now {};
    ::sigaction(SIGHUP, nullptr, &now);
    ::_exit(now.sa_handler == SIG_IGN ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(ReadFile(path), OriginalSave());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
}

// A later fill removes the temporary files of its save that an ended program left, once they
// are a minute old; younger ones may belong to a fill still running, other names are not its.
TEST(DurableFileTest, LaterFillRemovesStaleTemporaryFiles) {
  testing::MemoryFileSystem memory;
  memory.AddFile("/saves/hero.d2s", OriginalSave());
  const std::int64_t now = std::time(nullptr);
  const struct {
    const char* name;
    std::int64_t age;
    bool stays;
  } files[] = {
      {".hero.d2s.a1B2c3.tmp", 61, false}, {".hero.d2s.zzzzzz.tmp", 3600, false},
      {".hero.d2s.a1B2c3.tmp.x", 3600, true}, {".hero.d2s.a1B2.tmp", 3600, true},
      {".hero.d2s.a1B2c3.tmp2", 3600, true},  {".other.d2s.a1B2c3.tmp", 3600, true},
      {".hero.d2s.q1w2e3.tmp", 10, true},     {"hero.d2s.a1B2c3.tmp", 3600, true},
  };
  for (const auto& f : files) {
    memory.AddFile(std::string("/saves/") + f.name, {1});
    memory.SetModified(std::string("/saves/") + f.name, now - f.age);
  }
  ASSERT_EQ(Fill("/saves/hero.d2s", memory), "");
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(memory.Contents(std::string("/saves/") + f.name).has_value(), f.stays);
  }
}

// A folder is listed through the descriptor it was opened as, the first time and again (as the
// backups' clean-up lists the folder the stale temporary files were looked for in), with many
// entries too, which take more than one read.
TEST(DurableFileTest, FolderListedTwiceThroughOneDescriptorGivesTheSameNames) {
  for (const int count : {1, 1000}) {
    SCOPED_TRACE(count);
    TempDir dir;
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
      expected.push_back("save-" + std::to_string(i) + "-" + std::string(40, 'x') + ".d2s");
      dir.Write(expected.back(), {1});
    }
    std::sort(expected.begin(), expected.end());
    FileSystem& fs = PosixFileSystem();
    int folder = -1;
    ASSERT_EQ(fs.Open(dir.path(), OpenMode::Folder, &folder), 0);
    ScopedFd open_folder(fs, folder);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      std::vector<std::string> names;
      ASSERT_EQ(fs.ListFolder(folder, &names), 0);
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, expected);
    }
  }
}

// A player who took every write bit away protects the save from root as well; a save anyone
// may write is filled.
TEST(DurableFileTest, SaveNobodyMayWriteIsRefusedEvenToRoot) {
  const struct {
    mode_t mode;
    const char* message;
  } cases[] = {{0444, "File access denied"}, {0400, "File access denied"},
               {0000, "File access denied"}, {0464, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.mode);
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", OriginalSave());
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (::geteuid() != 0 && (c.mode & 0400) == 0) continue;  // only root can read it at all
    EXPECT_EQ(Fill(path, PosixFileSystem()), c.message);
    EXPECT_EQ(ReadFile(path) == OriginalSave(), *c.message != '\0');
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
  }
}

// What a written file replaces: a regular file, also through a symbolic link, keeping its owner
// and bits; never a pipe, a folder or a link that leads nowhere.
TEST(DurableFileTest, WriteFileAtomicallyReplacesOnlyRegularFiles) {
  const Bytes contents = {7, 7, 7};
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_directory(dir.File("folder"));
  std::filesystem::create_symlink(dir.File("nowhere"), dir.File("dangling"));
  std::filesystem::create_symlink(fifo, dir.File("to-pipe"));
  for (const char* name : {"pipe", "folder", "dangling", "to-pipe"}) {
    SCOPED_TRACE(name);
    std::string message;
    try {
      WriteFileAtomically(PosixFileSystem(), dir.File(name), contents, 0644);
    } catch (const FileError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "not a regular file; nothing was written");
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("dangling")));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dangling", "folder", "pipe", "to-pipe"}));

  // Through a link, the file it names is replaced and keeps its owner and bits.
  const std::string real = dir.Write("real.dat", {1});
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
  }
  std::filesystem::create_symlink(real, dir.File("link.dat"));
  WriteFileAtomically(PosixFileSystem(), dir.File("link.dat"), contents, 0666);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.dat")));
  EXPECT_EQ(ReadFile(real), contents);
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, root ? 65534u : ::geteuid());

  // A new file gets the mode asked for.
  WriteFileAtomically(PosixFileSystem(), dir.File("new.dat"), contents, 0604);
  ASSERT_EQ(::stat(dir.File("new.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// A bind-mounted save (a rename over it fails with EBUSY) is filled in place, and says so.
TEST(DurableFileTest, SaveThatCannotBeRenamedOverIsFilledInPlace) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  FailingFileSystem fs;
  fs.FailEvery("rename", EBUSY);
  FillAccount account;
  ASSERT_EQ(Fill(path, fs, &account), "");
  EXPECT_EQ(account.InPlaceReason, "the save is a mount point, which cannot be replaced");
  EXPECT_EQ(ReadFile(path), FilledSave());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
}

TEST(DurableFileTest, SaveNameWithNoRoomForTheTemporaryName) {
  TempDir dir;
  const std::string path = dir.Write(std::string(250, 'h') + ".d2s", OriginalSave());
  EXPECT_EQ(Fill(path, PosixFileSystem()), "the name is too long for the temporary file beside it");
  EXPECT_EQ(ReadFile(path), OriginalSave());
  EXPECT_EQ(dir.Names().size(), 1u);
}

// The new save keeps the old one's extended attributes (Wine's DOS attributes, the access
// control list) and the flags its owner set; where one cannot be given it is filled in place.
TEST(DurableFileTest, ReplacedSaveKeepsAttributesAndFlags) {
  constexpr unsigned kNoDump = 0x00000040;
  const std::string acl("\x02\x00\x00\x00\x01\x00\x06\x00", 8);
  struct Case {
    const char* what;
    uid_t user;
    std::map<std::string, std::string> attributes;
    unsigned flags;
    bool supported;
    const char* in_place;  // nullptr: replaced
  };
  const Case cases[] = {
      {"attributes and a flag, as root", 0,
       {{"user.DOSATTRIB", "0x20"}, {"system.posix_acl_access", acl}}, kNoDump, true, nullptr},
      {"attributes and a flag, as the owner", 1000,
       {{"user.DOSATTRIB", "0x20"}, {"system.posix_acl_access", acl}}, kNoDump, true, nullptr},
      {"an attribute only root may give", 1000, {{"trusted.mark", "1"}}, 0, true,
       "a new file could not keep the save's extended attribute trusted.mark"},
      {"a file system that takes no attributes", 0, {{"user.DOSATTRIB", "0x20"}}, 0, false,
       "a new file could not keep the save's extended attribute user.DOSATTRIB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::MemoryFileSystem memory(c.user, c.user);
    memory.AddFile("/saves/hero.d2s", OriginalSave());
    for (const auto& [name, value] : c.attributes) memory.SetAttribute("/saves/hero.d2s", name, value);
    memory.SetFlags("/saves/hero.d2s", c.flags);
    memory.SetAttributeSupport(c.supported);
    FillAccount account;
    ASSERT_EQ(Fill("/saves/hero.d2s", memory, &account), "");
    EXPECT_EQ(*memory.Contents("/saves/hero.d2s"), FilledSave());
    EXPECT_EQ(account.InPlaceReason, c.in_place != nullptr ? c.in_place : "");
    EXPECT_EQ(memory.Attributes("/saves/hero.d2s"), c.attributes);
    EXPECT_EQ(memory.Flags("/saves/hero.d2s"), c.flags);
    EXPECT_EQ(memory.Names("/saves"), std::vector<std::string>{"hero.d2s"});
  }
}

// The calls that copy attributes and flags, failed in turn with the rest: the save is the old
// file with no temporary file left, or the complete new one with every attribute and flag.
TEST(DurableFileTest, EveryFailedCallOfAnAttributedSaveLeavesItWhole) {
  constexpr unsigned kNoDump = 0x00000040;
  const auto make = [] {
    auto memory = std::make_unique<testing::MemoryFileSystem>();
    memory->AddFile("/saves/hero.d2s", OriginalSave());
    memory->SetAttribute("/saves/hero.d2s", "user.DOSATTRIB", "0x20");
    memory->SetFlags("/saves/hero.d2s", kNoDump);
    return memory;
  };
  int calls = 0;
  {
    auto memory = make();
    FailingFileSystem counted(*memory);
    ASSERT_EQ(Fill("/saves/hero.d2s", counted), "");
    calls = counted.calls();
    for (const char* kind : {"getxattr", "setxattr", "getflags", "setflags"}) {
      bool seen = false;
      for (const std::string& line : counted.log()) seen = seen || KindOf(line) == kind;
      EXPECT_TRUE(seen) << kind;
    }
  }
  for (int n = 1; n <= calls; ++n) {
    auto memory = make();
    FailingFileSystem fs(*memory);
    fs.FailNth(n, EIO);
    const std::string message = Fill("/saves/hero.d2s", fs);
    SCOPED_TRACE(::testing::Message() << "call " << n << ": " << fs.log()[static_cast<std::size_t>(n - 1)]);
    const Bytes now = *memory->Contents("/saves/hero.d2s");
    EXPECT_TRUE(now == OriginalSave() || now == FilledSave());
    if (now == OriginalSave()) {
      EXPECT_NE(message, "");
    }
    EXPECT_EQ(memory->Attributes("/saves/hero.d2s"),
              (std::map<std::string, std::string>{{"user.DOSATTRIB", "0x20"}}));
    EXPECT_EQ(memory->Flags("/saves/hero.d2s"), kNoDump);
    EXPECT_EQ(memory->Names("/saves"), std::vector<std::string>{"hero.d2s"});
    EXPECT_EQ(memory->OpenDescriptors(), 0u);
  }
}

TEST(DurableFileTest, ImmutableOrAppendOnlySaveIsRefused) {
  const struct {
    unsigned flags;
    const char* message;
  } cases[] = {
      {kFlagImmutable, "the save is marked immutable (chattr +i); nothing was changed"},
      {kFlagAppendOnly, "the save is marked append-only (chattr +a); nothing was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    testing::MemoryFileSystem memory;
    memory.AddFile("/saves/hero.d2s", OriginalSave());
    memory.SetFlags("/saves/hero.d2s", c.flags);
    EXPECT_EQ(Fill("/saves/hero.d2s", memory), c.message);
    EXPECT_EQ(*memory.Contents("/saves/hero.d2s"), OriginalSave());
    EXPECT_EQ(memory.OpenDescriptors(), 0u);
  }
}

// On the real file system: a user attribute as Wine keeps one comes along with the new save.
TEST(DurableFileTest, RealSaveKeepsItsUserAttribute) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  if (::setxattr(path.c_str(), "user.DOSATTRIB", "0x20", 4, 0) != 0) {
    GTEST_SKIP() << "the file system of " << dir.path() << " takes no user attributes";
  }
  FillAccount account;
  ASSERT_EQ(Fill(path, PosixFileSystem(), &account), "");
  EXPECT_FALSE(account.InPlace);
  char value[16] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value), 4);
  EXPECT_EQ(std::string(value), "0x20");
  EXPECT_EQ(ReadFile(path), FilledSave());
}

// On the real file system: an access control list comes along with the new save, and the
// group bits stay the list's mask rather than widening the owning group's access.
TEST(DurableFileTest, RealSaveKeepsItsAccessControlList) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // Version 2, then (tag, permissions, id): the owner rw, user 65534 r, the owning group
  // nothing, the mask r, others nothing.
  Bytes bytes;
  PutFixed32(bytes, 2);
  const std::uint32_t entries[][3] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 4, 65534}, {0x04, 0, 0xFFFFFFFF},
                                      {0x10, 4, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
  for (const auto& e : entries) {
    PutFixed16(bytes, static_cast<std::uint16_t>(e[0]));
    PutFixed16(bytes, static_cast<std::uint16_t>(e[1]));
    PutFixed32(bytes, e[2]);
  }
  const std::string acl(bytes.begin(), bytes.end());
  if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system of " << dir.path() << " takes no access control lists";
  }
  std::string before(256, '\0');
  before.resize(static_cast<std::size_t>(
      ::getxattr(path.c_str(), "system.posix_acl_access", before.data(), before.size())));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const mode_t mode_before = st.st_mode & 07777;

  FillAccount account;
  ASSERT_EQ(Fill(path, PosixFileSystem(), &account), "");
  EXPECT_FALSE(account.InPlace);
  std::string after(256, '\0');
  const ssize_t got = ::getxattr(path.c_str(), "system.posix_acl_access", after.data(), after.size());
  ASSERT_GE(got, 0) << "the new save has no access control list";
  after.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(testing::Hex(after), testing::Hex(before));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, mode_before);
  EXPECT_EQ(ReadFile(path), FilledSave());
}

// Sets or clears inode flags of a real file: true when the file system and the user allow it.
bool ChangeFlags(const std::string& path, unsigned set, unsigned clear) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned flags = 0;
  FileSystem& fs = PosixFileSystem();
  const bool done = fs.GetFlags(fd, &flags) == 0 && fs.SetFlags(fd, (flags | set) & ~clear) == 0;
  ::close(fd);
  return done;
}

TEST(DurableFileTest, RealImmutableSaveIsRefused) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", OriginalSave());
  if (!ChangeFlags(path, kFlagImmutable, 0)) {
    GTEST_SKIP() << "files cannot be made immutable here (needs root and a file system with "
                    "inode flags)";
  }
  const std::string message = Fill(path, PosixFileSystem());
  ASSERT_TRUE(ChangeFlags(path, 0, kFlagImmutable));
  EXPECT_EQ(message, "the save is marked immutable (chattr +i); nothing was changed");
  EXPECT_EQ(ReadFile(path), OriginalSave());
}

using testing::AsOrdinaryUser;

class OrdinaryUserTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::access(std::filesystem::path(dir_.path()).parent_path().c_str(), X_OK), 0);
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (nobody == nullptr) GTEST_SKIP() << "no user nobody to run as";
      uid_ = nobody->pw_uid;
      gid_ = nobody->pw_gid;
    } else {
      uid_ = ::geteuid();
      gid_ = ::getegid();
    }
  }

  // The fill as the ordinary user: "ok in place (REASON)", "ok replaced" or the error's message.
  std::string FillAsUser(const std::string& path) {
    return AsOrdinaryUser([&] {
      FillAccount account;
      const std::string error = Fill(path, PosixFileSystem(), &account);
      if (!error.empty()) return error;
      return account.InPlace ? "ok in place (" + account.InPlaceReason + ")"
                             : std::string("ok replaced");
    });
  }

  TempDir dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

TEST_F(OrdinaryUserTest, FolderTheUserMayNotWriteFallsBackToInPlace) {
  // The user owns the save but not the folder.
  const std::string folder = dir_.File("locked");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string path = dir_.Write("locked/hero.d2s", OriginalSave());
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), uid_, gid_), 0);
  } else {
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  const std::string result = FillAsUser(path);
  if (result.rfind("skip:", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ(result, "ok in place (the save's folder cannot be written)");
  EXPECT_EQ(ReadFile(path), FilledSave());
  EXPECT_EQ(EntriesIn(folder), 1);
}

TEST_F(OrdinaryUserTest, OwnerThatCannotBeKeptFallsBackToInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a save owned by someone else, made as root";
  // The folder is the user's, the save root's but writable by everyone: a replace would hand
  // the save to the user.
  const std::string folder = dir_.File("shared");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder.c_str(), uid_, gid_), 0);
  const std::string path = dir_.Write("shared/hero.d2s", OriginalSave());
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  const std::string result = FillAsUser(path);
  if (result.rfind("skip:", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ(result, "ok in place (a new file could not keep the save's owner)");
  EXPECT_EQ(ReadFile(path), FilledSave());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(EntriesIn(folder), 1);
}

TEST_F(OrdinaryUserTest, ReadOnlySaveIsFileAccessDenied) {
  const std::string path = dir_.Write("hero.d2s", OriginalSave());
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), uid_, gid_), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::string result = FillAsUser(path);
  if (result.rfind("skip:", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ(result, "File access denied");
  EXPECT_EQ(ReadFile(path), OriginalSave());
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"hero.d2s"});
}

}  // namespace
}  // namespace brimfill
