/*
 * Builds signed saves of characters whose items look like those a real game writes, for tests. A
 * CharacterBuilder appends one item image per call, of the standard, long or compact form, an ear,
 * or a real image given in hex, and before appending it records the container cells the item
 * covers, throwing if the item runs past a container's edge or lies on a cell already taken. Save
 * hands the images, in the order they were added, to SignedSaveWith. RealLookingCharacters chains
 * these calls into five named and described characters.
 */
#include "testing/characters.h"

#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "model/catalogue.h"
#include "model/catalogue_place.h"
#include "model/item.h"
#include "model/item_type.h"
#include "model/store.h"
#include "save/version71.h"

namespace brimfill::testing {
namespace {

// The location of the items worn and in the belt.
constexpr std::uint8_t kOutside = 255;

// Where an equipped item of the standard form is worn: bits 48–51.
enum class Slot : std::uint8_t { Neck = 2, Body = 3, RightHand = 4, LeftHand = 5, Ring = 6 };

// Bits of the standard form that real items set: identified (bit 20, set in the real images of
// every form), quality at 81 (2, normal), the count of a stack at 85, durability in bytes 105
// and 113 (equal in real items), equipped at 78 and in the belt at 79, the slot at 48.
constexpr int kIdentifiedBit = 20;
constexpr int kQualityBit = 81;
constexpr std::uint8_t kNormalQuality = 2;
constexpr int kQuantityBit = 85;
// Both durability bytes get the same value, the type's PairedByte, so that they are equal as in
// real items.
constexpr int kDurabilityBits[] = {105, 113};
constexpr int kEquippedBit = 78;
constexpr int kBeltBit = 79;
constexpr int kSlotBit = 48;
// The item level, 8 bits from bit 56; only standard images get it, set to the builder's level.
constexpr int kLevelBit = 56;

// Adds items one by one to a character, each checked against the built-in catalogue and the
// places taken before it.
class CharacterBuilder {
public:
  // The catalogue loaded here is what StandardOf and SizeOfLetters look names and codes up in; the
  // level is kept for every later standard item.
  explicit CharacterBuilder(std::uint8_t level) : level_(level) { LoadBuiltInCatalogue(catalogue_); }

  // A standard item of the type of that name, as real normal items are; `quantity` is the
  // count of a stack (a key, a tome).
  CharacterBuilder& Standard(const std::string& name, std::uint8_t location, std::uint8_t row,
                             std::uint8_t column, std::uint16_t quantity = 0) {
    images_.push_back(StandardOf(name, location, row, column, quantity));
    return *this;
  }
  CharacterBuilder& Worn(const std::string& name, Slot slot) {
    // Worn items sit at location kOutside with row and column 0; the equipped bit and the 4-bit
    // slot are laid over a finished standard image.
    Bytes image = StandardOf(name, kOutside, 0, 0, 0);
    SetBitsIn(image, kEquippedBit, 1, 1);
    SetBitsIn(image, kSlotBit, 4, static_cast<std::uint8_t>(slot));
    images_.push_back(image);
    return *this;
  }
  CharacterBuilder& InBelt(const std::string& name, std::uint8_t column) {
    // A belt item's position is only its column; the belt bit marks it as in the belt rather than
    // worn.
    Bytes image = StandardOf(name, kOutside, 0, column, 0);
    SetBitsIn(image, kBeltBit, 1, 1);
    images_.push_back(image);
    return *this;
  }

  // Items of the forms that name their type by letters, e.g. "hp1"; and an ear.
  CharacterBuilder& Long(const std::string& letters, std::uint8_t location, std::uint8_t row,
                         std::uint8_t column) {
    // Take runs before the image is built, so an item that is refused for its place adds no image.
    Take(location, row, column, SizeOfLetters(letters), letters);
    images_.push_back(Identified(LongImage(location, row, column, letters)));
    return *this;
  }
  CharacterBuilder& Compact(const std::string& letters, std::uint8_t location, std::uint8_t row,
                            std::uint8_t column) {
    Take(location, row, column, SizeOfLetters(letters), letters);
    images_.push_back(Identified(CompactImage(location, row, column, letters)));
    return *this;
  }
  CharacterBuilder& Ear(std::uint8_t location, std::uint8_t row, std::uint8_t column) {
    Take(location, row, column, kOneByOne, "an ear");
    images_.push_back(Identified(EarImage(location, row, column)));
    return *this;
  }

