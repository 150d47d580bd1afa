/*
 * Loading checks every record of a catalogue file's bytes before anything is kept, then takes the
 * bytes whole as one block. Append gives each block a start place and keeps either a sorted index
 * of each code's first place or, past kIndexedRecords records, runs of 64 records with their code
 * range. Lookups walk the blocks' records in place order or search by code, and turn a place into
 * bytes with RecordBytes. Entries are made from those bytes only when a lookup returns them, into
 * made_, where they keep their address. Every append drops the cached entry lists.
 */
#include "model/catalogue.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "model/names.h"
#include "platform/coding.h"
#include "platform/error.h"

namespace brimfill {

// Size lets a walk step from one record to the next, which sits right after its name.
struct TCatalogue::TRecord : TEntryView {
  std::uint64_t Size = 0;  // the record's bytes, name included
};

namespace {

// The bytes of one record with a name of `name_size` bytes.
constexpr std::uint64_t RecordSize(std::size_t name_size) { return kRecordNameAt + name_size; }
// The fixed part of a record, 11 bytes, which is also the size of a record with an empty name.
constexpr auto kFixed = static_cast<std::size_t>(RecordSize(0));

// The record at `at`, which has been checked (ReadRecord).
template <typename Record>
Record RecordAt(const std::uint8_t* at) {
  // Reads without bounds checks, so the bytes must have passed ReadRecord or been written by
  // AppendRecord.
  Record r;
  r.Code = static_cast<std::int32_t>(DecodeFixed32(at));
  r.Height = at[kRecordHeightAt];
  r.Width = at[kRecordWidthAt];
  r.PairedByte = at[kRecordPairedAt];
  const std::uint32_t length = DecodeFixed32(at + kRecordNameLengthAt);
  r.Name = std::string_view(reinterpret_cast<const char*>(at + kRecordNameAt), length);
  r.Size = RecordSize(length);
  return r;
}

// Checks the record at the stream's position and leaves the stream after it.
// Throws FileError naming the problem when the record is incomplete or its name length bad.
template <typename Record>
Record ReadRecord(TByteStream& stream) {
  const std::span<const std::uint8_t> rest = stream.Rest();
  // Finds the first field cut short by comparing the bytes left with the offset where the next
  // field begins. With 6 bytes left, the code, height and width fit but the paired byte at offset
  // 6 does not. Because rest is under 11 here, the last entry always throws if no earlier one
  // does.
  if (rest.size() < kFixed) {
    // Each field ends where the next begins.
    constexpr struct {
      std::size_t end;
      const char* what;
    } kFields[] = {{kRecordHeightAt, "code"},
                   {kRecordWidthAt, "height"},
                   {kRecordPairedAt, "width"},
                   {kRecordNameLengthAt, "paired byte"},
                   {kRecordNameAt, "name length"}};
    for (const auto& field : kFields) {
      if (rest.size() < field.end) {
        throw FileError(std::string("the file ends inside its ") + field.what);
      }
    }
  }
  // The length is read as signed, so a stored 0xFFFFFFFF shows as -1 and is reported as negative.
  const auto length = static_cast<std::int32_t>(DecodeFixed32(rest.data() + kRecordNameLengthAt));
  if (length < 0) throw FileError("its name length " + std::to_string(length) + " is negative");
  // rest.size() is at least kFixed here, so the subtraction cannot wrap; the name must fit in the
  // bytes after the fixed part.
  if (static_cast<std::uint64_t>(length) > rest.size() - kFixed) {
    throw FileError("its name length " + std::to_string(length) + " runs past the end of the file");
  }
  const Record record = RecordAt<Record>(rest.data());
  // Skips 11 bytes plus the name's length, which puts the stream on the next record.
  stream.Skip(static_cast<std::size_t>(record.Size));
  return record;
}

}  // namespace

// The count may be negative; the loader treats a negative count as zero records.
std::optional<std::int32_t> StoredEntryCount(std::span<const std::uint8_t> file) {
  if (file.size() < kCatalogueCountSize) return std::nullopt;
  return static_cast<std::int32_t>(DecodeFixed32(file.data()));
}

void AppendEntryCount(std::vector<std::uint8_t>& out, std::int32_t count) {
  PutFixed32(out, static_cast<std::uint32_t>(count));
}

// The fixed part is sized first and filled at its offsets, then the name's bytes are appended
// after it.
void AppendRecord(std::vector<std::uint8_t>& out, const TEntryView& entry) {
  const std::size_t at = out.size();
  out.resize(at + kFixed);
  EncodeFixed32(out.data() + at, static_cast<std::uint32_t>(entry.Code));
  out[at + kRecordHeightAt] = entry.Height;
  out[at + kRecordWidthAt] = entry.Width;
  out[at + kRecordPairedAt] = entry.PairedByte;
  EncodeFixed32(out.data() + at + kRecordNameLengthAt, static_cast<std::uint32_t>(entry.Name.size()));
  out.insert(out.end(), entry.Name.begin(), entry.Name.end());
}

void TCatalogue::LoadCatalogue(const std::string& Path, FileSystem& fs) {
  LoadFromBytes(ReadWholeFile(fs, Path), Path);
}

// A negative stored count runs no check and gives a block of zero records. Bytes after the last
// counted record are kept but never read as records, and their number goes to the extent.
void TCatalogue::LoadFromBytes(std::vector<std::uint8_t> bytes, const std::string& shown_path) {
  // All or nothing: every record is checked before any is taken.
  const auto damaged = [&shown_path](const std::string& problem) {
    return FileError("Catalogue " + shown_path + " is damaged: " + problem);
  };
  const std::optional<std::int32_t> stored = StoredEntryCount(bytes);
  if (!stored) throw damaged("the file ends inside its entry count");
  const std::int32_t count = *stored;
  TByteStream stream(bytes);
  stream.Skip(kCatalogueCountSize);
  for (std::int32_t i = 0; i < count; ++i) {
    try {
      ReadRecord<TRecord>(stream);
    } catch (const FileError& e) {
      // For example "Catalogue P is damaged: entry 3 of 10: its name length -1 is negative".
      throw damaged("entry " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " +
                    e.what());
    }
  }
  // The extent is stored only after Append succeeds, so a catalogue refused for size keeps its
  // earlier extent.
  const CatalogueExtent extent{count, stream.Remaining()};
  TBlock block;
  block.Bytes = std::move(bytes);
  // The records begin after the 4-byte entry count.
  block.FirstRecord = kCatalogueCountSize;
  block.Records = static_cast<std::uint32_t>(std::max(count, 0));
  Append(std::move(block), shown_path);
  loaded_extent_ = extent;
}

// The record is written by AppendRecord itself, so it skips ReadRecord's checks. An empty path
// shows in the message if it overflows.
void TCatalogue::Add(const TBaseItem& entry) {
  TBlock block;
  AppendRecord(block.Bytes, entry.View());
  block.Records = 1;
  Append(std::move(block), "");
}

void TCatalogue::Append(TBlock block, const std::string& shown_path) {
  // Each block starts where the one before it ends, so places run on across blocks: after a
  // 100-byte block at 0, the next starts at 100.
  const std::uint64_t start =
      blocks_.empty() ? 0 : std::uint64_t{blocks_.back().Start} + blocks_.back().Bytes.size();
  // The sums are taken in 64 bits so that they cannot wrap before the comparison.
  if (start + block.Bytes.size() > std::numeric_limits<TPlace>::max() ||
      count_ + block.Records > std::numeric_limits<std::uint32_t>::max()) {
    throw FileError("Catalogue " + shown_path + " holds more entries than a catalogue can");
  }
  block.Start = static_cast<TPlace>(start);
  // count_ only grows, so once past 2^20 records every later append also goes to the zones.
  if (count_ + block.Records > kIndexedRecords) {
    Zone(block);
    count_ += block.Records;
    blocks_.push_back(std::move(block));
    base_items_.reset();
    pad_items_.reset();
    return;
  }
  // The new records' codes, and the last 308 among them.
  std::vector<TCodeAt> codes;
  codes.reserve(block.Records);
  std::size_t at = block.FirstRecord;
  for (std::uint32_t i = 0; i < block.Records; ++i) {
    const TRecord record = RecordAt<TRecord>(block.Bytes.data() + at);
    const auto place = static_cast<TPlace>(block.Start + at);
    codes.push_back({record.Code, place});
    // Later records overwrite earlier ones, so required_ ends on the last record of code 308.
    if (record.Code == RequiredCode) required_ = place;
    at += static_cast<std::size_t>(record.Size);
  }
  // The new record's place is above every place already indexed, so an existing entry for its code
  // stays the first one.
  if (codes.size() == 1) {
    // One entry added: into its place, unless an earlier record has its code.
    const auto found = std::lower_bound(first_of_code_.begin(), first_of_code_.end(),
                                        codes.front().Code, CodeBefore);
    if (found == first_of_code_.end() || found->Code != codes.front().Code) {
      first_of_code_.insert(found, codes.front());
    }
  } else if (!codes.empty()) {
    if (first_of_code_.empty()) {
      first_of_code_ = std::move(codes);
    } else {
      // Duplicate codes may be appended here; SortCodes removes them, keeping the earliest place.
      first_of_code_.insert(first_of_code_.end(), codes.begin(), codes.end());
    }
    SortCodes();
  }
  count_ += block.Records;
  blocks_.push_back(std::move(block));
  // The cached lists no longer cover every record, so they are rebuilt on the next call.
  base_items_.reset();
  pad_items_.reset();
}

void TCatalogue::Zone(const TBlock& block) {
  // The new zones and required place are built in locals so that a failure here leaves the
  // catalogue as it was.
  std::vector<TZone> zones;
  std::optional<TPlace> required = required_;
  const auto add = [&](const TBlock& b, bool is_new) {
    std::size_t at = b.FirstRecord;
    for (std::uint32_t i = 0; i < b.Records; ++i) {
      const TRecord record = RecordAt<TRecord>(b.Bytes.data() + at);
      const auto place = static_cast<TPlace>(b.Start + at);
      // A zone starts every 64 records of a block and takes whatever is left at its end: a block
      // of 130 records gives zones of 64, 64 and 2.
      if (i % kZoneRecords == 0) {
        zones.push_back({place, std::min(kZoneRecords, b.Records - i), record.Code, record.Code});
      }
      zones.back().Low = std::min(zones.back().Low, record.Code);
      zones.back().High = std::max(zones.back().High, record.Code);
      // Only the new block is searched for code 308, because the places of earlier blocks are
      // already in required_.
      if (is_new && record.Code == RequiredCode) required = place;
      at += static_cast<std::size_t>(record.Size);
    }
  };
  // The blocks of a catalogue that had the index until now, then the new one.
  if (zones_.empty()) {
    // The earlier blocks are zoned only at the switch; after that they already have zones.
    for (const TBlock& earlier : blocks_) add(earlier, false);
  }
  add(block, true);
  zones_.reserve(zones_.size() + zones.size());
  // Reserving here makes the inserts below, and Append's push_back, unable to fail.
  blocks_.reserve(blocks_.size() + 1);
  // Nothing below throws.
  zones_.insert(zones_.end(), zones.begin(), zones.end());
  // Swapping with an empty vector frees the index's memory, which clear would keep.
  std::vector<TCodeAt>().swap(first_of_code_);
  // A code the zones had not found may now be found in the new records, so remembered answers are
  // dropped.
  found_in_zones_.clear();
  required_ = required;
}

void TCatalogue::SortCodes() {
  // By code, then file order, so that of the records of one code the first is kept. A
  // catalogue is mostly in code order already, and then needs no sort.
  const auto before = [](const TCodeAt& a, const TCodeAt& b) {
    return a.Code != b.Code ? a.Code < b.Code : a.At < b.At;
  };
  // The check costs one pass and spares the sort when the codes already arrive in order.
  if (!std::is_sorted(first_of_code_.begin(), first_of_code_.end(), before)) {
    std::sort(first_of_code_.begin(), first_of_code_.end(), before);
  }
  // unique keeps the first of each run of equal codes, which after the sort is the lowest place.
  first_of_code_.erase(
      std::unique(first_of_code_.begin(), first_of_code_.end(),
                  [](const TCodeAt& a, const TCodeAt& b) { return a.Code == b.Code; }),
      first_of_code_.end());
}

template <typename Visit>
std::optional<TCatalogue::TPlace> TCatalogue::FindRecord(Visit visit) const {
  // Blocks are in place order and the records within each block are too, so the walk follows file
  // order.
  for (const TBlock& block : blocks_) {
    std::size_t at = block.FirstRecord;
    for (std::uint32_t i = 0; i < block.Records; ++i) {
      const TRecord record = RecordAt<TRecord>(block.Bytes.data() + at);
      const auto place = static_cast<TPlace>(block.Start + at);
      if (visit(place, record)) return place;
      at += static_cast<std::size_t>(record.Size);
    }
  }
  return std::nullopt;
}

// The place must be a record's place. upper_bound relies on blocks_ being ordered by Start: with
// blocks at 0 and 100, place 130 falls in the block at 100, at offset 30.
const std::uint8_t* TCatalogue::RecordBytes(TPlace place) const {
  // The block that holds the place: the last that starts at or before it.
  const auto block = std::prev(std::upper_bound(
      blocks_.begin(), blocks_.end(), place,
      [](TPlace p, const TBlock& b) { return p < b.Start; }));
  return block->Bytes.data() + (place - block->Start);
}

// Made entries live in a map node that never moves, so a returned pointer stays valid for the
// catalogue's life; a later lookup of the same place returns the same pointer.
const TBaseItem* TCatalogue::MadeAt(TPlace place) const {
  const auto found = made_.find(place);
  if (found != made_.end()) return &found->second;
  const TRecord r = RecordAt<TRecord>(RecordBytes(place));
  const auto made =
      made_.emplace(place, TBaseItem(r.Code, std::string(r.Name), r.PairedByte, r.Height, r.Width));
  return &made.first->second;
}

const TBaseItem* TCatalogue::EntryAt(std::optional<TPlace> place) const {
  if (!place) return nullptr;
  return MadeAt(*place);
}

Footprint TCatalogue::FootprintAt(TPlace place) const {
  const std::uint8_t* at = RecordBytes(place);
  return MakeFootprint(at[kRecordHeightAt], at[kRecordWidthAt]);
}

// Built once and kept until the next append, making an entry for every record.
const std::vector<const TBaseItem*>& TCatalogue::BaseItems() const {
  if (!base_items_) {
    std::vector<const TBaseItem*> all;
    all.reserve(count_);
    FindRecord([&](TPlace place, const TRecord&) {
      all.push_back(MadeAt(place));
      return false;
    });
    base_items_ = std::move(all);
  }
  return *base_items_;
}

const std::vector<const TBaseItem*>& TCatalogue::PadItems() const {
  if (!pad_items_) {
    std::vector<const TBaseItem*> pads;
    FindRecord([&](TPlace place, const TRecord& r) {
      if (r.Height == 1 && r.Width == 1) pads.push_back(MadeAt(place));
      return false;
    });
    pad_items_ = std::move(pads);
  }
  return *pad_items_;
}

const TBaseItem* TCatalogue::RequiredBase() const { return EntryAt(required_); }

// The zones, when present, replace the index entirely.
std::optional<TCatalogue::TPlace> TCatalogue::FirstPlaceOfCode(std::int32_t code) const {
  if (!zones_.empty()) return FirstPlaceOfCodeInZones(code);
  const auto found =
      std::lower_bound(first_of_code_.begin(), first_of_code_.end(), code, CodeBefore);
  if (found == first_of_code_.end() || found->Code != code) return std::nullopt;
  return found->At;
}

// Zones are in place order but not in code order, so only their ranges can be skipped, and the
// first match found is the earliest in the file. The answer, including none, is remembered.
std::optional<TCatalogue::TPlace> TCatalogue::FirstPlaceOfCodeInZones(std::int32_t code) const {
  if (const auto known = found_in_zones_.find(code); known != found_in_zones_.end()) {
    return known->second;
  }
  std::optional<TPlace> found;
  for (const TZone& zone : zones_) {
    if (code < zone.Low || code > zone.High) continue;
    // A zone lies within one block, so its records can be walked from its first byte.
    const std::uint8_t* first = RecordBytes(zone.First);
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < zone.Records && !found; ++i) {
      const TRecord record = RecordAt<TRecord>(first + at);
      if (record.Code == code) found = static_cast<TPlace>(zone.First + at);
      at += static_cast<std::size_t>(record.Size);
    }
    if (found) break;
  }
  found_in_zones_.emplace(code, found);
  return found;
}

