#include "fill/save_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fill/fill.h"
#include "platform/error.h"
#include "testing/failing_file_system.h"
#include "testing/fixtures.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::FailingFileSystem;
using testing::ImageAt;
using testing::RawSave;
using testing::ReadFile;
using testing::SignedSave;
using testing::SignedSaveShape;
using testing::TempDir;

// `n` bytes that stand for the rest of a save: no "JM" anywhere and no save signature, so the
// walk stops exactly where the fixture's section begins.
Bytes Prefix(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::uint8_t>((i * 13 + 1) % 251);
    if (out[i] == 0x4A) out[i] = 0x4B;
  }
  return out;
}

std::vector<ItemImage> Images(int n, std::uint8_t first_mark = 1) {
  std::vector<ItemImage> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(ImageAt(static_cast<std::uint8_t>(i % 5), static_cast<std::uint8_t>(i % 4),
                          static_cast<std::uint8_t>(i % 10), static_cast<std::uint16_t>(100 + i),
                          static_cast<std::uint8_t>(first_mark + i)));
  }
  return out;
}

std::vector<ItemImage> ImagesOf(const std::vector<TItem>& items) {
  std::vector<ItemImage> out;
  for (const TItem& item : items) out.push_back(item.GetImage());
  return out;
}

template <typename F>
std::string ErrorOf(F run) {
  try {
    run();
  } catch (const FileError& e) {
    return e.what();
  }
  return "";
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t size) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + size));
}

// Opens, locates and reads a save; the caller rewrites.
struct Opened {
  explicit Opened(const std::string& path, FileSystem& fs = PosixFileSystem()) : save(fs) {
    save.Open(path);
    save.LocateItemSection();
    items = save.ReadItems();
  }
  TSaveFile save;
  std::vector<TItem> items;
};

TEST(SaveFileTest, WorkedExampleOfAThousandByteSave) {
  TempDir dir;
  const std::vector<ItemImage> two = Images(2);
  const Bytes original = RawSave(Prefix(932), two);
  ASSERT_EQ(original.size(), 1000u);
  const std::string path = dir.Write("hero.d2s", original);

  Opened file(path);
  EXPECT_EQ(file.save.SaveSize, 1000);
  EXPECT_EQ(file.save.FirstItemPos, 934);
  EXPECT_EQ(file.save.CountPos, 932);
  EXPECT_EQ(ImagesOf(file.items), two);

  std::vector<TItem> three = std::move(file.items);
  three.push_back(TItem::CreateFromImage(Images(1, 50)[0]));
  file.save.RewriteItemSection({&three});
  file.save.Close();

  const Bytes now = ReadFile(path);
  ASSERT_EQ(now.size(), 1027u);
  EXPECT_EQ(Slice(now, 0, 932), Slice(original, 0, 932));
  EXPECT_EQ(testing::Hex(Slice(now, 932, 2)), "03 00");
  EXPECT_EQ(Slice(now, 934, 27), Bytes(two[0].begin(), two[0].end()));
  EXPECT_EQ(Slice(now, 961, 27), Bytes(two[1].begin(), two[1].end()));
  const ItemImage third = three[2].GetImage();
  EXPECT_EQ(Slice(now, 988, 27), Bytes(third.begin(), third.end()));
  EXPECT_EQ(Slice(now, 1015, 12), Bytes(SectionTrailer.begin(), SectionTrailer.end()));
}

