/*
 * Orders, compares and converts the catalogue's 8-bit item names. Folding touches only A–Z, so the
 * lists' order, SameFolded and FoldedName agree on what case means. DecodeName turns each byte
 * into one UTF-8 character as Windows-1252, and EncodeName maps each character back to one byte,
 * refusing any character with no byte.
 */
#include "model/names.h"

#include <algorithm>
#include <cstdint>

namespace brimfill {
namespace {

// Code points of the bytes 0x80 … 0x9F in Windows-1252; the undefined ones map to themselves.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only ASCII capitals fold; bytes from 0x80 up, accented letters included, compare as they are.
unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Three bytes suffice: every code point passed here is a byte value or a table entry, all
    // below U+10000.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::uint8_t> ByteFor(char32_t cp) {
  // Bytes 0x00–0x7F and 0xA0–0xFF stand for the code point of equal value; only 0x80–0x9F go
  // through the table, a search of at most 32 steps.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<std::uint8_t>(cp);
  for (std::uint8_t i = 0; i < 32; ++i) {
    if (kHigh[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

}  // namespace

bool IsOfferedName(std::string_view name) {
  if (name.empty()) return false;
  const auto c = static_cast<unsigned char>(name[0]);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string FoldedName(const std::string& name) {
  std::string out = name;
  for (char& ch : out) ch = static_cast<char>(Fold(static_cast<unsigned char>(ch)));
  return out;
}

bool SameFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Fold(static_cast<unsigned char>(x)) == Fold(static_cast<unsigned char>(y));
         });
}

bool NameBefore(std::string_view a, std::string_view b) {
  // Three passes give a strict order even among names equal when folded: "Axe" and "axe" fold
  // alike, then the raw 'A' (0x41) sorts before 'a' (0x61). Only byte-identical names tie.
  const bool folded_less = std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return Fold(static_cast<unsigned char>(x)) < Fold(static_cast<unsigned char>(y));
      });
  if (folded_less) return true;
  const bool folded_greater = std::lexicographical_compare(
      b.begin(), b.end(), a.begin(), a.end(), [](char x, char y) {
        return Fold(static_cast<unsigned char>(x)) < Fold(static_cast<unsigned char>(y));
      });
  if (folded_greater) return false;
  // Equal when folded: the raw bytes decide, as unsigned values.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

std::vector<const TBaseItem*> OfferedInOrder(const std::vector<const TBaseItem*>& entries) {
  std::vector<const TBaseItem*> offered;
  for (const TBaseItem* entry : entries) {
    if (IsOfferedName(entry->Name)) offered.push_back(entry);
  }
  std::stable_sort(offered.begin(), offered.end(), [](const TBaseItem* a, const TBaseItem* b) {
    return NameBefore(a->Name, b->Name);
  });
  return offered;
}

std::string DecodeName(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c < 0xA0) {
      AppendUtf8(out, kHigh[c - 0x80]);
    } else {
      // Bytes from 0xA0 up are their own code point: 0xE9 becomes U+00E9, written as C3 A9.
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::optional<std::string> EncodeName(const std::string& utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    std::size_t extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      return std::nullopt;
    }
    // The sequence needs bytes i … i+extra, so a lead byte too near the end makes the text
    // invalid.
    if (extra > 0 && i + extra >= utf8.size()) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cont = static_cast<unsigned char>(utf8[i + k]);
      if ((cont & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (cont & 0x3F);
    }
    // Overlong forms are not UTF-8.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) {
      return std::nullopt;
    }
    // A valid four-byte sequence gives a code point of at least U+10000, which has no byte, so the
    // text is refused. Worked: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, stored as the byte 0xE9.
    const auto byte = ByteFor(cp);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
    i += extra + 1;
  }
  // An empty input gives an empty string, not an empty optional.
  return out;
}

}  // namespace brimfill
