// The save section walk, ReadItems and the safety check on arbitrary files, then a rewrite of
// the items read: through the replace and through the in-place fallback (forced by a second
// hard link), which must give the same bytes; an accepted signed save comes out unchanged.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fill/save_file.h"
#include "fuzz/fuzz_check.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "testing/memory_file_system.h"

namespace {

using brimfill::FileError;
using brimfill::TItem;
using brimfill::TSaveFile;
using brimfill::testing::MemoryFileSystem;
using Bytes = std::vector<std::uint8_t>;

constexpr char kSave[] = "/saves/hero.d2s";

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Walks and reads the save at kSave; false when the walk fails.
bool Walk(TSaveFile& save, std::vector<TItem>* items) {
  save.Open(kSave);
  try {
    save.LocateItemSection();
  } catch (const FileError&) {
    return false;
  }
  *items = save.ReadItems();
  return true;
}

// Rewrites the section with `items` and returns the file afterwards.
Bytes Rewrite(const Bytes& original, const std::vector<TItem>& items, bool second_link) {
  MemoryFileSystem fs;
  fs.AddFile(kSave, original);
  if (second_link) fs.AddHardLink(kSave, "/saves/hero-copy.d2s");
  TSaveFile save(fs);
  std::vector<TItem> read;
  FUZZ_REQUIRE(Walk(save, &read));
  save.RewriteItemSection({&items});
  save.Close();
  FUZZ_REQUIRE(save.InPlaceReason().empty() != second_link);
  FUZZ_REQUIRE(fs.OpenDescriptors() == 0);
  FUZZ_REQUIRE(fs.Names("/saves").size() == (second_link ? 2u : 1u));
  return *fs.Contents(kSave);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes original(data, data + size);
  MemoryFileSystem fs;
  fs.AddFile(kSave, original);
  TSaveFile save(fs);
  std::vector<TItem> items;
  if (!Walk(save, &items)) {
    save.Close();
    FUZZ_REQUIRE(fs.OpenDescriptors() == 0);
    return 0;
  }

  // The walk's promises: the section starts 27 or more bytes in, ends 12 bytes before the end,
  // and holds images that all begin with "JM", taken byte for byte.
  const auto first = static_cast<std::size_t>(save.FirstItemPos);
  FUZZ_REQUIRE(save.SaveSize == static_cast<std::int32_t>(size));
  FUZZ_REQUIRE(save.FirstItemPos >= 27 && save.CountPos == save.FirstItemPos - 2);
  FUZZ_REQUIRE(first + 27 * items.size() + 12 == size);
  FUZZ_REQUIRE(original[first - 27] != 0x4A || original[first - 26] != 0x4D);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto image = items[i].GetImage();
    FUZZ_REQUIRE(std::memcmp(image.data(), original.data() + first + 27 * i, 27) == 0);
    FUZZ_REQUIRE(image[0] == 0x4A && image[1] == 0x4D);
  }

  // The check refuses with a reason and "nothing was changed"; raw mode only ever accepts more.
  bool accepted[2] = {false, false};
  for (const bool allow_raw : {false, true}) {
    try {
      save.CheckSection(allow_raw);
      accepted[allow_raw] = true;
    } catch (const FileError& e) {
      FUZZ_REQUIRE(EndsWith(e.what(), "; nothing was changed"));
    }
  }
  FUZZ_REQUIRE(!accepted[0] || accepted[1]);
  const bool signed_save = size >= 4 && original[0] == 0x55 && original[1] == 0xAA &&
                           original[2] == 0x55 && original[3] == 0xAA;
  FUZZ_REQUIRE(accepted[0] == accepted[1] || !signed_save);
  save.Close();
  FUZZ_REQUIRE(fs.OpenDescriptors() == 0);
  FUZZ_REQUIRE(*fs.Contents(kSave) == original);
  if (!accepted[1]) return 0;

  // Writing the same items back: the prefix, the true count, the images, the usual trailer.
  Bytes expected(original.begin(), original.begin() + save.CountPos);
  brimfill::PutFixed16(expected, static_cast<std::uint16_t>(items.size()));
  expected.insert(expected.end(), original.begin() + save.FirstItemPos, original.end() - 12);
  expected.insert(expected.end(), brimfill::SectionTrailer.begin(), brimfill::SectionTrailer.end());
  const Bytes replaced = Rewrite(original, items, false);
  FUZZ_REQUIRE(replaced == expected);
  FUZZ_REQUIRE(Rewrite(original, items, true) == expected);
  if (accepted[0]) FUZZ_REQUIRE(replaced == original);

  // The rewritten file reads back as the same items.
  MemoryFileSystem again;
  again.AddFile(kSave, replaced);
  TSaveFile reread(again);
  std::vector<TItem> items_again;
  FUZZ_REQUIRE(Walk(reread, &items_again));
  FUZZ_REQUIRE(reread.FirstItemPos == save.FirstItemPos);
  FUZZ_REQUIRE(items_again.size() == items.size());
  reread.CheckSection(true);
  return 0;
}