// The walk looks only at the two bytes at S − 39, S − 66, …: "JM" anywhere else means nothing,
// and "JM" at a step position counts as an item whatever else the bytes hold.
TEST(SaveFileTest, TheWalkProbesOnlyAtImageSteps) {
  struct Case {
    const char* what;
    Bytes file;
    std::int32_t first_item_pos;
    std::size_t items;
  };
  Bytes off_step = RawSave(Prefix(932), Images(2));
  off_step[906] = 0x4A, off_step[907] = 0x4D;  // one byte before the probe at 907
  off_step[908] = 0x4A, off_step[909] = 0x4D;  // and one after it
  Bytes on_step = RawSave(Prefix(932), Images(2));
  on_step[907] = 0x4A, on_step[908] = 0x4D;  // part of the rest of the save looks like an item
  const Bytes empty = RawSave(Prefix(100), {});
  const Case cases[] = {
      {"worked example", RawSave(Prefix(932), Images(2)), 934, 2},
      {"JM beside a probe", off_step, 934, 2},
      {"JM at a probe", on_step, 907, 3},
      {"empty section", empty, 102, 0},
      {"39 bytes, no JM at 0", RawSave(Prefix(25), {}), 27, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Opened file(dir.Write("hero.d2s", c.file));
    EXPECT_EQ(file.save.SaveSize, static_cast<std::int32_t>(c.file.size()));
    EXPECT_EQ(file.save.FirstItemPos, c.first_item_pos);
    EXPECT_EQ(file.save.CountPos, c.first_item_pos - 2);
    EXPECT_EQ(file.items.size(), c.items);
  }
}

TEST(SaveFileTest, EmptySectionRewritesInPlaceOfTheOldOne) {
  TempDir dir;
  const Bytes original = RawSave(Prefix(100), {}, 9);  // a wrong count, ignored
  const std::string path = dir.Write("hero.d2s", original);
  Opened file(path);
  ASSERT_EQ(file.save.FirstItemPos, 102);  // S − 12
  ASSERT_EQ(file.save.CountPos, 100);      // S − 14
  EXPECT_TRUE(file.items.empty());
  file.save.RewriteItemSection({&file.items});
  const Bytes now = ReadFile(path);
  ASSERT_EQ(now.size(), original.size());
  EXPECT_EQ(Slice(now, 0, 100), Slice(original, 0, 100));
  EXPECT_EQ(testing::Hex(Slice(now, 100, 2)), "00 00");
  EXPECT_EQ(Slice(now, 102, 12), Bytes(SectionTrailer.begin(), SectionTrailer.end()));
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
    Bytes original = RawSave(Prefix(200), Images(3), c.stored_count);
    if (c.odd_trailer) {
      for (std::size_t i = original.size() - 12; i < original.size(); ++i) original[i] = 0xEE;
    }
    const std::string path = dir.Write("hero.d2s", original);
    Opened file(path);
    ASSERT_EQ(file.items.size(), 3u);
    EXPECT_NO_THROW(file.save.CheckSection(true));  // a raw file is taken as it is
    std::vector<TItem> kept(file.items.begin(), file.items.begin() + c.keep);
    std::vector<TItem> added;
    for (const ItemImage& image : Images(c.add, 90)) added.push_back(TItem::CreateFromImage(image));
    file.save.RewriteItemSection({&kept, &added});

    const int total = c.keep + c.add;
    const Bytes expected = RawSave(Slice(original, 0, 200),
                                   [&] {
                                     std::vector<ItemImage> images = ImagesOf(kept);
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

TEST(SaveFileTest, ShortFilesFailAsASeekBeforeTheStart) {
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes jm39 = RawSave(Prefix(25), {});
  jm39[0] = 0x4A, jm39[1] = 0x4D;  // the probe at 0 finds "JM": the next step is at −27
  const Case cases[] = {
      {"38 bytes", RawSave(Prefix(24), {})},
      {"empty", {}},
      {"39 bytes with JM at 0", jm39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", c.file);
    TSaveFile save;
    save.Open(path);
    EXPECT_EQ(ErrorOf([&] { save.LocateItemSection(); }), "I/O error 22");
    EXPECT_EQ(ReadFile(path), c.file);
  }
  // A fill of such a file stops at the same point and writes nothing.
  TempDir dir;
  const std::string path = dir.Write("hero.d2s", RawSave(Prefix(24), {}));
  std::int64_t stamp = 5;
  const TBaseItem main(100, "Axe", 0, 1, 1);
  FillOptions options{.SavePath = path, .MainBase = &main, .NextStamp = stamp, .AllowRaw = true};
  EXPECT_EQ(ErrorOf([&] { FillContainers(options, TCatalogue{}); }), "I/O error 22");
  EXPECT_EQ(ReadFile(path), RawSave(Prefix(24), {}));
  EXPECT_EQ(stamp, 5);
}

TEST(SaveFileTest, ConsistentSignedSaveRoundTripsByteForByte) {
  TempDir dir;
  const Bytes original = SignedSave(Images(4));
  const std::string path = dir.Write("hero.d2s", original);
  Opened file(path);
  ASSERT_EQ(file.items.size(), 4u);
  EXPECT_NO_THROW(file.save.CheckSection(false));
  EXPECT_NO_THROW(file.save.CheckSection(true));
  file.save.RewriteItemSection({&file.items});
  EXPECT_EQ(ReadFile(path), original);

  // And the empty section of a signed save.
  const Bytes empty = SignedSave({});
  const std::string empty_path = dir.Write("empty.d2s", empty);
  Opened none(empty_path);
  EXPECT_TRUE(none.items.empty());
  EXPECT_NO_THROW(none.save.CheckSection(false));
}

// Files whose end the walk cannot be trusted to read are refused by a fill before any item is
// made: no stamp is taken and the file keeps every byte.
TEST(SaveFileTest, UnsafeSavesAreRefusedAndLeftUnchanged) {
  struct Case {
    const char* what;
    Bytes file;
    bool allow_raw;
    std::string message;
  };
  const SignedSaveShape wrong_count{.count = 31};
  const SignedSaveShape v96{.version = 96};
  const SignedSaveShape no_header{.header = false};
  const SignedSaveShape no_trailer{.trailer = false};
  // Items of a later, longer form: the walk finds one 27-byte image where the count says two.
  const Bytes other_form = SignedSave(Images(1), {.count = 2});
  const Case cases[] = {
      {"stored count differs", SignedSave(Images(12), wrong_count), false,
       "holds items that cannot be read safely (stored count 31, found 12); nothing was changed"},
      {"stored count differs, raw allowed", SignedSave(Images(12), wrong_count), true,
       "holds items that cannot be read safely (stored count 31, found 12); nothing was changed"},
      {"count of more items than found", other_form, false,
       "holds items that cannot be read safely (stored count 2, found 1); nothing was changed"},
      {"version 96", SignedSave(Images(2), v96), false,
       "not a version 1.00–1.06 save (version 96); nothing was changed"},
      {"version 96, raw allowed", SignedSave(Images(2), v96), true,
       "not a version 1.00–1.06 save (version 96); nothing was changed"},
      {"no item list header", SignedSave(Images(2), no_header), false,
       "holds items that cannot be read safely (no item list header before the items); nothing "
       "was changed"},
      {"wrong trailer", SignedSave(Images(2), no_trailer), false,
       "holds items that cannot be read safely (the item list does not end with the usual "
       "trailer); nothing was changed"},
      {"unsigned file", RawSave(Prefix(300), Images(2)), false,
       "not a save file (no save signature); nothing was changed"},
  };
  const TBaseItem main(100, "Axe", 0, 1, 1);
  const TCatalogue catalogue = testing::CatalogueOf({TBaseItem(308, "Cube", 0, 1, 1)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Write("hero.d2s", c.file);
    {
      Opened file(path);
      EXPECT_EQ(ErrorOf([&] { file.save.CheckSection(c.allow_raw); }), c.message);
    }
    std::int64_t stamp = 77;
    FillOptions options{.SavePath = path, .MainBase = &main, .NextStamp = stamp,
                        .AllowRaw = c.allow_raw};
    EXPECT_EQ(ErrorOf([&] { FillContainers(options, catalogue); }), c.message);
    EXPECT_EQ(ReadFile(path), c.file);
    EXPECT_EQ(stamp, 77);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
  }
}

TEST(SaveFileTest, AtMost65535ItemsAndMoreFailBeforeAnythingIsWritten) {
  TempDir dir;
  const Bytes original = RawSave(Prefix(100), Images(2));
  const std::string path = dir.Write("hero.d2s", original);
  const TItem one = TItem::CreateFromImage(Images(1)[0]);

  {
    Opened file(path);
    // The two items read and 65,534 more: one too many.
    std::vector<TItem> more(65534, one);
    EXPECT_EQ(ErrorOf([&] { file.save.RewriteItemSection({&file.items, &more}); }),
              "the item section would hold 65536 items and the limit is 65535; nothing was changed");
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
  }
  {
    Opened file(path);
    std::vector<TItem> more(65533, one);
    file.save.RewriteItemSection({&file.items, &more});
    const Bytes now = ReadFile(path);
    ASSERT_EQ(now.size(), 102u + 27u * 65535u + 12u);
    EXPECT_EQ(testing::Hex(Slice(now, 100, 2)), "FF FF");
    Opened again(path);
    EXPECT_EQ(again.items.size(), 65535u);
  }
}

// Open's failures, each with the words the user reads.
TEST(SaveFileTest, OpenFailuresMapToTheirMessages) {
  TempDir dir;
  const std::string save = dir.Write("hero.d2s", RawSave(Prefix(100), Images(1)));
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
    EXPECT_EQ(ErrorOf([&] { file.Open(r.path); }), r.message);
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
      {"open", ETXTBSY, "I/O error 26"},       {"resolve", ELOOP, "I/O error 40"},
      {"stat", EIO, "I/O error 5"},            {"read", EIO, "I/O error 5"},
      {"read", EINTR, "I/O error 4"},
  };
  for (const Injected& i : injected) {
    SCOPED_TRACE(::testing::Message() << i.kind << " " << i.error);
    FailingFileSystem fs;
    fs.FailEvery(i.kind, i.error);
    TSaveFile file(fs);
    EXPECT_EQ(ErrorOf([&] { file.Open(save); }), i.message);
  }
}

TEST(SaveFileTest, AReadThatEndsEarlyIsReadBeyondEndOfFile) {
  TempDir dir;
  const std::string save = dir.Write("hero.d2s", RawSave(Prefix(100), Images(1)));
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
