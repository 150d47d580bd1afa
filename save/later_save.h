#pragma once

// A save of 1.07–1.14d or Resurrected as its walk reads it: the character's facts, every item
// of every list with its place and byte range, the containers, and what the walk refused.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "model/item.h"
#include "save/later_versions.h"
#include "save/type_table.h"

namespace brimfill {

// The lists of a save, in file order.
enum class TSaveSection : std::uint8_t { Character, Corpse, Mercenary, Golem };

// Stored items (location 0) lie on a page: the backpack's, the cube's or the stash's.
inline constexpr std::uint8_t kStoredLocation = 0;
inline constexpr std::uint8_t kBackpackPage = 1;
inline constexpr std::uint8_t kCubePage = 4;
inline constexpr std::uint8_t kStashPage = 5;
// The locations of other items: equipped (also the mercenary's and the golem's), belt,
// cursor, and in a socket of the item before it.
inline constexpr std::uint8_t kEquippedLocation = 1;
inline constexpr std::uint8_t kBeltLocation = 2;
inline constexpr std::uint8_t kCursorLocation = 4;
inline constexpr std::uint8_t kSocketLocation = 6;

// One item as the walk read it. Its bytes are kept as they are; the items in its sockets
// follow it in the file and in TLaterSave::Items.
struct TLaterItem {
  const TTypeRow* Type = nullptr;  // nullptr for an ear
  std::uint32_t Offset = 0;        // its first byte in the file
  std::uint32_t Size = 0;          // its own bytes
  std::uint32_t TotalSize = 0;     // with the items in its sockets
  std::uint16_t Number = 0;        // from 1 in its list; in a socket, the socket's from 1
  std::uint16_t Corpse = 0;        // the corpse's number from 1, in TSaveSection::Corpse
  std::uint16_t ItemVersion = 0;
  TSaveSection Section = TSaveSection::Character;
  std::uint8_t Location = 0;
  std::uint8_t Slot = 0;
  std::uint8_t Column = 0;
  std::uint8_t Row = 0;
  std::uint8_t Page = 0;
  std::uint8_t Quality = 0;        // 1–8; 0 for a simple item or an ear
  std::uint8_t Children = 0;       // the items in its sockets: the next Children items
  bool Simple = false;             // an ear counts as simple
  bool InSocket = false;

  bool Ear() const { return Type == nullptr; }
  // The type code as the table writes it ("cap"), "ear" for an ear.
  std::string_view Code() const { return Ear() ? std::string_view("ear") : Type->Code(); }
  // The cells it covers: the type's size, 1×1 for an ear.
  Footprint Cells() const { return Ear() ? kOneByOne : Type->Size(); }
  std::size_t End() const { return std::size_t{Offset} + TotalSize; }
};

// A container of the save: the page its items lie on and its size in cells.
struct TLaterContainer {
  const char* Name = "";
  std::uint8_t Page = 0;
  std::uint8_t Rows = 0;
  std::uint8_t Columns = 0;
};

struct TLaterSave {
  // Why the save cannot be read whole, in words a player can pass on ("item 14 at bit 9032:
  // unknown stat id 400"); empty when it was. Of a refused save only the facts read before
  // the refusal are set.
  std::string Refusal;

  std::uint32_t FileVersion = 0;
  const TLaterVersion* Version = nullptr;  // nullptr for a version no format here reads
  std::size_t FileSize = 0;

  // The header.
  std::string Name;  // the name's bytes up to the first NUL: ASCII, UTF-8 from 98 on
  std::uint8_t Class = 0;   // 0 Amazon … 6 Assassin
  std::uint8_t Level = 0;
  std::uint8_t Status = 0;  // bit 5 (kStatusExpansion): an expansion character
  std::uint32_t MercenaryId = 0;
  // The stored file size and checksum against those of the bytes (92 on; 87 and 89 have none).
  bool HasChecksum = false;
  std::uint32_t StoredSize = 0;
  std::uint32_t StoredChecksum = 0;
  std::uint32_t Checksum = 0;

  // Where the lists are.
  std::size_t AttributesEnd = 0;  // "if" here, and the character's list 32 bytes later
  std::size_t ListAt = 0;         // the character's list: "JM", its count, its items
  std::size_t CountAt = 0;
  std::uint16_t Count = 0;
  std::size_t InsertAt = 0;       // the end of the character's list, where new items go
  // Where the walk ended: the end of the file, or (87, 89) the end of the corpse list, whose
  // following bytes are kept as they are.
  std::size_t WalkEnd = 0;

  // Every item of every list in file order, each followed by the items in its sockets.
  std::vector<TLaterItem> Items;
  // Backpack, stash and cube, in the order a fill fills them.
  std::array<TLaterContainer, 3> Containers{};

  bool Read() const { return Refusal.empty() && Version != nullptr; }
  bool Expansion() const { return (Status & kStatusExpansion) != 0; }
};

// The containers of a save of `version` for an expansion or a classic character: backpack
// 10 × 4, stash 6 × 4 (classic), 6 × 8 (expansion, 87–96) or 10 × 10 (expansion, 97–99),
// cube 3 × 4 (columns × rows).
std::array<TLaterContainer, 3> LaterContainers(const TLaterVersion& version, bool expansion);

// Why the stored size or checksum disagrees with the bytes, e.g. "the save's checksum does not
// match its bytes: it may be damaged or still being written"; empty when both hold or the
// version stores neither.
std::string IntegrityProblem(const TLaterSave& save);

// Why no new file may be made of the save: its refusal, else IntegrityProblem; empty when
// one may.
std::string WhyNotWritable(const TLaterSave& save);

// Where an item is, for counting and showing: a container, or somewhere else.
enum class TItemPlace : std::uint8_t {
  Backpack, Stash, Cube, Equipped, Belt, Cursor, Socketed, Mercenary, Golem, Corpse
};
inline constexpr std::size_t kItemPlaces = 10;

// The place of an item: an item in a socket is Socketed wherever its parent is; the other
// items of the mercenary's, the golem's and the corpses' lists are of those lists; the
// character's by location (and page, for stored items).
TItemPlace PlaceOf(const TLaterItem& item);

// A word for a place: "backpack", "equipped", "iron golem", … (those outside the containers
// as OutsidePlaceName gives them).
const char* PlaceName(TItemPlace place);

// Where an item outside the containers is, in the words every format shares; Outside for an
// item in a container or a socket.
OutsidePlace OutsideOf(TItemPlace place);

// A word for an item's quality 1–8: "inferior", "normal", "superior", "magic", "set", "rare",
// "unique", "crafted"; nullptr for any other (0: a simple item or an ear).
const char* QualityName(std::uint8_t quality);

// A word for the class byte: "Amazon", "Sorceress", "Necromancer", "Paladin", "Barbarian",
// "Druid", "Assassin"; "class 7" for any other.
std::string ClassName(std::uint8_t class_byte);

// How many items of the save are at each place, indexed by TItemPlace.
std::array<std::size_t, kItemPlaces> CountByPlace(const TLaterSave& save);

// The character's items stored in a container, in file order (the items in their sockets are
// not listed apart).
std::vector<const TLaterItem*> ItemsIn(const TLaterSave& save, const TLaterContainer& container);

}  // namespace brimfill
