#include "model/catalogue.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "platform/error.h"
#include "testing/failing_file_system.h"
#include "testing/fixtures.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::CatalogueFile;
using testing::Concat;
using testing::ErrorOf;
using testing::FailingFileSystem;
using testing::Le32;
using testing::Record;
using testing::RecordWithLength;
using testing::TempDir;

// Loads `bytes` from a real file, as the program does.
TCatalogue Load(const Bytes& bytes) {
  TempDir dir;
  TCatalogue catalogue;
  catalogue.LoadCatalogue(dir.Write("Brimfill.dat", bytes));
  return catalogue;
}

void ExpectEmpty(const TCatalogue& c) {
  EXPECT_TRUE(c.BaseItems().empty());
  EXPECT_TRUE(c.PadItems().empty());
  EXPECT_EQ(c.RequiredBase(), nullptr);
}

TEST(CatalogueTest, RecordsLoadInFileOrderWithTheFileFieldOrder) {
  // The worked record: code 300, Height 2, Width 1, PairedByte 7, three name bytes.
  const Bytes record = Record(300, 2, 1, 7, "Axe");
  EXPECT_EQ(testing::Hex(record), "2C 01 00 00 02 01 07 03 00 00 00 41 78 65");
  const TCatalogue c = Load(CatalogueFile({record, Record(-5, 1, 1, 0x8C, "\xE9p\xE9\xE9")}));
  ASSERT_EQ(c.BaseItems().size(), 2u);
  const TBaseItem& axe = *c.BaseItems()[0];
  EXPECT_EQ(axe.Code, 300);
  EXPECT_EQ(axe.Height, 2);
  EXPECT_EQ(axe.Width, 1);
  EXPECT_EQ(axe.PairedByte, 7);
  EXPECT_EQ(axe.Name, "Axe");
  EXPECT_EQ(axe.GetFootprint(), 0x0102);
  EXPECT_EQ(c.BaseItems()[1]->Code, -5);
  EXPECT_EQ(c.BaseItems()[1]->PairedByte, 0x8C);
  EXPECT_EQ(c.BaseItems()[1]->Name, "\xE9p\xE9\xE9");  // 8-bit bytes exactly as stored
}

TEST(CatalogueTest, ZeroOrNegativeCountGivesAnEmptyCatalogue) {
  for (std::int32_t count : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(count);
    // Records follow, but the count says not to read them.
    const TCatalogue c = Load(Concat({Le32(count), Record(308, 1, 1, 0, "Cube")}));
    ExpectEmpty(c);
    EXPECT_EQ(c.FootprintOf(308), 0x0101);
    EXPECT_EQ(c.FootprintOf(0), 0x0101);
  }
}

TEST(CatalogueTest, RequiredBaseIsTheLast308AndFootprintOfTheFirst) {
  const TCatalogue c = Load(CatalogueFile({Record(308, 2, 1, 0, "Early"), Record(7, 1, 1, 0, "x"),
                                           Record(308, 3, 2, 0, "Late")}));
  ASSERT_NE(c.RequiredBase(), nullptr);
  EXPECT_EQ(c.RequiredBase(), c.BaseItems()[2]);
  EXPECT_EQ(c.RequiredBase()->Name, "Late");
  EXPECT_EQ(c.FootprintOf(308), 0x0102);
}

TEST(CatalogueTest, SameCodeAnswersWithTheFirstEntrysSize) {
  const TCatalogue c = Load(CatalogueFile({Record(12, 1, 1, 0, "a"), Record(40, 2, 2, 0, "b"),
                                           Record(40, 1, 1, 0, "c"), Record(12, 4, 2, 0, "d")}));
  EXPECT_EQ(c.FootprintOf(40), 0x0202);
  EXPECT_EQ(c.FootprintOf(12), 0x0101);
  EXPECT_EQ(c.FootprintOf(13), 0x0101);  // unknown: one by one
  EXPECT_EQ(c.RequiredBase(), nullptr);
}

