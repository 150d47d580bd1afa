#include "fill/save_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fill/fill.h"
#include "save/bare_section.h"
#include "platform/error.h"
#include "testing/failing_file_system.h"
#include "testing/fixtures.h"
#include "testing/memory_file_system.h"
#include "testing/refused_saves.h"

namespace brimfill {

void PrintTo(const TRefusal& refusal, std::ostream* os) { *os << "refusal: " << refusal.Reason; }

namespace {

using testing::BarePrefix;
using testing::Bytes;
using testing::ErrorOf;
using testing::FailingFileSystem;
using testing::ImageAt;
using testing::MarkedImages;
using testing::RawSave;
using testing::ReadFile;
using testing::SignedSave;
using testing::SignedSaveShape;
using testing::Slice;
using testing::TempDir;

// The 27-byte images of listed items, from the bytes the save read.
std::vector<ItemImage> ImagesOf(const TSaveFile& save, const TListedItems& items) {
  std::vector<ItemImage> out;
  for (const TListedItem& item : items) {
    ItemImage image;
    std::copy_n(save.FileBytes().begin() + item.Offset, image.size(), image.begin());
    out.push_back(image);
  }
  return out;
}

// Opens and parses a save (a bare section taken); the caller rewrites, with the kept items
// listed one by one or with those dropped.
struct Opened {
  explicit Opened(const std::string& path, FileSystem& fs = PosixFileSystem(),
                  bool container_items_only = false)
      : save(fs) {
    save.Open(path, true);
    parsed = ParseSave(save.FileBytes(),
                       {.AllowRaw = true, .ContainerItemsOnly = container_items_only});
    items = parsed.Items;
  }
  // Why the save cannot be rewritten when a bare section is taken only if `allow_raw`.
  std::optional<TRefusal> Refusal(bool allow_raw) const {
    return ParseSave(save.FileBytes(), {.AllowRaw = allow_raw}).Refusal;
  }
  void Rewrite(const TListedItems& kept, const std::vector<const std::vector<TItem>*>& lists,
               const RewriteOptions& options = {}) {
    RewriteList(save, parsed, RangesOf(kept), kept.size(), testing::NewImagesOf(lists), options);
  }
  void RewriteWithout(const TListedItems& dropped,
                      const std::vector<const std::vector<TItem>*>& lists) {
    RewriteList(save, parsed, RangesWithout(parsed, dropped),
                parsed.ListCount - std::min(parsed.ListCount, dropped.size()),
                testing::NewImagesOf(lists), {});
  }
  TSaveFile save;
  TParsedSave parsed;
  TListedItems items;
};

// A fill lists only the container items and names those it drops; the rewrite keeps every other
// item as read. It writes what a rewrite of the items kept, listed one by one, writes: dropped
// items first, last, side by side or all, in a signed save and in a bare section.
TEST(SaveFileTest, RewritingWithoutTheDroppedItemsKeepsEveryOtherItem) {
  // Six items: container items at 0, 2, 3 and 5, items outside at 1 and 4.
  const std::vector<ItemImage> images = {ImageAt(kBackpack, 0, 0, 100, 1), ImageAt(1, 0, 0, 100, 2),
                                         ImageAt(kStash, 0, 0, 100, 3),    ImageAt(kCube, 0, 0, 100, 4),
                                         ImageAt(1, 0, 1, 100, 5),         ImageAt(kBackpack, 0, 1, 100, 6)};
  const struct {
    const char* what;
    std::vector<std::size_t> dropped;  // indexes of the six
  } cases[] = {{"none", {}}, {"the first", {0}}, {"side by side", {2, 3}}, {"the last", {5}},
               {"every container item", {0, 2, 3, 5}}};
  const std::vector<TItem> added(2, TItem::CreateFromImage(MarkedImages(1, 60)[0]));
  for (const bool signed_save : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(signed_save ? "signed, " : "bare, ") + c.what);
      const Bytes original = signed_save ? SignedSave(images) : RawSave(BarePrefix(200), images);
      TempDir dir;
      const std::string whole_path = dir.Write("whole.d2s", original);
      const std::string without_path = dir.Write("without.d2s", original);

      Opened whole(whole_path);
      ASSERT_EQ(whole.items.size(), 6u);
      TListedItems kept;
      for (std::size_t i = 0; i < 6; ++i) {
        if (std::find(c.dropped.begin(), c.dropped.end(), i) == c.dropped.end()) {
          kept.push_back(whole.items[i]);
        }
      }
      whole.Rewrite(kept, {&added});

      Opened save(without_path, PosixFileSystem(), true);
      const TListedItems& listed = save.items;
      ASSERT_EQ(listed.size(), 4u);
      EXPECT_EQ(save.parsed.Skipped, 2u);
      TListedItems dropped;
      for (const TListedItem& item : listed) {
        for (std::size_t i : c.dropped) {
          if (item.Offset == whole.items[i].Offset) dropped.push_back(item);
        }
      }
      save.RewriteWithout(dropped, {&added});
      EXPECT_EQ(ReadFile(without_path), ReadFile(whole_path));
    }
  }
}