  // A real image as it is, of a 1×1 type that lies at that place.
  CharacterBuilder& Real(std::string_view hex, std::uint8_t location, std::uint8_t row,
                         std::uint8_t column) {
    // The hex is not parsed, so the item is taken to be 1×1, and the hex text itself names it in
    // any error; the image is pushed as given, without setting the identified bit.
    Take(location, row, column, kOneByOne, std::string(hex));
    images_.push_back(FromHex(hex));
    return *this;
  }

  Bytes Save() const { return SignedSaveWith(images_); }

private:
  Bytes StandardOf(const std::string& name, std::uint8_t location, std::uint8_t row,
                   std::uint8_t column, std::uint16_t quantity) {
    // Only numeric entries are accepted, because the standard image stores the type's code as a
    // 16-bit number rather than letters.
    const TBaseItem* type = catalogue_.FirstNamed(name);
    if (type == nullptr || type->IsLetterEntry()) {
      throw std::runtime_error("no numeric type named \"" + name + "\" in the built-in catalogue");
    }
    Take(location, row, column, type->GetFootprint(), name);
    Bytes image = Identified(StandardImage(location, row, column,
                                           static_cast<std::uint16_t>(type->Code)));
    SetBitsIn(image, kLevelBit, 8, level_);
    SetBitsIn(image, kQualityBit, 3, kNormalQuality);
    // A 9-bit count; a quantity of 0, the default, is written for items that are not stacks.
    SetBitsIn(image, kQuantityBit, 9, quantity);
    for (const int at : kDurabilityBits) SetBitsIn(image, at, 8, type->PairedByte);
    return image;
  }

  static Bytes Identified(Bytes image) {
    SetBitsIn(image, kIdentifiedBit, 1, 1);
    return image;
  }

  Footprint SizeOfLetters(const std::string& letters) const {
    // A code that does not parse gives an empty optional, which becomes a null type and the same
    // error as an unknown code.
    const auto code = ParseLetterCode(letters);
    const TBaseItem* type =
        code ? catalogue_.FirstOfCode(static_cast<std::int32_t>(*code)) : nullptr;
    if (type == nullptr) {
      throw std::runtime_error("no letter code \"" + letters + "\" in the built-in catalogue");
    }
    return type->GetFootprint();
  }

  // Marks the cells an item covers in its container; an item outside the containers covers none.
  void Take(std::uint8_t location, std::uint8_t row, std::uint8_t column, Footprint size,
            const std::string& what) {
    // Cells are checked only in a container that Version71ContainerAt knows for this location; for
    // any other location the item is accepted and marks nothing.
    const TContainer* container = Version71ContainerAt(location);
    if (container == nullptr) return;
    // Bounds are exclusive: an item 2 high at row 3 of a container of 4 rows gives 3 + 2 = 5 > 4
    // and is refused, while at row 2 it gives 4 and fits.
    if (row + HeightOf(size) > container->Rows || column + WidthOf(size) > container->Columns) {
      throw std::runtime_error(what + " runs past the edge of the " + container->Name);
    }
    for (int r = row; r < row + HeightOf(size); ++r) {
      for (int c = column; c < column + WidthOf(size); ++c) {
        // insert reports false for a cell already in the set, which is how an overlap with an
        // earlier item is found.
        if (!taken_.insert({location, r, c}).second) {
          throw std::runtime_error(what + " lies on another item in the " + container->Name);
        }
      }
    }
  }

