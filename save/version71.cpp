#include "save/version71.h"

#include <iterator>

#include "platform/coding.h"
#include "platform/error.h"

namespace brimfill {
namespace {

constexpr TContainer kContainers[] = {
    {"backpack", TContainerRole::Backpack, kBackpack, 4, 10},
    {"stash", TContainerRole::Stash, kStash, 4, 6},
    {"cube", TContainerRole::Cube, kCube, 4, 3},
};

// The attributes section begins at 560 with "gf"; the skills section "if" comes after it.
constexpr std::size_t kAttributesPos = 560;
constexpr std::size_t kFirstSkillsPos = kAttributesPos + 2;
constexpr std::size_t kSkillsSize = 32;
constexpr std::size_t kListHeaderSize = 4;  // "JM" and the 16-bit count
// A corpse: 12 bytes (a number of unknown meaning and the place x, y, 32 bits each) before its
// item list.
constexpr std::size_t kCorpseSize = 12;
// The mercenary part that ends the file: "JM" and 6 bytes, zero when none is hired.
constexpr std::size_t kMercenarySize = 8;
// The header, "gf", the skills, "JM" and a count, and the shortest rest (an empty corpse list
// and the mercenary part): no save of this version is shorter.
constexpr std::size_t kShortestSave =
    kFirstSkillsPos + kSkillsSize + kListHeaderSize + kListHeaderSize + kMercenarySize;

bool IsJmAt(std::span<const std::uint8_t> file, std::size_t at) {
  return at + 2 <= file.size() && file[at] == 0x4A && file[at + 1] == 0x4D;
}

std::string Where(std::size_t index, std::size_t at) {
  return "item " + std::to_string(index) + " at byte " + std::to_string(at);
}

// Which image a walk reads: item `index` at byte `item_at`, or its socketed item `socket`
// (from 1) at byte `at`. Put in words only when the walk fails there.
struct TWhere {
  std::size_t index;
  std::size_t item_at;
  std::size_t socket;
  std::size_t at;

