#include "fill/backups.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fill/fill.h"
#include "fill/restore.h"
#include "fill/save_file.h"
#include "platform/durable_file.h"
#include "platform/error.h"
#include "testing/fixtures.h"
#include "testing/later_fixtures.h"
#include "testing/memory_file_system.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::ErrorOf;
using testing::ImageAt;
using testing::MemoryFileSystem;
using testing::RawSave;
using testing::SignedSave;
using testing::TempDir;

constexpr uid_t kPlayer = 1000;
const std::string kState = "/home/player/.local/state/brimfill/backups";
// 2026-12-16 11:00:00 UTC: later than every backup of the fixtures that use it.
constexpr std::time_t kNow = 1797418800;
constexpr std::int64_t kDay = 24 * 60 * 60;

Bytes OriginalSave() { return SignedSave({ImageAt(0, 0, 0, 100, 1), ImageAt(1, 0, 0, 100, 2)}); }

// A save that differs from every other of the fixtures by `mark`.
Bytes SaveMarked(std::uint8_t mark) { return SignedSave({ImageAt(1, 0, 0, 100, mark)}); }

const TCatalogue& Catalogue() {
  static const TCatalogue catalogue = testing::CatalogueOf(
      {TBaseItem(308, "Cube", 0x8C, 1, 1), TBaseItem(100, "Axe", 7, 2, 1),
       TBaseItem(101, "Pick", 7, 1, 1)});
  return catalogue;
}

struct FillShape {
  bool backup = true;
  int keep = kKeptBackups;
  std::size_t main = 1;            // the catalogue entry made
  std::int64_t stamp = 1;          // the first stamp: the same one makes the same items
  bool keep_containers = false;    // true: every item stays, so the fill only adds
};

// One fill of `path` as the programs run it; the error's message, or "".
std::string Fill(FileSystem& fs, const std::string& path, FillAccount* account = nullptr,
                 const FillShape& shape = {}) {
  std::int64_t stamp = shape.stamp;
  FillOptions options{.SavePath = path,
                      .KeepBackpack = shape.keep_containers,
                      .KeepStash = shape.keep_containers,
                      .KeepCube = shape.keep_containers,
                      .MainBase = Catalogue().BaseItems()[shape.main],
                      .NextStamp = stamp,
                      .Backup = shape.backup,
                      .BackupFolder = kState,
                      .KeepBackups = shape.keep};
  try {
    const FillAccount done = FillContainers(options, Catalogue(), fs);
    if (account != nullptr) *account = done;
  } catch (const FileError& e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> PathsOf(const std::vector<TBackup>& backups) {
  std::vector<std::string> paths;
  for (const TBackup& b : backups) paths.push_back(b.Path);
  return paths;
}

// The message of a restore of `save` that fails; "" when it succeeds.
std::string RestoreError(FileSystem& fs, const std::string& save, const std::string& from = "") {
  return testing::ErrorOf([&] { RestoreSave(fs, save, from, kState, kNow); });
}

// The state subfolder of the saves of `folder`.
std::string StateOf(const std::string& folder) {
  return kState + "/" + StateSubfolderName(folder);
}

// Sets TZ while it lives, so that a name made in local time would show.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) old_ = tz;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
  std::optional<std::string> old_;
};

TEST(BackupsTest, OnlyTheNamesTheProgramGivesAreBackups) {
  struct Case {
    const char* entry;
    bool backup;
    const char* stamp;
    int number;
    bool utc;
  };
  const Case cases[] = {
      {"hero.d2s.20261217T103527Z.bak", true, "20261217T103527Z", 1, true},
      {"hero.d2s.20261217T103527Z-2.bak", true, "20261217T103527Z", 2, true},
      {"hero.d2s.20261217T103527Z-100.bak", true, "20261217T103527Z", 100, true},
      {"hero.d2s.20261216-101500.bak", true, "20261216-101500", 1, false},
      {"hero.d2s.20261216-101500-2.bak", true, "20261216-101500", 2, false},
      {"hero.d2s.20261216-101500-100.bak", true, "20261216-101500", 100, false},
      {"hero.d2s.20261217T103527.bak", false, "", 0, true},
      {"hero.d2s.20261217T103527Z-1.bak", false, "", 0, true},
      {"hero.d2s.20261217-103527Z.bak", false, "", 0, true},
      {"hero.d2s.20261317T103527Z.bak", false, "", 0, true},
      {"hero.d2s.20261217T253527Z.bak", false, "", 0, true},
      {"hero.d2s.20261216-101500-1.bak", false, "", 0, false},
      {"hero.d2s.20261216-101500-101.bak", false, "", 0, false},
      {"hero.d2s.20261216-101500-02.bak", false, "", 0, false},
      {"hero.d2s.20261216-101500.bak.tmp", false, "", 0, false},
      {"hero.d2s.2026121-101500.bak", false, "", 0, false},
      {"hero.d2s.20261216_101500.bak", false, "", 0, false},
      {"hero.d2s.my-copy.bak", false, "", 0, false},
      {"hero.d2s.bak", false, "", 0, false},
      {"hero.d2s.20261216-101500.BAK", false, "", 0, false},
      {"xhero.d2s.20261216-101500.bak", false, "", 0, false},
      {"hero.d2s2.20261216-101500.bak", false, "", 0, false},
      {".hero.d2s.20261216-101500.bak", false, "", 0, false},
  };
  for (const Case& c : cases) {
    TBackup backup;
    EXPECT_EQ(ParseBackupName(c.entry, "hero.d2s", &backup), c.backup) << c.entry;
    if (!c.backup) continue;
    EXPECT_EQ(backup.Stamp, c.stamp) << c.entry;
    EXPECT_EQ(backup.Number, c.number) << c.entry;
    EXPECT_EQ(backup.Utc, c.utc) << c.entry;
  }
  TBackup backup;
  ASSERT_TRUE(ParseBackupName("hero.d2s.20261216-101500.bak", "hero.d2s", &backup));
  EXPECT_EQ(backup.TimeText(), "2026-12-16 10:15:00");
  ASSERT_TRUE(ParseBackupName("hero.d2s.20261217T103527Z.bak", "hero.d2s", &backup));
  EXPECT_EQ(backup.TimeText(), "2026-12-17 10:35:27 UTC");
}

// The names say UTC, whatever the time zone, and read back as the time they were made.
TEST(BackupsTest, BackupNamesAreInUtcAndReadBackAsTheirTime) {
  constexpr std::time_t kMade = 1797503727;  // 2026-12-17 10:35:27 UTC
  for (const char* zone : {"UTC", "America/New_York", "Australia/Lord_Howe"}) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    EXPECT_EQ(BackupName("hero.d2s", kMade), "hero.d2s.20261217T103527Z.bak");
    EXPECT_EQ(BackupName("hero.d2s", kMade, 7), "hero.d2s.20261217T103527Z-7.bak");
    TBackup backup;
    ASSERT_TRUE(ParseBackupName(BackupName("hero.d2s", kMade, 7), "hero.d2s", &backup));
    EXPECT_EQ(backup.Time, kMade);
    EXPECT_EQ(backup.Number, 7);
  }
}

