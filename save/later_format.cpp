/*
 * Implements the two save-format families behind TLaterFormat as two objects of one class that
 * differ only in which version rows they accept. Parsing walks the file with WalkLaterSave, copies
 * the walk's positions, containers and top-level items into a TParsedSave, and keeps the whole
 * walk in the save's Detail. Describe, Encode, OwnTypes and Layout reach that walk again through
 * WalkOf. Layout turns the caller's kept byte ranges into indices of dropped character items and
 * passes them, with the new item images, to LayOutLaterSave. The free functions pick a family from
 * a file's first bytes and refuse files that neither family reads.
 */
#include "save/later_format.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "model/item_type.h"
#include "platform/error.h"
#include "save/later_walk.h"
#include "save/table_types.h"

namespace brimfill {
namespace {

// What the family's format keeps of a parsed save for Encode and Layout: the walk.
struct TLaterDetail final : TFormatDetail {
  explicit TLaterDetail(TLaterSave save) : Save(std::move(save)) {}
  TLaterSave Save;
};

// Only valid for a save this file's Parse produced, since the static_cast takes Detail to be a
// non-null TLaterDetail.
const TLaterSave& WalkOf(const TParsedSave& save) {
  return static_cast<const TLaterDetail&>(*save.Detail).Save;
}

// The walked item that begins at `offset`; nullptr for none.
const TLaterItem* WalkedAt(const TLaterSave& save, std::uint32_t offset) {
  // The binary search on Offset needs Items in ascending offset order, which file order gives.
  // lower_bound finds the first item at or past `offset`, so the equality test rejects a miss.
  // With offsets 100, 140 and 200, a search for 150 lands on 200 and returns nullptr.
  const auto found = std::lower_bound(
      save.Items.begin(), save.Items.end(), offset,
      [](const TLaterItem& item, std::uint32_t at) { return item.Offset < at; });
  return found != save.Items.end() && found->Offset == offset ? &*found : nullptr;
}

// The containers as a fill sees them: backpack, stash and cube, keyed by their page.
std::vector<TContainer> ContainersOf(const TLaterSave& save) {
  // Each role is taken by position, so this depends on Containers being in backpack, stash, cube
  // order. The final flag is set only for the cube.
  constexpr TContainerRole kRoles[] = {TContainerRole::Backpack, TContainerRole::Stash,
                                       TContainerRole::Cube};
  std::vector<TContainer> containers;
  for (std::size_t i = 0; i < save.Containers.size(); ++i) {
    const TLaterContainer& c = save.Containers[i];
    containers.push_back({c.Name, kRoles[i], c.Page, c.Rows, c.Columns,
                          kRoles[i] == TContainerRole::Cube});
  }
  return containers;
}

// A top-level item of the character's list as a fill and show list it.
TListedItem ListedOf(const TLaterItem& item, const std::vector<TContainer>& containers) {
  TListedItem listed;
  listed.Offset = item.Offset;
  // TotalSize includes the items in the item's sockets, so the listed range covers the parent
  // together with its children.
  listed.Size = static_cast<std::uint16_t>(item.TotalSize);
  listed.Form = item.Ear() ? ItemForm::Ear : item.Simple ? ItemForm::Compact : ItemForm::Long;
  listed.Location = item.Location;
  listed.Row = item.Row;
  listed.Column = item.Column;
  listed.Socketed = item.Children > 0;
  listed.Sockets = item.Children;
  // Ears have no type, and a code that does not parse as letters falls back to letter code 0.
  listed.Type = item.Ear() ? ItemType::None()
                           : ItemType::Letters(ParseLetterCode(std::string(item.Code())).value_or(0));
  // Only the character's stored items get a container, found by matching the item's page against
  // each container's key. Every other item keeps TListedItem's default Container.
  if (item.Section == TSaveSection::Character && item.Location == kStoredLocation) {
    for (std::size_t i = 0; i < containers.size(); ++i) {
      if (containers[i].Key == item.Page) listed.Container = static_cast<std::uint8_t>(i);
    }
  }
  return listed;
}

// The top-level items of the walk into `save`: the character's in Items (those outside the
// containers only counted with options.ContainerItemsOnly), the other lists' in Others.
void ListItems(const TLaterSave& walked, const TParseOptions& options, TParsedSave& save) {
  for (const TLaterItem& item : walked.Items) {
    // Socketed items are not listed on their own because their parent's TotalSize already covers
    // their bytes; Describe reaches them through the parent.
    if (item.InSocket) continue;
    const TListedItem listed = ListedOf(item, save.Containers);
    if (item.Section != TSaveSection::Character) {
      if (!options.ContainerItemsOnly) save.Others.push_back(listed);
    } else if (options.ContainerItemsOnly && listed.Container == kNoContainer) {
      ++save.Skipped;
    } else {
      save.Items.push_back(listed);
    }
  }
}

// One family, the versions whose row says they are of it: they share the walk, each with the
// fields of its era.
class TLaterFamily final : public TLaterFormat {
public:
  explicit TLaterFamily(bool resurrected) : resurrected_(resurrected) {}

