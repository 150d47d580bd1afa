/*
 * Locates and walks a save's item list byte by byte, turning each item image into a TListedItem
 * with its offset, size and the fields the fill reads. WalkItemList starts at a list's header and
 * reads each image through ReadImage. It folds the images in an item's sockets into that item's
 * Size, and requires another "JM" right after the last item. FindItemList scans for a skills
 * section followed by a header and hands each such candidate to WalkItemList. Failures come back
 * through `why` as text built with TWhere, and the filter decides which items are kept and which
 * are only counted in Skipped.
 */
#include "fill/item_list.h"

#include "platform/coding.h"

namespace brimfill {
namespace {

// The attributes section begins at 560 with "gf"; the skills section "if" comes after it.
constexpr std::size_t kFirstSkillsPos = 562;
// The skills section's length: the item list's "JM" is looked for this many bytes after its "if".
constexpr std::size_t kSkillsSize = 32;
constexpr std::size_t kListHeaderSize = 4;  // "JM" and the 16-bit count

// True only when both bytes lie inside the file, so a position at or near the end gives false
// instead of reading past it.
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
  // Tested before IsJmAt so that a cut-off image is reported as running past the end, not as a
  // wrong start.
  if (at + 2 > file.size()) {
    *why = where.Text() + " runs past the end of the file";
    return std::nullopt;
  }
  if (!IsJmAt(file, at)) {
    *why = where.Text() + " does not start with \"JM\"";
    return std::nullopt;
  }
  // The first test makes sure the bytes FormOf reads lie in the file. The image size is compared
  // with the room left rather than added to `at`, which keeps the sum from wrapping.
  if (at + kFormBytes > file.size() || ImageSizeOf(FormOf(file.data() + at)) > file.size() - at) {
    *why = where.Text() + " runs past the end of the file";
    return std::nullopt;
  }
  return ListedItemAt(file, at, FormOf(file.data() + at));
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
  return item;
}

std::string SaveVersionText(std::uint32_t version) {
  const std::string file = "file version " + std::to_string(version);
  switch (version) {
    case 71: return "game version 1.00–1.06 (" + file + ")";
    case 87: return "game version 1.07 (" + file + ")";
    case 89: return "game version 1.08 (" + file + ")";
    case 92: return "game version 1.09 (" + file + ")";
    case 96: return "game version 1.10–1.14d (" + file + ")";
    default: break;
  }
  if (version >= 97) return "the 2021 remaster (" + file + ")";
  return file;
}

std::optional<TItemList> WalkItemList(std::span<const std::uint8_t> file, std::size_t list_pos,
                                      std::string* why, TItemFilter listed) {
  if (!IsJmAt(file, list_pos) || list_pos + kListHeaderSize > file.size()) {
    *why = "the item list at byte " + std::to_string(list_pos) + " has no \"JM\" header and count";
    return std::nullopt;
  }
  TItemList list;
  list.CountPos = list_pos + 2;
  list.FirstItemPos = list_pos + kListHeaderSize;
  // Reserving the full count only pays without a filter; a filtered walk keeps few of the items.
  const unsigned count = DecodeFixed16(file.data() + list.CountPos);
  if (listed == nullptr) list.Items.reserve(count);
  std::size_t at = list.FirstItemPos;
  std::size_t last_at = at;
  // Items are numbered from 1 in messages. last_at holds the start of the latest top-level item
  // for the message about trailing bytes.
  for (unsigned i = 1; i <= count; ++i) {
    const TWhere where{i, at, 0, at};
    last_at = at;
    std::optional<TListedItem> item = ReadImage(file, where, why);
    if (!item) return std::nullopt;
    at += item->Size;
    if (item->Socketed) {
      // Only standard and long forms carry a socket count, so a socketed compact or ear item
      // leaves the walk no way to find where its socketed items end.
      if (item->Form == ItemForm::Compact || item->Form == ItemForm::Ear) {
        *why = where.Text() + " is a socketed " + FormName(item->Form) +
               " item, which cannot be read";
        return std::nullopt;
      }
      for (unsigned s = 1; s <= item->Sockets; ++s) {
        // Socketed images follow their parent back to back. Each one's size moves the walk on and
        // grows the parent's Size: a 20-byte parent with two 14-byte socketed items gets Size 48,
        // so its End() is where the next item starts.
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
    // Items the filter leaves out are still read and checked in full, so every later offset stays
    // right.
    if (listed == nullptr || listed(*item)) {
      list.Items.push_back(*item);
    } else {
      ++list.Skipped;
    }
  }
  // With a count of 0 the next "JM" must stand right after the 4-byte header.
  if (!IsJmAt(file, at)) {
    *why = (count == 0 ? "the empty item list at byte " + std::to_string(list_pos)
                       : Where(count, last_at) + ", the last,") +
           " is followed by bytes that are not a corpse list";
    return std::nullopt;
  }
  list.RestPos = at;
  return list;
}

std::optional<TItemList> FindItemList(std::span<const std::uint8_t> file, std::string* why,
                                      TItemFilter listed) {
  std::string first_failure;
  // The bound keeps "if" and the two bytes 32 bytes later inside the file: for a 600-byte file, p
  // runs from 562 to 566.
  for (std::size_t p = kFirstSkillsPos; p + kSkillsSize + 2 <= file.size(); ++p) {
    if (file[p] != 'i' || file[p + 1] != 'f' || !IsJmAt(file, p + kSkillsSize)) continue;
    std::string failure;
    if (std::optional<TItemList> list = WalkItemList(file, p + kSkillsSize, &failure, listed)) {
      return list;
    }
    // Candidates are walked in turn until one succeeds; only the first failure's reason is kept
    // for the message.
    if (first_failure.empty()) first_failure = failure;
  }
  *why = first_failure.empty()
             ? "no item list found (no skills section \"if\" followed by \"JM\" after byte 562)"
             : first_failure;
  return std::nullopt;
}

}  // namespace brimfill