const TBaseItem* TCatalogue::FirstOfCode(std::int32_t Code) const {
  return EntryAt(FirstPlaceOfCode(Code));
}

// Names have no index, so this walks every record until the bytes match.
const TBaseItem* TCatalogue::FirstNamed(const std::string& RawName) const {
  return EntryAt(FindRecord([&](TPlace, const TRecord& r) { return r.Name == RawName; }));
}

const TBaseItem* TCatalogue::FirstPadOfCode(std::int32_t Code) const {
  return EntryAt(FindRecord([&](TPlace, const TRecord& r) {
    return r.Code == Code && r.Height == 1 && r.Width == 1;
  }));
}

const TBaseItem* TCatalogue::FirstPadNamed(const std::string& RawName) const {
  return EntryAt(FindRecord([&](TPlace, const TRecord& r) {
    return r.Name == RawName && r.Height == 1 && r.Width == 1;
  }));
}

std::vector<const TBaseItem*> TCatalogue::NamedFolded(const std::string& RawName) const {
  std::vector<const TBaseItem*> named;
  FindRecord([&](TPlace place, const TRecord& r) {
    if (SameFolded(r.Name, RawName)) named.push_back(MadeAt(place));
    return false;
  });
  return named;
}

void TCatalogue::VisitRecords(const std::function<void(const TEntryView&)>& visit) const {
  FindRecord([&](TPlace, const TRecord& r) {
    visit(r);
    return false;
  });
}

