#pragma once

// The fields of one item in saves of 1.07–1.14d and Resurrected, era by era: every width of
// an item's fixed fields is written once, here. An item starts at a byte boundary; its fields
// follow one another in the order of TItemFields, each only where the item has it, and zero
// bits pad it to the next byte.

#include <cstdint>

#include "save/stat_table.h"

namespace brimfill {

// How an item stores its type code: four 8-bit characters, or four characters of the
// prefix code (save/huffman_code.h). A three-letter code ends with a space.
enum class TCodeForm : std::uint8_t { Ascii, Huffman };

// The bits of an item's 32-bit flags field that the walk reads.
inline constexpr int kFlagSocketed = 11;      // the total-sockets field is present
inline constexpr int kFlagEar = 16;           // an ear: no type code, a name instead
inline constexpr int kFlagSimple = 21;        // the item ends after its code and socket count
inline constexpr int kFlagPersonalised = 24;  // a personal name follows
inline constexpr int kFlagRuneword = 26;      // a runeword and one more property list follow

// The flags of a new item: identified and bit 23, and simple (bit 21) when it is.
inline constexpr std::uint32_t kNewSimpleFlags = 0x00A00010;
inline constexpr std::uint32_t kNewExtendedFlags = 0x00800010;

// "JM", as the 16 bits that begin an item (in 87–96) and every item list.
inline constexpr std::uint32_t kJm = 0x4D4A;
// The property id that ends a property list, and the attribute id that ends the attributes.
inline constexpr std::uint32_t kEndOfList = 0x1FF;

// An armour's defense field holds its defense plus this.
inline constexpr unsigned kDefenseBias = 10;

// The qualities: 1 inferior, 2 normal, 3 superior, 4 magic, 5 set, 6 rare, 7 unique, 8 crafted.
inline constexpr unsigned kQualityInferior = 1, kQualityNormal = 2, kQualitySuperior = 3,
                          kQualityMagic = 4, kQualitySet = 5, kQualityRare = 6,
                          kQualityUnique = 7, kQualityCrafted = 8;

struct TItemFields {
  // What differs by era besides widths.
  bool StartsWithJm = true;
  TCodeForm Code = TCodeForm::Ascii;
  TStatColumn Stats = TStatColumn::Current;
  // The item version a new item carries: of an expansion character, of a classic one (< 0:
  // not known, so a classic character gets no new items).
  int NewItemVersion = 0;
  int NewClassicItemVersion = -1;

  // The common part, in order.
  int Jm = 16;  // when StartsWithJm
  int Flags = 32;
  int ItemVersion = 10;
  int Location = 3;
  int Slot = 4;
  int Column = 4;
  int Row = 4;
  int Page = 3;
  int CodeCharacter = 8;  // when Code is Ascii; four of them
  // An ear instead of a code: the victim's class and level, then a name.
  int EarClass = 3;
  int EarLevel = 7;
  // A name (an ear's or a personal one): characters of this width, ended by a 0 character
  // after at most NameLength others.
  int NameCharacter = 7;
  int NameLength = 15;

  // Simple and extended items.
  int QuestDifficulty = 2;  // types with `quest`
  int ShortSocketCount = 1; // socketed items: simple items and `quest` types
  int SocketCount = 3;      // socketed items: other extended items

  // Extended items, in order.
  int ItemId = 32;
  int ItemLevel = 7;
  int Quality = 4;
  int PictureFlag = 1;
  int Picture = 3;
  int ClassFlag = 1;
  int ClassData = 11;
  // Quality data.
  int LowHighQualityData = 3;  // inferior, superior
  int CharmData = 12;          // normal quality, types with `charm`
  int MagicAffix = 11;         // magic: a prefix, then a suffix
  int SetOrUniqueId = 12;      // set, unique
  int RareName = 8;            // rare, crafted: two names, then six optional affixes
  int RareAffixFlag = 1;
  int RareAffix = 11;
  int RareAffixes = 6;
  // Then, each where the item has it.
  int RunewordId = 12;
  int RunewordExtra = 4;
  int TomeSpell = 5;
  int MonsterId = 10;
  int RealmFlag = 1;
  int RealmShort = 3;   // types with `realm_short`
  int RealmLong = 96;   // other types
  int Defense = 11;     // armour: defense + 10
  int MaxDurability = 8;
  int CurrentDurability = 9;  // when the max durability is not 0
  int Quantity = 9;     // types with `stackable`
  int TotalSockets = 4; // flag kFlagSocketed
  int SetMask = 5;      // set items: one more property list per bit set
  int StatId = 9;       // each property of a property list
};

// 1.07–1.09: file versions 87, 89, 92.
inline constexpr TItemFields kItemFields109{
    .Stats = TStatColumn::Old, .NewItemVersion = 100, .Defense = 10, .CurrentDurability = 8};
// 1.10–1.14d: file version 96.
inline constexpr TItemFields kItemFields110{.NewItemVersion = 101, .NewClassicItemVersion = 2};
// Resurrected 1.0–1.1: file version 97. No "JM" before an item.
inline constexpr TItemFields kItemFieldsR10{.StartsWithJm = false,
                                            .Code = TCodeForm::Huffman,
                                            .NewItemVersion = 5,
                                            .NewClassicItemVersion = 0,
                                            .ItemVersion = 3,
                                            .RealmLong = 128};
// Resurrected 2.4: file version 98. Names of 8-bit characters.
inline constexpr TItemFields kItemFieldsR24{.StartsWithJm = false,
                                            .Code = TCodeForm::Huffman,
                                            .NewItemVersion = 5,
                                            .NewClassicItemVersion = 0,
                                            .ItemVersion = 3,
                                            .NameCharacter = 8,
                                            .RealmLong = 128};
// Resurrected 2.5 on: file version 99. Property widths of its own (9-bit resistances).
inline constexpr TItemFields kItemFieldsR25{.StartsWithJm = false,
                                            .Code = TCodeForm::Huffman,
                                            .Stats = TStatColumn::Resurrected25,
                                            .NewItemVersion = 5,
                                            .NewClassicItemVersion = 0,
                                            .ItemVersion = 3,
                                            .NameCharacter = 8,
                                            .RealmLong = 128};

}  // namespace brimfill
