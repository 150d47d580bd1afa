#include "fill/backups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fill/fill.h"
#include "fill/restore.h"
#include "platform/error.h"
#include "testing/fixtures.h"
#include "testing/memory_file_system.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::ImageAt;
using testing::MemoryFileSystem;
using testing::SignedSave;

constexpr uid_t kPlayer = 1000;
const std::string kState = "/home/player/.local/state/brimfill/backups";

Bytes OriginalSave() { return SignedSave({ImageAt(0, 0, 0, 100, 1), ImageAt(1, 0, 0, 100, 2)}); }

const TCatalogue& Catalogue() {
  static const TCatalogue catalogue = testing::CatalogueOf(
      {TBaseItem(308, "Cube", 0x8C, 1, 1), TBaseItem(100, "Axe", 7, 2, 1)});
  return catalogue;
}

// One fill of `path` with a backup, as the programs run it; the error's message, or "".
std::string Fill(FileSystem& fs, const std::string& path, FillAccount* account = nullptr,
                 bool backup = true, int keep = kKeptBackups) {
  std::int64_t stamp = 1;
  FillOptions options{.SavePath = path,
                      .MainBase = Catalogue().BaseItems()[1],
                      .NextStamp = stamp,
                      .Backup = backup,
                      .BackupFolder = kState,
                      .KeepBackups = keep};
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

TEST(BackupsTest, OnlyTheNamesTheProgramGivesAreBackups) {
  struct Case {
    const char* entry;
    bool backup;
    const char* stamp;
    int number;
  };
  const Case cases[] = {
      {"hero.d2s.20261216-101500.bak", true, "20261216-101500", 1},
      {"hero.d2s.20261216-101500-2.bak", true, "20261216-101500", 2},
      {"hero.d2s.20261216-101500-100.bak", true, "20261216-101500", 100},
      {"hero.d2s.20261216-101500-1.bak", false, "", 0},
      {"hero.d2s.20261216-101500-101.bak", false, "", 0},
      {"hero.d2s.20261216-101500-02.bak", false, "", 0},
      {"hero.d2s.20261216-101500.bak.tmp", false, "", 0},
      {"hero.d2s.2026121-101500.bak", false, "", 0},
      {"hero.d2s.20261216_101500.bak", false, "", 0},
      {"hero.d2s.my-copy.bak", false, "", 0},
      {"hero.d2s.bak", false, "", 0},
      {"hero.d2s.20261216-101500.BAK", false, "", 0},
      {"xhero.d2s.20261216-101500.bak", false, "", 0},
      {"hero.d2s2.20261216-101500.bak", false, "", 0},
      {".hero.d2s.20261216-101500.bak", false, "", 0},
  };
  for (const Case& c : cases) {
    TBackup backup;
    EXPECT_EQ(ParseBackupName(c.entry, "hero.d2s", &backup), c.backup) << c.entry;
    if (!c.backup) continue;
    EXPECT_EQ(backup.Stamp, c.stamp) << c.entry;
    EXPECT_EQ(backup.Number, c.number) << c.entry;
  }
  TBackup backup;
  ASSERT_TRUE(ParseBackupName("hero.d2s.20261216-101500.bak", "hero.d2s", &backup));
  EXPECT_EQ(backup.TimeText(), "2026-12-16 10:15:00");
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

TEST(BackupsTest, ListIsNewestFirstOverBothFolders) {
  MemoryFileSystem fs;
  fs.AddFile("/saves/hero.d2s", OriginalSave());
  fs.AddFile("/saves/hero.d2s.20261216-101500.bak", {});
  fs.AddFile("/saves/hero.d2s.20261216-101500-2.bak", {});
  fs.AddFile("/saves/hero.d2s.20251231-235959.bak", {});
  fs.AddFile(kState + "/hero.d2s.20261216-101501.bak", {});
  fs.AddFile(kState + "/hero.d2s.20240101-000000.bak", {});
  fs.AddFile("/saves/other.d2s.20261216-101502.bak", {});
  fs.AddFile("/saves/hero.d2s.old.bak", {});
  EXPECT_EQ(PathsOf(ListBackups(fs, "/saves/hero.d2s", kState)),
            (std::vector<std::string>{kState + "/hero.d2s.20261216-101501.bak",
                                      "/saves/hero.d2s.20261216-101500-2.bak",
                                      "/saves/hero.d2s.20261216-101500.bak",
                                      "/saves/hero.d2s.20251231-235959.bak",
                                      kState + "/hero.d2s.20240101-000000.bak"}));
  // Through a symbolic link, the backups of the file it names.
  fs.AddSymlink("/links/hero.d2s", "/saves/hero.d2s");
  EXPECT_EQ(ListBackups(fs, "/links/hero.d2s", "").size(), 3u);
}

// After a fill, the newest N of that save's backups stay (its own among them); other files
// stay whatever their names.
TEST(BackupsTest, FillKeepsTheNewestBackupsOfThatSaveOnly) {
  struct Case {
    int keep;
    std::size_t left;  // of the 12 old ones and the new one
  };
  for (const Case c : {Case{kKeptBackups, 10}, Case{2, 2}, Case{1, 1}, Case{0, 13}}) {
    SCOPED_TRACE(c.keep);
    MemoryFileSystem fs;
    fs.AddFile("/saves/hero.d2s", OriginalSave());
    for (int day = 10; day < 22; ++day) {
      fs.AddFile("/saves/hero.d2s.202001" + std::to_string(day) + "-000000.bak", {});
    }
    const std::vector<std::string> others = {"/saves/other.d2s.20200101-000000.bak",
                                             "/saves/hero.d2s.mine.bak",
                                             "/saves/hero.d2s.20200101-000000-01.bak"};
    for (const std::string& other : others) fs.AddFile(other, {});
    FillAccount account;
    ASSERT_EQ(Fill(fs, "/saves/hero.d2s", &account, true, c.keep), "");
    const std::vector<TBackup> left = ListBackups(fs, "/saves/hero.d2s", kState);
    ASSERT_EQ(left.size(), c.left);
    EXPECT_EQ(left.front().Path, account.BackupPath);
    if (c.keep > 1) {
      EXPECT_EQ(left[1].Path, "/saves/hero.d2s.20200121-000000.bak");
    }
    for (const std::string& other : others) EXPECT_TRUE(fs.Contents(other)) << other;
  }
}

TEST(BackupsTest, NoBackupWritesNoneAndRemovesNone) {
  MemoryFileSystem fs;
  fs.AddFile("/saves/hero.d2s", OriginalSave());
  for (int day = 10; day < 22; ++day) {
    fs.AddFile("/saves/hero.d2s.202001" + std::to_string(day) + "-000000.bak", {});
  }
  FillAccount account;
  ASSERT_EQ(Fill(fs, "/saves/hero.d2s", &account, false), "");
  EXPECT_EQ(account.BackupPath, "");
  EXPECT_EQ(fs.Names("/saves").size(), 13u);
}

// A folder the player may not write: the save is rewritten in place, and its backup goes to
// the state folder, made as needed.
TEST(BackupsTest, BackupGoesToTheStateFolderWhenTheSavesFolderTakesNoFile) {
  MemoryFileSystem fs(kPlayer, kPlayer);
  fs.AddFile("/saves/hero.d2s", OriginalSave());
  fs.AddFolder("/saves", 0555);
  FillAccount account;
  ASSERT_EQ(Fill(fs, "/saves/hero.d2s", &account), "");
  EXPECT_TRUE(account.InPlace);
  EXPECT_TRUE(account.BackupElsewhere);
  ASSERT_EQ(ParentFolder(account.BackupPath), kState);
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
  fs.AddFile(kState + "/hero.d2s.20261216-101500.bak", OriginalSave());
  const auto [with, damaged_with] = refusal();
  EXPECT_TRUE(with.starts_with(without)) << with;
  EXPECT_TRUE(with.ends_with("; nothing was changed; a backup of it exists")) << with;
  EXPECT_TRUE(damaged_with);
}

class RestoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs_.AddFile("/saves/hero.d2s", Current());
    fs_.AddFile("/saves/hero.d2s.20261216-101500.bak", Newest());
    fs_.AddFile("/saves/hero.d2s.20261215-090000.bak", Older());
  }
  static Bytes Current() { return SignedSave({ImageAt(0, 0, 0, 100, 9)}); }
  static Bytes Newest() { return SignedSave({ImageAt(0, 0, 0, 100, 1), ImageAt(1, 0, 0, 100, 2)}); }
  static Bytes Older() { return SignedSave({}); }
  // 2026-12-16 11:00:00 local time or so: later than every backup of the fixture.
  static constexpr std::time_t kNow = 1797418800;

  MemoryFileSystem fs_;
};

