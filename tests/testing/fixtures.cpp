/*
 * Builders and helpers for tests. They make item images in three ways: through TItem setters,
 * through raw bit writes for each item form, or by reading them back from a save. They also build
 * byte-level save files with chosen counts and trailers, catalogue records and files, and helpers
 * for files, folders and program output. Every raw builder writes bits with SetBitsIn, least
 * significant bit first within each byte, starting from a blank image whose first two bytes are
 * "JM" and whose byte 4 holds the form flags. A negative count means the real number of items or
 * records, so a test can also write a count that disagrees with the data.
 */
#include "testing/fixtures.h"

#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "fill/save_file.h"
#include "platform/coding.h"
#include "save/bare_section.h"
#include "save/save_format.h"

namespace brimfill::testing {

ItemImage ImageAt(std::uint8_t location, std::uint8_t row, std::uint8_t column,
                  std::uint16_t code, std::uint8_t extra) {
  TItem item = ItemAt(location, row, column, code);
  item.SetBits(40, 8, extra);  // bits 40–47 are unnamed: a fixture's own mark
  return item.GetImage();
}

TItem ItemAt(std::uint8_t location, std::uint8_t row, std::uint8_t column, std::uint16_t code) {
  // Starts from an all-zero image holding only the two "JM" bytes, so every field the setters
  // leave alone stays zero.
  ItemImage image{};
  image[0] = 0x4A;
  image[1] = 0x4D;
  TItem item = TItem::CreateFromImage(image);
  item.SetLocation(location);
  item.SetRow(row);
  item.SetColumn(column);
  item.SetTypeCode(code);
  return item;
}

std::vector<TItem> ItemsOf(const std::string& path) {
  TSaveFile save;
  save.Open(path, true);
  std::vector<TItem> items;
  const auto bytes = save.FileBytes();
  // Every listed item must be of the standard form, or a runtime_error names its byte offset;
  // otherwise the items come back in list order, each rebuilt from the image-sized run of bytes at
  // its offset.
  for (const TListedItem& listed : ParseSave(bytes, {.AllowRaw = true}).Items) {
    if (listed.Form != ItemForm::Standard) {
      throw std::runtime_error("ItemsOf: item at byte " + std::to_string(listed.Offset) +
                               " is not of the 27-byte form");
    }
    ItemImage image;
    std::copy_n(bytes.begin() + listed.Offset, image.size(), image.begin());
    items.push_back(TItem::CreateFromImage(image));
  }
  return items;
}

TNewImages NewImagesOf(const std::vector<const std::vector<TItem>*>& lists) {
  TNewImages images;
  for (const std::vector<TItem>* list : lists) {
    for (const TItem& item : *list) {
      const ItemImage image = item.GetImage();
      images.Bytes.insert(images.Bytes.end(), image.begin(), image.end());
      // Ends holds the running total after each item, so two one-item lists of n-byte images give
      // Ends {n, 2n}; item i spans from Ends[i-1] (0 for the first) to Ends[i].
      images.Ends.push_back(images.Bytes.size());
    }
  }
  return images;
}

void SetBitsIn(Bytes& image, int start, int count, std::uint64_t value) {
  // Bit k of value goes to image bit start+k, counted from the low bit of byte 0: start 68 with
  // count 9 fills bits 4–7 of byte 8 and bits 0–4 of byte 9. Each bit is set or cleared, so old
  // contents are overwritten, and at() throws std::out_of_range past the end.
  for (int k = 0; k < count; ++k) {
    const auto bit = static_cast<std::size_t>(start + k);
    const auto mask = static_cast<std::uint8_t>(1U << (bit % 8));
    if ((value >> k) & 1U) {
      image.at(bit / 8) |= mask;
    } else {
      image.at(bit / 8) &= static_cast<std::uint8_t>(~mask);
    }
  }
}

namespace {

Bytes BlankImage(std::size_t size, std::uint8_t form_flags) {
  Bytes image(size, 0);
  image[0] = 0x4A;
  image[1] = 0x4D;
  image[4] = form_flags;
  return image;
}

void SetLetters(Bytes& image, int start, const std::string& letters) {
  // Exactly four 8-bit letters are written: shorter text is padded with spaces and anything past
  // the fourth character is ignored, so "hp" becomes "hp  ".
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<std::size_t>(i) < letters.size()
                       ? static_cast<std::uint8_t>(letters[static_cast<std::size_t>(i)])
                       : std::uint8_t{' '};
    SetBitsIn(image, start + 8 * i, 8, c);
  }
}

}  // namespace