TEST(BackupsTest, StateFolderFollowsTheVariables) {
  struct Case {
    std::map<std::string, std::string> variables;
    const char* folder;
  };
  const Case cases[] = {
      {{{"XDG_STATE_HOME", "/state"}, {"HOME", "/home/p"}}, "/state/brimfill/backups"},
      {{{"XDG_STATE_HOME", "/state/"}}, "/state/brimfill/backups"},
      {{{"XDG_STATE_HOME", "relative"}, {"HOME", "/home/p"}},
       "/home/p/.local/state/brimfill/backups"},
      {{{"HOME", "/home/p"}}, "/home/p/.local/state/brimfill/backups"},
      {{{"HOME", "/"}}, "/.local/state/brimfill/backups"},
      {{{"HOME", "home"}}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BackupStateFolder(c.variables), c.folder);
}

// A subfolder per save folder: a digest of the whole path tells folders of one last name
// apart, the tail keeps it readable, and the name stays well within a folder entry.
TEST(BackupsTest, StateSubfoldersTellSaveFoldersApart) {
  const std::string wine = "/home/p/.wine/drive_c/Program Files/Diablo II/save";
  const std::string name = StateSubfolderName(wine);
  EXPECT_EQ(name.size(), 16u + 1 + 4);
  EXPECT_TRUE(name.ends_with("-save")) << name;
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 16u) << name;
  EXPECT_EQ(StateSubfolderName(wine), name);
  EXPECT_NE(StateSubfolderName("/home/q/.wine/drive_c/Program Files/Diablo II/save"), name);
  EXPECT_NE(StateSubfolderName(wine + "/"), StateSubfolderName(wine + "2"));
  EXPECT_EQ(StateSubfolderName("/").size(), 16u);
  // A long last part is cut to 48 bytes, never inside a character.
  const std::string long_tail = StateSubfolderName("/saves/" + std::string(47, 'a') + "é");
  EXPECT_EQ(long_tail.substr(17), std::string(47, 'a')) << long_tail;
  EXPECT_LE(StateSubfolderName("/" + std::string(NAME_MAX, 'x')).size(), 16u + 1 + 48);
}

// Newest first by time: the UTC name's, or, for a local-time name of an earlier version, its
// file's modification time, whatever its name says. Those in the state folder itself are of
// unknown origin, listed apart.
TEST(BackupsTest, ListIsNewestFirstByTime) {
  MemoryFileSystem fs;
  fs.AddFile("/saves/hero.d2s", OriginalSave());
  const auto add = [&](const std::string& path, std::int64_t modified) {
    fs.AddFile(path, {});
    fs.SetModified(path, modified);
  };
  add("/saves/" + BackupName("hero.d2s", kNow - 100), kNow - 100);
  add("/saves/" + BackupName("hero.d2s", kNow - 100, 2), kNow - 100);
  // Its name reads later than the rest, but the clock was an hour ahead when it was made; and
  // the one made after it reads earlier.
  add("/saves/hero.d2s.20261216-103000.bak", kNow - 3600);
  add("/saves/hero.d2s.20261216-100000.bak", kNow - 1800);
  add(StateOf("/saves") + "/" + BackupName("hero.d2s", kNow - 50), kNow - 50);
  add(StateOf("/saves") + "/hero.d2s.20261201-000000.bak", kNow - 10 * kDay);
  add(kState + "/hero.d2s.20261216-101501.bak", kNow - 60);
  add(StateOf("/other") + "/" + BackupName("hero.d2s", kNow - 10), kNow - 10);
  add("/saves/other.d2s.20261216-101502.bak", kNow);
  add("/saves/hero.d2s.old.bak", kNow);
  const TBackupList list = ListBackups(fs, "/saves/hero.d2s", kState, kNow);
  EXPECT_EQ(PathsOf(list.Own),
            (std::vector<std::string>{StateOf("/saves") + "/" + BackupName("hero.d2s", kNow - 50),
                                      "/saves/" + BackupName("hero.d2s", kNow - 100, 2),
                                      "/saves/" + BackupName("hero.d2s", kNow - 100),
                                      "/saves/hero.d2s.20261216-100000.bak",
                                      "/saves/hero.d2s.20261216-103000.bak",
                                      StateOf("/saves") + "/hero.d2s.20261201-000000.bak"}));
  EXPECT_EQ(PathsOf(list.Unknown),
            std::vector<std::string>{kState + "/hero.d2s.20261216-101501.bak"});
  EXPECT_TRUE(list.Ignored.empty());
  // Through a symbolic link, the backups of the file it names.
  fs.AddSymlink("/links/hero.d2s", "/saves/hero.d2s");
  EXPECT_EQ(ListBackups(fs, "/links/hero.d2s", "", kNow).Own.size(), 4u);
}

