#pragma once

// The seam between the save formats and the rest: a format recognises its files, parses them
// into containers, items and byte ranges, encodes a new item at a place and lays out the new
// file from pieces. A fill, `show` and `restore` see a TParsedSave, never bit positions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "model/item.h"
#include "model/item_types.h"
#include "model/store.h"
#include "platform/bulk_memory.h"
#include "save/versions.h"

namespace brimfill {

// How a failure that left the save as it was ends.
inline constexpr std::string_view kNothingChanged = "; nothing was changed";

// Why a save cannot be rewritten, e.g. "not a save file (no save signature)".
struct TRefusal {
  std::string Reason;

  // What the fill fails with: the reason and "; nothing was changed".
  std::string Message() const { return Reason + std::string(kNothingChanged); }
};

// The index of TListedItem::Container for an item outside the save's containers.
inline constexpr std::uint8_t kNoContainer = 0xFF;

// One item of a save's list: where its bytes lie in the file and what a fill or `show` reads
// of it. The items in its sockets follow its own bytes and travel with it. Kept small: the
// largest lists hold 65,535 items.
struct TListedItem {
  std::uint32_t Offset = 0;  // its first byte in the file
  std::uint16_t Size = 0;    // its bytes and those of the items in its sockets
  ItemForm Form = ItemForm::Standard;
  std::uint8_t Location = 0;  // as the item stores it
  std::uint8_t Row = 0;
  std::uint8_t Column = 0;
  bool Socketed = false;     // items in its sockets follow its own image
  std::uint8_t Sockets = 0;  // how many (standard and long forms)
  std::uint8_t Container = kNoContainer;  // its container's index in TParsedSave::Containers
  ItemType Type;

  std::size_t End() const { return std::size_t{Offset} + Size; }
};

// A walked list: the largest takes more than a megabyte, so it is held as TBytes are.
using TListedItems = std::vector<TListedItem, TBulkAllocator<TListedItem>>;

class TSaveFormat;

// What a format keeps of a parsed save beyond TParsedSave, for its own Encode and Layout.
struct TFormatDetail {
  virtual ~TFormatDetail() = default;
};

// The character of a save, as far as its format reads it.
struct TCharacter {
  std::string Name;   // as stored: ASCII, UTF-8 from Resurrected 2.4 on; printed escaped
  std::string Class;  // "Sorceress"; "class 9" for a byte no game writes
  int Level = 0;
  bool Expansion = false;
};

// The name and size a format's own table gives an item's type.
struct TTypeFacts {
  std::string_view Name;
  Footprint Size = kOneByOne;
};

// What `show` tells of a listed item beyond TListedItem.
struct TItemFacts {
  const char* Form = "";  // "standard", "compact", "long", "ear", "simple", "extended"
  // Nothing where the catalogue names and sizes the type (version 71, the bare section), and
  // for an ear.
  std::optional<TTypeFacts> Type;
  const char* Quality = nullptr;  // "magic", "unique", …; nullptr where none is stored
  OutsidePlace Outside = OutsidePlace::Outside;  // of an item outside the containers
  std::vector<TListedItem> Socketed;             // the items in its sockets, in file order
};

// A parsed save: what a fill, `show` and `restore` need of it, without bit positions.
struct TParsedSave {
  const TSaveFormat* Format = nullptr;  // nullptr: refused before a format took the file
  std::vector<TContainer> Containers;   // in the order a fill fills them
  TListedItems Items;                   // the items listed, in file order
  std::size_t Skipped = 0;              // the items of the list left out (outside the containers)
  std::size_t ListCount = 0;            // every item of the list
  // The list's count at CountPos, its items in [FirstItemPos, ListEnd), and what follows the
  // list (kept as read) from RestPos on.
  std::size_t CountPos = 0;
  std::size_t FirstItemPos = 0;
  std::size_t ListEnd = 0;
  std::size_t RestPos = 0;
  std::optional<TRefusal> Refusal;  // why the save cannot be rewritten; nothing when it can
  bool Damaged = false;  // a save of a version read here whose list could not be walked
  // Set when the save was read whole but its stored size or checksum does not match its
  // bytes; Refusal then gives the same words, and `show` draws the save with them.
  std::string IntegrityProblem;
  std::uint32_t FileVersion = 0;        // 0 for a file without the signature
  std::optional<TCharacter> Character;  // nothing where the format does not read it
  // The items of the save's other lists (corpses, mercenary, iron golem) in file order, kept
  // as read; left out with ContainerItemsOnly.
  TListedItems Others;
  std::shared_ptr<const TFormatDetail> Detail;

  // The container of a listed item; nullptr for one outside them.
  const TContainer* ContainerOf(const TListedItem& item) const {
    return item.Container < Containers.size() ? &Containers[item.Container] : nullptr;
  }
};

// How a save is parsed.
struct TParseOptions {
  bool AllowRaw = false;  // take a file without the signature as a bare item section
  // List only the items in the save's containers; the others are read, checked and counted.
  bool ContainerItemsOnly = false;
};

// A run of kept bytes of the list: [From, To).
struct TRange {
  std::size_t From;
  std::size_t To;
};

// A new item a fill asks for: the entry it is of (of the types that serve the save, see
// TSaveFormat::OwnTypes), its level and its stamp.
struct TFillItem {
  const TBaseItem* Base = nullptr;
  std::uint8_t Level = 1;
  std::int64_t Stamp = 0;
};

// The images of new items, one after the other.
struct TNewImages {
  std::vector<std::uint8_t> Bytes;
  std::vector<std::size_t> Ends;  // where each image ends in Bytes