Bytes StandardImage(std::uint8_t location, std::uint8_t row, std::uint8_t column,
                    std::uint16_t code, std::uint8_t sockets) {
  Bytes image = BlankImage(27, 0x00);
  SetBitsIn(image, 68, 9, code);
  SetBitsIn(image, 121, 5, column);
  SetBitsIn(image, 126, 2, row);
  SetBitsIn(image, 203, 8, location);
  // The 3-bit socket count is written only together with bit 27, so zero sockets leave both fields
  // at zero.
  if (sockets > 0) {
    SetBitsIn(image, 27, 1, 1);
    SetBitsIn(image, 53, 3, sockets);
  }
  return image;
}

Bytes LongImage(std::uint8_t location, std::uint8_t row, std::uint8_t column,
                const std::string& letters, std::uint8_t sockets) {
  // The image is four bytes longer than the standard one, and column, row and location sit 32 bits
  // later (153, 158 and 235 against 121, 126 and 203).
  Bytes image = BlankImage(31, 0x18);
  SetLetters(image, 58, letters);
  SetBitsIn(image, 153, 5, column);
  SetBitsIn(image, 158, 2, row);
  SetBitsIn(image, 235, 8, location);
  if (sockets > 0) {
    SetBitsIn(image, 27, 1, 1);
    SetBitsIn(image, 95, 3, sockets);
  }
  return image;
}

Bytes CompactImage(std::uint8_t location, std::uint8_t row, std::uint8_t column,
                   const std::string& letters) {
  // Fifteen bytes with no socket field; the letters start at bit 82, right after the location byte
  // at bits 74–81.
  Bytes image = BlankImage(15, 0x38);
  SetLetters(image, 82, letters);
  SetBitsIn(image, 66, 5, column);
  SetBitsIn(image, 71, 2, row);
  SetBitsIn(image, 74, 8, location);
  return image;
}

Bytes EarImage(std::uint8_t location, std::uint8_t row, std::uint8_t column) {
  // Ear images get no type letters, only their place.
  Bytes image = BlankImage(26, 0x19);
  SetBitsIn(image, 66, 5, column);
  SetBitsIn(image, 71, 2, row);
  SetBitsIn(image, 74, 8, location);
  return image;
}

std::int64_t StampOf(const TItem& item) {
  // The 63-bit field at bit 139 is sign-extended from its top bit, bit 62: a raw value of 1<<62
  // sets bit 63 too and reads as -(1<<62), and all 63 bits set reads as -1.
  std::uint64_t raw = item.GetBits(139, 63);
  if (raw & (1ULL << 62)) raw |= 1ULL << 63;
  return static_cast<std::int64_t>(raw);
}

Bytes Le32(std::int32_t value) {
  Bytes out;
  PutFixed32(out, static_cast<std::uint32_t>(value));
  return out;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes FromHex(std::string_view hex) {
  // Each pair of characters is parsed as one base-16 byte, so "4A4D" gives {0x4A, 0x4D}; an odd
  // length throws before anything is parsed.
  if (hex.size() % 2 != 0) throw std::invalid_argument("FromHex: odd length");
  Bytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t size) {
  // Copies size bytes starting at offset from; from + size must not pass the end of bytes.
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + size));
}

Bytes RawSave(const Bytes& prefix, const std::vector<ItemImage>& items, int count) {
  Bytes out = prefix;
  // A negative count stores the real number of images; any other value is written as given and
  // truncated to 16 bits, so RawSave(p, three_images, 5) declares five items but holds three.
  const auto n = static_cast<unsigned>(count < 0 ? static_cast<int>(items.size()) : count);
  PutFixed16(out, static_cast<std::uint16_t>(n));
  for (const auto& image : items) out.insert(out.end(), image.begin(), image.end());
  out.insert(out.end(), SectionTrailer.begin(), SectionTrailer.end());
  return out;
}