// In a folder others may write, only regular files, not links, owned by the save's owner,
// this user or root, and not dated ahead of the clock are backups; the rest are named as
// ignored, and restore never puts one back.
TEST(BackupsTest, OnlyTheOwnersRegularFilesAreBackups) {
  MemoryFileSystem fs;
  fs.AddFile("/shared/hero.d2s", SaveMarked(1));
  fs.SetFileOwner("/shared/hero.d2s", kPlayer, kPlayer);
  fs.AddFile("/root/secret", SaveMarked(9), 0600);
  struct Case {
    std::string name;
    enum { File, Link, Folder } kind;
    uid_t owner;
    std::int64_t modified;
    const char* why;  // nullptr: a backup
  };
  const uid_t stranger = ::geteuid() == 4242 ? 4243 : 4242;
  const Case cases[] = {
      {"hero.d2s.20991231-235959.bak", Case::Link, 0, kNow - 60, "a symbolic link"},
      {BackupName("hero.d2s", kNow - 30), Case::Folder, 0, kNow - 60, "not a regular file"},
      {BackupName("hero.d2s", kNow - 20), Case::File, stranger, kNow - 20,
       "owned by another user"},
      {BackupName("hero.d2s", kNow + 2 * kDay), Case::File, kPlayer, kNow, "dated more than"},
      {"hero.d2s.20261216-100000.bak", Case::File, kPlayer, kNow + 2 * kDay, "dated more than"},
      {"hero.d2s.20261219-100000.bak", Case::File, kPlayer, kNow - 10, "dated more than"},
      {BackupName("hero.d2s", kNow + kDay / 2), Case::File, kPlayer, kNow, nullptr},
      {BackupName("hero.d2s", kNow - 100), Case::File, 0, kNow - 100, nullptr},
      {BackupName("hero.d2s", kNow - 200), Case::File, kPlayer, kNow - 200, nullptr},
  };
  std::uint8_t mark = 10;
  for (const Case& c : cases) {
    const std::string path = "/shared/" + c.name;
    if (c.kind == Case::Link) {
      fs.AddSymlink(path, "/root/secret");
    } else if (c.kind == Case::Folder) {
      fs.AddFolder(path);
    } else {
      fs.AddFile(path, SaveMarked(mark++));
      fs.SetFileOwner(path, c.owner, c.owner);
      fs.SetModified(path, c.modified);
    }
  }
  const TBackupList list = ListBackups(fs, "/shared/hero.d2s", kState, kNow);
  std::vector<std::string> own;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/shared/" + c.name;
    const auto ignored = std::find_if(list.Ignored.begin(), list.Ignored.end(),
                                      [&](const TIgnoredBackup& i) { return i.Path == path; });
    if (c.why == nullptr) {
      own.push_back(path);
      EXPECT_EQ(ignored, list.Ignored.end());
    } else {
      ASSERT_NE(ignored, list.Ignored.end());
      EXPECT_NE(ignored->Why.find(c.why), std::string::npos) << ignored->Why;
    }
  }
  EXPECT_EQ(PathsOf(list.Own), own);
  const TRestoreAccount account = RestoreSave(fs, "/shared/hero.d2s", "", kState, kNow);
  EXPECT_EQ(account.From, own.front());
  EXPECT_NE(*fs.Contents("/shared/hero.d2s"), SaveMarked(9));
}

// After a fill, the newest N of that save's backups stay (its own among them); other files
// stay whatever their names.
TEST(BackupsTest, FillKeepsTheNewestBackupsOfThatSaveOnly) {
  struct Case {
    int keep;
    std::size_t left;  // of the 12 old ones and the new one
  };
  const std::int64_t now = std::time(nullptr);
  for (const Case c : {Case{kKeptBackups, 10}, Case{2, 2}, Case{1, 1}, Case{0, 13}}) {
    SCOPED_TRACE(c.keep);
    MemoryFileSystem fs;
    fs.AddFile("/saves/hero.d2s", OriginalSave());
    // Twelve backups of earlier days, each of other bytes, made when their names say.
    for (int day = 10; day < 22; ++day) {
      const std::string path = "/saves/hero.d2s.202001" + std::to_string(day) + "-000000.bak";
      fs.AddFile(path, SaveMarked(static_cast<std::uint8_t>(day)));
      fs.SetModified(path, now - (40 - day) * kDay);
    }
    const std::vector<std::string> others = {"/saves/other.d2s.20200101-000000.bak",
                                             "/saves/hero.d2s.mine.bak",
                                             "/saves/hero.d2s.20200101-000000-01.bak"};
    for (const std::string& other : others) fs.AddFile(other, {});
    FillAccount account;
    ASSERT_EQ(Fill(fs, "/saves/hero.d2s", &account, {.keep = c.keep}), "");
    const std::vector<TBackup> left = ListBackups(fs, "/saves/hero.d2s", kState, now).Own;
    ASSERT_EQ(left.size(), c.left);
    EXPECT_EQ(left.front().Path, account.BackupPath);
    if (c.keep > 1) {
      EXPECT_EQ(left[1].Path, "/saves/hero.d2s.20200121-000000.bak");
    }
    for (const std::string& other : others) EXPECT_TRUE(fs.Contents(other)) << other;
  }
}

