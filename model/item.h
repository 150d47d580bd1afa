#pragma once

#include <array>
#include <cstdint>

#include "model/bit_data_array.h"
#include "model/item_type.h"

namespace brimfill {

class TBaseItem;

// The 27-byte form of one item in a save file.
using ItemImage = std::array<std::uint8_t, 27>;

inline constexpr std::int32_t kItemBits = 216;

// Location codes of the three containers.
inline constexpr std::uint8_t kBackpack = 0;
inline constexpr std::uint8_t kCube = 3;
inline constexpr std::uint8_t kStash = 4;

// One item of a save's item list, held as its 216-bit image.
class TItem : public TBitDataArray {
public:
  // A new item of `Base`'s type and `Level`; takes the counter's value as its stamp and
  // advances the counter by one, wrapping from the largest value to the smallest.
  static TItem Create(const TBaseItem& Base, std::uint8_t Level, std::int64_t& Counter);

  // An item exactly as the 27 bytes say; nothing is validated.
  static TItem CreateFromImage(const ItemImage& Image);

  ItemImage GetImage() const;

  std::uint8_t Location() const;
  void SetLocation(std::uint8_t value);
  std::uint16_t TypeCode() const;
  void SetTypeCode(std::uint16_t value);  // keeps the low 9 bits
  std::uint8_t Column() const;
  void SetColumn(std::uint8_t value);     // keeps the low 5 bits
  std::uint8_t Row() const;
  void SetRow(std::uint8_t value);        // keeps the low 2 bits
  void SetLevel(std::uint8_t value);
  void SetBits81(std::uint8_t value);     // keeps the low 3 bits
  void SetByte105(std::uint8_t value);
  void SetByte113(std::uint8_t value);
  void SetStamp(std::int64_t value);      // keeps the low 63 bits
  void SetFlag20(bool value);
  void SetFlag27(bool value);
  void SetFlag32(bool value);
  void SetFlag33(bool value);

private:
  TItem();
};

// The forms of an item image in a version-71 save's item list. Bits 35 and 36 not both set: the
// standard 27-byte form; else bit 37 set: the 15-byte compact form (potions, scrolls, keys,
// gems); else bit 32 set: a 26-byte ear; else the 31-byte long form.
enum class ItemForm : std::uint8_t { Standard, Compact, Ear, Long };

// The fewest bytes that tell an image's form.
inline constexpr std::size_t kFormBytes = 5;

// The form the first kFormBytes bytes of an image give.
ItemForm FormOf(const std::uint8_t* image);

// Bytes an image of this form takes: 27, 15, 26 or 31.
std::size_t ImageSizeOf(ItemForm form);

// A word for the form in messages: "standard", "compact", "ear", "long".
const char* FormName(ItemForm form);

// What the fill reads of one image of any form: where it lies, its type and its sockets.
struct ItemFields {
  std::uint8_t Location = 0;
  std::uint8_t Row = 0;
  std::uint8_t Column = 0;
  ItemType Type;
  bool Socketed = false;     // items in its sockets follow it in the list
  std::uint8_t Sockets = 0;  // how many; known for the standard and long forms only
};

// Reads the fields of an image of `form`; `image` holds ImageSizeOf(form) bytes.
ItemFields ReadItemFields(ItemForm form, const std::uint8_t* image);

// Where an item outside the three containers is, as far as its save tells. Of a version-71
// image only the standard form tells: bit 78 is set in an equipped item, bit 79 in one in the
// belt (both clear in a container's items); of the other forms, and of a standard item with
// neither or both bits, nothing more is known. Later saves tell every place: the cursor and
// the lists of the mercenary, the iron golem and the corpses too.
enum class OutsidePlace : std::uint8_t { Outside, Equipped, Belt, Cursor, Mercenary, Golem, Corpse };

// The place an image of `form` gives; `image` holds ImageSizeOf(form) bytes.
OutsidePlace OutsidePlaceOf(ItemForm form, const std::uint8_t* image);

// A word for the place in messages: "outside", "equipped", "belt", "cursor", "mercenary",
// "iron golem", "corpse".
const char* OutsidePlaceName(OutsidePlace place);

// Adds one to a stamp counter in 64-bit two's complement, without signed overflow.
std::int64_t NextAfter(std::int64_t counter);

}  // namespace brimfill
