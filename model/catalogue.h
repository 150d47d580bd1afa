#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/item_type.h"
#include "platform/bulk_memory.h"
#include "platform/byte_stream.h"
#include "platform/file_system.h"

namespace brimfill {

// A size in container cells: low byte Height (rows), high byte Width (columns); 1×1 is 0x0101.
using Footprint = std::uint16_t;

inline constexpr std::uint16_t RequiredCode = 308;
inline constexpr Footprint kOneByOne = 0x0101;

inline constexpr std::uint8_t HeightOf(Footprint f) { return static_cast<std::uint8_t>(f & 0xFF); }
inline constexpr std::uint8_t WidthOf(Footprint f) { return static_cast<std::uint8_t>(f >> 8); }

// One catalogue entry, never changed after loading. An entry whose Code spells a letter code
// (IsLetterCode) gives the size of kept items of those letters; it never makes new items.
class TBaseItem {
public:
  TBaseItem() = default;
  TBaseItem(std::int32_t code, std::string name, std::uint8_t paired, std::uint8_t height,
            std::uint8_t width)
      : Code(code), PairedByte(paired), Height(height), Width(width), Name(std::move(name)) {}

  // Reads one record at the stream's position and leaves the stream after it.
  // Throws FileError naming the problem when the record is incomplete or its name length bad.
  explicit TBaseItem(TByteStream& stream);

  // True when Code spells a letter code ("tow " is 0x20776F74).
  bool IsLetterEntry() const { return IsLetterCode(static_cast<std::uint32_t>(Code)); }

  Footprint GetFootprint() const {
    return static_cast<Footprint>(Height | (static_cast<unsigned>(Width) << 8));
  }

  // The small fields first, side by side: 40 bytes an entry rather than 48.
  std::int32_t Code = 0;
  std::uint8_t PairedByte = 0;
  std::uint8_t Height = 0;
  std::uint8_t Width = 0;
  std::string Name;  // 8-bit characters exactly as stored
};

// The entries of one load of a catalogue, made once in one block.
using TEntryBlock = std::vector<TBaseItem, TBulkAllocator<TBaseItem>>;

// The item types the tool knows, loaded once from "Brimfill.dat".
class TCatalogue {
public:
  TCatalogue() = default;
  // BaseItems points into the catalogue's own blocks of entries: it moves, but is never copied.
  TCatalogue(const TCatalogue&) = delete;
  TCatalogue& operator=(const TCatalogue&) = delete;
  TCatalogue(TCatalogue&&) = default;
  TCatalogue& operator=(TCatalogue&&) = default;

  // Appends the entries of the file at `Path`. Fails with "Cannot open file PATH" when it
  // cannot be opened; a malformed file fails naming file, entry and problem, and adds nothing.
  void LoadCatalogue(const std::string& Path, FileSystem& fs = PosixFileSystem());

  // Loads from bytes already in memory; `shown_path` names the file in error messages.
  void LoadFromBytes(std::vector<std::uint8_t> bytes, const std::string& shown_path);

  // Appends one entry as loading does (tests and tools build catalogues this way).
  void Add(TBaseItem entry);

  // The first entry in file order with this code; nullptr when none has it.
  const TBaseItem* FirstOfCode(std::int32_t Code) const;

  // The first entry in file order whose name is exactly these bytes; nullptr when none.
  const TBaseItem* FirstNamed(const std::string& RawName) const;

  // The first 1×1 entry in file order with this code, or with exactly this name; nullptr when
  // none. A larger entry that shares the code or name is never a pad.
  const TBaseItem* FirstPadOfCode(std::int32_t Code) const;
  const TBaseItem* FirstPadNamed(const std::string& RawName) const;

  // The footprint of the first entry of this code; 0x0101 when none has it.
  Footprint FootprintOf(std::uint16_t Code) const;

  // True when some entry has this code.
  bool Knows(std::uint16_t Code) const;

  // The size of a kept item of this type: that of the first entry in file order whose Code is
  // the numeric code or spells the letters; 1×1 for an ear; nothing when no entry gives it.
  std::optional<Footprint> SizeOf(const ItemType& type) const;

  std::vector<const TBaseItem*> BaseItems;  // every entry, in file order
  std::vector<const TBaseItem*> PadItems;   // the 1×1 entries, in file order
  const TBaseItem* RequiredBase = nullptr;  // the last entry of code 308

private:
  // Takes the entry BaseItems[added] into the lookups; `sorted` false leaves
  // first_of_code_ to be sorted once for many entries (SortCodes).
  void Index(std::size_t added, bool sorted = true);
  // Sorts first_of_code_ by code and keeps of each code its first entry.
  void SortCodes();

  // Where in BaseItems the first entry of a code is.
  struct TCodeAt {
    std::int32_t Code;
    std::uint32_t At;
  };
  static bool CodeBefore(const TCodeAt& entry, std::int32_t code) { return entry.Code < code; }

  // The entries themselves: one block for each load, made once and never moved, so that
  // BaseItems and the lookups can point into them. A fill of a small save is mostly the
  // pages its allocations touch, and a 1,000-entry catalogue is the most of those: one block
  // of entries touches 10 pages where an allocation for each entry touched 14.
  std::vector<TEntryBlock> blocks_;

  // Code → first entry, sorted by code, 8 bytes each; answers exactly as a walk of BaseItems
  // would.
  std::vector<TCodeAt> first_of_code_;
};

// The catalogue file's bytes: the entry count, then each record (code, height, width,
// paired byte, name length, name), as LoadFromBytes reads them.
std::vector<std::uint8_t> CatalogueFileBytes(const std::vector<TBaseItem>& entries);

// How far the records of a loaded catalogue reach: the stored count and the bytes after the
// last record that loading leaves unread. `bytes` must have loaded without error.
struct CatalogueExtent {
  std::int32_t StoredCount = 0;
  std::uint64_t TrailingBytes = 0;
};
CatalogueExtent MeasureCatalogue(const std::vector<std::uint8_t>& bytes,
                                 const std::vector<const TBaseItem*>& loaded);

}  // namespace brimfill