// A backup named in local time by an earlier version may read later than the new one (the
// clock went back an hour, or the time zone changed): the fill keeps the backup it reports.
TEST(BackupsTest, PruneKeepsTheBackupTheFillReports) {
  ScopedTimeZone tz("America/New_York");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  const std::time_t later = now + 3600;
  localtime_r(&later, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  MemoryFileSystem fs;
  fs.AddFile("/saves/hero.d2s", OriginalSave());
  const std::string old = "/saves/hero.d2s." + std::string(stamp) + ".bak";
  fs.AddFile(old, SaveMarked(5));
  fs.SetModified(old, now - 600);
  FillAccount account;
  ASSERT_EQ(Fill(fs, "/saves/hero.d2s", &account, {.keep = 1}), "");
  ASSERT_TRUE(fs.Contents(account.BackupPath)) << account.BackupPath;
  EXPECT_EQ(*fs.Contents(account.BackupPath), OriginalSave());
  EXPECT_FALSE(fs.Contents(old));
}

TEST(BackupsTest, NoBackupWritesNoneAndRemovesNone) {
  MemoryFileSystem fs;
  fs.AddFile("/saves/hero.d2s", OriginalSave());
  for (int day = 10; day < 22; ++day) {
    fs.AddFile("/saves/hero.d2s.202001" + std::to_string(day) + "-000000.bak", {});
  }
  FillAccount account;
  ASSERT_EQ(Fill(fs, "/saves/hero.d2s", &account, {.backup = false}), "");
  EXPECT_EQ(account.BackupPath, "");
  EXPECT_EQ(fs.Names("/saves").size(), 13u);
}

// A folder the player may not write: the save is rewritten in place, and its backup goes to
// the save folder's subfolder of the state folder, made as needed.
TEST(BackupsTest, BackupGoesToTheStateFolderWhenTheSavesFolderTakesNoFile) {
  MemoryFileSystem fs(kPlayer, kPlayer);
  fs.AddFile("/saves/hero.d2s", OriginalSave());
  fs.AddFolder("/saves", 0555);
  FillAccount account;
  ASSERT_EQ(Fill(fs, "/saves/hero.d2s", &account), "");
  EXPECT_TRUE(account.InPlace);
  EXPECT_TRUE(account.BackupElsewhere);
  ASSERT_EQ(ParentFolder(account.BackupPath), StateOf("/saves"));
  EXPECT_EQ(*fs.Contents(account.BackupPath), OriginalSave());
  EXPECT_EQ(fs.Names("/saves"), std::vector<std::string>{"hero.d2s"});
  EXPECT_NE(*fs.Contents("/saves/hero.d2s"), OriginalSave());

  // Without a state folder, nothing is written.
  MemoryFileSystem bare(kPlayer, kPlayer);
  bare.AddFile("/saves/hero.d2s", OriginalSave());
  bare.AddFolder("/saves", 0555);
  std::int64_t stamp = 1;
  FillOptions options{.SavePath = "/saves/hero.d2s", .NextStamp = stamp, .Backup = true};
  EXPECT_THROW(FillContainers(options, Catalogue(), bare), FileError);
  EXPECT_EQ(*bare.Contents("/saves/hero.d2s"), OriginalSave());
}

// Two saves of one name in two folders that take no new file: each has its backups, listing,
// pruning and restore see only those, and the backups an earlier version left in the state
// folder itself are listed apart, never pruned, and put back only when named.
TEST(BackupsTest, SavesOfOneNameInTwoFoldersKeepTheirOwnBackups) {
  MemoryFileSystem fs(kPlayer, kPlayer);
  fs.AddFile("/a/hero.d2s", SaveMarked(1));
  fs.AddFile("/b/hero.d2s", SaveMarked(2));
  const std::string flat = kState + "/hero.d2s.20200101-000000.bak";
  fs.AddFile(flat, SaveMarked(3));
  fs.AddFolder("/a", 0555);
  fs.AddFolder("/b", 0555);
  FillAccount a, b;
  ASSERT_EQ(Fill(fs, "/a/hero.d2s", &a, {.keep = 1}), "");
  ASSERT_EQ(Fill(fs, "/b/hero.d2s", &b, {.keep = 1}), "");
  ASSERT_EQ(Fill(fs, "/b/hero.d2s", &b, {.keep = 1, .main = 2}), "");
  EXPECT_NE(ParentFolder(a.BackupPath), ParentFolder(b.BackupPath));
  const std::time_t now = std::time(nullptr);
  EXPECT_EQ(PathsOf(ListBackups(fs, "/a/hero.d2s", kState, now).Own),
            std::vector<std::string>{a.BackupPath});
  EXPECT_EQ(PathsOf(ListBackups(fs, "/b/hero.d2s", kState, now).Own),
            std::vector<std::string>{b.BackupPath});
  EXPECT_EQ(PathsOf(ListBackups(fs, "/a/hero.d2s", kState, now).Unknown),
            std::vector<std::string>{flat});
  EXPECT_EQ(*fs.Contents(flat), SaveMarked(3));

  RestoreSave(fs, "/a/hero.d2s", "", kState, now);
  EXPECT_EQ(*fs.Contents("/a/hero.d2s"), SaveMarked(1));
  RestoreSave(fs, "/b/hero.d2s", "", kState, now);
  EXPECT_NE(*fs.Contents("/b/hero.d2s"), SaveMarked(1));

  // A save with only the flat backup has none of its own.
  fs.AddFile("/c/hero.d2s", SaveMarked(4));
  EXPECT_NE(RestoreError(fs, "/c/hero.d2s").find("no backup of the save was found"),
            std::string::npos);
  RestoreSave(fs, "/c/hero.d2s", flat, kState, now);
  EXPECT_EQ(*fs.Contents("/c/hero.d2s"), SaveMarked(3));
}

// A signed save whose list cannot be walked, such as a killed in-place write leaves, is refused
// as damaged when it has a backup, saying that one exists; each front end says how to put it back.
TEST(BackupsTest, DamagedSaveWithABackupSaysThatOneExists) {
  MemoryFileSystem fs;
  fs.AddFile("/saves/hero.d2s", SignedSave({ImageAt(1, 0, 0, 5)}, {.count = 3}));
  // The refusal's message, and whether it is the damaged save's.
  const auto refusal = [&fs]() -> std::pair<std::string, bool> {
    try {
      std::int64_t stamp = 1;
      FillContainers({.SavePath = "/saves/hero.d2s", .NextStamp = stamp, .BackupFolder = kState},
                     Catalogue(), fs);
    } catch (const TDamagedSaveError& e) {
      return {e.what(), true};
    } catch (const FileError& e) {
      return {e.what(), false};
    }
    return {"", false};
  };
  const auto [without, damaged_without] = refusal();
  EXPECT_NE(without.find("cannot read the item list"), std::string::npos) << without;
  EXPECT_EQ(without.find("backup"), std::string::npos) << without;
  EXPECT_FALSE(damaged_without);
  // Another save's backup, of unknown origin, is not one of its own.
  fs.AddFile(kState + "/hero.d2s.20261216-101500.bak", OriginalSave());
  EXPECT_FALSE(refusal().second);
  fs.AddFile(StateOf("/saves") + "/hero.d2s.20261216-101500.bak", OriginalSave());
  const auto [with, damaged_with] = refusal();
  EXPECT_TRUE(with.starts_with(without)) << with;
  EXPECT_TRUE(with.ends_with("; nothing was changed; a backup of it exists")) << with;
  EXPECT_TRUE(damaged_with);
}

// The backups are pruned in the folder the fill read, even when its path has come to name
// another folder meanwhile.
TEST(BackupsTest, PruningStaysInTheFolderThatWasRead) {
  TempDir dir;
  const std::string saves = dir.File("saves");
  const std::string other = dir.File("other");
  std::filesystem::create_directory(saves);
  std::filesystem::create_directory(other);
  testing::WriteFile(saves + "/hero.d2s", OriginalSave());
  const std::vector<std::string> theirs = {"hero.d2s.20200101-000000.bak",
                                           "hero.d2s.20200102-000000.bak"};
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    testing::WriteFile(other + "/" + theirs[i], SaveMarked(static_cast<std::uint8_t>(i + 1)));
  }
  // Swaps the save's folder for a link to the other one once the save is replaced.
  class Swapping : public FileSystemWrapper {
  public:
    Swapping(std::string saves, std::string other)
        : FileSystemWrapper(PosixFileSystem()), saves_(std::move(saves)), other_(std::move(other)) {}
    int RenameAt(int folder, const std::string& from, const std::string& to, bool replace) override {
      const int error = FileSystemWrapper::RenameAt(folder, from, to, replace);
      if (to == "hero.d2s" && !swapped_) {
        swapped_ = true;
        std::filesystem::rename(saves_, saves_ + ".read");
        std::filesystem::create_directory_symlink(other_, saves_);
      }
      return error;
    }

  private:
    std::string saves_, other_;
    bool swapped_ = false;
  } fs(saves, other);
  FillAccount account;
  ASSERT_EQ(Fill(fs, saves + "/hero.d2s", &account, {.keep = 1}), "");
  for (const std::string& name : theirs) {
    EXPECT_TRUE(std::filesystem::exists(other + "/" + name)) << name;
  }
  EXPECT_EQ(testing::ReadFile(saves + ".read/" + BaseName(account.BackupPath)), OriginalSave());
}