  std::size_t Count() const { return Ends.size(); }
  // The image of item `i`.
  std::span<const std::uint8_t> Image(std::size_t i) const;
  // Appends the images of `more`.
  void Append(const TNewImages& more);
};

// The new file as pieces written one after the other: some of the bytes read, some made anew
// and held by it. Empty pieces are left out.
class TNewFile {
public:
  TNewFile() = default;
  TNewFile(TNewFile&&) = default;
  TNewFile& operator=(TNewFile&&) = default;
  // Not copied: a copy's pieces would point into the original's buffers.
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;

  std::span<const std::span<const std::uint8_t>> Pieces() const { return pieces_; }
  std::size_t Size() const;
  // The pieces joined.
  std::vector<std::uint8_t> Bytes() const;

  // Appends bytes that outlive the new file.
  void Add(std::span<const std::uint8_t> bytes);
  // Appends bytes it holds itself; they may still be changed through the span returned.
  std::span<std::uint8_t> AddOwn(std::vector<std::uint8_t> bytes);

private:
  std::vector<std::vector<std::uint8_t>> own_;
  std::vector<std::span<const std::uint8_t>> pieces_;
};

// One save format: recognises its files, parses them, encodes new items and lays out the new
// file. A format's facts (signature, version, limits, offsets, fields) live in its own files.
class TSaveFormat {
public:
  virtual ~TSaveFormat() = default;

  // True when `head` (the first 8 bytes or more) begins a file of this format.
  virtual bool Recognises(std::span<const std::uint8_t> head) const = 0;
  // Parses a file it recognises. A file it cannot read whole comes back with its Refusal.
  virtual TParsedSave Parse(std::span<const std::uint8_t> file,
                            const TParseOptions& options) const = 0;
  // Appends the image of `item` at `place` (in one of the save's containers) to `out`.
  virtual void Encode(const TParsedSave& save, const TFillItem& item, const TPlace& place,
                      TNewImages* out) const = 0;
  // The new file of `save`, parsed from `file`: the list's bytes in `kept` (which hold
  // `kept_count` items), then `added`, with every count, size and checksum the format keeps
  // made anew and every other byte as read. Throws FileError when the save may not be
  // rewritten or the new file would break the format's limits; it points into `file` and
  // `added`, which must outlive it.
  virtual TNewFile Layout(const TParsedSave& save, std::span<const std::uint8_t> file,
                          std::span<const TRange> kept, std::size_t kept_count,
                          const TNewImages& added) const = 0;
  // What `show` tells of `item`, parsed from `file`: an item of `save`, listed, in Others or
  // in a socket of one (of any other a later format throws std::invalid_argument).
  virtual TItemFacts Describe(const TParsedSave& save, std::span<const std::uint8_t> file,
                              const TListedItem& item) const = 0;
  // False for a file taken only when asked (--raw): one without the save signature.
  virtual bool Signed() const { return true; }
  // The item types that serve a fill of `save` when they are the format's own (the game's
  // item table for the save's version and character); nullptr when the catalogue serves them.
  virtual const TItemTypes* OwnTypes(const TParsedSave&) const { return nullptr; }
  // False while no new item of this format has been tried in the game.
  virtual bool NewItemsTried() const { return true; }
};

// Why a file of `size` bytes that begins with `head` is refused before the rest of it is
// read: no signature (unless `allow_raw`), or a save larger than any (kMaxSaveSize); nothing
// when it is read whole.
std::optional<std::string> WhyNotRead(std::span<const std::uint8_t> head, std::uint64_t size,
                                      bool allow_raw);

// The format that reads `head`'s file among those that fill and show read; nullptr for none.
const TSaveFormat* FormatOf(std::span<const std::uint8_t> head, bool allow_raw);

// The file parsed by its format. A file no format reads comes back with a Refusal and no
// Format: without the signature "not a save file (no save signature)" (unless
// options.AllowRaw), shorter than a header, or of a version no format here reads ("a save of
// file version 105, which Brimfill does not know").
// Throws FileError where a bare section's walk fails as a file's reads would.
TParsedSave ParseSave(std::span<const std::uint8_t> file, const TParseOptions& options);

// The list's bytes without `dropped` (items of `save`, in file order), as ranges for Layout.
// Throws FileError with a refusal when they are out of order, repeated or outside the list.
std::vector<TRange> RangesWithout(const TParsedSave& save, const TListedItems& dropped);

// The bytes of `kept` (items of a parsed save, in file order) as ranges for Layout, those
// back to back joined.
std::vector<TRange> RangesOf(const TListedItems& kept);

}  // namespace brimfill
