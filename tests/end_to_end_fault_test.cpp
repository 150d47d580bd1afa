// The real brimfill-cli under faults that only a whole process meets: a file-size limit that
// stops the temporary file half way, a folder the user may not write (the in-place fallback),
// and SIGKILL at moments spread over a fill of the largest save.

#include <fcntl.h>
#include <pwd.h>
#include <grp.h>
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

namespace brimfill {
namespace {

using testing::Bytes;
using testing::CatalogueFile;
using testing::ImageAt;
using testing::ReadFile;
using testing::Record;
using testing::SignedSave;
using testing::TempDir;
using testing::WriteFile;

constexpr int kLargestKept = 65459;  // the fill adds 76 items: the section's limit exactly

struct Outcome {
  int exit_code = -1;  // -1 when killed
  int signal = 0;
  std::string err;
};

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
  std::string Out() const { return dir_.File("out.txt"); }
  std::string Err() const { return dir_.File("err.txt"); }
  std::vector<std::string> SaveFolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Saves())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  const TempDir& dir() const { return dir_; }

  // The command and arguments of one fill of the save, deterministic in its stamps.
  std::vector<std::string> FillCommand(const std::string& program = BRIMFILL_CLI) const {
    return {program, "fill", Save(), "--catalogue", catalogue_, "--main", "Ring", "--stamp", "zero"};
  }

  // Starts `command` with its output in Out()/Err(); `in_child` runs just before the exec.
  pid_t Start(const std::vector<std::string>& command,
              const std::function<void()>& in_child = {}) const {
    const int out = ::open(Out().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(Err().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      if (in_child) in_child();
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out);
    ::close(err);
    return pid;
  }

  Outcome Wait(pid_t pid) const {
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    const Bytes err = ReadFile(Err());
    o.err.assign(err.begin(), err.end());
    return o;
  }

  Outcome Run(const std::vector<std::string>& command,
              const std::function<void()>& in_child = {}) const {
    return Wait(Start(command, in_child));
  }

  // What a fill of `save` writes when nothing goes wrong.
  Bytes FilledFrom(const Bytes& save) const {
    WriteFile(Save(), save);
    const Outcome o = Run(FillCommand());
    EXPECT_EQ(o.exit_code, 0) << o.err;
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
  const Outcome o = s.Run(s.FillCommand(), [limit] {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit r{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
  });
  EXPECT_EQ(o.signal, 0);
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_NE(o.err.find(s.Save() + ": Disk full"), std::string::npos) << o.err;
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
  std::vector<std::string> command = s.FillCommand();
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "needs the user nobody and setpriv";
    }
    const std::string program = s.dir().File("brimfill-cli");
    std::filesystem::copy_file(BRIMFILL_CLI, program);
    ::chmod(program.c_str(), 0755);
    ASSERT_EQ(::chown(s.Save().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ::chmod(s.Saves().c_str(), 0755);
    command = s.FillCommand(program);
    const group* nogroup = ::getgrgid(nobody->pw_gid);
    command.insert(command.begin(),
                   {"/usr/bin/setpriv", "--reuid=nobody",
                    "--regid=" + std::string(nogroup != nullptr ? nogroup->gr_name : "nogroup"),
                    "--clear-groups"});
  } else {
    ::chmod(s.Saves().c_str(), 0555);
  }
  struct stat before {};
  ::stat(s.Save().c_str(), &before);

  const Outcome o = s.Run(command);
  ::chmod(s.Saves().c_str(), 0755);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(ReadFile(s.Save()), filled);
  struct stat after {};
  ::stat(s.Save().c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(s.SaveFolderNames(), std::vector<std::string>{"hero.d2s"});
  const Bytes out = ReadFile(s.Out());
  EXPECT_NE(std::string(out.begin(), out.end()).find("in place (the save's folder cannot be written)"),
            std::string::npos);
}

TEST(EndToEndFaultTest, SigkillLeavesTheOldOrTheCompleteNewSave) {
  Scratch s;
  const Bytes save = SaveWith(kLargestKept);
  const auto started = std::chrono::steady_clock::now();
  const Bytes filled = s.FilledFrom(save);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(filled.size(), save.size() + 76 * 27);

  // Kill moments spread from the start to a little past the end of a whole run.
  std::mt19937 random(20261215);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took * 13 / 10);
  std::uniform_int_distribution<long long> moment(0, span.count());
  int old_file = 0;
  int new_file = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    WriteFile(s.Save(), save);
    const pid_t pid = s.Start(s.FillCommand());
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(pid, SIGKILL);
    s.Wait(pid);
    const Bytes now = ReadFile(s.Save());
    ASSERT_TRUE(now == save || now == filled) << "a mix of " << now.size() << " bytes";
    (now == save ? old_file : new_file) += 1;
    // A killed run may leave its hidden temporary file; the next round starts clean.
    for (const auto& name : s.SaveFolderNames()) {
      if (name != "hero.d2s") std::filesystem::remove(s.Saves() + "/" + name);
    }
  }
  std::printf("after 30 kills: %d old saves, %d complete new ones\n", old_file, new_file);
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
    const pid_t pid = s.Start(s.FillCommand(), [signal_number] { ::signal(signal_number, SIG_DFL); });
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(pid, signal_number);
    const Outcome o = s.Wait(pid);
    EXPECT_TRUE(o.exit_code == 0 || o.signal == signal_number) << o.err;
    const Bytes now = ReadFile(s.Save());
    EXPECT_TRUE(now == save || now == filled) << "a mix of " << now.size() << " bytes";
    EXPECT_EQ(s.SaveFolderNames(), std::vector<std::string>{"hero.d2s"});
  }
}

}  // namespace
}  // namespace brimfill