// Temporary files a killed fill left in the state folder go as those beside the save do, once
// they are a minute old: in the save folder's subfolder and in the state folder itself.
TEST(BackupsTest, StaleTemporaryFilesOfTheStateFolderGo) {
  MemoryFileSystem fs(kPlayer, kPlayer);
  fs.AddFile("/saves/hero.d2s", OriginalSave());
  fs.AddFolder("/saves", 0555);
  const std::int64_t now = std::time(nullptr);
  const struct {
    std::string path;
    std::int64_t age;
    bool stays;
  } files[] = {
      {StateOf("/saves") + "/.hero.d2s.a1B2c3.tmp", 3600, false},
      {StateOf("/saves") + "/.hero.d2s.q1w2e3.tmp", 10, true},
      {StateOf("/saves") + "/.other.d2s.a1B2c3.tmp", 3600, true},
      {kState + "/.hero.d2s.z9y8x7.tmp", 3600, false},
  };
  for (const auto& f : files) {
    fs.AddFile(f.path, {1});
    fs.SetModified(f.path, now - f.age);
  }
  ASSERT_EQ(Fill(fs, "/saves/hero.d2s"), "");
  for (const auto& f : files) {
    EXPECT_EQ(fs.Contents(f.path).has_value(), f.stays) << f.path;
  }
}

