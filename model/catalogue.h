#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/item_type.h"
#include "platform/byte_stream.h"
#include "platform/file_system.h"

namespace brimfill {

// A size in container cells: low byte Height (rows), high byte Width (columns); 1×1 is 0x0101.
using Footprint = std::uint16_t;

inline constexpr std::uint16_t RequiredCode = 308;
inline constexpr Footprint kOneByOne = 0x0101;

inline constexpr Footprint MakeFootprint(std::uint8_t height, std::uint8_t width) {
  return static_cast<Footprint>(height | (static_cast<unsigned>(width) << 8));
}
inline constexpr std::uint8_t HeightOf(Footprint f) { return static_cast<std::uint8_t>(f & 0xFF); }
inline constexpr std::uint8_t WidthOf(Footprint f) { return static_cast<std::uint8_t>(f >> 8); }
// True for a size with no height or no width: it covers no cell of a grid.
inline constexpr bool CoversNoCell(Footprint f) { return HeightOf(f) == 0 || WidthOf(f) == 0; }
// True for a size of one cell.
inline constexpr bool IsOneByOne(Footprint f) { return f == kOneByOne; }

// One record's fields as the file holds them, its name still in the catalogue's bytes: what a
// walk over the records sees without making entries. Valid while the catalogue is unchanged.
struct TEntryView {
  std::int32_t Code = 0;
  std::uint8_t PairedByte = 0;
  std::uint8_t Height = 0;
  std::uint8_t Width = 0;
  std::string_view Name;

  bool IsLetterEntry() const { return IsLetterCode(static_cast<std::uint32_t>(Code)); }
  Footprint GetFootprint() const { return MakeFootprint(Height, Width); }
};

// One catalogue entry, never changed after loading. An entry whose Code spells a letter code
// (IsLetterCode) gives the size of kept items of those letters; it never makes new items.
class TBaseItem {
public:
  TBaseItem() = default;
  TBaseItem(std::int32_t code, std::string name, std::uint8_t paired, std::uint8_t height,
            std::uint8_t width)
      : Code(code), PairedByte(paired), Height(height), Width(width), Name(std::move(name)) {}

  // True when Code spells a letter code ("tow " is 0x20776F74).
  bool IsLetterEntry() const { return IsLetterCode(static_cast<std::uint32_t>(Code)); }

  Footprint GetFootprint() const { return MakeFootprint(Height, Width); }

  // The entry's fields as a walk over the records sees them; valid while the entry lives.
  TEntryView View() const { return {Code, PairedByte, Height, Width, Name}; }

  // The small fields first, side by side: 40 bytes an entry rather than 48.
  std::int32_t Code = 0;
  std::uint8_t PairedByte = 0;
  std::uint8_t Height = 0;
  std::uint8_t Width = 0;
  std::string Name;  // 8-bit characters exactly as stored
};

// How far the records of a loaded catalogue file reach: the count it stores and the bytes after
// the last record, which loading leaves unread.
struct CatalogueExtent {
  std::int32_t StoredCount = 0;
  std::uint64_t TrailingBytes = 0;
};

// The item types the tool knows, loaded once from "Brimfill.dat".
//
// The catalogue keeps the records as they were read and makes an entry (a TBaseItem) from its
// record the first time a lookup returns it: a fill needs three entries of a catalogue's
// thousand, and made entries were most of the memory pages a small fill touches. A made entry
// stays where it is for the catalogue's life, and a lookup that finds it again returns it, so
// entries compare by address. A catalogue belongs to one thread at a time: a lookup that makes
// an entry changes the catalogue, so not even lookups may run from two threads at once.
//
// A catalogue of more than a million records keeps no index of codes (8 bytes a record, most of
// an 11-byte record with no name) but the lowest and highest code of each run of 64 records, so
// that it takes little more memory than its file: a lookup by code walks the runs that may hold
// the code, and its answer is kept.
class TCatalogue {
public:
  TCatalogue() = default;
  // Lookups point into the catalogue's own entries: it moves, but is never copied.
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
  void Add(const TBaseItem& entry);

  // The extent of the file loaded last; zeros when none was.
  CatalogueExtent LoadedExtent() const { return loaded_extent_; }

  // Every entry, in file order; the 1×1 ones, in file order. Makes every entry (of the 1×1
  // ones) not made yet. The lists change only when entries are loaded or added.
  const std::vector<const TBaseItem*>& BaseItems() const;
  const std::vector<const TBaseItem*>& PadItems() const;

  // The last entry of code 308; nullptr when none has it.
  const TBaseItem* RequiredBase() const;

  // The first entry in file order with this code; nullptr when none has it.
  const TBaseItem* FirstOfCode(std::int32_t Code) const;

  // The first entry in file order whose name is exactly these bytes; nullptr when none.
  const TBaseItem* FirstNamed(const std::string& RawName) const;

  // The first 1×1 entry in file order with this code, or with exactly this name; nullptr when
  // none. A larger entry that shares the code or name is never a pad.
  const TBaseItem* FirstPadOfCode(std::int32_t Code) const;
  const TBaseItem* FirstPadNamed(const std::string& RawName) const;

  // Every entry whose name equals `RawName` with A–Z folded to a–z (SameFolded), those of
  // exactly that name among them, in file order.
  std::vector<const TBaseItem*> NamedFolded(const std::string& RawName) const;

  // Calls visit(record) for every record in file order, making no entry: what reads every
  // record of a large catalogue without the memory of its entries.
  void VisitRecords(const std::function<void(const TEntryView&)>& visit) const;