std::vector<const TBaseItem*> TCatalogue::EntriesWhere(
    const std::function<bool(const TEntryView&)>& keep) const {
  std::vector<const TBaseItem*> kept;
  FindRecord([&](TPlace place, const TRecord& r) {
    if (keep(r)) kept.push_back(MadeAt(place));
    return false;
  });
  return kept;
}

// Reads the footprint from the record's bytes, making no entry.
Footprint TCatalogue::FootprintOf(std::uint16_t Code) const {
  const std::optional<TPlace> first = FirstPlaceOfCode(Code);
  return first ? FootprintAt(*first) : kOneByOne;
}

bool TCatalogue::Knows(std::uint16_t Code) const { return FirstPlaceOfCode(Code).has_value(); }

std::optional<Footprint> TCatalogue::SizeOf(const ItemType& type) const {
  if (type.kind == ItemType::Kind::None) return kOneByOne;
  // Damaged letters are no letter code, and must not meet a numeric entry by chance.
  if (type.kind == ItemType::Kind::Letters && !IsLetterCode(type.code)) return std::nullopt;
  const std::optional<TPlace> first = FirstPlaceOfCode(static_cast<std::int32_t>(type.code));
  if (!first) return std::nullopt;
  return FootprintAt(*first);
}

std::vector<std::uint8_t> CatalogueFileBytes(const std::vector<TBaseItem>& entries) {
  // The exact size is added up first so that the output is allocated once.
  std::uint64_t size = kCatalogueCountSize;
  for (const TBaseItem& e : entries) size += RecordSize(e.Name.size());
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(size));
  AppendEntryCount(out, static_cast<std::int32_t>(entries.size()));
  for (const TBaseItem& e : entries) AppendRecord(out, e.View());
  return out;
}

// An entry such as height 0, width 2 gives 0x0200, which covers no cell. The result is then 1×1,
// not known, and carries 0x0200 so that it can be shown.
TKeptSize KeptItemSize(const TCatalogue& catalogue, const ItemType& type) {
  const std::optional<Footprint> size = catalogue.SizeOf(type);
  if (!size) return {kOneByOne, false, std::nullopt};
  if (CoversNoCell(*size)) return {kOneByOne, false, size};
  return {*size, true, std::nullopt};
}

}  // namespace brimfill
