/*
 * Reads and builds item images through fixed bit fields, each Field giving a start bit and a
 * width. FormOf picks one of four layouts from byte 4, ImageSizeOf gives that layout's length, and
 * ReadItemFields and OutsidePlaceOf then read the image at that layout's positions. TItem holds
 * only the 216-bit standard form: Create writes a new item's fields and takes one stamp from a
 * counter the caller keeps, while CreateFromImage and GetImage move a whole image in and out.
 */
#include "model/item.h"

#include <algorithm>

#include "model/catalogue.h"

namespace brimfill {
namespace {

// Field positions and widths in the 216-bit image.
struct Field {
  std::int32_t start;
  std::int32_t width;
};
constexpr Field kLevel{56, 8};
constexpr Field kTypeCode{68, 9};
constexpr Field kBits81{81, 3};
constexpr Field kByte105{105, 8};
constexpr Field kByte113{113, 8};
constexpr Field kColumn{121, 5};
constexpr Field kRow{126, 2};
// The stamp covers bits 139 … 201 and the location 203 … 210, so both lie inside the 216 bits of a
// standard image.
constexpr Field kStamp{139, 63};
constexpr Field kLocation{203, 8};
constexpr Field kSockets{53, 3};

// Where the forms other than the standard one keep their fields.
constexpr Field kLongColumn{153, 5};
constexpr Field kLongRow{158, 2};
// In a 31-byte (248-bit) long image the location covers bits 235 … 242.
constexpr Field kLongLocation{235, 8};
constexpr std::int32_t kLongLetters = 58;
constexpr Field kLongSockets{95, 3};
constexpr Field kShortColumn{66, 5};  // compact and ear
constexpr Field kShortRow{71, 2};
// In a 15-byte (120-bit) compact image the location takes bits 74 … 81 and the letters at 82 take
// 82 … 113, both inside the image.
constexpr Field kShortLocation{74, 8};
constexpr std::int32_t kCompactLetters = 82;
constexpr std::int32_t kSocketedBit = 27;
constexpr std::int32_t kEquippedBit = 78;  // standard form only
constexpr std::int32_t kBeltBit = 79;

// The result is narrowed to 8 bits, so only fields no wider than a byte go through here; the 9-bit
// type code is read with BitsAt directly.
std::uint8_t Byte(const std::uint8_t* image, Field f) {
  return static_cast<std::uint8_t>(BitsAt(image, f.start, f.width));
}

std::uint32_t LettersAt(const std::uint8_t* image, std::int32_t start) {
  std::uint32_t code = 0;
  // Byte i of the code comes from bits start+8i onward, so the first letter lands least
  // significant, as ItemType's code expects.
  for (int i = 0; i < 4; ++i) code |= BitsAt(image, start + 8 * i, 8) << (8 * i);
  return code;
}

}  // namespace

ItemForm FormOf(const std::uint8_t* image) {
  const std::uint8_t flags = image[4];  // bits 32–39
  // Worked: 0x10 sets only one of bits 35 and 36, so Standard; 0x38 sets both and bit 37, so
  // Compact; 0x19 sets both and bit 32 but not 37, so Ear; 0x18 gives Long. Bit 37 is tested
  // first, so 0x39 is Compact.
  if ((flags & 0x18) != 0x18) return ItemForm::Standard;
  if ((flags & 0x20) != 0) return ItemForm::Compact;
  if ((flags & 0x01) != 0) return ItemForm::Ear;
  return ItemForm::Long;
}

std::size_t ImageSizeOf(ItemForm form) {
  switch (form) {
    case ItemForm::Standard: return 27;
    case ItemForm::Compact: return 15;
    case ItemForm::Ear: return 26;
    case ItemForm::Long: return 31;
  }
  return 27;
}

const char* FormName(ItemForm form) {
  switch (form) {
    case ItemForm::Standard: return "standard";
    case ItemForm::Compact: return "compact";
    case ItemForm::Ear: return "ear";
    case ItemForm::Long: return "long";
  }
  return "";
}

ItemFields ReadItemFields(ItemForm form, const std::uint8_t* image) {
  ItemFields f;
  f.Socketed = BitsAt(image, kSocketedBit, 1) != 0;
  switch (form) {
    case ItemForm::Standard:
      f.Location = Byte(image, kLocation);
      f.Row = Byte(image, kRow);
      f.Column = Byte(image, kColumn);
      f.Type = ItemType::Numeric(static_cast<std::uint16_t>(BitsAt(image, kTypeCode.start, kTypeCode.width)));
      // The count is read only when the socketed bit is set, so an unsocketed item reports 0
      // whatever those bits hold.
      f.Sockets = f.Socketed ? Byte(image, kSockets) : 0;
      break;
    case ItemForm::Long:
      f.Location = Byte(image, kLongLocation);
      f.Row = Byte(image, kLongRow);
      f.Column = Byte(image, kLongColumn);
      f.Type = ItemType::Letters(LettersAt(image, kLongLetters));
      f.Sockets = f.Socketed ? Byte(image, kLongSockets) : 0;
      break;
    case ItemForm::Compact:
    case ItemForm::Ear:
      f.Location = Byte(image, kShortLocation);
      f.Row = Byte(image, kShortRow);
      f.Column = Byte(image, kShortColumn);
      // These forms keep no socket count, so Sockets stays 0 even when Socketed is true.
      f.Type = form == ItemForm::Compact ? ItemType::Letters(LettersAt(image, kCompactLetters))
                                         : ItemType::None();
      break;
  }
  return f;
}

OutsidePlace OutsidePlaceOf(ItemForm form, const std::uint8_t* image) {
  if (form != ItemForm::Standard) return OutsidePlace::Outside;
  const bool equipped = BitsAt(image, kEquippedBit, 1) != 0;
  const bool belt = BitsAt(image, kBeltBit, 1) != 0;
  // Exactly one of the two bits must be set; both clear or both set leave the place unknown.
  if (equipped == belt) return OutsidePlace::Outside;
  return equipped ? OutsidePlace::Equipped : OutsidePlace::Belt;
}

const char* OutsidePlaceName(OutsidePlace place) {
  switch (place) {
    case OutsidePlace::Outside: return "outside";
    case OutsidePlace::Equipped: return "equipped";
    case OutsidePlace::Belt: return "belt";
    case OutsidePlace::Cursor: return "cursor";
    case OutsidePlace::Mercenary: return "mercenary";
    case OutsidePlace::Golem: return "iron golem";
    case OutsidePlace::Corpse: return "corpse";
  }
  return "";
}

std::int64_t NextAfter(std::int64_t counter) {
  // The step is made in unsigned arithmetic, where it wraps, so the largest int64 value becomes
  // the smallest and no signed overflow occurs.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(counter) + 1U);
}

TItem::TItem() : TBitDataArray(kItemBits) {}

TItem TItem::Create(const TBaseItem& Base, std::uint8_t Level, std::int64_t& Counter) {
  TItem item;
  item.SetByte(0, 0x4A);
  item.SetByte(1, 0x4D);
  item.SetFlag20(true);
  item.SetFlag32(false);
  item.SetFlag27(false);
  item.SetFlag33(false);
  item.SetLevel(Level);
  // Only the low 16 bits of the code pass here, and SetTypeCode keeps just 9 of them: 308 is
  // stored unchanged, while a code above 511 loses its high bits.
  item.SetTypeCode(static_cast<std::uint16_t>(static_cast<std::uint32_t>(Base.Code) & 0xFFFFU));
  item.SetBits81(6);
  item.SetByte105(Base.PairedByte);
  item.SetByte113(Base.PairedByte);
  // The stamp is taken before the counter moves, so two items made in turn from a counter of 41
  // get 41 and 42, leaving it at 43.
  item.SetStamp(Counter);
  Counter = NextAfter(Counter);
  return item;
}

// The image moves as whole words, the first byte least significant: the same bits as byte by
// byte (a fill of a large save reads and writes every image).
TItem TItem::CreateFromImage(const ItemImage& Image) {
  TItem item;
  item.LoadBytes(Image.data(), Image.size());
  return item;
}

ItemImage TItem::GetImage() const {
  ItemImage image;
  StoreBytes(image.data(), image.size());
  return image;
}

std::uint8_t TItem::Location() const {
  return static_cast<std::uint8_t>(GetBits(kLocation.start, kLocation.width));
}
void TItem::SetLocation(std::uint8_t value) { SetBits(kLocation.start, kLocation.width, value); }

std::uint16_t TItem::TypeCode() const {
  return static_cast<std::uint16_t>(GetBits(kTypeCode.start, kTypeCode.width));
}
void TItem::SetTypeCode(std::uint16_t value) { SetBits(kTypeCode.start, kTypeCode.width, value); }

std::uint8_t TItem::Column() const {
  return static_cast<std::uint8_t>(GetBits(kColumn.start, kColumn.width));
}
void TItem::SetColumn(std::uint8_t value) { SetBits(kColumn.start, kColumn.width, value); }

std::uint8_t TItem::Row() const { return static_cast<std::uint8_t>(GetBits(kRow.start, kRow.width)); }
void TItem::SetRow(std::uint8_t value) { SetBits(kRow.start, kRow.width, value); }

void TItem::SetLevel(std::uint8_t value) { SetBits(kLevel.start, kLevel.width, value); }
void TItem::SetBits81(std::uint8_t value) { SetBits(kBits81.start, kBits81.width, value); }
void TItem::SetByte105(std::uint8_t value) { SetBits(kByte105.start, kByte105.width, value); }
void TItem::SetByte113(std::uint8_t value) { SetBits(kByte113.start, kByte113.width, value); }
void TItem::SetStamp(std::int64_t value) {
  // A negative stamp is stored as its two's complement pattern cut to 63 bits; -1 sets every bit
  // from 139 to 201.
  SetBits(kStamp.start, kStamp.width, static_cast<std::uint64_t>(value));
}

void TItem::SetFlag20(bool value) { Set(20, value); }
void TItem::SetFlag27(bool value) { Set(27, value); }
void TItem::SetFlag32(bool value) { Set(32, value); }
void TItem::SetFlag33(bool value) { Set(33, value); }

}  // namespace brimfill