Bytes BarePrefix(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The values run 1, 14, 27, … mod 251, and any 0x4A is bumped to 0x4B so no "J" byte can begin
    // a false item mark.
    out[i] = static_cast<std::uint8_t>((i * 13 + 1) % 251);
    if (out[i] == 0x4A) out[i] = 0x4B;
  }
  return out;
}

std::vector<ItemImage> MarkedImages(int n, std::uint8_t first_mark) {
  std::vector<ItemImage> out;
  for (int i = 0; i < n; ++i) {
    // Fields cycle with i: with i = 7 and first_mark 10 the item sits at location 2, row 3, column
    // 7, with code 107 and mark 17; marks wrap past 255.
    out.push_back(ImageAt(static_cast<std::uint8_t>(i % 5), static_cast<std::uint8_t>(i % 4),
                          static_cast<std::uint8_t>(i % 10), static_cast<std::uint16_t>(100 + i),
                          static_cast<std::uint8_t>(first_mark + i)));
  }
  return out;
}

Bytes UsualRest() { return Bytes(SectionTrailer.begin(), SectionTrailer.end()); }

Bytes RestWith(const std::optional<std::vector<Bytes>>& corpse_items, const Bytes& mercenary) {
  Bytes out = {0x4A, 0x4D};
  // The corpse count is 1 whenever corpse_items is present, even as an empty vector, and 0 when it
  // is absent.
  PutFixed16(out, corpse_items ? 1 : 0);
  if (corpse_items) {
    // A number of unknown meaning, then where the corpse lies (x, y).
    for (const std::uint32_t value : {7u, 123u, 45u}) PutFixed32(out, value);
    out.push_back(0x4A);
    out.push_back(0x4D);
    PutFixed16(out, static_cast<std::uint16_t>(corpse_items->size()));
    for (const Bytes& image : *corpse_items) out.insert(out.end(), image.begin(), image.end());
  }
  // The mercenary's "JM" is always written and mercenary follows as given, so an empty mercenary
  // leaves just those two bytes.
  out.push_back(0x4A);
  out.push_back(0x4D);
  out.insert(out.end(), mercenary.begin(), mercenary.end());
  return out;
}

// 560 header bytes, "gf", the attributes, then "if" and 30 skill bytes (32 in all) put the list's
// "JM" at 604 for attributes_size 10, the offset where SignedSaveWith writes it.
std::size_t ListPosOf(const SignedSaveShape& shape) { return 560 + 2 + shape.attributes_size + 32; }

Bytes SignedSaveWith(const std::vector<Bytes>& images, const SignedSaveShape& shape) {
  Bytes out(560, 0);
  const std::uint8_t signature[4] = {0x55, 0xAA, 0x55, 0xAA};
  std::copy(std::begin(signature), std::end(signature), out.begin());
  // Bytes 0–3 hold the signature and bytes 4–7 the version, so a non-empty header_bytes supplies
  // bytes 8–559 and must hold at least 552 of them, or at() throws.
  EncodeFixed32(out.data() + 4, shape.version);
  // The header's own bytes: by default a pattern without "JM", so that nothing in it looks like
  // an item.
  for (std::size_t i = 8; i < out.size(); ++i) {
    out[i] = shape.header_bytes.empty() ? static_cast<std::uint8_t>((i * 7) % 64)
                                        : shape.header_bytes.at(i - 8);
  }
  out.push_back('g');
  out.push_back('f');
  for (std::size_t i = 0; i < shape.attributes_size; ++i) {
    // The attribute filler runs 0x80–0xBF, so, like the header pattern, it never contains 0x4A.
    out.push_back(static_cast<std::uint8_t>(0x80 + i % 64));
  }
  out.push_back('i');
  out.push_back('f');
  for (std::size_t i = 0; i < 30; ++i) {
    // A non-empty skill_bytes must hold at least 30 bytes.
    out.push_back(shape.skill_bytes.empty() ? static_cast<std::uint8_t>(i) : shape.skill_bytes.at(i));
  }
  // With header false the list's mark is two zero bytes, so the list starts without "JM".
  out.push_back(shape.header ? 0x4A : 0x00);
  out.push_back(shape.header ? 0x4D : 0x00);
  const auto n = static_cast<unsigned>(shape.count < 0 ? static_cast<int>(images.size())
                                                       : shape.count);
  PutFixed16(out, static_cast<std::uint16_t>(n));
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  out.insert(out.end(), shape.rest.begin(), shape.rest.end());
  // A positive file_size is applied after rest: it pads with zeros or cuts the end, which can also
  // chop the trailer or items.
  if (shape.file_size > 0) out.resize(shape.file_size);
  return out;
}