// A name with room for the temporary file beside it but not for a backup's name is refused
// before anything is decided, with words of its own; without a backup it is filled.
TEST(BackupsTest, SaveNameTooLongForItsBackupsIsRefusedUpFront) {
  // What the two names add to the save's: a temporary name, and the longest backup name.
  const std::string temporary = ".x.a1B2c3.tmp";
  ASSERT_TRUE(IsTemporaryName(temporary, "x"));
  const std::size_t temporary_extra = temporary.size() - 1;
  const std::size_t backup_extra = BackupName("", kNow, 100).size();
  ASSERT_GT(backup_extra, temporary_extra);
  const std::size_t first = NAME_MAX - backup_extra + 1;
  const std::size_t last = NAME_MAX - temporary_extra;
  for (const std::size_t length : {first - 1, first, last}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string path = dir.Write(std::string(length - 4, 'h') + ".d2s", OriginalSave());
    EXPECT_EQ(BackupNameRefusal(BaseName(path)).has_value(), length >= first);
    const std::string message = Fill(PosixFileSystem(), path);
    if (length < first) {
      EXPECT_EQ(message, "");
      continue;
    }
    EXPECT_EQ(message, "the name is too long for a backup beside it; rename the save; nothing "
                       "was changed");
    EXPECT_EQ(testing::ReadFile(path), OriginalSave());
    EXPECT_EQ(dir.Names().size(), 1u);
    EXPECT_EQ(Fill(PosixFileSystem(), path, nullptr, {.backup = false}), "");
  }
}

// A fill that would write the bytes the save holds writes nothing: the save keeps its file and
// its time, and no backup is kept of it.
TEST(BackupsTest, RepeatedFillWritesNothingAndKeepsNoSecondBackup) {
  MemoryFileSystem fs;
  fs.AddFile("/saves/hero.d2s", OriginalSave());
  FillAccount first;
  ASSERT_EQ(Fill(fs, "/saves/hero.d2s", &first), "");
  ASSERT_TRUE(first.Written);
  const FileInfo filled = *fs.Info("/saves/hero.d2s");
  fs.SetClock(filled.Modified + 1000);
  FillAccount again;
  ASSERT_EQ(Fill(fs, "/saves/hero.d2s", &again), "");
  EXPECT_TRUE(again.Unchanged);
  EXPECT_FALSE(again.Written);
  EXPECT_EQ(again.BackupPath, "");
  const FileInfo now = *fs.Info("/saves/hero.d2s");
  EXPECT_EQ(now.Inode, filled.Inode);
  EXPECT_EQ(now.Modified, filled.Modified);
  EXPECT_EQ(fs.Names("/saves"), (std::vector<std::string>{"hero.d2s", BaseName(first.BackupPath)}));
}

// Repeating a fill never pushes out the backup from before the first one: twenty identical
// fills keep it, and so do twenty fills that go back and forth between two results, which
// keep one backup of each state.
TEST(BackupsTest, TwentyRepeatedFillsKeepThePreFillBackup) {
  for (const bool alternate : {false, true}) {
    SCOPED_TRACE(alternate ? "back and forth" : "identical");
    MemoryFileSystem fs;
    fs.AddFile("/saves/hero.d2s", OriginalSave());
    std::string pre_fill;
    for (int i = 0; i < 20; ++i) {
      FillAccount account;
      const std::size_t main = alternate && i % 2 == 1 ? 2 : 1;
      ASSERT_EQ(Fill(fs, "/saves/hero.d2s", &account, {.main = main}), "") << i;
      if (i == 0) pre_fill = account.BackupPath;
    }
    const std::vector<TBackup> left = ListBackups(fs, "/saves/hero.d2s", kState, std::time(nullptr)).Own;
    EXPECT_EQ(left.size(), alternate ? 3u : 1u);
    ASSERT_TRUE(fs.Contents(pre_fill)) << pre_fill;
    EXPECT_EQ(*fs.Contents(pre_fill), OriginalSave());
  }
}

// The bytes an earlier backup holds are not kept again: that backup is renamed to the time of
// the fill and named by it, so that it is the newest and a plain restore undoes this fill.
TEST(BackupsTest, BackupOfBytesAlreadyKeptNamesTheEarlierOne) {
  MemoryFileSystem fs;
  fs.AddFile("/saves/hero.d2s", OriginalSave());
  const std::string earlier = "/saves/" + BackupName("hero.d2s", kNow - kDay);
  const std::string newer = "/saves/" + BackupName("hero.d2s", kNow - 100);
  fs.AddFile(earlier, OriginalSave());
  fs.AddFile(newer, SaveMarked(7));
  FillAccount account;
  ASSERT_EQ(Fill(fs, "/saves/hero.d2s", &account), "");
  EXPECT_TRUE(account.BackupReused);
  EXPECT_FALSE(fs.Contents(earlier));
  ASSERT_TRUE(fs.Contents(account.BackupPath)) << account.BackupPath;
  EXPECT_EQ(*fs.Contents(account.BackupPath), OriginalSave());
  EXPECT_EQ(fs.Names("/saves").size(), 3u);
  const std::vector<TBackup> own =
      ListBackups(fs, "/saves/hero.d2s", kState, std::time(nullptr)).Own;
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.front().Path, account.BackupPath);
  RestoreSave(fs, "/saves/hero.d2s", "", kState, std::time(nullptr));
  EXPECT_EQ(*fs.Contents("/saves/hero.d2s"), OriginalSave());
}

