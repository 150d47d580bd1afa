// The real brimfill-cli under faults that only a whole process meets: a file-size limit that
// stops the temporary file half way, a folder the user may not write (the in-place fallback),
// and SIGKILL at moments spread over a fill of the largest save and on both sides of its rename.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures.h"
#include "testing/ordinary_user.h"
#include "testing/process.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::CatalogueFile;
using testing::FindOrdinaryUser;
using testing::ImageAt;
using testing::OrdinaryUser;
using testing::ProgramFor;
using testing::ProcessResult;
using testing::RunProcess;
using testing::ReadFile;
using testing::Record;
using testing::SignedSave;
using testing::TempDir;
using testing::TProcess;
using testing::WriteFile;

constexpr int kLargestKept = 65459;  // the fill adds 76 items: the section's limit exactly

// Items outside the containers, so that the fill adds its full 76 and every one stays.
Bytes SaveWith(int items) {
  std::vector<ItemImage> images;
  images.reserve(static_cast<std::size_t>(items));
  for (int i = 0; i < items; ++i) {
    images.push_back(ImageAt(1, 0, static_cast<std::uint8_t>(i % 12),
                             static_cast<std::uint16_t>(10 + i % 400),
                             static_cast<std::uint8_t>(i)));
  }
  return SignedSave(images);
}

// A scratch folder laid out for the command: the catalogue, and saves/ for the saves.
class Scratch {
public:
  Scratch() {
    ::chmod(dir_.path().c_str(), 0755);  // others may look in, for the unprivileged user
    catalogue_ = dir_.Write("Brimfill.dat", CatalogueFile({Record(1, 1, 1, 0x10, "Ring"),
                                                           Record(308, 1, 1, 0x03, "Horadric Cube")}));
    ::chmod(catalogue_.c_str(), 0644);
    std::filesystem::create_directory(Saves());
  }
  std::string Saves() const { return dir_.File("saves"); }
  std::string Save() const { return Saves() + "/hero.d2s"; }
  std::vector<std::string> SaveFolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Saves())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  const TempDir& dir() const { return dir_; }

  // The command and arguments of one fill of the save, deterministic in its stamps; no
  // backup unless `backup`, so that only the save's own files are beside it.
  std::vector<std::string> FillCommand(const std::string& program = BRIMFILL_CLI,
                                       bool backup = false) const {
    std::vector<std::string> command = {program,  "fill",   Save(), "--catalogue", catalogue_,
                                        "--main", "Ring", "--stamp", "zero"};
    if (!backup) command.push_back("--no-backup");
    return command;
  }

  // Runs `command` to its end; `in_child` runs just before the exec.
  ProcessResult Run(const std::vector<std::string>& command,
                    const std::function<bool()>& in_child = {}) const {
    return RunProcess(command, in_child);
  }

  // What a fill of `save` writes when nothing goes wrong.
  Bytes FilledFrom(const Bytes& save) const {
    WriteFile(Save(), save);
    const ProcessResult o = Run(FillCommand());
    EXPECT_EQ(o.ExitCode, 0) << o.Err;
    Bytes filled = ReadFile(Save());
    EXPECT_NE(filled, save);
    return filled;
  }

private:
  TempDir dir_;
  std::string catalogue_;
};

TEST(EndToEndFaultTest, FileSizeLimitStopsTheTemporaryFileHalfWay) {
  Scratch s;
  const Bytes save = SaveWith(2000);
  WriteFile(s.Save(), save);
  // The limit's signal keeps its default action: the program itself must turn it into an error.
  const rlim_t limit = save.size() / 2;
  const ProcessResult o = s.Run(s.FillCommand(), [limit] {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit r{limit, limit};
    return ::setrlimit(RLIMIT_FSIZE, &r) == 0;
  });
  EXPECT_EQ(o.Signal, 0);
  EXPECT_EQ(o.ExitCode, 1);
  EXPECT_NE(o.Err.find(s.Save() + ": Disk full"), std::string::npos) << o.Err;
  EXPECT_EQ(ReadFile(s.Save()), save);
  EXPECT_EQ(s.SaveFolderNames(), std::vector<std::string>{"hero.d2s"});
}