TEST_F(RestoreTest, NewestBackupComesBackAndTheCurrentBytesAreKept) {
  const TRestoreAccount account = RestoreSave(fs_, "/saves/hero.d2s", "", kState, kNow);
  EXPECT_EQ(account.From, "/saves/hero.d2s.20261216-101500.bak");
  EXPECT_EQ(*fs_.Contents("/saves/hero.d2s"), Newest());
  ASSERT_EQ(ParentFolder(account.Backup), "/saves");
  EXPECT_EQ(*fs_.Contents(account.Backup), Current());
  // The restore is undone by the next one: its own backup is now the newest.
  EXPECT_EQ(ListBackups(fs_, "/saves/hero.d2s", kState).front().Path, account.Backup);
  RestoreSave(fs_, "/saves/hero.d2s", "", kState, kNow);
  EXPECT_EQ(*fs_.Contents("/saves/hero.d2s"), Current());
}

TEST_F(RestoreTest, GivenBackupComesBack) {
  const TRestoreAccount account =
      RestoreSave(fs_, "/saves/hero.d2s", "/saves/hero.d2s.20261215-090000.bak", kState, kNow);
  EXPECT_EQ(*fs_.Contents("/saves/hero.d2s"), Older());
  EXPECT_EQ(*fs_.Contents(account.Backup), Current());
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
  ASSERT_EQ(ParentFolder(account.Backup), kState);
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

TEST_F(RestoreTest, SummariesCountTheItems) {
  fs_.AddFile("/saves/hero.d2s.20261214-090000.bak", Bytes{1, 2, 3});
  const std::vector<TBackupSummary> summaries = SummarizeBackups(fs_, "/saves/hero.d2s", kState);
  ASSERT_EQ(summaries.size(), 3u);
  EXPECT_EQ(summaries[0].Items, 2);
  EXPECT_EQ(summaries[1].Items, 0);
  EXPECT_EQ(summaries[2].Items, std::nullopt);
}

}  // namespace
}  // namespace brimfill
