#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "model/catalogue_place.h"
#include "model/item.h"
#include "platform/error.h"
#include "save/save_format.h"

namespace brimfill::testing {

using Bytes = std::vector<std::uint8_t>;

// An item image with "JM", the given place and type code, and `extra` in an unnamed byte
// (byte 3's high bits stay clear) so that two fixtures can be told apart.
ItemImage ImageAt(std::uint8_t location, std::uint8_t row, std::uint8_t column,
                  std::uint16_t code, std::uint8_t extra = 0);
TItem ItemAt(std::uint8_t location, std::uint8_t row, std::uint8_t column, std::uint16_t code);

// The items of a save's section, read back through the save's own reader, as 27-byte items
// (a list that holds another form fails the test's run with std::runtime_error).
std::vector<TItem> ItemsOf(const std::string& path);

// The images of the items of `lists`, in order, as a fill hands new items to a rewrite.
TNewImages NewImagesOf(const std::vector<const std::vector<TItem>*>& lists);

// Item images of each form, with "JM", the place and the type set and every other bit clear.
// `sockets` > 0 marks the item socketed with that many items following in its sockets.
Bytes StandardImage(std::uint8_t location, std::uint8_t row, std::uint8_t column,
                    std::uint16_t code, std::uint8_t sockets = 0);
Bytes LongImage(std::uint8_t location, std::uint8_t row, std::uint8_t column,
                const std::string& letters, std::uint8_t sockets = 0);
Bytes CompactImage(std::uint8_t location, std::uint8_t row, std::uint8_t column,
                   const std::string& letters);
Bytes EarImage(std::uint8_t location, std::uint8_t row, std::uint8_t column);

// Sets bits [start, start + count) of an image to the low bits of `value`.
void SetBitsIn(Bytes& image, int start, int count, std::uint64_t value);

// An item's 63-bit stamp, sign-extended from bit 62 so that a stamp of −1 reads −1.
std::int64_t StampOf(const TItem& item);

// A bare item section after `prefix`: the prefix, the count, the images and the trailer.
// `count` < 0 stores the true number of items.
Bytes RawSave(const Bytes& prefix, const std::vector<ItemImage>& items, int count = -1);

// `n` bytes that stand for the rest of a save before a bare section: no "JM" anywhere and no
// save signature, so the walk stops exactly where the section begins.
Bytes BarePrefix(std::size_t n);

// `n` images of types 100, 101, … at places spread over the locations, told apart by their
// marks (ImageAt's `extra`) `first_mark`, `first_mark` + 1, ….
std::vector<ItemImage> MarkedImages(int n, std::uint8_t first_mark = 1);

// What follows the item list of most saves: an empty corpse list and no mercenary.
Bytes UsualRest();

// What follows a save's item list: the corpse list ("JM" and a count), with the images of
// `corpse_items` as one corpse (its 12 bytes, then its own item list) when given, and the
// mercenary part ("JM" and the 6 bytes of `mercenary`).
Bytes RestWith(const std::optional<std::vector<Bytes>>& corpse_items,
               const Bytes& mercenary = Bytes(6, 0));

// A version-71 save laid out as the game writes it: signature and version, the header up to
// byte 560, the attributes "gf" and `attributes_size` bytes, the skills "if" and 30 bytes, the
// item list "JM", count and images, then `rest`.
struct SignedSaveShape {
  std::uint32_t version = 71;
  int count = -1;               // < 0: the true number of items
  bool header = true;           // "JM" at the start of the list
  Bytes rest = UsualRest();     // what follows the list
  std::size_t attributes_size = 25;
  std::size_t file_size = 0;    // > 0: the file cut to this many bytes
  // The header's bytes 8 to 559; empty: byte i is 7 i mod 64, so that none looks like "JM".
  Bytes header_bytes = {};
  // The 30 bytes after "if"; empty: 0, 1, …, 29.
  Bytes skill_bytes = {};
};
Bytes SignedSave(const std::vector<ItemImage>& items, const SignedSaveShape& shape = {});
Bytes SignedSaveWith(const std::vector<Bytes>& images, const SignedSaveShape& shape = {});

// Where the item list of a SignedSave begins ("JM"), with the shape's attributes size.
std::size_t ListPosOf(const SignedSaveShape& shape = {});

// One catalogue record in the file's form (with another name length), and a whole catalogue
// file of such records (with another count).
Bytes Record(std::int32_t code, std::uint8_t height, std::uint8_t width, std::uint8_t paired,
             const std::string& name);
Bytes RecordWithLength(std::int32_t code, std::uint8_t height, std::uint8_t width,
                       std::uint8_t paired, std::int32_t name_length, const std::string& name);
Bytes CatalogueFile(const std::vector<Bytes>& records, std::int32_t count = -1);

// A catalogue built in memory, entries in the given order.
TCatalogue CatalogueOf(std::initializer_list<TBaseItem> entries);

Bytes Concat(std::initializer_list<Bytes> parts);
// The `size` bytes of `bytes` from `from` on.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t size);
Bytes Le32(std::int32_t value);

// The bytes of a text, e.g. "JM".
Bytes Text(std::string_view text);

// The bytes of a hexadecimal string, "4a4d10…".
Bytes FromHex(std::string_view hex);

// Two images of real saves of 1.00–1.06: a long-form ring in the stash at column 1, row 0, and
// a compact healing potion ("hp1 ") in the belt.
inline constexpr std::string_view kRealRingInStash =
    "4a4d1000180000c8a5b981004401080000000002000849ba5b498719112100";
inline constexpr std::string_view kRealPotionInBelt = "4a4d10003800000001fca3c1c58000";

// A fresh folder under the system's temp folder, removed with everything in it at the end.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const Bytes& bytes) const;  // returns the path
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

private:
  std::string path_;
};

// A catalogue lookup blind to the machine's own catalogues: the program in `program_folder`,
// HOME at ROOT/home and XDG_DATA_DIRS at ROOT/share (neither is made), no other variable set,
// the real file system.
TCatalogueEnvironment ScratchPlaces(const std::string& program_folder, const std::string& root);

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

// The message of the FileError that `run` throws; empty when it throws none.
template <typename F>
std::string ErrorOf(F run) {
  try {
    run();
  } catch (const FileError& e) {
    return e.what();
  }
  return "";
}

// The N of the line "next stamp: N" that ends brimfill-cli's output of a fill; nothing when
// the output does not end with such a line.
std::optional<std::int64_t> NextStampIn(const std::string& output);

// The hexadecimal form "4A 4D 10 …" of some bytes, for readable failures.
std::string Hex(const std::uint8_t* data, std::size_t size);
template <typename Container>
std::string Hex(const Container& c) { return Hex(c.data(), c.size()); }
inline std::string Hex(const std::string& s) {
  return Hex(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace brimfill::testing