  std::string Text() const {
    std::string text = Where(index, item_at);
    if (socket > 0) {
      text += ": its socketed item " + std::to_string(socket) + " at byte " + std::to_string(at);
    }
    return text;
  }
};

// Reads the one image at where.at (without what follows in its sockets). Nothing and `why`
// when it does not start with "JM" or runs past the end of the file.
std::optional<TListedItem> ReadImage(std::span<const std::uint8_t> file, const TWhere& where,
                                     std::string* why) {
  const std::size_t at = where.at;
  if (at + 2 > file.size()) {
    *why = where.Text() + " runs past the end of the file";
    return std::nullopt;
  }
  if (!IsJmAt(file, at)) {
    *why = where.Text() + " does not start with \"JM\"";
    return std::nullopt;
  }
  if (at + kFormBytes > file.size() || ImageSizeOf(FormOf(file.data() + at)) > file.size() - at) {
    *why = where.Text() + " runs past the end of the file";
    return std::nullopt;
  }
  return ListedItemAt(file, at, FormOf(file.data() + at));
}

// Where a walked list ends: past its last item (with what its sockets hold), how many items it
// counts and where the last of them begins.
struct TWalked {
  std::size_t End = 0;
  unsigned Count = 0;
  std::size_t LastAt = 0;
};

// Walks "JM", the count and that many items from `list_pos`, each with the items in its
// sockets. The items `listed` takes go into list->Items and the others are counted in
// list->Skipped; with no `list`, the items are only read and checked. Nothing and `why` where
// the walk fails.
std::optional<TWalked> WalkItems(std::span<const std::uint8_t> file, std::size_t list_pos,
                                 std::string* why, TItemFilter listed, TItemList* list) {
  if (!IsJmAt(file, list_pos) || list_pos + kListHeaderSize > file.size()) {
    *why = "the item list at byte " + std::to_string(list_pos) + " has no \"JM\" header and count";
    return std::nullopt;
  }
  TWalked walked;
  walked.Count = DecodeFixed16(file.data() + list_pos + 2);
  if (list != nullptr && listed == nullptr) list->Items.reserve(walked.Count);
  std::size_t at = list_pos + kListHeaderSize;
  walked.LastAt = at;
  for (unsigned i = 1; i <= walked.Count; ++i) {
    const TWhere where{i, at, 0, at};
    walked.LastAt = at;
    std::optional<TListedItem> item = ReadImage(file, where, why);
    if (!item) return std::nullopt;
    at += item->Size;
    if (item->Socketed) {
      if (item->Form == ItemForm::Compact || item->Form == ItemForm::Ear) {
        *why = where.Text() + " is a socketed " + FormName(item->Form) +
               " item, which cannot be read";
        return std::nullopt;
      }
      for (unsigned s = 1; s <= item->Sockets; ++s) {
        const TWhere socket_where{i, where.at, s, at};
        std::optional<TListedItem> socketed = ReadImage(file, socket_where, why);
        if (!socketed) return std::nullopt;
        if (socketed->Socketed) {
          *why = socket_where.Text() + " has sockets itself, which cannot be read";
          return std::nullopt;
        }
        at += socketed->Size;
        item->Size = static_cast<std::uint16_t>(item->Size + socketed->Size);
      }
    }
    if (list == nullptr) continue;
    if (listed == nullptr || listed(*item)) {
      list->Items.push_back(*item);
    } else {
      ++list->Skipped;
    }
  }
  walked.End = at;
  return walked;
}

}  // namespace

TListedItem ListedItemAt(std::span<const std::uint8_t> file, std::size_t at, ItemForm form) {
  TListedItem item;
  item.Offset = static_cast<std::uint32_t>(at);
  item.Form = form;
  item.Size = static_cast<std::uint16_t>(ImageSizeOf(item.Form));
  const ItemFields fields = ReadItemFields(item.Form, file.data() + at);
  item.Location = fields.Location;
  item.Row = fields.Row;
  item.Column = fields.Column;
  item.Type = fields.Type;
  item.Socketed = fields.Socketed;
  item.Sockets = fields.Sockets;
  if (const TContainer* container = Version71ContainerAt(item.Location)) {
    item.Container = static_cast<std::uint8_t>(container - kContainers);
  }
  return item;
}

std::span<const TContainer> Version71Containers() { return kContainers; }

const TContainer* Version71ContainerAt(std::uint8_t location) {
  for (const TContainer& container : kContainers) {
    if (container.Key == location) return &container;
  }
  return nullptr;
}

std::vector<TListedItem> SocketedItems(std::span<const std::uint8_t> file,
                                       const TListedItem& item) {
  std::vector<TListedItem> socketed;
  for (std::size_t at = item.Offset + ImageSizeOf(item.Form); at < item.End();) {
    socketed.push_back(ListedItemAt(file, at, FormOf(file.data() + at)));
    at = socketed.back().End();
  }
  return socketed;
}

std::optional<TItemList> WalkItemList(std::span<const std::uint8_t> file, std::size_t list_pos,
                                      std::string* why, TItemFilter listed) {
  TItemList list;
  list.CountPos = list_pos + 2;
  list.FirstItemPos = list_pos + kListHeaderSize;
  const std::optional<TWalked> walked = WalkItems(file, list_pos, why, listed, &list);
  if (!walked) return std::nullopt;
  list.RestPos = walked->End;
  const std::size_t at = walked->End;
  if (!IsJmAt(file, at) || at + kListHeaderSize > file.size()) {
    *why = (walked->Count == 0 ? "the empty item list at byte " + std::to_string(list_pos)
                               : Where(walked->Count, walked->LastAt) + ", the last,") +
           " is followed by bytes that are not a corpse list";
    return std::nullopt;
  }
  // The corpse list: none, or one corpse, its 12 bytes and its item list.
  const unsigned corpses = DecodeFixed16(file.data() + at + 2);
  std::size_t mercenary = at + kListHeaderSize;
  if (corpses > 1) {
    *why = "the corpse list at byte " + std::to_string(at) + " counts " + std::to_string(corpses) +
           " corpses, and a save with more than one cannot be read";
    return std::nullopt;
  }
  if (corpses == 1) {
    const std::size_t corpse = mercenary;
    const std::string where = "the corpse at byte " + std::to_string(corpse);
    if (corpse + kCorpseSize > file.size()) {
      *why = where + " runs past the end of the file";
      return std::nullopt;
    }
    std::string failure;
    const std::optional<TWalked> items =
        WalkItems(file, corpse + kCorpseSize, &failure, nullptr, nullptr);
    if (!items) {
      *why = where + ": " + failure;
      return std::nullopt;
    }
    mercenary = items->End;
  }
  // Then the mercenary part, which ends the file.
  const std::string where = "the mercenary part at byte " + std::to_string(mercenary);
  if (mercenary + 2 <= file.size() && !IsJmAt(file, mercenary)) {
    *why = where + " does not start with \"JM\"";
    return std::nullopt;
  }
  if (mercenary + kMercenarySize > file.size()) {
    *why = where + " runs past the end of the file";
    return std::nullopt;
  }
  if (const std::size_t after = file.size() - mercenary - kMercenarySize; after > 0) {
    *why = std::to_string(after) + (after == 1 ? " byte follows " : " bytes follow ") + where +
           ", where the file should end";
    return std::nullopt;
  }
  return list;
}

std::optional<TItemList> FindItemList(std::span<const std::uint8_t> file, std::string* why,
                                      TItemFilter listed) {
  // Only the first candidate is walked: a later "if" followed by "JM" may as well lie inside
  // the items, and a list that fails to walk from the first is damaged, not elsewhere.
  for (std::size_t p = kFirstSkillsPos; p + kSkillsSize + 2 <= file.size(); ++p) {
    if (file[p] == 'i' && file[p + 1] == 'f' && IsJmAt(file, p + kSkillsSize)) {
      return WalkItemList(file, p + kSkillsSize, why, listed);
    }
  }
  *why = "no item list found (no skills section \"if\" followed by \"JM\" after byte " +
         std::to_string(kFirstSkillsPos) + ")";
  return std::nullopt;
}

namespace {

bool InContainer(const TListedItem& item) { return item.Container != kNoContainer; }

class TVersion71Format final : public TVersion71ListFormat {
public:
  bool Recognises(std::span<const std::uint8_t> head) const override {
    return FileVersionOf(head) == kVersion71;
  }

