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

namespace brimfill::testing {

ItemImage ImageAt(std::uint8_t location, std::uint8_t row, std::uint8_t column,
                  std::uint16_t code, std::uint8_t extra) {
  TItem item = ItemAt(location, row, column, code);
  item.SetBits(40, 8, extra);  // bits 40–47 are unnamed: a fixture's own mark
  return item.GetImage();
}

TItem ItemAt(std::uint8_t location, std::uint8_t row, std::uint8_t column, std::uint16_t code) {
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
  save.Open(path);
  save.LocateItemSection();
  return save.ReadItems();
}

std::int64_t StampOf(const TItem& item) {
  std::uint64_t raw = item.GetBits(139, 63);
  if (raw & (1ULL << 62)) raw |= 1ULL << 63;
  return static_cast<std::int64_t>(raw);
}

Bytes Le32(std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes RawSave(const Bytes& prefix, const std::vector<ItemImage>& items, int count) {
  Bytes out = prefix;
  const auto n = static_cast<unsigned>(count < 0 ? static_cast<int>(items.size()) : count);
  out.push_back(static_cast<std::uint8_t>(n & 0xFF));
  out.push_back(static_cast<std::uint8_t>((n >> 8) & 0xFF));
  for (const auto& image : items) out.insert(out.end(), image.begin(), image.end());
  out.insert(out.end(), SectionTrailer.begin(), SectionTrailer.end());
  return out;
}

Bytes SignedSave(const std::vector<ItemImage>& items, const SignedSaveShape& shape) {
  Bytes header(shape.header_size, 0);
  const std::uint8_t start[8] = {0x55, 0xAA, 0x55, 0xAA,
                                 static_cast<std::uint8_t>(shape.version),
                                 static_cast<std::uint8_t>(shape.version >> 8),
                                 static_cast<std::uint8_t>(shape.version >> 16),
                                 static_cast<std::uint8_t>(shape.version >> 24)};
  std::copy(std::begin(start), std::end(start), header.begin());
  for (std::size_t i = 8; i < header.size(); ++i) header[i] = static_cast<std::uint8_t>(i * 7);
  if (shape.header) {
    header.push_back(0x4A);
    header.push_back(0x4D);
  } else {
    header.push_back(0x00);
    header.push_back(0x00);
  }
  Bytes out = RawSave(header, items, shape.count);
  if (!shape.trailer) out.back() = 0x01;
  return out;
}

Bytes RecordWithLength(std::int32_t code, std::uint8_t height, std::uint8_t width,
                       std::uint8_t paired, std::int32_t name_length, const std::string& name) {
  Bytes out = Le32(code);
  out.push_back(height);
  out.push_back(width);
  out.push_back(paired);
  const Bytes length = Le32(name_length);
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), name.begin(), name.end());
  return out;
}

Bytes Record(std::int32_t code, std::uint8_t height, std::uint8_t width, std::uint8_t paired,
             const std::string& name) {
  return RecordWithLength(code, height, width, paired, static_cast<std::int32_t>(name.size()), name);
}

Bytes CatalogueFile(const std::vector<Bytes>& records, std::int32_t count) {
  Bytes out = Le32(count < 0 ? static_cast<std::int32_t>(records.size()) : count);
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

TCatalogue CatalogueOf(std::initializer_list<TBaseItem> entries) {
  TCatalogue catalogue;
  for (const auto& e : entries) catalogue.Add(e);
  return catalogue;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/brimfill-test.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make every folder writable again, in case a test took the rights away.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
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
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::int64_t> NextStampIn(const std::string& output) {
  const std::string label = "next stamp: ";
  if (output.empty() || output.back() != '\n') return std::nullopt;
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
    std::snprintf(buf, sizeof buf, "%02X", data[i]);
    if (i != 0) out += ' ';
    out += buf;
  }
  return out;
}

}  // namespace brimfill::testing
