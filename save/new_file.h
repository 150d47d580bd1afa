#pragma once

// The new file of a save of 1.07–1.14d or Resurrected: the character's list with new items at
// its end and its count written anew, from 92 on the file size and checksum too; every other
// byte as read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "save/later_save.h"
#include "save/save_format.h"

namespace brimfill {

// The new file of a later save: TNewFile's pieces, the bytes up to and with the count (count,
// size and checksum made anew), the runs of kept bytes of the character's list, the new
// images, and everything after the list as read.
using TLaterNewFile = TNewFile;

// Lays out the new file of `save`, walked from `bytes`: the character's list without the
// items `dropped` (indices into save.Items of top-level items of that list, each going with
// the items in its sockets), with the images `added` appended at its end. Throws FileError
// with WhyNotWritable's words, or when the list would count more than kMaxListItems or the
// file be larger than kMaxSaveSize; std::invalid_argument when `bytes` are not those
// walked or a dropped index is not such an item.
TLaterNewFile LayOutLaterSave(const TLaterSave& save, std::span<const std::uint8_t> bytes,
                              std::span<const std::size_t> dropped,
                              std::span<const std::vector<std::uint8_t>> added);

}  // namespace brimfill