TEST(CatalogueTest, OnlyOneByOneEntriesArePadsAndTheyAreTheSameObjects) {
  const TCatalogue c = Load(CatalogueFile({Record(1, 1, 1, 0, "one"), Record(2, 1, 2, 0, "wide"),
                                           Record(3, 2, 1, 0, "tall"), Record(4, 0, 1, 0, "flat"),
                                           Record(5, 1, 0, 0, "thin"), Record(6, 1, 1, 0, ""),
                                           Record(7, 0, 0, 0, "none")}));
  ASSERT_EQ(c.BaseItems().size(), 7u);
  ASSERT_EQ(c.PadItems().size(), 2u);
  EXPECT_EQ(c.PadItems()[0], c.BaseItems()[0]);
  EXPECT_EQ(c.PadItems()[1], c.BaseItems()[5]);
  EXPECT_EQ(c.PadItems()[1]->Name, "");  // an empty name is still an entry, and a pad
}

// Each lookup answers with the first entry in file order that fits it, as a walk would.
// The same whether the entries were added one by one or loaded from a file.
TEST(CatalogueTest, LookupsAnswerWithTheFirstFittingEntryInFileOrder) {
  const std::vector<TBaseItem> entries = {
      TBaseItem(1, "Gem", 0, 2, 2),          // 0
      TBaseItem(2, "Gem", 0, 1, 1),          // 1
      TBaseItem(1, "Ring", 0, 1, 1),         // 2
      TBaseItem(3, "\xC9p\xE9" "e", 0, 1, 1),  // 3
      TBaseItem(65536 + 3, "High", 0, 1, 1),  // 4
      TBaseItem(-1, "Gem", 0, 1, 2),         // 5
  };
  TCatalogue added;
  for (const TBaseItem& entry : entries) added.Add(entry);
  TCatalogue loaded;
  loaded.LoadFromBytes(CatalogueFileBytes(entries), "test.dat");
  for (const TCatalogue* catalogue : {&added, &loaded}) {
    SCOPED_TRACE(catalogue == &added ? "added" : "loaded");
    const TCatalogue& c = *catalogue;
    struct Case {
      const char* what;
      const TBaseItem* found;
      int index;  // −1: none
    };
    const Case cases[] = {
        {"code 1", c.FirstOfCode(1), 0},
        {"code 3, not the 32-bit code with the same low bits", c.FirstOfCode(3), 3},
        {"code 65539", c.FirstOfCode(65536 + 3), 4},
        {"code -1", c.FirstOfCode(-1), 5},
        {"code nobody has", c.FirstOfCode(4), -1},
        {"name", c.FirstNamed("Gem"), 0},
        {"name as raw bytes", c.FirstNamed("\xC9p\xE9" "e"), 3},
        {"name in another case", c.FirstNamed("gem"), -1},
        {"pad of code 1: the 1×1 one", c.FirstPadOfCode(1), 2},
        {"pad of a code only a larger entry has", c.FirstPadOfCode(-1), -1},
        {"pad named: the first 1×1 one", c.FirstPadNamed("Gem"), 1},
        {"pad of a name nobody has", c.FirstPadNamed("Axe"), -1},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      const auto index = static_cast<std::size_t>(k.index);
      EXPECT_EQ(k.found, k.index < 0 ? nullptr : c.BaseItems()[index]);
    }
  }
}