  TParsedSave Parse(std::span<const std::uint8_t> file,
                    const TParseOptions& options) const override {
    TParsedSave save;
    save.Format = this;
    save.FileVersion = kVersion71;
    save.Containers.assign(std::begin(kContainers), std::end(kContainers));
    if (file.size() < kShortestSave) {
      save.Refusal = TRefusal{TooShortText(file.size())};
      return save;
    }
    std::string why;
    std::optional<TItemList> list =
        FindItemList(file, &why, options.ContainerItemsOnly ? InContainer : nullptr);
    if (!list) {
      save.Refusal = TRefusal{"cannot read the item list: " + why};
      save.Damaged = true;
      return save;
    }
    save.CountPos = list->CountPos;
    save.FirstItemPos = list->FirstItemPos;
    save.RestPos = save.ListEnd = list->RestPos;
    save.ListCount = list->Items.size() + list->Skipped;
    save.Skipped = list->Skipped;
    save.Items = std::move(list->Items);
    return save;
  }

protected:
  std::span<const std::uint8_t> Rest(const TParsedSave& save,
                                     std::span<const std::uint8_t> file) const override {
    return file.subspan(save.RestPos);
  }
};

}  // namespace

const TSaveFormat& Version71Format() {
  static const TVersion71Format format;
  return format;
}

void TVersion71ListFormat::Encode(const TParsedSave&, const TFillItem& item, const TPlace& place,
                                  TNewImages* out) const {
  std::int64_t stamp = item.Stamp;
  TItem made = TItem::Create(*item.Base, item.Level, stamp);
  made.SetRow(place.Row);
  made.SetColumn(place.Column);
  made.SetLocation(static_cast<std::uint8_t>(place.Key));
  const ItemImage image = made.GetImage();
  out->Bytes.insert(out->Bytes.end(), image.begin(), image.end());
  out->Ends.push_back(out->Bytes.size());
}

TItemFacts TVersion71ListFormat::Describe(const TParsedSave&, std::span<const std::uint8_t> file,
                                          const TListedItem& item) const {
  TItemFacts facts;
  facts.Form = FormName(item.Form);
  if (item.Container == kNoContainer) {
    facts.Outside = OutsidePlaceOf(item.Form, file.data() + item.Offset);
  }
  facts.Socketed = SocketedItems(file, item);
  return facts;
}

TNewFile TVersion71ListFormat::Layout(const TParsedSave& save, std::span<const std::uint8_t> file,
                                      std::span<const TRange> kept, std::size_t kept_count,
                                      const TNewImages& added) const {
  // Nothing is ever written to a save whose list was not walked whole.
  if (save.Refusal) throw FileError(save.Refusal->Message());
  const std::size_t total = kept_count + added.Count();
  if (total > kMaxListItems) {
    throw FileError(TRefusal{TooManyItemsText("the item section", total)}.Message());
  }
  // Everything before the count unchanged, the count, the kept items as they were read, the
  // new images, then the rest of the file.
  TNewFile out;
  out.Add(file.first(save.CountPos));
  std::vector<std::uint8_t> count(2);
  EncodeFixed16(count.data(), static_cast<std::uint16_t>(total));
  out.AddOwn(std::move(count));
  for (const TRange& range : kept) out.Add(file.subspan(range.From, range.To - range.From));
  out.Add(added.Bytes);
  out.Add(Rest(save, file));
  return out;
}

}  // namespace brimfill
