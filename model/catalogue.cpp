#include "model/catalogue.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/coding.h"
#include "platform/error.h"

namespace brimfill {
namespace {

std::int32_t ReadInt32(TByteStream& stream, const char* what) {
  std::uint8_t b[4];
  if (stream.Read(b, 4) != 4) throw FileError(std::string("the file ends inside its ") + what);
  return static_cast<std::int32_t>(DecodeFixed32(b));
}

// The bytes of one record with a name of `name_size` bytes: code, height, width, paired byte,
// name length, name.
constexpr std::uint64_t RecordSize(std::size_t name_size) { return 4 + 1 + 1 + 1 + 4 + name_size; }

// The records of a catalogue file, all or nothing. `bytes` dies with the call, before the
// caller builds its lookups, so that those reuse the pages the file was read into.
TEntryBlock ParseRecords(std::vector<std::uint8_t> bytes, const std::string& shown_path) {
  TByteStream stream(std::move(bytes));
  const auto damaged = [&shown_path](const std::string& problem) {
    return FileError("Catalogue " + shown_path + " is damaged: " + problem);
  };
  std::int32_t count = 0;
  try {
    count = ReadInt32(stream, "entry count");
  } catch (const FileError& e) {
    throw damaged(e.what());
  }
  // Room for as many as the bytes left can hold (11 bytes the shortest record), so that a
  // count that lies costs no more than the file's size.
  constexpr std::uint64_t kShortestRecord = 4 + 3 + 4;
  const auto room = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(count, 0)),
                              stream.Remaining() / kShortestRecord));
  // Each entry is made once, in one block where it stays: the block has room for every record
  // the bytes can hold, so it never grows while it is filled.
  TEntryBlock loaded;
  loaded.reserve(room);
  for (std::int32_t i = 0; i < count; ++i) {
    try {
      loaded.emplace_back(stream);
    } catch (const FileError& e) {
      throw damaged("entry " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " +
                    e.what());
    }
  }
  return loaded;
}

}  // namespace

TBaseItem::TBaseItem(TByteStream& stream) {
  // Decoded from the bytes in place: a catalogue's 1,000 records are much of a fill's start.
  const std::span<const std::uint8_t> rest = stream.Rest();
  constexpr auto kFixed = static_cast<std::size_t>(RecordSize(0));
  if (rest.size() < kFixed) {
    constexpr struct {
      std::size_t end;
      const char* what;
    } kFields[] = {
        {4, "code"}, {5, "height"}, {6, "width"}, {7, "paired byte"}, {11, "name length"}};
    for (const auto& field : kFields) {
      if (rest.size() < field.end) {
        throw FileError(std::string("the file ends inside its ") + field.what);
      }
    }
  }
  Code = static_cast<std::int32_t>(DecodeFixed32(rest.data()));
  Height = rest[4];
  Width = rest[5];
  PairedByte = rest[6];
  const auto length = static_cast<std::int32_t>(DecodeFixed32(rest.data() + 7));
  if (length < 0) throw FileError("its name length " + std::to_string(length) + " is negative");
  if (static_cast<std::uint64_t>(length) > rest.size() - kFixed) {
    throw FileError("its name length " + std::to_string(length) + " runs past the end of the file");
  }
  Name.assign(reinterpret_cast<const char*>(rest.data() + kFixed),
              static_cast<std::size_t>(length));
  stream.Skip(kFixed + static_cast<std::size_t>(length));
}

void TCatalogue::LoadCatalogue(const std::string& Path, FileSystem& fs) {
  LoadFromBytes(ReadWholeFile(fs, Path), Path);
}

void TCatalogue::LoadFromBytes(std::vector<std::uint8_t> bytes, const std::string& shown_path) {
  // All or nothing: entries are collected apart and added only once every record has loaded.
  TEntryBlock loaded = ParseRecords(std::move(bytes), shown_path);
  const std::size_t first = BaseItems.size();
  if (first + loaded.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw FileError("Catalogue " + shown_path + " holds more entries than a catalogue can");
  }
  blocks_.push_back(std::move(loaded));
  const TEntryBlock& block = blocks_.back();
  BaseItems.reserve(first + block.size());
  for (const TBaseItem& entry : block) BaseItems.push_back(&entry);
  first_of_code_.reserve(BaseItems.size());
  for (std::size_t i = first; i < BaseItems.size(); ++i) Index(i, false);
  SortCodes();
}

void TCatalogue::Add(TBaseItem entry) {
  blocks_.emplace_back();
  blocks_.back().push_back(std::move(entry));
  BaseItems.push_back(&blocks_.back().back());
  Index(BaseItems.size() - 1);
}

