#include "save/new_item.h"

#include <stdexcept>
#include <string_view>

#include "model/item_type.h"
#include "platform/error.h"
#include "save/bit_stream.h"
#include "save/huffman_code.h"

namespace brimfill {
namespace {

// The spell a tome of each code holds: Town Portal, Identify.
constexpr struct {
  std::string_view code;
  unsigned spell;
} kTomeSpells[] = {{"tbk", 0}, {"ibk", 1}};

std::optional<unsigned> TomeSpell(const TTypeRow& type) {
  for (const auto& tome : kTomeSpells) {
    if (tome.code == type.Code()) return tome.spell;
  }
  return std::nullopt;
}

// The code as four characters, padded with spaces.
std::string Padded(std::string_view code) {
  return std::string(code) + std::string(4 - code.size(), ' ');
}

bool IsHoradricCube(const TTypeRow& type) {
  const std::optional<std::uint32_t> letters = ParseLetterCode(std::string(type.Code()));
  return letters && IsRequiredType(ItemType::Letters(*letters));
}

// The container of a page for this character; nullptr for a page of none.
const TLaterContainer* ContainerOf(const std::array<TLaterContainer, 3>& containers,
                                   std::uint8_t page) {
  for (const TLaterContainer& c : containers) {
    if (c.Page == page) return &c;
  }
  return nullptr;
}

void PutCode(TBitWriter& out, const TItemFields& f, std::string_view code) {
  for (const char c : Padded(code)) {
    if (f.Code == TCodeForm::Ascii) {
      out.Put(f.CodeCharacter, static_cast<unsigned char>(c));
    } else {
      const std::optional<THuffmanBits> bits = EncodeHuffman(c);
      if (!bits) {
        throw std::logic_error("the type code " + std::string(code) + " has no prefix code");
      }
      out.Put(bits->Length, bits->Value);
    }
  }
}

// The fields after an extended item's socket count.
void PutExtended(TBitWriter& out, const TItemFields& f, const TNewItem& item) {
  const TTypeRow& type = *item.Type;
  out.Put(f.ItemId, item.Id);
  out.Put(f.ItemLevel, item.Level);
  out.Put(f.Quality, kQualityNormal);
  out.Put(f.PictureFlag, 0);
  out.Put(f.ClassFlag, 0);
  if (type.Has(kTome)) out.Put(f.TomeSpell, *TomeSpell(type));
  out.Put(f.RealmFlag, 0);
  if (type.Kind == TTypeKind::Armor) out.Put(f.Defense, type.MaxDefense + kDefenseBias);
  if (type.Kind == TTypeKind::Armor || type.Kind == TTypeKind::Weapon) {
    out.Put(f.MaxDurability, type.Durability);
    if (type.Durability > 0) out.Put(f.CurrentDurability, type.Durability);
  }
  if (type.Has(kStackable)) out.Put(f.Quantity, type.MaxStack);
  out.Put(f.StatId, kEndOfList);
}

}  // namespace

std::string WhyNoNewItems(const TLaterVersion& version, bool expansion) {
  if (!expansion && version.Items->NewClassicItemVersion < 0) {
    return "the item version a classic 1.07–1.09 game writes is not known";
  }
  return "";
}

std::string WhyNotMade(const TTypeRow& type, const TLaterVersion& version, bool expansion) {
  const TItemFields& f = *version.Items;
  if (std::string why = WhyNoNewItems(version, expansion); !why.empty()) return why;
  // The words are made only for a type refused: a character's types are asked about all at once.
  const auto what = [&type] {
    return std::string(type.Name()) + " (" + std::string(type.Code()) + ")";
  };
  if (!expansion && !type.Classic) return what() + " is not an item of a classic game";
  if (type.Has(kEar)) return "ears are not made new";
  if (type.Has(kCharm)) return what() + " is a charm, which is not made new";
  if (type.Has(kBody)) return what() + " is a body part, which is not made new";
  if (type.GameType() == "gold") return "gold is not made as an item";
  if (type.Has(kQuest) && !IsHoradricCube(type)) return what() + " is a quest item, which is not made new";
  if (type.Has(kTome) && !TomeSpell(type)) return what() + " is a tome whose spell is not known";
  if (!type.Compact && type.Has(kStackable) && type.MaxStack >= (1u << f.Quantity)) {
    return what() + " stacks higher than an item can hold";
  }
  return "";
}

std::vector<std::uint8_t> NewItemImage(const TNewItem& item, const TLaterVersion& version,
                                       bool expansion) {
  const TTypeRow& type = *item.Type;
  if (const std::string why = WhyNotMade(type, version, expansion); !why.empty()) {
    throw FileError(why);
  }
  const std::array<TLaterContainer, 3> containers = LaterContainers(version, expansion);
  const TLaterContainer* container = ContainerOf(containers, item.Page);
  if (container == nullptr || item.Row + type.Height > container->Rows ||
      item.Column + type.Width > container->Columns) {
    throw std::invalid_argument("a new item's place lies outside its container");
  }
  const bool simple = type.Compact;
  if (!simple && (item.Level < 1 || item.Level > kMaxNewItemLevel)) {
    throw std::invalid_argument("a new item's level is out of range");
  }
  const TItemFields& f = *version.Items;
  TBitWriter out;
  if (f.StartsWithJm) out.Put(f.Jm, kJm);
  out.Put(f.Flags, simple ? kNewSimpleFlags : kNewExtendedFlags);
  out.Put(f.ItemVersion, static_cast<std::uint64_t>(expansion ? f.NewItemVersion
                                                              : f.NewClassicItemVersion));
  out.Put(f.Location, kStoredLocation);
  out.Put(f.Slot, 0);
  out.Put(f.Column, item.Column);
  out.Put(f.Row, item.Row);
  out.Put(f.Page, item.Page);
  PutCode(out, f, type.Code());
  if (type.Has(kQuest)) out.Put(f.QuestDifficulty, 0);
  out.Put(simple || type.Has(kQuest) ? f.ShortSocketCount : f.SocketCount, 0);
  if (!simple) PutExtended(out, f, item);
  return out.Bytes();
}

}  // namespace brimfill
