// The item list walks (a signed save's from the front, of version 71 or later, a bare
// section's from the end) and the safety check of ParseSave on arbitrary files, then a rewrite of the items read: through
// the replace and through the in-place fallback (forced by a second hard link), which must give
// the same bytes; an accepted signed save comes out unchanged.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fill/save_file.h"
#include "fuzz/fuzz_check.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "save/bare_section.h"
#include "save/save_format.h"
#include "save/version71.h"
#include "save/versions.h"
#include "testing/memory_file_system.h"

namespace {

using brimfill::FileError;
using brimfill::TListedItem;
using brimfill::TListedItems;
using brimfill::TParsedSave;
using brimfill::TSaveFile;
using brimfill::testing::MemoryFileSystem;
using Bytes = std::vector<std::uint8_t>;

constexpr char kSave[] = "/saves/hero.d2s";

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Opens and parses the save at kSave, a bare section taken; false when the walk fails.
bool Walk(TSaveFile& save, TParsedSave* parsed) {
  save.Open(kSave, true);
  try {
    *parsed = brimfill::ParseSave(save.FileBytes(), {.AllowRaw = true});
  } catch (const FileError&) {
    return false;
  }
  return true;
}

// Rewrites the list with every item read and returns the file afterwards.
Bytes Rewrite(const Bytes& original, bool second_link) {
  MemoryFileSystem fs;
  fs.AddFile(kSave, original);
  if (second_link) fs.AddHardLink(kSave, "/saves/hero-copy.d2s");
  TSaveFile save(fs);
  TParsedSave read;
  FUZZ_REQUIRE(Walk(save, &read));
  brimfill::RewriteList(save, read, brimfill::RangesOf(read.Items), read.Items.size(), {}, {});
  save.Close();
  // A rewrite to the bytes the save holds writes nothing, in place or not.
  FUZZ_REQUIRE(save.InPlaceReason().empty() != (second_link && !save.Unchanged()));
  FUZZ_REQUIRE(fs.OpenDescriptors() == 0);
  FUZZ_REQUIRE(fs.Names("/saves").size() == (second_link ? 2u : 1u));
  return *fs.Contents(kSave);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes original(data, data + size);
  const bool signed_save = brimfill::HasSaveSignature(original);
  MemoryFileSystem fs;
  fs.AddFile(kSave, original);
  TSaveFile save(fs);
  TParsedSave parsed;
  if (!Walk(save, &parsed)) {
    save.Close();
    // Only the probing walk of a bare section fails as a file operation would.
    FUZZ_REQUIRE(!signed_save);
    FUZZ_REQUIRE(fs.OpenDescriptors() == 0);
    return 0;
  }
  const TListedItems& items = parsed.Items;

  // The check refuses with a reason and "nothing was changed"; raw mode only ever accepts more,
  // and never changes what is taken of a signed save.
  bool accepted[2] = {false, false};
  for (const bool allow_raw : {false, true}) {
    const std::optional<brimfill::TRefusal> refusal =
        brimfill::ParseSave(save.FileBytes(), {.AllowRaw = allow_raw}).Refusal;
    accepted[allow_raw] = !refusal.has_value();
    if (refusal) FUZZ_REQUIRE(!refusal->Reason.empty());
  }
  FUZZ_REQUIRE(!accepted[0] || accepted[1]);
  FUZZ_REQUIRE(accepted[0] == accepted[1] || !signed_save);
  // A refused save lists no items, unless it was read whole and only its stored size or
  // checksum does not match (a later save's).
  FUZZ_REQUIRE(accepted[0] || !signed_save || items.empty() || !parsed.IntegrityProblem.empty());

  // The walk's promises: the items lie back to back from FirstItemPos, each holds its whole
  // image and what its sockets hold, and the list is followed by the corpse list's "JM". A
  // version-71 image begins with "JM"; a version-71 save ends with the mercenary part's "JM"
  // and 6 bytes, a bare section's trailer is the last 12 bytes.
  const bool images71 = parsed.Format == &brimfill::Version71Format() ||
                        parsed.Format == &brimfill::BareSectionFormat();
  const std::size_t first = parsed.FirstItemPos;
  FUZZ_REQUIRE(save.FileBytes().size() == size);
  std::size_t at = first;
  for (const TListedItem& item : items) {
    FUZZ_REQUIRE(item.Offset == at && item.End() <= size);
    FUZZ_REQUIRE(!images71 || (original[at] == 0x4A && original[at + 1] == 0x4D));
    const brimfill::TItemFacts facts = parsed.Format->Describe(parsed, save.FileBytes(), item);
    for (const TListedItem& socketed : facts.Socketed) {
      FUZZ_REQUIRE(socketed.Offset >= item.Offset && socketed.End() <= item.End());
      FUZZ_REQUIRE(!images71 ||
                   (original[socketed.Offset] == 0x4A && original[socketed.Offset + 1] == 0x4D));
    }
    at = item.End();
  }
  if (accepted[1]) {
    FUZZ_REQUIRE(parsed.FirstItemPos >= 27 && parsed.CountPos == parsed.FirstItemPos - 2);
    if (signed_save) {
      FUZZ_REQUIRE(original[at] == 0x4A && original[at + 1] == 0x4D);
      FUZZ_REQUIRE(!images71 ||
                   (size >= at + 12 && original[size - 8] == 0x4A && original[size - 7] == 0x4D));
    } else {
      FUZZ_REQUIRE(at + 12 == size);
      FUZZ_REQUIRE(original[first - 27] != 0x4A || original[first - 26] != 0x4D);
    }
  }
  save.Close();
  FUZZ_REQUIRE(fs.OpenDescriptors() == 0);
  FUZZ_REQUIRE(*fs.Contents(kSave) == original);
  if (!accepted[1]) {
    // A file that was not walked whole is never written, checked or not.
    if (signed_save) {
      MemoryFileSystem unchecked;
      unchecked.AddFile(kSave, original);
      TSaveFile refused(unchecked);
      TParsedSave none;
      FUZZ_REQUIRE(Walk(refused, &none));
      try {
        brimfill::RewriteList(refused, none, {}, 0, {}, {});
        FUZZ_REQUIRE(false);
      } catch (const FileError& e) {
        FUZZ_REQUIRE(EndsWith(e.what(), "; nothing was changed"));
      }
      FUZZ_REQUIRE(*unchecked.Contents(kSave) == original);
    }
    return 0;
  }

  // Writing the same items back: a signed save comes out byte for byte the same except for a
  // stored count; a bare section gets the true count and the usual trailer.
  Bytes expected(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(parsed.CountPos));
  brimfill::PutFixed16(expected, static_cast<std::uint16_t>(items.size()));
  if (signed_save) {
    expected.insert(expected.end(), original.begin() + static_cast<std::ptrdiff_t>(parsed.FirstItemPos), original.end());
    FUZZ_REQUIRE(expected == original);
  } else {
    expected.insert(expected.end(), original.begin() + static_cast<std::ptrdiff_t>(parsed.FirstItemPos), original.end() - 12);
    expected.insert(expected.end(), brimfill::SectionTrailer.begin(),
                    brimfill::SectionTrailer.end());
  }
  const Bytes replaced = Rewrite(original, false);
  FUZZ_REQUIRE(replaced == expected);
  FUZZ_REQUIRE(Rewrite(original, true) == expected);

  // The rewritten file reads back as the same items.
  MemoryFileSystem again;
  again.AddFile(kSave, replaced);
  TSaveFile reread(again);
  TParsedSave parsed_again;
  FUZZ_REQUIRE(Walk(reread, &parsed_again));
  FUZZ_REQUIRE(parsed_again.FirstItemPos == parsed.FirstItemPos);
  FUZZ_REQUIRE(parsed_again.Items.size() == items.size());
  FUZZ_REQUIRE(!parsed_again.Refusal.has_value());
  return 0;
}
