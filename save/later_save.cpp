/*
 * Derives facts about a walked save: its containers, why it may not be written, where each item
 * lies, and how those places are named and counted. PlaceOf is the hub, mapping an item to a
 * TItemPlace that OutsideOf, PlaceName and CountByPlace then translate or tally. ItemsIn selects
 * one container's items by page. Container names, and the backpack and cube sizes, come from the
 * version-71 container table.
 */
#include "save/later_save.h"

#include <iterator>

#include "model/item.h"
#include "save/version71.h"

namespace brimfill {

// Only the stash's size depends on version and expansion; for an expansion character the version
// row's stash size replaces the version-71 one.
std::array<TLaterContainer, 3> LaterContainers(const TLaterVersion& version, bool expansion) {
  // The names are those of the containers of a version-71 save; the sizes but the stash's too.
  const TContainer& backpack = *Version71ContainerAt(kBackpack);
  const TContainer& stash = *Version71ContainerAt(kStash);
  const TContainer& cube = *Version71ContainerAt(kCube);
  return {{
      {backpack.Name, kBackpackPage, backpack.Rows, backpack.Columns},
      {stash.Name, kStashPage, expansion ? version.ExpansionStashRows : stash.Rows,
       expansion ? version.ExpansionStashColumns : stash.Columns},
      {cube.Name, kCubePage, cube.Rows, cube.Columns},
  }};
}

std::string IntegrityProblem(const TLaterSave& save) {
  // Versions without a stored size and checksum report no problem. The size is checked before the
  // checksum, so a file of the wrong length is reported by its size.
  if (!save.HasChecksum) return "";
  const std::string why = ": it may be damaged or still being written";
  if (save.StoredSize != save.FileSize) {
    return "the save's stored size (" + std::to_string(save.StoredSize) +
           " bytes) is not its length (" + std::to_string(save.FileSize) + " bytes)" + why;
  }
  if (save.StoredChecksum != save.Checksum) return "the save's checksum does not match its bytes" + why;
  return "";
}

std::string WhyNotWritable(const TLaterSave& save) {
  // The refusal takes precedence over an integrity problem, so exactly one reason is returned.
  if (!save.Refusal.empty()) return save.Refusal;
  return IntegrityProblem(save);
}

TItemPlace PlaceOf(const TLaterItem& item) {
  // The socket test comes first, so a socketed item in the mercenary's list counts as Socketed,
  // not Mercenary.
  if (item.InSocket) return TItemPlace::Socketed;
  switch (item.Section) {
    case TSaveSection::Corpse: return TItemPlace::Corpse;
    case TSaveSection::Mercenary: return TItemPlace::Mercenary;
    case TSaveSection::Golem: return TItemPlace::Golem;
    case TSaveSection::Character: break;
  }
  switch (item.Location) {
    // A stored item on any page other than the cube's or the stash's counts as backpack.
    case kStoredLocation:
      return item.Page == kCubePage    ? TItemPlace::Cube
             : item.Page == kStashPage ? TItemPlace::Stash
                                       : TItemPlace::Backpack;
    case kBeltLocation: return TItemPlace::Belt;
    case kCursorLocation: return TItemPlace::Cursor;
    // Every location not named above, the equipped location included, counts as Equipped.
    default: return TItemPlace::Equipped;
  }
}

const char* PlaceName(TItemPlace place) {
  // Container places use the version-71 names. Socketed has its own word because OutsideOf maps it
  // to Outside, and every other place takes OutsidePlaceName's word.
  switch (place) {
    case TItemPlace::Backpack: return Version71ContainerAt(kBackpack)->Name;
    case TItemPlace::Stash: return Version71ContainerAt(kStash)->Name;
    case TItemPlace::Cube: return Version71ContainerAt(kCube)->Name;
    case TItemPlace::Socketed: return "socketed";
    case TItemPlace::Equipped:
    case TItemPlace::Belt:
    case TItemPlace::Cursor:
    case TItemPlace::Mercenary:
    case TItemPlace::Golem:
    case TItemPlace::Corpse: break;
  }
  return OutsidePlaceName(OutsideOf(place));
}

OutsidePlace OutsideOf(TItemPlace place) {
  switch (place) {
    case TItemPlace::Equipped: return OutsidePlace::Equipped;
    case TItemPlace::Belt: return OutsidePlace::Belt;
    case TItemPlace::Cursor: return OutsidePlace::Cursor;
    case TItemPlace::Mercenary: return OutsidePlace::Mercenary;
    case TItemPlace::Golem: return OutsidePlace::Golem;
    case TItemPlace::Corpse: return OutsidePlace::Corpse;
    case TItemPlace::Backpack:
    case TItemPlace::Stash:
    case TItemPlace::Cube:
    case TItemPlace::Socketed: break;
  }
  return OutsidePlace::Outside;
}

const char* QualityName(std::uint8_t quality) {
  switch (quality) {
    case kQualityInferior: return "inferior";
    case kQualityNormal: return "normal";
    case kQualitySuperior: return "superior";
    case kQualityMagic: return "magic";
    case kQualitySet: return "set";
    case kQualityRare: return "rare";
    case kQualityUnique: return "unique";
    case kQualityCrafted: return "crafted";
    default: return nullptr;
  }
}

std::string ClassName(std::uint8_t class_byte) {
  constexpr const char* kClasses[] = {"Amazon",    "Sorceress", "Necromancer", "Paladin",
                                      "Barbarian", "Druid",     "Assassin"};
  // Class bytes 0 to 6 index the table; byte 9 gives "class 9".
  if (class_byte < std::size(kClasses)) return kClasses[class_byte];
  return "class " + std::to_string(class_byte);
}

std::array<std::size_t, kItemPlaces> CountByPlace(const TLaterSave& save) {
  std::array<std::size_t, kItemPlaces> counts{};
  // Each item, socketed ones included, is counted once at its PlaceOf index, which must stay below
  // kItemPlaces.
  for (const TLaterItem& item : save.Items) ++counts[static_cast<std::size_t>(PlaceOf(item))];
  return counts;
}

std::vector<const TLaterItem*> ItemsIn(const TLaterSave& save, const TLaterContainer& container) {
  std::vector<const TLaterItem*> items;
  for (const TLaterItem& item : save.Items) {
    // Matches only the character's top-level stored items by page; socketed items go with their
    // parent.
    if (item.Section == TSaveSection::Character && !item.InSocket &&
        item.Location == kStoredLocation && item.Page == container.Page) {
      items.push_back(&item);
    }
  }
  return items;
}

}  // namespace brimfill