// Dropped items out of file order, or one twice, would be counted out and still written: the
// rewrite refuses them and the save stays as it was.
TEST(SaveFileTest, DroppedItemsOutOfOrderAreRefused) {
  const Bytes original = SignedSave({ImageAt(kBackpack, 0, 0, 100, 1), ImageAt(kStash, 0, 0, 100, 2)});
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "one twice" : "out of order");
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", original);
    Opened file(path);
    ASSERT_EQ(file.items.size(), 2u);
    const TListedItems dropped = twice ? TListedItems{file.items[0], file.items[0]}
                                       : TListedItems{file.items[1], file.items[0]};
    EXPECT_EQ(ErrorOf([&] { file.RewriteWithout(dropped, {}); }),
              "the items to drop are not items of the list in file order; nothing was changed");
    EXPECT_EQ(ReadFile(path), original);
  }
}

// A rewrite from CountPos on: the count and trailer are always the true ones, the file grows or
// shrinks by 27 bytes per item, and nothing before CountPos changes.
TEST(SaveFileTest, RewriteReplacesCountImagesAndTrailer) {
  struct Case {
    const char* what;
    int stored_count;   // < 0: the true count
    bool odd_trailer;
    int keep;           // how many of the items read are written back
    int add;            // how many new ones follow
  };
  const Case cases[] = {
      {"same items", -1, false, 3, 0},     {"wrong count", 31, false, 3, 0},
      {"wrong trailer", -1, true, 3, 0},   {"fewer items", -1, false, 1, 0},
      {"no items", -1, false, 0, 0},       {"more items", 7, true, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Bytes original = RawSave(BarePrefix(200), MarkedImages(3), c.stored_count);
    if (c.odd_trailer) {
      for (std::size_t i = original.size() - 12; i < original.size(); ++i) original[i] = 0xEE;
    }
    const std::string path = dir.Write("hero.d2s", original);
    Opened file(path);
    ASSERT_EQ(file.items.size(), 3u);
    EXPECT_EQ(file.Refusal(true), std::nullopt);  // a raw file is taken as it is
    const TListedItems kept(file.items.begin(), file.items.begin() + c.keep);
    std::vector<TItem> added;
    for (const ItemImage& image : MarkedImages(c.add, 90)) added.push_back(TItem::CreateFromImage(image));
    file.Rewrite(kept, {&added});

    const int total = c.keep + c.add;
    const Bytes expected = RawSave(Slice(original, 0, 200),
                                   [&] {
                                     std::vector<ItemImage> images = ImagesOf(file.save, kept);
                                     for (const TItem& item : added) images.push_back(item.GetImage());
                                     return images;
                                   }());
    const Bytes now = ReadFile(path);
    EXPECT_EQ(static_cast<long>(now.size()),
              static_cast<long>(original.size()) + 27L * (total - 3));
    EXPECT_EQ(now, expected);
    if (c.stored_count < 0 && !c.odd_trailer && c.keep == 3 && c.add == 0) {
      EXPECT_EQ(now, original);  // the round trip, byte for byte
    }
  }
}

// A fill of a bare section whose probe runs off the start of the file (BareSectionTest) stops at
// that point and writes nothing.
TEST(SaveFileTest, AFillStopsWhereTheProbeFailsAndWritesNothing) {
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", RawSave(BarePrefix(24), {}));
  std::int64_t stamp = 5;
  const TBaseItem main(100, "Axe", 0, 1, 1);
  FillOptions options{.SavePath = path, .MainBase = &main, .NextStamp = stamp, .AllowRaw = true};
  EXPECT_EQ(ErrorOf([&] { FillContainers(options, TCatalogue{}); }), "I/O error 22");
  EXPECT_EQ(ReadFile(path), RawSave(BarePrefix(24), {}));
  EXPECT_EQ(stamp, 5);
}

TEST(SaveFileTest, ConsistentSignedSaveRoundTripsByteForByte) {
  TempDir dir;
  const Bytes original = SignedSave(MarkedImages(4));
  const std::string path = dir.Write("hero.d2s", original);
  Opened file(path);
  ASSERT_EQ(file.items.size(), 4u);
  EXPECT_EQ(file.Refusal(false), std::nullopt);
  EXPECT_EQ(file.Refusal(true), std::nullopt);
  file.Rewrite(file.items, {});
  EXPECT_EQ(ReadFile(path), original);

  // And the empty section of a signed save.
  const Bytes empty = SignedSave({});
  const std::string empty_path = dir.Write("empty.d2s", empty);
  Opened none(empty_path);
  EXPECT_TRUE(none.items.empty());
  EXPECT_EQ(none.Refusal(false), std::nullopt);
}

// A rewrite to the bytes the save holds is found out by comparing the pieces in memory: it
// makes no file call at all, so no rename, no backup and no pruning; one that changes a byte
// writes as ever.
TEST(SaveFileTest, RewriteToTheBytesReadMakesNoFileCall) {
  testing::MemoryFileSystem memory;
  memory.AddFile("/saves/hero.d2s", SignedSave(MarkedImages(4)));
  memory.AddFile("/saves/hero.d2s.20261201T000000Z.bak", SignedSave({}));
  const RewriteOptions backed_up{.Backup = true, .Now = 1797418800,
                                 .StateFolder = "/state", .KeepBackups = 1};
  const std::vector<TItem> added = {TItem::CreateFromImage(MarkedImages(1, 90)[0])};
  const struct {
    const char* what;
    bool add;
    bool whole;  // through ReplaceContents with the bytes read
  } cases[] = {{"the same items", false, false}, {"the same bytes", false, true},
               {"a new item", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FailingFileSystem fs(memory);
    Opened file("/saves/hero.d2s", fs);
    const int calls = fs.calls();
    if (c.whole) {
      const Bytes same(file.save.FileBytes().begin(), file.save.FileBytes().end());
      file.save.ReplaceContents(same, backed_up);
    } else {
      std::vector<const std::vector<TItem>*> lists;
      if (c.add) lists.push_back(&added);
      file.Rewrite(file.items, lists, backed_up);
    }
    EXPECT_EQ(file.save.Unchanged(), !c.add);
    EXPECT_EQ(fs.calls() == calls, !c.add) << fs.log().back();
    EXPECT_EQ(file.save.BackupPath().empty(), !c.add);
  }
}

// The saves the formats refuse (SaveFormatTest) are refused by a fill before any item is made:
// no stamp is taken and the file keeps every byte.
TEST(SaveFileTest, UnsafeSavesAreRefusedAndLeftUnchanged) {
  const TBaseItem main(100, "Axe", 0, 1, 1);
  const TCatalogue catalogue = testing::CatalogueOf({TBaseItem(308, "Cube", 0, 1, 1)});
  for (const testing::RefusedSave& c : testing::RefusedSaves()) {
    SCOPED_TRACE(c.What);
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", c.File);
    std::int64_t stamp = 77;
    FillOptions options{.SavePath = path, .MainBase = &main, .NextStamp = stamp,
                        .AllowRaw = c.AllowRaw};
    EXPECT_EQ(ErrorOf([&] { FillContainers(options, catalogue); }), c.Message);
    EXPECT_EQ(ReadFile(path), c.File);
    EXPECT_EQ(stamp, 77);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
  }
}

TEST(SaveFileTest, AtMost65535ItemsAndMoreFailBeforeAnythingIsWritten) {
  TempDir dir;
  const Bytes original = RawSave(BarePrefix(100), MarkedImages(2));
  const std::string path = dir.Write("hero.d2s", original);
  const TItem one = TItem::CreateFromImage(MarkedImages(1)[0]);

  {
    Opened file(path);
    // The two items read and 65,534 more: one too many.
    std::vector<TItem> more(65534, one);
    EXPECT_EQ(ErrorOf([&] { file.Rewrite(file.items, {&more}); }),
              "the item section would hold 65536 items and the limit is 65535; nothing was changed");
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
  }
  {
    Opened file(path);
    std::vector<TItem> more(65533, one);
    file.Rewrite(file.items, {&more});
    const Bytes now = ReadFile(path);
    ASSERT_EQ(now.size(), 102u + 27u * 65535u + 12u);
    EXPECT_EQ(testing::Hex(Slice(now, 100, 2)), "FF FF");
    Opened again(path);
    EXPECT_EQ(again.items.size(), 65535u);
  }
}

// What follows a signed save's list (a dead character's corpse list, a hired mercenary) is kept
// byte for byte, whatever the rewrite keeps and adds.
TEST(SaveFileTest, TheRestAfterTheListIsKeptByteForByte) {
  const Bytes corpse = testing::RestWith(std::vector<Bytes>{testing::StandardImage(0, 0, 0, 7)});
  const Bytes mercenary = testing::RestWith(std::nullopt, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  const std::pair<const char*, Bytes> rests[] = {
      {"usual", testing::UsualRest()}, {"a corpse", corpse}, {"a mercenary", mercenary}};
  for (const auto& [what, rest] : rests) {
    SCOPED_TRACE(what);
    TempDir dir;
    const Bytes original = SignedSave(MarkedImages(3), {.rest = rest});
    const std::string path = dir.Write("hero.d2s", original);
    Opened file(path);
    ASSERT_EQ(file.items.size(), 3u);
    const TListedItems kept = {file.items[0], file.items[2]};
    const std::vector<TItem> added(2, TItem::CreateFromImage(MarkedImages(1, 60)[0]));
    file.Rewrite(kept, {&added});
    const Bytes now = ReadFile(path);
    ASSERT_EQ(now.size(), original.size() + 27);
    EXPECT_EQ(Slice(now, now.size() - rest.size(), rest.size()), rest);
    EXPECT_EQ(testing::Hex(Slice(now, static_cast<std::size_t>(file.parsed.CountPos), 2)), "04 00");
  }
}

// Open's failures, each with the words the user reads.
TEST(SaveFileTest, OpenFailuresMapToTheirMessages) {
  TempDir dir;
  const std::string save = dir.Write("hero.d2s", RawSave(BarePrefix(100), MarkedImages(1)));
  const std::string link = dir.File("link.d2s");
  ASSERT_EQ(::symlink("hero.d2s", link.c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File("folder.d2s").c_str(), 0755), 0);

  struct Real {
    std::string path, message;
  };
  const Real real[] = {
      {dir.File("missing.d2s"), "File not found"},
      {dir.File("no-folder/hero.d2s"), "Invalid filename"},
      {save + "/hero.d2s", "Invalid filename"},  // a folder of the path is a file
      {dir.File(std::string(300, 'x') + ".d2s"), "Invalid filename"},
      {dir.File("folder.d2s"), "I/O error 21"},  // EISDIR
  };
  for (const Real& r : real) {
    SCOPED_TRACE(r.path);
    TSaveFile file;
    EXPECT_EQ(ErrorOf([&] { file.Open(r.path, true); }), r.message);
  }

  struct Injected {
    const char* kind;
    int error;
    std::string message;
  };
  const Injected injected[] = {
      {"open", ENOENT, "File not found"},      {"open", ENOTDIR, "Invalid filename"},
      {"open", ENAMETOOLONG, "Invalid filename"}, {"open", EACCES, "File access denied"},
      {"open", EPERM, "File access denied"},   {"open", EROFS, "File access denied"},
      {"open", EMFILE, "Too many open files"}, {"open", ENFILE, "Too many open files"},
      {"open", ENOSPC, "Disk full"},           {"open", EDQUOT, "Disk full"},
      {"open", EFBIG, "Disk full"},            {"open", EIO, "I/O error 5"},
      {"open", ETXTBSY, "I/O error 26"},       {"resolve", ELOOP, "I/O error 40"},  // of the link
      {"stat", EIO, "I/O error 5"},            {"read", EIO, "I/O error 5"},
      {"read", EINTR, "I/O error 4"},
  };
  for (const Injected& i : injected) {
    SCOPED_TRACE(::testing::Message() << i.kind << " " << i.error);
    FailingFileSystem fs;
    fs.FailEvery(i.kind, i.error);
    TSaveFile file(fs);
    // Only a symbolic link is resolved.
    const std::string& path = std::string(i.kind) == "resolve" ? link : save;
    EXPECT_EQ(ErrorOf([&] { file.Open(path, true); }), i.message);
  }
}

// Where the file is to be a signed save, the failures a player meets get words; none of these
// files is read, and a FIFO never hangs the program.
TEST(SaveFileTest, FilesThatAreNoSaveAreRefusedInWords) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("folder.d2s").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.File("pipe.d2s").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("loop.d2s", dir.File("loop.d2s").c_str()), 0);
  const std::string unsigned_file = dir.Write("bare.d2s", RawSave(BarePrefix(100), MarkedImages(1)));
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {dir.File("folder.d2s"), "is a folder, not a save"},
      {dir.File("pipe.d2s"), "not a regular file"},
      {"/dev/null", "not a regular file"},
      {dir.File("loop.d2s"), "too many levels of symbolic links"},
      {unsigned_file, "not a save file (no save signature); nothing was changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TSaveFile file;
    EXPECT_EQ(ErrorOf([&] { file.Open(c.path); }), c.message);
  }
}

// The bits that let nobody write a save refuse it to root as well (the memory file system's user
// is root); where nothing is written, as when a save is only shown, every save is read.
TEST(SaveFileTest, SaveNobodyMayWriteIsRefusedUnlessOnlyRead) {
  const struct {
    mode_t mode;
    const char* message;
  } cases[] = {{0444, "File access denied"}, {0400, "File access denied"},
               {0000, "File access denied"}, {0464, ""}, {0200, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.mode);
    testing::MemoryFileSystem memory;
    memory.AddFile("/saves/hero.d2s", SignedSave({}), c.mode);
    TSaveFile file(memory);
    EXPECT_EQ(ErrorOf([&] { file.Open("/saves/hero.d2s"); }), c.message);
    ReadOnlyFileSystem reading(memory);
    TSaveFile shown(reading);
    EXPECT_EQ(ErrorOf([&] { shown.Open("/saves/hero.d2s"); }), "");
    EXPECT_EQ(shown.FileBytes().size(), SignedSave({}).size());
  }
}

// A file that another program holds locked is looked at before the fill waits for it: what no
// fill may take is refused at once, not after the wait and as "being filled".
TEST(SaveFileTest, LockedFileThatIsNoSaveIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("pipe.d2s").c_str(), 0644), 0);
  const std::string read_only = dir.Write("read-only.d2s", SignedSave({}));
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  const struct {
    std::string path;
    const char* message;
  } cases[] = {{dir.File("pipe.d2s"), "not a regular file"},
               {read_only, "File access denied"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const int held = ::open(c.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto started = std::chrono::steady_clock::now();
    TSaveFile file;
    EXPECT_EQ(ErrorOf([&] { file.Open(c.path); }), c.message);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ::close(held);
  }
}

// The signature decides before the rest of a file is read: a large file without it, or a
// signed file larger than any save can be, is refused after the first read.
TEST(SaveFileTest, TheSignatureIsReadAndDecidesBeforeTheRest) {
  struct Case {
    const char* what;
    Bytes head;
    std::string message;
  };
  const Case cases[] = {
      {"no signature", Bytes(16, 0x11), "not a save file (no save signature); nothing was changed"},
      {"signed, over 16 MiB", SignedSave({}),
       "too large to be a save (20000000 bytes; none is over 16 MiB); nothing was changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Write("big.d2s", c.head);
    ASSERT_EQ(::truncate(path.c_str(), 20000000), 0);
    FailingFileSystem fs;
    TSaveFile file(fs);
    EXPECT_EQ(ErrorOf([&] { file.Open(path); }), c.message);
    std::size_t reads = 0;
    for (const std::string& call : fs.log()) reads += call.rfind("read", 0) == 0 ? 1U : 0U;
    EXPECT_EQ(reads, 1u);
  }
}

TEST(SaveFileTest, AReadThatEndsEarlyIsReadBeyondEndOfFile) {
  TempDir dir;
  const std::string save = dir.Write("hero.d2s", RawSave(BarePrefix(100), MarkedImages(1)));
  // The file is shorter than its size said by the time it is read.
  class Shrunk : public FailingFileSystem {
  public:
    int Stat(int fd, FileInfo* info) override {
      const int e = FailingFileSystem::Stat(fd, info);
      info->Size += 10;
      return e;
    }
  } fs;
  TSaveFile file(fs);
  EXPECT_EQ(ErrorOf([&] { file.Open(save); }), "Read beyond end of file");
}

}  // namespace
}  // namespace brimfill