// Backups kept by an earlier version may hold the same bytes: the newest N distinct ones stay,
// an older copy of a newer one goes, and so do the distinct ones past N.
TEST(BackupsTest, PruneKeepsTheNewestDistinctBackups) {
  MemoryFileSystem fs;
  fs.AddFile("/saves/hero.d2s", OriginalSave());
  const std::time_t now = std::time(nullptr);
  // Newest first: three copies of one state, two of another, then a third state.
  const std::uint8_t marks[] = {1, 1, 1, 2, 2, 3};
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < std::size(marks); ++i) {
    paths.push_back("/saves/" + BackupName("hero.d2s", now - 1000 * static_cast<std::time_t>(i + 1)));
    fs.AddFile(paths.back(), SaveMarked(marks[i]));
  }
  FillAccount account;
  ASSERT_EQ(Fill(fs, "/saves/hero.d2s", &account, {.keep = 3}), "");
  EXPECT_EQ(PathsOf(ListBackups(fs, "/saves/hero.d2s", kState, now + 1).Own),
            (std::vector<std::string>{account.BackupPath, paths[0], paths[3]}));
}

class RestoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    AddBackup("/saves/hero.d2s.20261216-101500.bak", Newest(), kNow - 2700);
    AddBackup("/saves/hero.d2s.20261215-090000.bak", Older(), kNow - kDay);
    fs_.AddFile("/saves/hero.d2s", Current());
  }
  void AddBackup(const std::string& path, const Bytes& bytes, std::int64_t made) {
    fs_.AddFile(path, bytes);
    fs_.SetModified(path, made);
  }
  static Bytes Current() { return SignedSave({ImageAt(0, 0, 0, 100, 9)}); }
  static Bytes Newest() { return SignedSave({ImageAt(0, 0, 0, 100, 1), ImageAt(1, 0, 0, 100, 2)}); }
  static Bytes Older() { return SignedSave({}); }

  MemoryFileSystem fs_;
};

TEST_F(RestoreTest, NewestBackupComesBackAndTheCurrentBytesAreKept) {
  const TRestoreAccount account = RestoreSave(fs_, "/saves/hero.d2s", "", kState, kNow);
  EXPECT_EQ(account.From, "/saves/hero.d2s.20261216-101500.bak");
  EXPECT_EQ(*fs_.Contents("/saves/hero.d2s"), Newest());
  ASSERT_EQ(ParentFolder(account.Backup), "/saves");
  EXPECT_EQ(*fs_.Contents(account.Backup), Current());
  // The restore is undone by the next one: its own backup is now the newest.
  EXPECT_EQ(ListBackups(fs_, "/saves/hero.d2s", kState, kNow).Own.front().Path, account.Backup);
  RestoreSave(fs_, "/saves/hero.d2s", "", kState, kNow);
  EXPECT_EQ(*fs_.Contents("/saves/hero.d2s"), Current());
}

TEST_F(RestoreTest, GivenBackupComesBack) {
  const TRestoreAccount account =
      RestoreSave(fs_, "/saves/hero.d2s", "/saves/hero.d2s.20261215-090000.bak", kState, kNow);
  EXPECT_EQ(*fs_.Contents("/saves/hero.d2s"), Older());
  EXPECT_EQ(*fs_.Contents(account.Backup), Current());
}

// A backup that holds what the save holds (one a failed replace left, or a restore's own)
// would put nothing back: the newest one that holds other bytes comes back, and a given one
// of the same bytes changes nothing.
TEST_F(RestoreTest, BackupsThatHoldTheSavesBytesAreSkipped) {
  AddBackup("/saves/" + BackupName("hero.d2s", kNow - 60), Current(), kNow - 60);
  TRestoreAccount account = RestoreSave(fs_, "/saves/hero.d2s", "", kState, kNow);
  EXPECT_EQ(account.Skipped,
            std::vector<std::string>{"/saves/" + BackupName("hero.d2s", kNow - 60)});
  EXPECT_EQ(account.From, "/saves/hero.d2s.20261216-101500.bak");
  EXPECT_EQ(*fs_.Contents("/saves/hero.d2s"), Newest());
  // The bytes it replaced were kept already: that backup, renamed to now, is named; none is
  // added.
  EXPECT_EQ(account.Backup, "/saves/" + BackupName("hero.d2s", kNow));
  EXPECT_TRUE(account.BackupReused);
  EXPECT_EQ(fs_.Names("/saves").size(), 4u);

  account = RestoreSave(fs_, "/saves/hero.d2s", "/saves/hero.d2s.20261216-101500.bak", kState,
                        kNow);
  EXPECT_TRUE(account.Unchanged);
  EXPECT_EQ(fs_.Names("/saves").size(), 4u);

  MemoryFileSystem lone;
  lone.AddFile("/saves/hero.d2s", Current());
  lone.AddFile("/saves/" + BackupName("hero.d2s", kNow - 60), Current());
  EXPECT_EQ(RestoreError(lone, "/saves/hero.d2s"),
            "every backup of the save holds the bytes the save already holds; nothing was "
            "changed");
}