  // The entries of the records that `keep` is true of, in file order, made for those alone.
  // `keep` must not call the catalogue.
  std::vector<const TBaseItem*> EntriesWhere(
      const std::function<bool(const TEntryView&)>& keep) const;

  // The footprint of the first entry of this code; 0x0101 when none has it.
  Footprint FootprintOf(std::uint16_t Code) const;

  // True when some entry has this code.
  bool Knows(std::uint16_t Code) const;

  // The size of a kept item of this type: that of the first entry in file order whose Code is
  // the numeric code or spells the letters; 1×1 for an ear; nothing when no entry gives it.
  std::optional<Footprint> SizeOf(const ItemType& type) const;

private:
  // The bytes of one load (or of one added entry) and where its records lie in them.
  struct TBlock {
    std::vector<std::uint8_t> Bytes;
    std::uint32_t FirstRecord = 0;  // the offset of the first record in Bytes
    std::uint32_t Records = 0;
    std::uint32_t Start = 0;  // the place of Bytes[0] in all blocks' bytes end to end
  };
  // A record's place: its offset in all blocks' bytes end to end, which orders records as the
  // files do.
  using TPlace = std::uint32_t;
  // The fields of one record, its name still in the block's bytes.
  struct TRecord;

  // Calls visit(place, record) for every record in file order until it returns true; returns
  // the place of that record, or nothing.
  template <typename Visit>
  std::optional<TPlace> FindRecord(Visit visit) const;
  // The place of the first record of this code, by the index (or the zones).
  std::optional<TPlace> FirstPlaceOfCode(std::int32_t code) const;
  std::optional<TPlace> FirstPlaceOfCodeInZones(std::int32_t code) const;
  // The bytes of the record at `place`.
  const std::uint8_t* RecordBytes(TPlace place) const;
  // The entry of the record at `place`, made when it was not.
  const TBaseItem* MadeAt(TPlace place) const;
  const TBaseItem* EntryAt(std::optional<TPlace> place) const;
  // The footprint stored in the record at `place`.
  Footprint FootprintAt(TPlace place) const;
  // Takes a block whose records have been checked; throws when the places would not fit.
  void Append(TBlock block, const std::string& shown_path);
  // Sorts first_of_code_ by code and keeps of each code its first record.
  void SortCodes();
  // Takes `block` into the zones (and, when the catalogue had the index until now, every
  // earlier block), dropping the index; throws only before anything changed.
  void Zone(const TBlock& block);

  std::vector<TBlock> blocks_;
  std::size_t count_ = 0;
  CatalogueExtent loaded_extent_;

  // Code → place of its first record, sorted by code, 8 bytes each.
  struct TCodeAt {
    std::int32_t Code;
    TPlace At;
  };
  static bool CodeBefore(const TCodeAt& entry, std::int32_t code) { return entry.Code < code; }
  std::vector<TCodeAt> first_of_code_;
  std::optional<TPlace> required_;  // the last record of code 308

  // For more records than kIndexedRecords, instead of first_of_code_: each run of kZoneRecords
  // records of one block (fewer at its end), with the lowest and highest code in it.
  static constexpr std::size_t kIndexedRecords = std::size_t{1} << 20;
  static constexpr std::uint32_t kZoneRecords = 64;
  struct TZone {
    TPlace First;
    std::uint32_t Records;
    std::int32_t Low;
    std::int32_t High;
  };
  std::vector<TZone> zones_;

  // What lookups have made: entries by place (a map, so that they never move, not even when
  // the catalogue does), and the two lists once asked for.
  mutable std::map<TPlace, TBaseItem> made_;
  mutable std::optional<std::vector<const TBaseItem*>> base_items_, pad_items_;
  // The zones' answers by code: the place of its first record, or none.
  mutable std::map<std::int32_t, std::optional<TPlace>> found_in_zones_;
};

// The catalogue file: the entry count (an i32), then the records one after the other. A
// record is the code (an i32), the height, width and paired byte (a byte each), the name's
// length (an i32) and the name's bytes; every number little-endian. LoadFromBytes reads it and
// the functions below write it.
inline constexpr std::size_t kCatalogueCountSize = 4;
inline constexpr std::size_t kRecordHeightAt = 4;
inline constexpr std::size_t kRecordWidthAt = 5;
inline constexpr std::size_t kRecordPairedAt = 6;
inline constexpr std::size_t kRecordNameLengthAt = 7;
inline constexpr std::size_t kRecordNameAt = 11;

// The entry count a catalogue file begins with; nothing when the file is shorter than it.
std::optional<std::int32_t> StoredEntryCount(std::span<const std::uint8_t> file);

// Appends the entry count, then the record of `entry`, to `out`.
void AppendEntryCount(std::vector<std::uint8_t>& out, std::int32_t count);
void AppendRecord(std::vector<std::uint8_t>& out, const TEntryView& entry);

// The catalogue file of `entries`.
std::vector<std::uint8_t> CatalogueFileBytes(const std::vector<TBaseItem>& entries);

// The cells a kept item takes in a grid, for a fill and `show` alike.
struct TKeptSize {
  Footprint Cells = kOneByOne;     // the catalogue's size; 1×1 when it gives none
  bool Known = true;               // false: no entry, or one that covers no cell
  std::optional<Footprint> Entry;  // the size of an entry that covers no cell
};

// The size of a kept item of `type`: SizeOf, where an entry with no height or no width gives
// none (the item would take no cell, and new items would be put over it).
TKeptSize KeptItemSize(const TCatalogue& catalogue, const ItemType& type);

}  // namespace brimfill
