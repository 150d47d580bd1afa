#include "save/later_walk.h"

#include <bit>
#include <optional>
#include <string>

#include "model/printable.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "save/bit_stream.h"
#include "save/checksum.h"
#include "save/huffman_code.h"

namespace brimfill {
namespace {

constexpr std::size_t kShortestItem = 9;

// Which item the walk is reading, put in words only when it refuses.
struct TWhere {
  TSaveSection section = TSaveSection::Character;
  std::uint16_t corpse = 0;
  std::uint16_t number = 0;
  std::uint16_t socket = 0;  // from 1 for an item in a socket

  std::string Text() const {
    std::string text;
    switch (section) {
      case TSaveSection::Character: text = "item " + std::to_string(number); break;
      case TSaveSection::Corpse:
        text = "corpse " + std::to_string(corpse) + "'s item " + std::to_string(number);
        break;
      case TSaveSection::Mercenary: text = "the mercenary's item " + std::to_string(number); break;
      case TSaveSection::Golem: text = "the iron golem's item"; break;
    }
    if (socket > 0) text += "'s socketed item " + std::to_string(socket);
    return text;
  }
};

class TWalk {
public:
  TWalk(std::span<const std::uint8_t> bytes, const TLaterVersion& version, TLaterSave& save)
      : bytes_(bytes), version_(version), fields_(*version.Items), save_(save), reader_(bytes, 0) {}

  void Run();

private:
  void ReadHeader();
  std::size_t AttributesEnd();
  std::size_t PackedAttributesEnd(std::size_t at);
  std::size_t List(std::size_t at, TWhere where, const char* name);
  std::size_t Corpses(std::size_t at);
  std::size_t Golem(std::size_t at);
  void Expect(std::size_t at, const char* two, const char* what);
  void EndAt(std::size_t at, const char* after);

  void Item(TWhere where);
  void ReadPlace(TLaterItem& item);
  void CheckPlace(const TLaterItem& item, const TWhere& where, std::uint64_t at) const;
  std::string ReadCode();
  unsigned ReadSimple(const TTypeRow& type);
  unsigned ReadExtended(TLaterItem& item, const TTypeRow& type, std::uint32_t flags);
  void ReadQualityData(unsigned quality, const TTypeRow& type);
  void ReadName();
  void ReadProperties();

  std::uint32_t Take(int width);
  void Pass(std::uint64_t width);
  [[noreturn]] void Fail(std::uint64_t bit, const std::string& why) const;
  [[noreturn]] void FailEnd() const;