  // A head is accepted only when its file version has a row and that row's Resurrected flag equals
  // this object's flag, so the two families never accept the same version.
  bool Recognises(std::span<const std::uint8_t> head) const override {
    const std::optional<std::uint32_t> version = FileVersionOf(head);
    const TLaterVersion* row = version ? FindLaterVersion(*version) : nullptr;
    return row != nullptr && row->Resurrected == resurrected_;
  }

  TLaterSave Parse(std::span<const std::uint8_t> bytes) const override {
    // Dereferences without checks, so it must only get bytes that Recognises accepted;
    // ParseLaterSave ensures this by going through LaterFormatOf.
    return WalkLaterSave(bytes, *FindLaterVersion(*FileVersionOf(bytes)));
  }

  TParsedSave Parse(std::span<const std::uint8_t> file,
                    const TParseOptions& options) const override {
    TLaterSave walked = Parse(file);
    TParsedSave save;
    save.Format = this;
    save.FileVersion = walked.FileVersion;
    save.Containers = ContainersOf(walked);
    // A size or checksum mismatch alone still lets the items be listed below, but the stored
    // refusal later makes Layout throw instead of writing.
    if (const std::string why = WhyNotWritable(walked); !why.empty()) {
      save.Refusal = TRefusal{why};
      save.Damaged = true;
    }
    save.CountPos = walked.CountAt;
    // The first item follows the u16 count, two bytes past CountAt. New items go at InsertAt, the
    // end of the character's list, so the list's end and the start of the rest of the file are the
    // same position.
    save.FirstItemPos = walked.CountAt + 2;
    save.ListEnd = save.RestPos = walked.InsertAt;
    save.ListCount = walked.Count;
    // A save that does not walk to its end lists nothing, as no part of it can be trusted.
    if (walked.Read()) {
      save.IntegrityProblem = IntegrityProblem(walked);
      save.Character = TCharacter{walked.Name, ClassName(walked.Class), walked.Level,
                                  walked.Expansion()};
      ListItems(walked, options, save);
    }
    // The walk is moved into Detail only after every fact above has been copied out of it.
    save.Detail = std::make_shared<TLaterDetail>(std::move(walked));
    return save;
  }

  TItemFacts Describe(const TParsedSave& save, std::span<const std::uint8_t>,
                      const TListedItem& listed) const override {
    const TLaterSave& walked = WalkOf(save);
    const TLaterItem* item = WalkedAt(walked, listed.Offset);
    if (item == nullptr) throw std::invalid_argument("Describe: no item of the save there");
    TItemFacts facts;
    facts.Form = item->Ear() ? "ear" : item->Simple ? "simple" : "extended";
    if (!item->Ear()) facts.Type = TTypeFacts{item->Type->Name(), item->Type->Size()};
    facts.Quality = QualityName(item->Quality);
    facts.Outside = OutsideOf(PlaceOf(*item));
    // An item's socketed children are the next Children entries of Items, so item[c] for c from 1
    // to Children steps through them by pointer arithmetic.
    for (std::uint8_t c = 1; c <= item->Children; ++c) {
      facts.Socketed.push_back(ListedOf(item[c], save.Containers));
    }
    return facts;
  }

  std::vector<std::uint8_t> Encode(const TLaterSave& save, const TNewItem& item) const override {
    return NewItemImage(item, *save.Version, save.Expansion());
  }

  void Encode(const TParsedSave& save, const TFillItem& item, const TPlace& place,
              TNewImages* out) const override {
    // The fill's base code is turned back into text and looked up in the game's item table, and a
    // type missing from that table aborts with FileError.
    const std::string code = LetterCodeText(static_cast<std::uint32_t>(item.Base->Code));
    const TTypeRow* type = FindItemType(code);
    if (type == nullptr) throw FileError("no item type of code " + code + " in this save's tables");
    const TNewItem made{.Type = type, .Page = static_cast<std::uint8_t>(place.Key),
                        .Row = place.Row, .Column = place.Column,
                        .Id = static_cast<std::uint32_t>(item.Stamp), .Level = item.Level};
    const std::vector<std::uint8_t> image = Encode(WalkOf(save), made);
    out->Bytes.insert(out->Bytes.end(), image.begin(), image.end());
    // Ends gets the running byte total after each image, which marks where this image stops inside
    // Bytes.
    out->Ends.push_back(out->Bytes.size());
  }