// The lists and lookups point at entries the catalogue holds: later loads and additions, and
// moving the catalogue, must leave every one where it was.
TEST(CatalogueTest, EntriesStayPutAsMoreArriveAndTheCatalogueMoves) {
  TCatalogue c;
  c.LoadFromBytes(CatalogueFileBytes({TBaseItem(308, "Key", 0, 1, 1), TBaseItem(2, "Axe", 0, 3, 2)}),
                  "first.dat");
  const TBaseItem* key = c.FirstOfCode(308);
  const TBaseItem* axe = c.FirstNamed("Axe");
  ASSERT_EQ(c.BaseItems().size(), 2u);  // the lists, made before more entries arrive
  ASSERT_EQ(c.PadItems().size(), 1u);
  for (int i = 0; i < 100; ++i) c.Add(TBaseItem(1000 + i, "Gem", 0, 1, 1));
  c.LoadFromBytes(CatalogueFileBytes({TBaseItem(2, "Late Axe", 0, 1, 1)}), "second.dat");
  const TCatalogue moved = std::move(c);
  ASSERT_EQ(moved.BaseItems().size(), 103u);
  EXPECT_EQ(moved.BaseItems()[0], key);
  EXPECT_EQ(moved.BaseItems()[1], axe);
  EXPECT_EQ(key->Name, "Key");
  EXPECT_EQ(axe->Name, "Axe");
  EXPECT_EQ(moved.RequiredBase(), key);
  EXPECT_EQ(moved.PadItems().front(), key);
  EXPECT_EQ(moved.FirstOfCode(2), axe);  // the first of its code, not the later one
  EXPECT_EQ(moved.FirstOfCode(1050)->Code, 1050);
  EXPECT_EQ(moved.FirstPadOfCode(2)->Name, "Late Axe");
  EXPECT_EQ(moved.PadItems().size(), 102u);
  EXPECT_EQ(moved.PadItems().back(), moved.BaseItems().back());
}

TEST(CatalogueTest, NamedFoldedFindsEveryEntryOfTheNameInAnyCaseInFileOrder) {
  TCatalogue c;
  c.LoadFromBytes(CatalogueFileBytes({TBaseItem(1, "Gem", 0, 2, 2), TBaseItem(2, "Ring", 0, 1, 1),
                                      TBaseItem(3, "GEM", 0, 1, 1), TBaseItem(4, "Gems", 0, 1, 1),
                                      TBaseItem(5, "\xC9p\xE9" "e", 0, 1, 1)}),
                  "first.dat");
  c.Add(TBaseItem(6, "gem", 0, 1, 1));
  const auto codes = [&c](const std::string& name) {
    std::vector<std::int32_t> found;
    for (const TBaseItem* e : c.NamedFolded(name)) found.push_back(e->Code);
    return found;
  };
  EXPECT_EQ(codes("gem"), (std::vector<std::int32_t>{1, 3, 6}));
  EXPECT_EQ(codes("Ring"), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(codes("\xE9P\xE9" "E"), (std::vector<std::int32_t>{}));  // only A–Z fold
  EXPECT_EQ(codes("\xC9P\xE9" "E"), (std::vector<std::int32_t>{5}));
  EXPECT_EQ(codes("Ge"), (std::vector<std::int32_t>{}));
  // The entries found are the catalogue's own, as every other lookup returns them.
  EXPECT_EQ(c.NamedFolded("gem").front(), c.FirstOfCode(1));
  EXPECT_EQ(c.NamedFolded("gem").back(), c.BaseItems()[5]);
}

// Lookups make an entry the first time one returns it, one at a time in a scattered order:
// every entry made stays where it was made, with its fields, for the catalogue's life (through
// later lookups that make more, the lists, which make the rest, and a move), and every lookup
// that finds it again returns it.
TEST(CatalogueTest, EntriesMadeOnDemandKeepTheirAddressesForTheCatalogueLife) {
  constexpr int kEntries = 1000;
  std::vector<TBaseItem> entries;
  for (int i = 0; i < kEntries; ++i) {
    entries.emplace_back(i, "Entry " + std::to_string(i), 0, 1, static_cast<std::uint8_t>(1 + i % 2));
  }
  TCatalogue c;
  c.LoadFromBytes(CatalogueFileBytes(entries), "many.dat");
  // Every code once, in a scattered order, through the lookups that make entries; the pad list
  // is made half-way.
  std::vector<const TBaseItem*> made(kEntries, nullptr);
  for (int k = 0; k < kEntries; ++k) {
    const int i = (k * 631) % kEntries;
    const std::string name = "Entry " + std::to_string(i);
    made[static_cast<std::size_t>(i)] = k % 3 == 0   ? c.FirstOfCode(i)
                                        : k % 3 == 1 ? c.FirstNamed(name)
                                                     : c.NamedFolded(name).at(0);
    if (k == kEntries / 2) c.PadItems();
  }
  const TCatalogue moved = std::move(c);
  const std::vector<const TBaseItem*>& all = moved.BaseItems();
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kEntries));
  for (int i = 0; i < kEntries; ++i) {
    SCOPED_TRACE(i);
    const TBaseItem* entry = made[static_cast<std::size_t>(i)];
    ASSERT_EQ(entry, all[static_cast<std::size_t>(i)]);
    EXPECT_EQ(entry->Code, i);
    EXPECT_EQ(entry->Name, "Entry " + std::to_string(i));
    EXPECT_EQ(moved.FirstOfCode(i), entry);
    EXPECT_EQ(moved.FirstPadOfCode(i), i % 2 == 0 ? entry : nullptr);
  }
}