  std::span<const std::uint8_t> bytes_;
  const TLaterVersion& version_;
  const TItemFields& fields_;
  TLaterSave& save_;
  TBitReader reader_;
  // What is being read, for a refusal: an item, or (no item) a part of the file.
  std::optional<TWhere> where_;
  const char* part_ = "the header";
};

std::uint32_t TWalk::Take(int width) {
  if (!reader_.Fits(static_cast<std::uint64_t>(width))) FailEnd();
  return reader_.Read(width);
}

void TWalk::Pass(std::uint64_t width) {
  if (!reader_.Fits(width)) FailEnd();
  reader_.Skip(width);
}

void TWalk::Fail(std::uint64_t bit, const std::string& why) const {
  const std::string where = where_ ? where_->Text() : std::string(part_);
  throw FileError(where + " at bit " + std::to_string(bit) + ": " + why);
}

void TWalk::FailEnd() const {
  throw FileError("the file ends inside " + (where_ ? where_->Text() : std::string(part_)));
}

void TWalk::Run() {
  ReadHeader();
  const std::size_t p = AttributesEnd();
  save_.AttributesEnd = p;
  Expect(p, "if", "the skills section");
  const std::size_t list = p + kSkillsBytes;
  save_.ListAt = list;
  save_.CountAt = list + 2;
  std::size_t at = List(list, TWhere{}, "the character's item list");
  save_.Count = DecodeFixed16(bytes_.data() + save_.CountAt);
  save_.InsertAt = at;
  at = Corpses(at);
  if (version_.EndsAtCorpses) {
    save_.WalkEnd = at;
    return;
  }
  if (!save_.Expansion()) return EndAt(at, "the corpse list");
  Expect(at, "jf", "the mercenary section");
  at += 2;
  if (save_.MercenaryId != 0) {
    at = List(at, TWhere{.section = TSaveSection::Mercenary}, "the mercenary's item list");
  }
  at = Golem(at);
  EndAt(at, "the iron golem");
}

void TWalk::ReadHeader() {
  save_.FileSize = bytes_.size();
  // No item is shorter than 9 bytes (a simple item of Resurrected with the shortest code), so
  // the list of items never grows while the largest saves are walked.
  save_.Items.reserve(bytes_.size() / kShortestItem);
  if (bytes_.size() < version_.AttributesAt + 2) {
    throw FileError("the file ends at byte " + std::to_string(bytes_.size()) +
                    ", before the character's attributes at byte " +
                    std::to_string(version_.AttributesAt));
  }
  const std::string_view name(reinterpret_cast<const char*>(bytes_.data() + version_.NameAt),
                              kNameBytes);
  save_.Name = std::string(name.substr(0, name.find('\0')));
  save_.Status = bytes_[version_.StatusAt];
  save_.Class = bytes_[version_.ClassAt];
  save_.Level = bytes_[version_.LevelAt];
  if (version_.MercenaryAt != 0) save_.MercenaryId = DecodeFixed32(bytes_.data() + version_.MercenaryAt);
  save_.Containers = LaterContainers(version_, save_.Expansion());
  if (version_.SizeAndChecksum) {
    save_.HasChecksum = true;
    save_.StoredSize = DecodeFixed32(bytes_.data() + kStoredSizeAt);
    save_.StoredChecksum = DecodeFixed32(bytes_.data() + kChecksumAt);
    save_.Checksum = SaveChecksum({bytes_});
  }
}


std::size_t TWalk::AttributesEnd() {
  const std::size_t at = version_.AttributesAt;
  Expect(at, "gf", "the attributes section");
  if (version_.Attributes == TAttributesForm::Packed) return PackedAttributesEnd(at + 2);
  // A 16-bit mask of the attributes present, 4 bytes each; 87 and 89 put one byte 0 between.
  const bool extra = version_.Attributes == TAttributesForm::MaskAndByte;
  const std::size_t values = at + 4 + (extra ? 1 : 0);
  if (bytes_.size() < values) FailEnd();
  const unsigned mask = DecodeFixed16(bytes_.data() + at + 2);
  if (extra && bytes_[at + 4] != 0) {
    Fail(8 * (at + 4), "the byte after the mask is " + std::to_string(bytes_[at + 4]) +
                           ", which is not understood");
  }
  return values + 4 * static_cast<std::size_t>(std::popcount(mask));
}

// From 96 on: a 9-bit id and its value, until the id that ends the section.
std::size_t TWalk::PackedAttributesEnd(std::size_t at) {
  reader_ = TBitReader(bytes_, 8 * std::uint64_t{at});
  for (;;) {
    const std::uint64_t bit = reader_.Bit();
    const std::uint32_t id = Take(kAttributeIdBits);
    if (id == kEndOfList) break;
    const TStatRow* stat = FindStat(id);
    if (stat == nullptr || stat->AttributeBits == 0) {
      Fail(bit, "attribute id " + std::to_string(id) + ", which the section does not hold");
    }
    Pass(stat->AttributeBits);
  }
  reader_.AlignToByte();
  return static_cast<std::size_t>(reader_.Bit() / 8);
}

// "JM", a u16 count and the items; returns the byte after the last.
std::size_t TWalk::List(std::size_t at, TWhere where, const char* name) {
  where_.reset();
  Expect(at, "JM", name);
  if (bytes_.size() - at < kListHeaderBytes) FailEnd();
  const unsigned count = DecodeFixed16(bytes_.data() + at + 2);
  reader_ = TBitReader(bytes_, 8 * std::uint64_t{at + kListHeaderBytes});
  for (unsigned i = 1; i <= count; ++i) {
    where.number = static_cast<std::uint16_t>(i);
    Item(where);
  }
  where_.reset();
  return static_cast<std::size_t>(reader_.Bit() / 8);
}

// "JM", a u16 count of corpses, and for each 12 bytes and an item list.
std::size_t TWalk::Corpses(std::size_t at) {
  Expect(at, "JM", "the corpse list");
  if (bytes_.size() - at < kListHeaderBytes) FailEnd();
  const unsigned corpses = DecodeFixed16(bytes_.data() + at + 2);
  at += kListHeaderBytes;
  for (unsigned c = 1; c <= corpses; ++c) {
    part_ = "the corpse list";
    if (bytes_.size() - at < kCorpseBytes) FailEnd();
    const TWhere where{.section = TSaveSection::Corpse, .corpse = static_cast<std::uint16_t>(c)};
    at = List(at + kCorpseBytes, where, "a corpse's item list");
  }
  return at;
}

// "kf", then one byte: 1 when the iron golem's item follows, 0 when nothing does.
std::size_t TWalk::Golem(std::size_t at) {
  Expect(at, "kf", "the iron golem section");
  if (bytes_.size() - at < 3) FailEnd();
  const std::uint8_t has_golem = bytes_[at + 2];
  if (has_golem > 1) {
    Fail(8 * (at + 2), "the golem's byte is " + std::to_string(has_golem) + ", not 0 or 1");
  }
  if (has_golem == 0) return at + 3;
  reader_ = TBitReader(bytes_, 8 * std::uint64_t{at + 3});
  Item(TWhere{.section = TSaveSection::Golem});
  where_.reset();
  return static_cast<std::size_t>(reader_.Bit() / 8);
}

// Makes `what` the part being read, and refuses it unless its first two bytes are `two`.
void TWalk::Expect(std::size_t at, const char* two, const char* what) {
  part_ = what;
  if (at > bytes_.size() || bytes_.size() - at < 2) FailEnd();
  if (bytes_[at] != static_cast<std::uint8_t>(two[0]) ||
      bytes_[at + 1] != static_cast<std::uint8_t>(two[1])) {
    throw FileError(std::string(what) + " at byte " + std::to_string(at) +
                    " does not start with \"" + two + "\"");
  }
}

void TWalk::EndAt(std::size_t at, const char* after) {
  save_.WalkEnd = at;
  if (at != bytes_.size()) {
    const std::size_t extra = bytes_.size() - at;
    throw FileError(std::to_string(extra) + (extra == 1 ? " byte" : " bytes") + " after " +
                    after + ", from byte " + std::to_string(at));
  }
}

// One item and the items in its sockets, from the reader's byte boundary on.
void TWalk::Item(TWhere where) {
  where_ = where;
  const std::uint64_t start = reader_.Bit();
  TLaterItem item;
  item.Offset = static_cast<std::uint32_t>(start / 8);
  item.Number = where.socket > 0 ? where.socket : where.number;
  item.Corpse = where.corpse;
  item.Section = where.section;
  item.InSocket = where.socket > 0;
  if (fields_.StartsWithJm && Take(fields_.Jm) != kJm) Fail(start, "does not start with \"JM\"");
  const std::uint32_t flags = Take(fields_.Flags);
  item.ItemVersion = static_cast<std::uint16_t>(Take(fields_.ItemVersion));
  ReadPlace(item);
  unsigned children = 0;
  if ((flags >> kFlagEar) & 1) {
    item.Simple = true;
    CheckPlace(item, where, start);
    Pass(static_cast<std::uint64_t>(fields_.EarClass + fields_.EarLevel));
    ReadName();
  } else {
    const std::uint64_t code_at = reader_.Bit();
    const std::string code = ReadCode();
    item.Type = FindItemType(code);
    if (item.Type == nullptr) Fail(code_at, "unknown item code \"" + PrintableText(code) + "\"");
    item.Simple = ((flags >> kFlagSimple) & 1) != 0;
    CheckPlace(item, where, start);
    children = item.Simple ? ReadSimple(*item.Type) : ReadExtended(item, *item.Type, flags);
  }
  if (where.socket > 0 && children > 0) Fail(start, "is socketed and has socketed items of its own");
  const std::uint64_t end = reader_.Bit();
  reader_.AlignToByte();
  if (end != reader_.Bit() && BitsAt(bytes_.data() + end / 8, static_cast<std::int32_t>(end % 8),
                                     static_cast<std::int32_t>(reader_.Bit() - end)) != 0) {
    Fail(end, "the bits after its last field are not 0");
  }
  item.Size = static_cast<std::uint32_t>((reader_.Bit() - start) / 8);
  item.TotalSize = item.Size;
  item.Children = static_cast<std::uint8_t>(children);
  const std::size_t index = save_.Items.size();
  save_.Items.push_back(item);
  for (unsigned s = 1; s <= children; ++s) {
    TWhere in_socket = where;
    in_socket.socket = static_cast<std::uint16_t>(s);
    Item(in_socket);
    save_.Items[index].TotalSize += save_.Items.back().Size;
  }
  where_ = where;
}

// Location, slot, column, row and page.
void TWalk::ReadPlace(TLaterItem& item) {
  item.Location = static_cast<std::uint8_t>(Take(fields_.Location));
  item.Slot = static_cast<std::uint8_t>(Take(fields_.Slot));
  item.Column = static_cast<std::uint8_t>(Take(fields_.Column));
  item.Row = static_cast<std::uint8_t>(Take(fields_.Row));
  item.Page = static_cast<std::uint8_t>(Take(fields_.Page));
}

// Refuses a place that does not fit where the item is listed: an item in a socket that is
// not there, a socketed item outside one, a stored item on no container's page.
void TWalk::CheckPlace(const TLaterItem& item, const TWhere& where, std::uint64_t at) const {
  const auto location = [&] { return "location " + std::to_string(item.Location); };
  if (where.socket > 0) {
    if (item.Location != kSocketLocation) Fail(at, "is in a socket but has " + location());
    return;
  }
  switch (item.Location) {
    case kStoredLocation:
      if (item.Page != kBackpackPage && item.Page != kCubePage && item.Page != kStashPage) {
        Fail(at, "is stored on page " + std::to_string(item.Page) + ", which no container has");
      }
      return;
    case kEquippedLocation:
    case kBeltLocation:
    case kCursorLocation: return;
    case kSocketLocation: Fail(at, "has the location of a socketed item but is in no socket");
    default: Fail(at, "has " + location() + ", which is not understood");
  }
}

// Four characters: 8-bit ASCII, or the prefix code one bit at a time.
std::string TWalk::ReadCode() {
  std::string code(4, ' ');
  for (char& c : code) {
    if (fields_.Code == TCodeForm::Ascii) {
      c = static_cast<char>(Take(fields_.CodeCharacter));
      continue;
    }
    const THuffmanSymbol symbol = DecodeHuffman(reader_.Peek(kHuffmanLongest));
    if (!reader_.Fits(symbol.Length)) FailEnd();
    reader_.Skip(symbol.Length);
    c = symbol.Character;
  }
  return code;
}

// After a simple item's code: a quest difficulty for quest types, then the number of
// socketed items.
unsigned TWalk::ReadSimple(const TTypeRow& type) {
  if (type.Has(kQuest)) Pass(static_cast<std::uint64_t>(fields_.QuestDifficulty));
  return Take(fields_.ShortSocketCount);
}

// The fields of an extended item after its code; returns how many items are in its sockets.
unsigned TWalk::ReadExtended(TLaterItem& item, const TTypeRow& type, std::uint32_t flags) {
  const TItemFields& f = fields_;
  if (type.Has(kQuest)) Pass(static_cast<std::uint64_t>(f.QuestDifficulty));
  const unsigned children = Take(type.Has(kQuest) ? f.ShortSocketCount : f.SocketCount);
  Pass(static_cast<std::uint64_t>(f.ItemId + f.ItemLevel));
  const std::uint64_t quality_at = reader_.Bit();
  const unsigned quality = Take(f.Quality);
  if (quality < kQualityInferior || quality > kQualityCrafted) {
    Fail(quality_at, "quality " + std::to_string(quality) + ", which is not understood");
  }
  item.Quality = static_cast<std::uint8_t>(quality);
  if (Take(f.PictureFlag) != 0) Pass(static_cast<std::uint64_t>(f.Picture));
  if (Take(f.ClassFlag) != 0) Pass(static_cast<std::uint64_t>(f.ClassData));
  ReadQualityData(quality, type);
  const bool runeword = ((flags >> kFlagRuneword) & 1) != 0;
  if (runeword) Pass(static_cast<std::uint64_t>(f.RunewordId + f.RunewordExtra));
  if ((flags >> kFlagPersonalised) & 1) ReadName();
  if (type.Has(kTome)) Pass(static_cast<std::uint64_t>(f.TomeSpell));
  if (type.Has(kBody)) Pass(static_cast<std::uint64_t>(f.MonsterId));
  if (Take(f.RealmFlag) != 0) {
    Pass(static_cast<std::uint64_t>(type.Has(kRealmShort) ? f.RealmShort : f.RealmLong));
  }
  if (type.Kind == TTypeKind::Armor) Pass(static_cast<std::uint64_t>(f.Defense));
  if (type.Kind == TTypeKind::Armor || type.Kind == TTypeKind::Weapon) {
    if (Take(f.MaxDurability) != 0) Pass(static_cast<std::uint64_t>(f.CurrentDurability));
  }
  if (type.Has(kStackable)) Pass(static_cast<std::uint64_t>(f.Quantity));
  if ((flags >> kFlagSocketed) & 1) Pass(static_cast<std::uint64_t>(f.TotalSockets));
  const unsigned set_mask = quality == kQualitySet ? Take(f.SetMask) : 0;
  const int lists = 1 + std::popcount(set_mask) + (runeword ? 1 : 0);
  for (int l = 0; l < lists; ++l) ReadProperties();
  return children;
}

void TWalk::ReadQualityData(unsigned quality, const TTypeRow& type) {
  const TItemFields& f = fields_;
  switch (quality) {
    case kQualityInferior:
    case kQualitySuperior: return Pass(static_cast<std::uint64_t>(f.LowHighQualityData));
    case kQualityNormal:
      if (type.Has(kCharm)) Pass(static_cast<std::uint64_t>(f.CharmData));
      return;
    case kQualityMagic: return Pass(2 * static_cast<std::uint64_t>(f.MagicAffix));
    case kQualitySet:
    case kQualityUnique: return Pass(static_cast<std::uint64_t>(f.SetOrUniqueId));
    default:  // rare, crafted
      Pass(2 * static_cast<std::uint64_t>(f.RareName));
      for (int a = 0; a < f.RareAffixes; ++a) {
        if (Take(f.RareAffixFlag) != 0) Pass(static_cast<std::uint64_t>(f.RareAffix));
      }
  }
}

// Characters ended by a 0 character, after at most NameLength others.
void TWalk::ReadName() {
  const std::uint64_t at = reader_.Bit();
  for (int n = 0; n <= fields_.NameLength; ++n) {
    if (Take(fields_.NameCharacter) == 0) return;
  }
  Fail(at, "a name longer than " + std::to_string(fields_.NameLength) + " characters");
}

// Properties until the id that ends the list: an id, its parameter, its value and the values
// of its partners, each as wide as the era's column of the table says.
void TWalk::ReadProperties() {
  const TStatColumn column = fields_.Stats;
  for (;;) {
    const std::uint64_t at = reader_.Bit();
    const std::uint32_t id = Take(fields_.StatId);
    if (id == kEndOfList) return;
    const TStatRow* stat = FindStat(id);
    if (stat == nullptr) Fail(at, "unknown stat id " + std::to_string(id));
    if (stat->ValueBitsIn(column) == 0) {
      Fail(at, "stat id " + std::to_string(id) + ", which saves of this version do not hold");
    }
    Pass(std::uint64_t{stat->ParamBits} + stat->ValueBitsIn(column));
    for (std::uint8_t p = 0; p < stat->PartnerCount; ++p) {
      Pass(FindStat(stat->Partners[p])->ValueBitsIn(column));
    }
  }
}

}  // namespace

TLaterSave WalkLaterSave(std::span<const std::uint8_t> bytes, const TLaterVersion& version) {
  TLaterSave save;
  save.Version = &version;
  save.FileVersion = version.FileVersion;
  save.FileSize = bytes.size();
  if (bytes.size() > kMaxSaveSize) {
    save.Refusal = TooLargeText(bytes.size());
    return save;
  }
  try {
    TWalk(bytes, version, save).Run();
  } catch (const FileError& e) {
    save.Refusal = e.what();
  }
  return save;
}

}  // namespace brimfill
