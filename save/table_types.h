#pragma once

// The item types that serve a fill of a save of 1.07–1.14d or Resurrected, from the game's item
// table (type_table.h) alone, never from a catalogue file. Every type of the table is an entry
// whose Code is its letter code ("cap " as a number, as ItemType::Letters holds it) and whose
// Name is the table's, with the code in brackets where several types share the name ("Healing
// Potion (hp3)"); a character is offered the types new items can be made of for it
// (WhyNotMade of new_item.h). An entry is made when a lookup first returns it and kept for the
// program's life, so entries compare by address: a fill by name makes two or three of them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/choices.h"
#include "model/item_types.h"
#include "save/later_versions.h"
#include "save/type_table.h"

namespace brimfill {

// The game's item table as `catalogue where` names it: "the game's item table built into the
// program, 659 types".
std::string ItemTableText();

class TTableTypes final : public TItemTypes {
public:
  // The types of a character of `version`, of the expansion or classic: made on first use and
  // kept for the program's life.
  static const TTableTypes& Of(const TLaterVersion& version, bool expansion);

  // Every type of the table as an entry, in the table's order.
  static std::vector<const TBaseItem*> Entries();
  // The entry of a letter code (ItemType::Letters' number); nullptr for a code the table lacks.
  static const TBaseItem* EntryOfCode(std::uint32_t letters);
  // The row of an entry of Entries(); nullptr for any other entry.
  static const TTypeRow* RowOf(const TBaseItem& entry);
  // The entries whose row has this name ("Healing Potion": hpo's and hp3's), in the table's
  // order, with A–Z folded when `folded`.
  static std::vector<const TBaseItem*> EntriesOfRowName(const std::string& name, bool folded);

  const TLaterVersion& Version() const { return version_; }
  bool Expansion() const { return expansion_; }
  // The entries new items can be made of for this character, in the table's order, and the
  // 1×1 ones among them.
  std::vector<const TBaseItem*> Offered() const;
  std::vector<const TBaseItem*> OfferedPads() const;
  // The offered entry of a letter code (ItemType::Letters' number); nullptr when it is not
  // offered.
  const TBaseItem* OfferedOfCode(std::uint32_t letters) const;
  // MatchMadeName (choices.h) over Offered(), or OfferedPads() when `pads`, making only the
  // entries whose names equal `raw` with A–Z folded.
  TNameMatch MatchOffered(const std::string& raw, bool pads) const;

  std::vector<const TBaseItem*> MainList() const override;
  std::vector<const TBaseItem*> PadList() const override;
  const TBaseItem* MainNamed(const std::string& raw) const override;
  const TBaseItem* PadNamed(const std::string& raw) const override;
  // The Horadric Cube's entry; nullptr when none can be made for this character.
  const TBaseItem* Required() const override;
  std::string RequiredCodeText() const override;
  // WhyNotMade's words (new_item.h) for an entry of the table; an entry of a catalogue is no
  // type of these saves.
  std::string WhyNotOffered(const TBaseItem& entry) const;
  // WhyNotOffered, or an extended item's level outside 1 to kMaxNewItemLevel.
  std::string WhyNotMade(const TBaseItem& entry, std::uint8_t level) const override;
  std::string WhyNoNewItems() const override;
  // The table's size of a type (1×1 for an ear). Every type a walk lists is in the table: any
  // other is a std::logic_error.
  TKeptSize KeptSize(const ItemType& type) const override;
  // "the game's item table for a classic character of game version 1.10–1.14d".
  std::string TableText() const override;
  // "a classic character of game version 1.10–1.14d".
  std::string CharacterText() const;

  TTableTypes(const TLaterVersion& version, bool expansion);

private:
  // True when new items of the table's row `row` can be made for this character, and are 1×1
  // when `pads`.
  bool Offers(std::size_t row, bool pads) const;
  // The offered entries, of the 1×1 types when `pads`, whose names are `name` (A–Z folded when
  // `folded`), in the table's order.
  std::vector<const TBaseItem*> OfferedNamed(std::string_view name, bool pads, bool folded) const;

  const TLaterVersion& version_;
  bool expansion_;
};

}  // namespace brimfill