Bytes SignedSave(const std::vector<ItemImage>& items, const SignedSaveShape& shape) {
  std::vector<Bytes> images;
  for (const ItemImage& image : items) images.emplace_back(image.begin(), image.end());
  return SignedSaveWith(images, shape);
}

Bytes Record(std::int32_t code, std::uint8_t height, std::uint8_t width, std::uint8_t paired,
             const std::string& name) {
  Bytes out;
  AppendRecord(out, {.Code = code, .PairedByte = paired, .Height = height, .Width = width,
                     .Name = name});
  return out;
}

Bytes RecordWithLength(std::int32_t code, std::uint8_t height, std::uint8_t width,
                       std::uint8_t paired, std::int32_t name_length, const std::string& name) {
  Bytes out = Record(code, height, width, paired, name);
  // Only the stored name length is overwritten, so a record can claim a length its name lacks,
  // such as 100 for a three-letter name.
  EncodeFixed32(out.data() + kRecordNameLengthAt, static_cast<std::uint32_t>(name_length));
  return out;
}

Bytes CatalogueFile(const std::vector<Bytes>& records, std::int32_t count) {
  Bytes out;
  // A negative count writes the real number of records.
  AppendEntryCount(out, count < 0 ? static_cast<std::int32_t>(records.size()) : count);
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

TCatalogue CatalogueOf(std::initializer_list<TBaseItem> entries) {
  TCatalogue catalogue;
  for (const auto& e : entries) catalogue.Add(e);
  return catalogue;
}

TempDir::TempDir() {
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X's in place and creates
  // the folder for the owner only, and a failure throws.
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/brimfill-test.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Every step takes ignored, so the destructor never throws; a failure just leaves files behind.
  std::error_code ignored;
  // Make every folder writable again, in case a test took the rights away.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Symlinked folders are skipped so that permissions, which follows links, changes rights only
    // inside the temporary tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const {
  const std::string path = File(name);
  WriteFile(path, bytes);
  return path;
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  // Lists only the top level, sorted so a test can compare it against a fixed list.
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TCatalogueEnvironment ScratchPlaces(const std::string& program_folder, const std::string& root) {
  TCatalogueEnvironment env;
  env.ProgramFolder = program_folder;
  // With root "/t", HOME becomes "/t/home" and XDG_DATA_DIRS becomes "/t/share".
  env.Variables = {{"HOME", root + "/home"}, {"XDG_DATA_DIRS", root + "/share"}};
  return env;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Reads the whole file in binary mode; a file that cannot be opened throws.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::int64_t> NextStampIn(const std::string& output) {
  const std::string label = "next stamp: ";
  // Output must end with a newline, the label must start the last line, and everything between the
  // label and that newline must parse as one integer: "done\nnext stamp: -5\n" gives -5, but "next
  // stamp: 5 \n" gives nothing.
  if (output.empty() || output.back() != '\n') return std::nullopt;
  // Searching from size-2 skips the final newline, so line is the newline before the last line, or
  // npos when the output is a single line.
  const std::size_t line = output.rfind('\n', output.size() - 2);
  const std::size_t start = line == std::string::npos ? 0 : line + 1;
  if (output.compare(start, label.size(), label) != 0) return std::nullopt;
  const char* first = output.data() + start + label.size();
  const char* last = output.data() + output.size() - 1;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < size; ++i) {
    // Upper-case pairs separated by single spaces, e.g. {0x4A, 0x0D} gives "4A 0D"; buf holds two
    // digits and the terminator.
    std::snprintf(buf, sizeof buf, "%02X", data[i]);
    if (i != 0) out += ' ';
    out += buf;
  }
  return out;
}

}  // namespace brimfill::testing