TEST(EndToEndFaultTest, FolderTheUserMayNotWriteIsFilledInPlace) {
  Scratch s;
  const Bytes save = SaveWith(300);
  const Bytes filled = s.FilledFrom(save);
  WriteFile(s.Save(), save);

  // The user owns the save but may not make files beside it. Root may write anywhere, so as
  // root the command runs as "nobody" (from a copy of the program it can reach).
  const std::optional<OrdinaryUser> user = FindOrdinaryUser();
  if (!user) GTEST_SKIP() << "needs the user nobody";
  std::string why;
  const std::optional<std::string> program = ProgramFor(*user, BRIMFILL_CLI, s.dir().path(), &why);
  if (!program) GTEST_SKIP() << why;
  const std::vector<std::string> command = s.FillCommand(*program, true);
  // The backup the folder cannot take goes to the user's state folder.
  const std::string state = s.dir().File("state");
  std::filesystem::create_directory(state);
  if (user->Switch) {
    ASSERT_EQ(::chown(s.Save().c_str(), user->Uid, user->Gid), 0);
    ASSERT_EQ(::chown(state.c_str(), user->Uid, user->Gid), 0);
    ::chmod(s.Saves().c_str(), 0755);
  } else {
    ::chmod(s.Saves().c_str(), 0555);
  }
  struct stat before {};
  ::stat(s.Save().c_str(), &before);

  const ProcessResult o = s.Run(command, [&] {
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    return BecomeOrdinaryUser(*user);
  });
  ::chmod(s.Saves().c_str(), 0755);
  EXPECT_EQ(o.ExitCode, 0) << o.Err;
  EXPECT_EQ(ReadFile(s.Save()), filled);
  struct stat after {};
  ::stat(s.Save().c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(s.SaveFolderNames(), std::vector<std::string>{"hero.d2s"});
  EXPECT_NE(o.Out.find("in place (the save's folder cannot be written)"), std::string::npos)
      << o.Out;
  // In the subfolder of the state folder that belongs to the save's folder.
  std::vector<std::string> backups;
  for (const auto& e : std::filesystem::recursive_directory_iterator(state + "/brimfill/backups")) {
    if (e.is_regular_file()) backups.push_back(e.path().string());
  }
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(ReadFile(backups[0]), save);
  EXPECT_NE(o.Out.find("  backup: " + backups[0] + " (the save's folder cannot take a new file)"),
            std::string::npos)
      << o.Out;
}

// True once the child `pid` has ended; it is left to be reaped.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits until `moment` holds or the child has ended, for at most five seconds.
void WaitFor(pid_t pid, const std::function<bool()>& moment) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!moment() && !HasEnded(pid) && std::chrono::steady_clock::now() < deadline) {
  }
}

