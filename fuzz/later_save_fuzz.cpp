// The walk of saves of 1.07–1.14d and Resurrected on arbitrary files, and for a save it reads
// whole (its size and checksum made right first): the promises of the walk, a rewrite that adds
// nothing giving back the same bytes, and a new item and a dropped one reading back as laid out.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "save/later_format.h"
#include "testing/later_fixtures.h"

namespace {

using namespace brimfill;
using Bytes = std::vector<std::uint8_t>;

// The bytes with the size and checksum a save of 92 or later stores made to hold.
Bytes Sealed(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, data + size);
  const TLaterFormat* format = LaterFormatOf(bytes);
  const TLaterVersion* version = format ? FindLaterVersion(DecodeFixed32(bytes.data() + kVersionAt)) : nullptr;
  if (version != nullptr && version->SizeAndChecksum && bytes.size() >= kChecksumAt + 4) {
    testing::Reseal(bytes);
  }
  return bytes;
}

// Every item lies inside what was walked, the items in a socket right after their parent, and
// the character's list counts its top-level items.
void CheckItems(const TLaterSave& save) {
  std::size_t top_level = 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < save.Items.size(); ++i) {
    const TLaterItem& item = save.Items[i];
    FUZZ_REQUIRE(item.Size > 0 && item.End() <= save.WalkEnd);
    if (item.Section == TSaveSection::Character && !item.InSocket) {
      ++top_level;
      FUZZ_REQUIRE(item.Offset >= save.CountAt + 2 && item.End() <= save.InsertAt);
    }
    std::size_t at = std::size_t{item.Offset} + item.Size;
    for (std::size_t c = 1; c <= item.Children; ++c) {
      FUZZ_REQUIRE(i + c < save.Items.size() && save.Items[i + c].InSocket);
      FUZZ_REQUIRE(save.Items[i + c].Offset == at && save.Items[i + c].Children == 0);
      at += save.Items[i + c].Size;
    }
    FUZZ_REQUIRE(at == item.End());
  }
  for (const std::size_t n : CountByPlace(save)) total += n;
  FUZZ_REQUIRE(total == save.Items.size());
  FUZZ_REQUIRE(top_level == save.Count);
  FUZZ_REQUIRE(save.WalkEnd == save.FileSize || save.Version->EndsAtCorpses);
}

// The first type a new item of this character can be, as a 1×1 in the cube's first cell.
std::optional<TNewItem> SomeNewItem(const TLaterSave& save, std::uint8_t pick) {
  const auto types = ItemTypes();
  for (std::size_t k = 0; k < types.size(); ++k) {
    const TTypeRow& type = types[(pick + k) % types.size()];
    if (type.Size() == kOneByOne && WhyNotMade(type, *save.Version, save.Expansion()).empty()) {
      return TNewItem{.Type = &type, .Page = kCubePage, .Row = 0, .Column = 0, .Id = pick, .Level = 1};
    }
  }
  return std::nullopt;
}

void CheckNewFiles(const TLaterFormat& format, const TLaterSave& save, const Bytes& bytes) {
  FUZZ_REQUIRE(format.Layout(save, bytes, {}, {}).Bytes() == bytes);
  std::vector<Bytes> added;
  if (const std::optional<TNewItem> item = SomeNewItem(save, bytes[bytes.size() / 2])) {
    added.push_back(format.Encode(save, *item));
  }
  std::vector<std::size_t> dropped;
  for (std::size_t i = 0; i < save.Items.size() && dropped.empty(); ++i) {
    if (save.Items[i].Section == TSaveSection::Character && !save.Items[i].InSocket) dropped.push_back(i);
  }
  if (save.Count - dropped.size() + added.size() > kMaxListItems) return;
  const Bytes out = format.Layout(save, bytes, dropped, added).Bytes();
  const TLaterSave back = format.Parse(out);
  FUZZ_REQUIRE(back.Read() && IntegrityProblem(back).empty());
  FUZZ_REQUIRE(back.Count == save.Count - dropped.size() + added.size());
  FUZZ_REQUIRE(back.WalkEnd + bytes.size() == save.WalkEnd + out.size());
  if (!added.empty()) {
    const std::size_t at = back.InsertAt - added[0].size();
    FUZZ_REQUIRE(Bytes(out.begin() + static_cast<std::ptrdiff_t>(at),
                       out.begin() + static_cast<std::ptrdiff_t>(back.InsertAt)) == added[0]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes = Sealed(data, size);
  const TLaterSave save = ParseLaterSave(bytes);
  const TLaterFormat* format = LaterFormatOf(bytes);
  if (!save.Read()) {
    FUZZ_REQUIRE(!save.Refusal.empty());
    try {
      (void)LayOutLaterSave(save, bytes, {}, {});
      FUZZ_REQUIRE(false);
    } catch (const FileError&) {
    }
    return 0;
  }
  FUZZ_REQUIRE(format != nullptr && IntegrityProblem(save).empty());
  CheckItems(save);
  CheckNewFiles(*format, save, bytes);
  return 0;
}