void TCatalogue::Index(std::size_t added, bool sorted) {
  const TBaseItem* entry = BaseItems[added];
  if (entry->Code == RequiredCode) RequiredBase = entry;
  if (entry->Height == 1 && entry->Width == 1) PadItems.push_back(entry);
  if (!sorted) {
    first_of_code_.push_back({entry->Code, static_cast<std::uint32_t>(added)});
    return;
  }
  const auto at = std::lower_bound(first_of_code_.begin(), first_of_code_.end(), entry->Code,
                                   CodeBefore);
  if (at == first_of_code_.end() || at->Code != entry->Code) {
    first_of_code_.insert(at, {entry->Code, static_cast<std::uint32_t>(added)});
  }
}

void TCatalogue::SortCodes() {
  // By code, then file order, so that of the entries of one code the first is kept. A
  // catalogue is mostly in code order already, and then needs no sort.
  const auto before = [](const TCodeAt& a, const TCodeAt& b) {
    return a.Code != b.Code ? a.Code < b.Code : a.At < b.At;
  };
  if (!std::is_sorted(first_of_code_.begin(), first_of_code_.end(), before)) {
    std::sort(first_of_code_.begin(), first_of_code_.end(), before);
  }
  first_of_code_.erase(
      std::unique(first_of_code_.begin(), first_of_code_.end(),
                  [](const TCodeAt& a, const TCodeAt& b) { return a.Code == b.Code; }),
      first_of_code_.end());
}

const TBaseItem* TCatalogue::FirstOfCode(std::int32_t Code) const {
  const auto found =
      std::lower_bound(first_of_code_.begin(), first_of_code_.end(), Code, CodeBefore);
  if (found == first_of_code_.end() || found->Code != Code) return nullptr;
  return BaseItems[found->At];
}

const TBaseItem* TCatalogue::FirstNamed(const std::string& RawName) const {
  for (const TBaseItem* entry : BaseItems) {
    if (entry->Name == RawName) return entry;
  }
  return nullptr;
}

const TBaseItem* TCatalogue::FirstPadOfCode(std::int32_t Code) const {
  for (const TBaseItem* entry : PadItems) {
    if (entry->Code == Code) return entry;
  }
  return nullptr;
}

const TBaseItem* TCatalogue::FirstPadNamed(const std::string& RawName) const {
  for (const TBaseItem* entry : PadItems) {
    if (entry->Name == RawName) return entry;
  }
  return nullptr;
}

Footprint TCatalogue::FootprintOf(std::uint16_t Code) const {
  const TBaseItem* first = FirstOfCode(Code);
  return first == nullptr ? kOneByOne : first->GetFootprint();
}

bool TCatalogue::Knows(std::uint16_t Code) const { return FirstOfCode(Code) != nullptr; }

std::optional<Footprint> TCatalogue::SizeOf(const ItemType& type) const {
  if (type.kind == ItemType::Kind::None) return kOneByOne;
  // Damaged letters are no letter code, and must not meet a numeric entry by chance.
  if (type.kind == ItemType::Kind::Letters && !IsLetterCode(type.code)) return std::nullopt;
  const TBaseItem* entry = FirstOfCode(static_cast<std::int32_t>(type.code));
  if (entry == nullptr) return std::nullopt;
  return entry->GetFootprint();
}

std::vector<std::uint8_t> CatalogueFileBytes(const std::vector<TBaseItem>& entries) {
  std::uint64_t size = 4;
  for (const TBaseItem& e : entries) size += RecordSize(e.Name.size());
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(size));
  PutFixed32(out, static_cast<std::uint32_t>(entries.size()));
  for (const TBaseItem& e : entries) {
    PutFixed32(out, static_cast<std::uint32_t>(e.Code));
    out.push_back(e.Height);
    out.push_back(e.Width);
    out.push_back(e.PairedByte);
    PutFixed32(out, static_cast<std::uint32_t>(e.Name.size()));
    out.insert(out.end(), e.Name.begin(), e.Name.end());
  }
  return out;
}

CatalogueExtent MeasureCatalogue(const std::vector<std::uint8_t>& bytes,
                                 const std::vector<const TBaseItem*>& loaded) {
  CatalogueExtent extent;
  if (bytes.size() >= 4) {
    extent.StoredCount = static_cast<std::int32_t>(DecodeFixed32(bytes.data()));
  }
  std::uint64_t used = 4;
  for (const TBaseItem* e : loaded) used += RecordSize(e->Name.size());
  extent.TrailingBytes = bytes.size() > used ? bytes.size() - used : 0;
  return extent;
}

}  // namespace brimfill