// A folder the player may not write: the backup comes back in place, and the bytes it replaces
// go to the state folder.
TEST_F(RestoreTest, InPlaceRestoreKeepsTheCurrentBytesInTheStateFolder) {
  MemoryFileSystem fs(kPlayer, kPlayer);
  fs.AddFile("/saves/hero.d2s", Current());
  fs.AddFile("/saves/hero.d2s.20261216-101500.bak", Newest());
  fs.AddFolder("/saves", 0555);
  const TRestoreAccount account = RestoreSave(fs, "/saves/hero.d2s", "", kState, kNow);
  EXPECT_EQ(*fs.Contents("/saves/hero.d2s"), Newest());
  EXPECT_FALSE(account.InPlaceReason.empty());
  EXPECT_TRUE(account.BackupElsewhere);
  ASSERT_EQ(ParentFolder(account.Backup), StateOf("/saves"));
  EXPECT_EQ(*fs.Contents(account.Backup), Current());
  EXPECT_EQ(fs.Names("/saves").size(), 2u);
}

TEST_F(RestoreTest, RefusalsLeaveTheSaveAsItWas) {
  fs_.AddFile("/saves/notes.txt", Bytes{'h', 'i'});
  fs_.AddFolder("/saves/folder.bak");
  struct Case {
    std::string save;
    std::string from;
    std::string message;
  };
  const Case cases[] = {
      {"/saves/hero.d2s", "/saves/notes.txt", "the backup /saves/notes.txt is not a save file"},
      {"/saves/hero.d2s", "/saves/folder.bak", "the backup /saves/folder.bak: is a folder"},
      {"/saves/hero.d2s", "/saves/missing.bak", "the backup /saves/missing.bak: "},
      {"/other/hero.d2s", "", "no backup of the save was found beside it or in " + kState},
  };
  fs_.AddFolder("/other");
  fs_.AddFile("/other/hero.d2s", Current());
  for (const Case& c : cases) {
    try {
      RestoreSave(fs_, c.save, c.from, kState, kNow);
      ADD_FAILURE() << c.from << " was restored";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();

      EXPECT_NE(std::string(e.what()).find("nothing was changed"), std::string::npos);
    }
    EXPECT_EQ(*fs_.Contents(c.save), Current());
  }
  EXPECT_EQ(fs_.Names("/saves").size(), 5u);  // no backup made for a refused restore
}

// A backup is checked by what a save's open refuses on its first bytes, and no more: one of a
// version no format here fills, or whose list no longer walks, as a backup made under looser
// rules may be, still comes back; a file without the signature does not replace a signed save.
TEST_F(RestoreTest, BackupsAreCheckedByTheirFirstBytesOnly) {
  struct Case {
    const char* what;
    Bytes backup;
    bool restored;
  };
  const Case cases[] = {
      {"a save of version 96", SignedSave({}, {.version = 96}), true},
      {"a real save of Resurrected", testing::RealSave("resurrected/Agelatus-98.d2s"), true},
      {"a save of a version no format reads", SignedSave({}, {.version = 105}), true},
      {"a list that does not walk", SignedSave({ImageAt(kBackpack, 0, 0, 100)}, {.count = 2}),
       true},
      {"the signature alone", Bytes{0x55, 0xAA, 0x55, 0xAA}, true},
      {"no signature", RawSave(Bytes(40, 1), {}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs_.AddFile("/saves/given.bak", c.backup);
    const std::string error = ErrorOf([&] {
      RestoreSave(fs_, "/saves/hero.d2s", "/saves/given.bak", kState, kNow);
    });
    if (c.restored) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(*fs_.Contents("/saves/hero.d2s"), c.backup);
    } else {
      EXPECT_EQ(error, "the backup /saves/given.bak is not a save file (no save signature); "
                       "nothing was changed");
    }
    fs_.AddFile("/saves/hero.d2s", Current());
  }
}

// A save that is a folder or missing fails in a fill's words; a missing one names the
// backups it has, so that one can be copied into its place.
TEST_F(RestoreTest, FolderOrMissingSaveFailsAsAFillWould) {
  fs_.AddFolder("/saves/folder.d2s");
  EXPECT_EQ(RestoreError(fs_, "/saves/folder.d2s"), "is a folder, not a save");
  fs_.Remove("/saves/hero.d2s");
  EXPECT_EQ(RestoreError(fs_, "/saves/hero.d2s"),
            "File not found; its backups, newest first: /saves/hero.d2s.20261216-101500.bak, "
            "/saves/hero.d2s.20261215-090000.bak");
  EXPECT_EQ(RestoreError(fs_, "/saves/lone.d2s"), "File not found");
  EXPECT_EQ(fs_.Names("/saves").size(), 3u);
}

TEST_F(RestoreTest, SummariesCountTheItems) {
  fs_.AddFile("/saves/hero.d2s.20261214-090000.bak", Bytes{1, 2, 3});
  const TBackupSummaries summaries = SummarizeBackups(fs_, "/saves/hero.d2s", kState, kNow);
  ASSERT_EQ(summaries.Own.size(), 3u);
  EXPECT_EQ(summaries.Own[0].Items, 2);
  EXPECT_EQ(summaries.Own[1].Items, 0);
  EXPECT_EQ(summaries.Own[2].Items, std::nullopt);
}

// A backup of a later version counts the items of the character's list too.
TEST_F(RestoreTest, SummariesCountTheItemsOfALaterSave) {
  AddBackup("/saves/hero.d2s.20261214-090000.bak",
            testing::RealSave("resurrected/Agelatus-98.d2s"), kNow - 2 * kDay);
  const TBackupSummaries summaries = SummarizeBackups(fs_, "/saves/hero.d2s", kState, kNow);
  ASSERT_EQ(summaries.Own.size(), 3u);
  EXPECT_EQ(summaries.Own[2].Items, 54);
}

}  // namespace
}  // namespace brimfill