// The bytes of the heap in use (glibc's count; nothing under AddressSanitizer's allocator).
std::size_t HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A catalogue of more than a million records keeps the lowest and highest code of each run of
// records instead of an index of every code (8 bytes a record, most of the file's 11 to 14), so
// that loading one takes little more memory than its bytes. Its lookups by code must still
// answer with the first record of the code in file order, whether the codes come in order or
// not, with runs of one code across the runs' edges, for codes asked twice, and once more
// records arrive.
TEST(CatalogueTest, LookupsByCodeOfAMillionRecordsAnswerAsAnIndexWould) {
  constexpr std::int32_t kRecords = (1 << 20) + 100;
  struct Case {
    const char* what;
    std::int32_t (*code)(std::int32_t i);  // the code of record i
  };
  const Case cases[] = {
      // Each code three times over: 0 0 0 1 1 1 ... and 308 among them.
      {"codes in order", [](std::int32_t i) { return i / 3; }},
      // A permutation of the records, each code twice.
      {"codes out of order", [](std::int32_t i) { return static_cast<std::int32_t>(
                                  (static_cast<std::int64_t>(i) * 7919) % kRecords) / 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Record i is named by its number's three bytes, and is of size 1×(i % 7 + 1).
    const auto name_of = [](std::int32_t i) {
      return std::string{static_cast<char>(i & 0xFF), static_cast<char>((i >> 8) & 0xFF),
                         static_cast<char>(i >> 16)};
    };
    Bytes bytes = Le32(kRecords);
    bytes.reserve(4 + std::size_t{kRecords} * 14);
    std::vector<std::int32_t> first(kRecords, -1);  // by code, its first record
    std::int32_t last_required = -1;
    for (std::int32_t i = 0; i < kRecords; ++i) {
      const std::int32_t code = c.code(i);
      auto& first_of_code = first[static_cast<std::size_t>(code)];
      if (first_of_code < 0) first_of_code = i;
      if (code == 308) last_required = i;
      PutFixed32(bytes, static_cast<std::uint32_t>(code));
      const std::string name = name_of(i);
      bytes.insert(bytes.end(), {1, static_cast<std::uint8_t>(i % 7 + 1), 0, 3, 0, 0, 0});
      bytes.insert(bytes.end(), name.begin(), name.end());
    }
    TCatalogue catalogue;
    const std::size_t records_bytes = bytes.size();
    const std::size_t heap_before = HeapInUse();
    catalogue.LoadFromBytes(std::move(bytes), "large.dat");
    const std::size_t heap_after = HeapInUse();
    EXPECT_LT(heap_after > heap_before ? heap_after - heap_before : 0, records_bytes / 20);
    for (const std::int32_t code : {0, 1, 21, 22, 308, 4000, 65535, kRecords / 3 - 1}) {
      SCOPED_TRACE(code);
      const std::int32_t known = first[static_cast<std::size_t>(code)];
      ASSERT_GE(known, 0);
      const TBaseItem* entry = catalogue.FirstOfCode(code);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->Name, name_of(known));
      EXPECT_EQ(catalogue.FirstOfCode(code), entry);  // asked again: the same entry
      if (code <= 65535) {
        EXPECT_EQ(catalogue.FootprintOf(static_cast<std::uint16_t>(code)),
                  MakeFootprint(1, static_cast<std::uint8_t>(known % 7 + 1)));
      }
    }
    for (const std::int32_t code : {-1, kRecords, INT32_MAX}) {
      EXPECT_EQ(catalogue.FirstOfCode(code), nullptr);
    }
    EXPECT_TRUE(catalogue.Knows(65535));
    ASSERT_NE(catalogue.RequiredBase(), nullptr);
    EXPECT_EQ(catalogue.RequiredBase()->Name, name_of(last_required));
    // A later record of a code a lookup found stays behind the first; a new code is found.
    catalogue.Add(TBaseItem(0, "later", 0, 1, 1));
    catalogue.Add(TBaseItem(-5, "new", 0, 1, 1));
    EXPECT_EQ(catalogue.FirstOfCode(0)->Name, name_of(first[0]));
    ASSERT_NE(catalogue.FirstOfCode(-5), nullptr);
    EXPECT_EQ(catalogue.FirstOfCode(-5)->Name, "new");
  }
}

TEST(CatalogueTest, FootprintIsHeightInTheLowByteAndWidthInTheHighByte) {
  const TCatalogue c = Load(CatalogueFile({Record(10, 3, 2, 0, "a"), Record(11, 2, 3, 0, "b")}));
  EXPECT_EQ(c.FootprintOf(10), 0x0203);
  EXPECT_EQ(c.FootprintOf(11), 0x0302);
  EXPECT_EQ(HeightOf(0x0203), 3);
  EXPECT_EQ(WidthOf(0x0203), 2);
}

TEST(CatalogueTest, CodesOutsideSixteenBitsAreNeverMatched) {
  // 65536 + 308 and −1 would match 308 and 65535 if the code were cut to 16 bits.
  const TCatalogue c = Load(CatalogueFile(
      {Record(65536 + 308, 2, 2, 0, "high"), Record(-1, 3, 1, 0, "neg"), Record(65535, 1, 2, 0, "max")}));
  ASSERT_EQ(c.BaseItems().size(), 3u);
  EXPECT_EQ(c.FootprintOf(308), 0x0101);
  EXPECT_EQ(c.FootprintOf(65535), 0x0201);
  EXPECT_FALSE(c.Knows(308));
  EXPECT_EQ(c.RequiredBase(), nullptr);  // 65844 is not the required code either
  const TCatalogue only = Load(CatalogueFile({Record(-1, 3, 1, 0, "neg")}));
  EXPECT_EQ(only.FootprintOf(65535), 0x0101);
}

TEST(CatalogueTest, BytesAfterTheLastRecordAreIgnored) {
  const Bytes tail(1000, 0xFF);
  const TCatalogue c =
      Load(Concat({CatalogueFile({Record(308, 1, 1, 9, "Cube")}), tail}));
  ASSERT_EQ(c.BaseItems().size(), 1u);
  EXPECT_EQ(c.BaseItems()[0]->Name, "Cube");
  EXPECT_EQ(c.RequiredBase(), c.BaseItems()[0]);
}

// The encoder writes what the loader reads: the file's own field order, a count, and bytes
// the loader leaves unread are measured, not lost silently.
TEST(CatalogueTest, EncodedEntriesLoadBackAndTheExtentIsMeasured) {
  const std::vector<TBaseItem> entries = {TBaseItem(300, "Axe", 7, 2, 1),
                                          TBaseItem(-5, "", 0x8C, 1, 1)};
  const Bytes encoded = CatalogueFileBytes(entries);
  EXPECT_EQ(encoded, CatalogueFile({Record(300, 2, 1, 7, "Axe"), Record(-5, 1, 1, 0x8C, "")}));
  TCatalogue c;
  c.LoadFromBytes(encoded, "/x/Brimfill.dat");
  ASSERT_EQ(c.BaseItems().size(), 2u);
  EXPECT_EQ(c.BaseItems()[0]->Name, "Axe");
  EXPECT_EQ(c.BaseItems()[1]->PairedByte, 0x8C);
  const CatalogueExtent whole = c.LoadedExtent();
  EXPECT_EQ(whole.StoredCount, 2);
  EXPECT_EQ(whole.TrailingBytes, 0u);
  const Bytes longer = Concat({encoded, {1, 2, 3}});
  TCatalogue trailing;
  trailing.LoadFromBytes(longer, "/x/Brimfill.dat");
  EXPECT_EQ(trailing.LoadedExtent().TrailingBytes, 3u);
  const Bytes negative = Concat({Le32(-2), Record(1, 1, 1, 0, "A")});
  TCatalogue none;
  none.LoadFromBytes(negative, "/x/Brimfill.dat");
  const CatalogueExtent unread = none.LoadedExtent();
  EXPECT_EQ(unread.StoredCount, -2);
  EXPECT_EQ(unread.TrailingBytes, negative.size() - 4);
}

TEST(CatalogueTest, MissingFileFailsWithTheAbsolutePathAndLoadsNothing) {
  TempDir dir;
  TCatalogue c;
  const std::string path = dir.File("Brimfill.dat");
  EXPECT_EQ(ErrorOf([&] { c.LoadCatalogue(path); }), "Cannot open file " + path);
  ExpectEmpty(c);

  // A relative path is reported as the full path that was tried.
  const std::string relative = "no-such-folder-here/Brimfill.dat";
  const std::string absolute = (std::filesystem::current_path() / relative).string();
  EXPECT_EQ(ErrorOf([&] { c.LoadCatalogue(relative); }), "Cannot open file " + absolute);
  ExpectEmpty(c);
}

// Every way a file can be cut short or carry a bad length: the load fails naming the file,
// the entry and the problem, and adds no entry, not even the complete ones before it.
TEST(CatalogueTest, MalformedFilesFailNamingFileEntryAndProblem) {
  const Bytes good = Record(308, 1, 1, 0, "Cube");
  const Bytes second = Record(40, 2, 1, 5, "Sword");  // 16 bytes: code 0–3, height 4, width 5,
                                                      // paired 6, length 7–10, name 11–15
  const auto cut = [&](std::size_t keep) {
    return Concat({Le32(2), good, Bytes(second.begin(), second.begin() + static_cast<long>(keep))});
  };
  struct Case {
    const char* what;
    Bytes file;
    std::string problem;  // what follows "Catalogue PATH is damaged: "
  };
  const Case cases[] = {
      {"empty file", {}, "the file ends inside its entry count"},
      {"inside the count", {2, 0, 0}, "the file ends inside its entry count"},
      {"no second record", cut(0), "entry 2 of 2: the file ends inside its code"},
      {"inside the code", cut(3), "entry 2 of 2: the file ends inside its code"},
      {"before the height", cut(4), "entry 2 of 2: the file ends inside its height"},
      {"before the width", cut(5), "entry 2 of 2: the file ends inside its width"},
      {"before the paired byte", cut(6), "entry 2 of 2: the file ends inside its paired byte"},
      {"inside the name length", cut(9), "entry 2 of 2: the file ends inside its name length"},
      {"inside the name", cut(13),
       "entry 2 of 2: its name length 5 runs past the end of the file"},
      {"negative name length", Concat({Le32(2), good, RecordWithLength(40, 1, 1, 0, -3, "abc")}),
       "entry 2 of 2: its name length -3 is negative"},
      {"4 GB name length", Concat({Le32(1), RecordWithLength(40, 1, 1, 0, -1, "abcde")}),
       "entry 1 of 1: its name length -1 is negative"},
      {"huge name length", Concat({Le32(1), RecordWithLength(40, 1, 1, 0, 0x7FFFFFFF, "abcde")}),
       "entry 1 of 1: its name length 2147483647 runs past the end of the file"},
      {"count larger than the records", CatalogueFile({good, second}, 3),
       "entry 3 of 3: the file ends inside its code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Write("Brimfill.dat", c.file);
    TCatalogue catalogue;
    EXPECT_EQ(ErrorOf([&] { catalogue.LoadCatalogue(path); }),
              "Catalogue " + path + " is damaged: " + c.problem);
    ExpectEmpty(catalogue);
  }
  // The 4 GB and 2 GB lengths above stand in a file of 20 bytes.
  EXPECT_EQ(cases[10].file.size(), 20u);
  EXPECT_EQ(cases[11].file.size(), 20u);
}

TEST(CatalogueTest, FailedFileCallsNameTheFile) {
  TempDir dir;
  const std::string path = dir.Write("Brimfill.dat", CatalogueFile({Record(308, 1, 1, 0, "Cube")}));
  struct Case {
    const char* kind;
    int error;
    std::string message;
  };
  const Case cases[] = {
      {"open", EACCES, "Cannot open file " + path},
      {"open", EMFILE, "Cannot open file " + path},
      {"stat", EIO, "Cannot read file " + path + ": I/O error 5"},
      {"read", EIO, "Cannot read file " + path + ": I/O error 5"},
      {"read", EISDIR, "Cannot read file " + path + ": I/O error 21"},
      {"close", EIO, "Cannot read file " + path + ": I/O error 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " " << c.error);
    FailingFileSystem fs;
    fs.FailEvery(c.kind, c.error);
    TCatalogue catalogue;
    EXPECT_EQ(ErrorOf([&] { catalogue.LoadCatalogue(path, fs); }), c.message);
    ExpectEmpty(catalogue);
  }
  // And the same file loads through the same path when nothing fails.
  FailingFileSystem fs;
  TCatalogue catalogue;
  catalogue.LoadCatalogue(path, fs);
  EXPECT_EQ(catalogue.BaseItems().size(), 1u);
}

// A catalogue that is not a regular file is refused at once: a folder cannot be opened as one,
// a FIFO never hangs the program, and a file past 64 MiB is refused by its size, unread.
TEST(CatalogueTest, OnlyARegularFileOfAtMost64MiBIsRead) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("folder.dat").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.File("pipe.dat").c_str(), 0644), 0);
  const std::string big = dir.Write("big.dat", CatalogueFile({Record(308, 1, 1, 0, "Cube")}));
  ASSERT_EQ(::truncate(big.c_str(), (64 << 20) + 1), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir.File("folder.dat"), "Cannot open file " + dir.File("folder.dat")},
      {dir.File("pipe.dat"), dir.File("pipe.dat") + " is not a regular file"},
      {"/dev/null", "/dev/null is not a regular file"},
      {big, big + " is too large (67108865 bytes; at most 64 MiB is read)"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    FailingFileSystem fs;
    TCatalogue catalogue;
    EXPECT_EQ(ErrorOf([&] { catalogue.LoadCatalogue(path, fs); }), message);
    for (const std::string& call : fs.log()) EXPECT_NE(call.rfind("read", 0), 0u) << call;
    ExpectEmpty(catalogue);
  }
}

TEST(CatalogueTest, ShortReadIsAClearError) {
  // The file shrinks between its size and its read: the reader must not take the zeros.
  TempDir dir;
  const std::string path = dir.Write("Brimfill.dat", CatalogueFile({Record(308, 1, 1, 0, "Cube")}));
  class Shrinking : public FailingFileSystem {
  public:
    int Read(int fd, std::uint64_t offset, void* data, std::size_t size, std::size_t* done) override {
      *done = 0;
      (void)fd, (void)offset, (void)data, (void)size;
      return 0;
    }
  } fs;
  TCatalogue catalogue;
  EXPECT_EQ(ErrorOf([&] { catalogue.LoadCatalogue(path, fs); }),
            "Cannot read file " + path + ": Read beyond end of file");
  ExpectEmpty(catalogue);
}

}  // namespace
}  // namespace brimfill