// Kills are aimed at random moments of a whole run and at two moments found by watching the
// save's folder: while the hidden temporary file is being written, and just after the rename.
// A kill can only leave the old save or the complete new one; the test fails unless at least
// one kill left each, so that both sides of the rename were reached.
TEST(EndToEndFaultTest, SigkillLeavesTheOldOrTheCompleteNewSave) {
  Scratch s;
  const auto test_started = std::chrono::steady_clock::now();
  const Bytes save = SaveWith(kLargestKept);
  const auto started = std::chrono::steady_clock::now();
  const Bytes filled = s.FilledFrom(save);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(filled.size(), save.size() + 76 * 27);

  int old_file = 0;
  int new_file = 0;
  enum class Left { OldSave, NewSave, NotKilled };
  // One run killed at the moment `wait` returns: what the kill left, when it landed.
  const auto kill_at = [&](const std::function<void(pid_t, ino_t)>& wait) {
    WriteFile(s.Save(), save);
    struct stat before {};
    ::stat(s.Save().c_str(), &before);
    TProcess fill(s.FillCommand());
    wait(fill.pid(), before.st_ino);
    ::kill(fill.pid(), SIGKILL);
    const ProcessResult o = fill.Wait();
    const Bytes now = ReadFile(s.Save());
    EXPECT_TRUE(now == save || now == filled) << "a mix of " << now.size() << " bytes";
    // A killed run may leave its hidden temporary file; the next one starts clean.
    for (const auto& name : s.SaveFolderNames()) {
      if (name != "hero.d2s") std::filesystem::remove(s.Saves() + "/" + name);
    }
    if (o.Signal != SIGKILL) return Left::NotKilled;
    ++(now == save ? old_file : new_file);
    return now == save ? Left::OldSave : Left::NewSave;
  };

  // Random moments from the start to the end of a whole run, for at most 10 seconds.
  std::mt19937 random(20261215);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took);
  std::uniform_int_distribution<long long> moment(0, span.count());
  for (int round = 0; round < 30; ++round) {
    if (std::chrono::steady_clock::now() - test_started > std::chrono::seconds(10)) break;
    SCOPED_TRACE(round);
    kill_at([&](pid_t, ino_t) {
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    });
  }
  // Each watched moment is tried until a kill lands there, a few times at most.
  const auto temporary_file_seen = [&] { return s.SaveFolderNames().size() > 1; };
  Left before_rename = Left::NotKilled;
  for (int tries = 0; tries < 5 && before_rename != Left::OldSave; ++tries) {
    SCOPED_TRACE("while the temporary file is written");
    before_rename = kill_at([&](pid_t pid, ino_t) { WaitFor(pid, temporary_file_seen); });
  }
  Left after_rename = Left::NotKilled;
  for (int tries = 0; tries < 5 && after_rename != Left::NewSave; ++tries) {
    SCOPED_TRACE("just after the rename");
    after_rename = kill_at([&](pid_t pid, ino_t old_inode) {
      WaitFor(pid, [&] {
        struct stat now {};
        return ::stat(s.Save().c_str(), &now) == 0 && now.st_ino != old_inode;
      });
    });
  }
  EXPECT_EQ(before_rename, Left::OldSave) << "no kill before the rename left the old save";
  EXPECT_EQ(after_rename, Left::NewSave) << "no kill after the rename left the new save";
  std::printf("kills that left the old save: %d, the complete new one: %d\n", old_file, new_file);
}

// SIGINT, SIGTERM and SIGHUP at moments spread over a fill of a large save: the program ends
// with the save old or new, and no hidden copy of it is left beside it.
TEST(EndToEndFaultTest, StopSignalsLeaveNoTemporaryFile) {
  Scratch s;
  const Bytes save = SaveWith(20000);
  const auto started = std::chrono::steady_clock::now();
  const Bytes filled = s.FilledFrom(save);
  const auto took = std::chrono::steady_clock::now() - started;
  std::mt19937 random(20261216);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took * 12 / 10);
  std::uniform_int_distribution<long long> moment(0, span.count());
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int round = 0; round < 30; ++round) {
    const int signal_number = signals[round % 3];
    SCOPED_TRACE(::testing::Message() << "round " << round << ", signal " << signal_number);
    WriteFile(s.Save(), save);
    // A shell may start the tests with SIGINT ignored, which the program would inherit.
    TProcess fill(s.FillCommand(), [signal_number] {
      ::signal(signal_number, SIG_DFL);
      return true;
    });
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(fill.pid(), signal_number);
    const ProcessResult o = fill.Wait();
    EXPECT_TRUE(o.ExitCode == 0 || o.Signal == signal_number) << o.Err;
    const Bytes now = ReadFile(s.Save());
    EXPECT_TRUE(now == save || now == filled) << "a mix of " << now.size() << " bytes";
    EXPECT_EQ(s.SaveFolderNames(), std::vector<std::string>{"hero.d2s"});
  }
}

}  // namespace
}  // namespace brimfill