  std::uint8_t level_;
  TCatalogue catalogue_;
  std::vector<Bytes> images_;
  // Cells are keyed by location too, so the same row and column in two containers do not clash.
  std::set<std::tuple<std::uint8_t, int, int>> taken_;
};

}  // namespace

// Each character is a chain of builder calls ended by Save; since items are appended in call
// order, that is also their order in the save.
std::vector<Character> RealLookingCharacters() {
  std::vector<Character> characters;
  // Level 9; mixes numeric, long, compact and ear items with two real images, and gives the cube
  // no items.
  characters.push_back(
      {"Hero", "items of all four forms, some worn and in the belt, an empty cube and no Horadric Cube",
       CharacterBuilder(9)
           .Worn("Short Staff", Slot::RightHand)
           .Worn("Buckler", Slot::LeftHand)
           .Worn("Quilted Armor", Slot::Body)
           .InBelt("Minor Healing Potion", 0)
           .InBelt("Minor Healing Potion", 1)
           .InBelt("Minor Healing Potion", 2)
           .Real(kRealPotionInBelt, kOutside, 0, 0)
           .Standard("Cap", kBackpack, 0, 0)
           .Standard("Tome of Town Portal", kBackpack, 0, 2, 20)
           .Long("lgl", kBackpack, 2, 0)
           .Ear(kBackpack, 0, 9)
           .Compact("isc", kBackpack, 3, 8)
           .Compact("key", kBackpack, 3, 9)
           .Long("amu", kStash, 0, 0)
           .Real(kRealRingInStash, kStash, 0, 1)
           .Standard("Large Shield", kStash, 0, 4)
           .Compact("gcv", kStash, 3, 0)
           .Save()});
  // Level 14; every item is numeric, including a Horadric Cube in the backpack and three chipped
  // gems in the cube.
  characters.push_back(
      {"Standard", "items of the standard form only, as the first patches write them",
       CharacterBuilder(14)
           .Worn("Hand Axe", Slot::RightHand)
           .Worn("Small Shield", Slot::LeftHand)
           .Worn("Leather Armor", Slot::Body)
           .Worn("Amulet", Slot::Neck)
           .Worn("Ring", Slot::Ring)
           .InBelt("Minor Healing Potion", 0)
           .InBelt("Minor Healing Potion", 1)
           .InBelt("Minor Mana Potion", 2)
           .InBelt("Minor Mana Potion", 3)
           .Standard("Horadric Cube", kBackpack, 0, 0)
           .Standard("Tome of Town Portal", kBackpack, 0, 2, 20)
           .Standard("Tome of Identify", kBackpack, 0, 3, 20)
           .Standard("Key", kBackpack, 2, 2, 6)
           .Standard("Skull Cap", kBackpack, 2, 8)
           .Standard("Long Staff", kStash, 0, 0)
           .Standard("Scale Mail", kStash, 0, 1)
           .Standard("Chipped Ruby", kStash, 3, 5)
           .Standard("Chipped Amethyst", kCube, 0, 0)
           .Standard("Chipped Topaz", kCube, 0, 1)
           .Standard("Chipped Sapphire", kCube, 0, 2)
           .Save()});
  // Level 5; only compact images, four of them at kOutside in belt columns 0 to 3 by their column
  // number.
  characters.push_back(
      {"Compact", "potions, scrolls, a key and gems of the compact form only",
       CharacterBuilder(5)
           .Compact("hp1", kOutside, 0, 0)
           .Compact("hp1", kOutside, 0, 1)
           .Compact("mp1", kOutside, 0, 2)
           .Compact("mp1", kOutside, 0, 3)
           .Compact("tsc", kBackpack, 0, 0)
           .Compact("isc", kBackpack, 0, 1)
           .Compact("key", kBackpack, 0, 2)
           .Compact("hp1", kBackpack, 1, 0)
           .Compact("gcv", kStash, 0, 0)
           .Compact("skc", kStash, 0, 1)
           .Compact("gcv", kCube, 0, 0)
           .Compact("gcv", kCube, 0, 1)
           .Compact("gcv", kCube, 0, 2)
           .Save()});
  // Level 20; only long images apart from the one real ring, with the cube itself listed as "box".
  characters.push_back(
      {"Long", "weapons, armour, rings and its Horadric Cube of the long form only",
       CharacterBuilder(20)
           .Long("ssd", kOutside, 0, 0)
           .Long("buc", kOutside, 0, 0)
           .Long("qui", kOutside, 0, 0)
           .Long("box", kBackpack, 0, 0)
           .Long("cap", kBackpack, 0, 2)
           .Long("lbt", kBackpack, 2, 8)
           .Long("amu", kStash, 0, 0)
           .Real(kRealRingInStash, kStash, 0, 1)
           .Long("lgl", kStash, 1, 2)
           .Long("rin", kCube, 0, 0)
           .Long("rin", kCube, 0, 1)
           .Save()});
  // Level 30; one ear in each of backpack, stash and cube plus a second in the backpack.
  characters.push_back(
      {"Ear", "ears in every container, and compact potions in its belt",
       CharacterBuilder(30)
           .Compact("hp1", kOutside, 0, 0)
           .Compact("hp1", kOutside, 0, 1)
           .Ear(kBackpack, 0, 0)
           .Ear(kBackpack, 0, 1)
           .Ear(kStash, 0, 0)
           .Ear(kCube, 0, 0)
           .Save()});
  return characters;
}

}  // namespace brimfill::testing
