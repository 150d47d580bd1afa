#pragma once

// The new file of a save of 1.07–1.14d or Resurrected: the character's list with new items at
// its end and its count written anew, from 92 on the file size and checksum too; every other
// byte as read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "save/later_save.h"

namespace brimfill {

// The most items one list can count.
inline constexpr std::size_t kMaxListItems = 65535;

// The new file as pieces to be written one after the other: the bytes up to and with the
// count (count, size and checksum made anew), the runs of kept bytes of the character's list,
// the new images, and everything after the list as read. It points into the bytes it was
// laid out from, which must outlive it.
class TLaterNewFile {
public:
  TLaterNewFile(TLaterNewFile&&) = default;
  TLaterNewFile& operator=(TLaterNewFile&&) = default;
  // Not copied: a copy's pieces would point into the original's buffers.
  TLaterNewFile(const TLaterNewFile&) = delete;
  TLaterNewFile& operator=(const TLaterNewFile&) = delete;

  std::span<const std::span<const std::uint8_t>> Pieces() const { return pieces_; }
  std::size_t Size() const;
  // The pieces joined.
  std::vector<std::uint8_t> Bytes() const;

private:
  TLaterNewFile() = default;
  friend TLaterNewFile LayOutLaterSave(const TLaterSave&, std::span<const std::uint8_t>,
                                       std::span<const std::size_t>,
                                       std::span<const std::vector<std::uint8_t>>);
  std::vector<std::uint8_t> head_;
  std::vector<std::uint8_t> added_;
  std::vector<std::span<const std::uint8_t>> pieces_;
};

// Lays out the new file of `save`, walked from `bytes`: the character's list without the
// items `dropped` (indices into save.Items of top-level items of that list, each going with
// the items in its sockets), with the images `added` appended at its end. Throws FileError
// with WhyNotWritable's words, or when the list would count more than kMaxListItems or the
// file be larger than kMaxLaterSaveSize; std::invalid_argument when `bytes` are not those
// walked or a dropped index is not such an item.
TLaterNewFile LayOutLaterSave(const TLaterSave& save, std::span<const std::uint8_t> bytes,
                              std::span<const std::size_t> dropped,
                              std::span<const std::vector<std::uint8_t>> added);

}  // namespace brimfill