  const TItemTypes* OwnTypes(const TParsedSave& save) const override {
    const TLaterSave& walked = WalkOf(save);
    return &TTableTypes::Of(*walked.Version, walked.Expansion());
  }

  bool NewItemsTried() const override { return false; }

  TLaterNewFile Layout(const TLaterSave& save, std::span<const std::uint8_t> bytes,
                       std::span<const std::size_t> dropped,
                       std::span<const std::vector<std::uint8_t>> added) const override {
    return LayOutLaterSave(save, bytes, dropped, added);
  }

  TNewFile Layout(const TParsedSave& save, std::span<const std::uint8_t> file,
                  std::span<const TRange> kept, std::size_t,
                  const TNewImages& added) const override {
    // Nothing is ever written to a save that was not read whole or does not match its checksum.
    if (save.Refusal) throw FileError(save.Refusal->Message());
    // The character's top-level items outside every kept range are dropped.
    const TLaterSave& walked = WalkOf(save);
    std::vector<std::size_t> dropped;
    // Only the character's top-level items can be dropped. An item is kept only when one range
    // wholly contains it, socketed children included through End(). An item at 300 with TotalSize
    // 20 ends at 320, so a range 300–320 keeps it but 300–319 drops it.
    for (std::size_t i = 0; i < walked.Items.size(); ++i) {
      const TLaterItem& item = walked.Items[i];
      if (item.Section != TSaveSection::Character || item.InSocket) continue;
      bool is_kept = false;
      for (const TRange& range : kept) {
        is_kept = is_kept || (item.Offset >= range.From && item.End() <= range.To);
      }
      if (!is_kept) dropped.push_back(i);
    }
    std::vector<std::vector<std::uint8_t>> images;
    // The images are copied out of the flat TNewImages buffer into separate vectors, the form that
    // LayOutLaterSave takes.
    for (std::size_t i = 0; i < added.Count(); ++i) {
      const std::span<const std::uint8_t> image = added.Image(i);
      images.emplace_back(image.begin(), image.end());
    }
    // Errors from the layout, such as too many items or too large a file, are rethrown wrapped as
    // refusal messages before anything is written.
    try {
      return Layout(walked, file, dropped, images);
    } catch (const FileError& e) {
      // Too many items or too large a file: refused before anything is written.
      throw FileError(TRefusal{e.what()}.Message());
    }
  }

private:
  bool resurrected_;
};

}  // namespace

// Each family is a function-local static, built once on first use and shared by every caller.
const TLaterFormat& Format107() {
  static const TLaterFamily family(false);
  return family;
}

const TLaterFormat& ResurrectedFormat() {
  static const TLaterFamily family(true);
  return family;
}

const TLaterFormat* LaterFormatOf(std::span<const std::uint8_t> head) {
  // The two families accept disjoint versions, so the order of this list does not change which
  // format is returned.
  for (const TLaterFormat* format : {&Format107(), &ResurrectedFormat()}) {
    if (format->Recognises(head)) return format;
  }
  return nullptr;
}

const TTableTypes* TableTypesOf(std::span<const std::uint8_t> head) {
  const std::optional<std::uint32_t> version = FileVersionOf(head);
  const TLaterVersion* row = version ? FindLaterVersion(*version) : nullptr;
  // Returns nullptr instead of reading past a head too short to hold the status byte. The
  // expansion bit then selects the classic or the expansion table.
  if (row == nullptr || row->StatusAt >= head.size()) return nullptr;
  return &TTableTypes::Of(*row, (head[row->StatusAt] & kStatusExpansion) != 0);
}

TLaterSave ParseLaterSave(std::span<const std::uint8_t> bytes) {
  TLaterSave refused;
  refused.FileSize = bytes.size();
  const std::optional<std::uint32_t> version = FileVersionOf(bytes);
  // Without a signature no file version is recorded, only the file size and the kNoSignature
  // refusal.
  if (!version) {
    refused.Refusal = std::string(kNoSignature);
    return refused;
  }
  if (const TLaterFormat* format = LaterFormatOf(bytes)) return format->Parse(bytes);
  refused.FileVersion = *version;
  // kVersion71 gets its own wording that names its game version; any other unread version gets the
  // generic unknown-version text.
  refused.Refusal = *version == kVersion71 ? "a save of " + GameVersionText(*version) +
                                                 ", which is not of 1.07–1.14d or Resurrected"
                                           : UnknownVersionText(*version);
  return refused;
}

}  // namespace brimfill
