/*
 * Builds the table of files that a fill must refuse, each with whether --raw was given and the
 * exact message expected. Byte positions in the messages are computed from ListPosOf, so they move
 * with the fixtures' layout.
 */
#include "testing/refused_saves.h"

namespace brimfill::testing {

std::vector<RefusedSave> RefusedSaves() {
  // The count sits 2 bytes before this offset, as the item-list tests also check.
  const std::size_t first = ListPosOf() + 4;  // where the first item begins
  // This gives the offset of the item with index n when every item takes 27 bytes; for example,
  // item 13 has index 12 and so lies at first + 324.
  const auto at = [&](std::size_t n) { return std::to_string(first + 27 * n); };
  // The pairs with raw allowed expect the same words as those without, because --raw does not get
  // past these refusals. In the case with old bytes, the mercenary part begins after two 27-byte
  // items and a 4-byte empty corpse list, at first + 58.
  return {
      {"count beyond the items", SignedSave(MarkedImages(12), {.count = 13}), false,
       "cannot read the item list: item 13 at byte " + at(12) +
           " runs past the end of the file; nothing was changed"},
      {"count beyond the items, raw allowed", SignedSave(MarkedImages(12), {.count = 13}), true,
       "cannot read the item list: item 13 at byte " + at(12) +
           " runs past the end of the file; nothing was changed"},
      {"count beyond the items, then no \"JM\"", SignedSave(MarkedImages(2), {.count = 3,
                                                                 .rest = Bytes(12, 0)}),
       false, "cannot read the item list: item 3 at byte " + at(2) +
           " does not start with \"JM\"; nothing was changed"},
      {"version 105", SignedSave(MarkedImages(2), {.version = 105}), false,
       "a save of file version 105, which Brimfill does not know; nothing was changed"},
      {"version 105, raw allowed", SignedSave(MarkedImages(2), {.version = 105}), true,
       "a save of file version 105, which Brimfill does not know; nothing was changed"},
      {"no item list header", SignedSave(MarkedImages(2), {.header = false}), false,
       "cannot read the item list: no item list found (no skills section \"if\" followed by "
       "\"JM\" after byte 562); nothing was changed"},
      {"rest is not a corpse list", SignedSave(MarkedImages(2), {.rest = Bytes(12, 0)}), false,
       "cannot read the item list: item 2 at byte " + at(1) +
           ", the last, is followed by bytes that are not a corpse list; nothing was changed"},
      {"old bytes after the rest", SignedSave(MarkedImages(2), {.rest = Concat({
           UsualRest(), Bytes(27, 0x4A)})}), false,
       "cannot read the item list: 27 bytes follow the mercenary part at byte " +
           std::to_string(first + 27 * 2 + 4) + ", where the file should end; nothing was changed"},
      {"unsigned file", RawSave(BarePrefix(300), MarkedImages(2)), false,
       "not a save file (no save signature); nothing was changed"},
      {"signed, too short to hold an item list", SignedSave({}, {.file_size = 590}), false,
       "too short to be a save (590 bytes); nothing was changed"},
      {"signature only", Bytes{0x55, 0xAA, 0x55, 0xAA, 71}, false,
       "too short to be a save (5 bytes); nothing was changed"},
  };
}

}  // namespace brimfill::testing
