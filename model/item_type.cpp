/*
 * Tells, prints and parses item type codes. A numeric code prints as a number, while a four-byte
 * letter code is checked by IsLetterCode, shown by LetterCodeText and read back by
 * ParseLetterCode; TypeText puts quotes around letters so they read clearly in a sentence.
 */
#include "model/item_type.h"

#include "model/catalogue.h"
#include "model/printable.h"

namespace brimfill {
namespace {

bool IsLetter(std::uint8_t c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

std::uint8_t ByteOf(std::uint32_t code, int i) {
  return static_cast<std::uint8_t>(code >> (8 * i));
}

}  // namespace

bool IsRequiredType(const ItemType& type) {
  switch (type.kind) {
    case ItemType::Kind::Numeric: return type.code == RequiredCode;
    case ItemType::Kind::Letters: return type.code == kRequiredLetters;
    case ItemType::Kind::None: return false;
  }
  return false;
}

bool IsLetterCode(std::uint32_t code) {
  int length = 0;
  // Worked: "tow " gives length 3 with a letter, so true; "12  " has no letter, so false; " tow"
  // stops at length 0; "t ow" fails on the non-space after its space.
  while (length < 4 && ByteOf(code, length) != ' ') {
    const std::uint8_t c = ByteOf(code, length);
    if (!IsLetter(c) && !IsDigit(c)) return false;
    ++length;
  }
  for (int i = length; i < 4; ++i) {
    if (ByteOf(code, i) != ' ') return false;
  }
  bool letter = false;
  for (int i = 0; i < length; ++i) letter = letter || IsLetter(ByteOf(code, i));
  return length >= 1 && letter;
}

std::string LetterCodeText(std::uint32_t code) {
  int length = 4;
  while (length > 0 && ByteOf(code, length - 1) == ' ') --length;
  std::string text;
  for (int i = 0; i < length; ++i) {
    const std::uint8_t c = ByteOf(code, i);
    // Space and backslash are escaped too, so an inner space shows as \x20 and a stored backslash
    // cannot pass for the start of an escape.
    if (c > 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      AppendEscape(text, c);
    }
  }
  return text;
}

std::optional<std::uint32_t> ParseLetterCode(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    // Text shorter than four bytes is padded with spaces, so "tow" becomes 0x20776F74; upper case
    // such as "TOW" then fails IsLetterCode.
    const auto c = static_cast<std::size_t>(i) < text.size()
                       ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)])
                       : std::uint8_t{' '};
    code |= std::uint32_t{c} << (8 * i);
  }
  if (!IsLetterCode(code)) return std::nullopt;
  return code;
}

std::string TypeCodeText(const ItemType& type) {
  switch (type.kind) {
    case ItemType::Kind::Numeric: return std::to_string(type.code);
    case ItemType::Kind::Letters: return LetterCodeText(type.code);
    case ItemType::Kind::None: return "ear";
  }
  return {};
}

std::string TypeText(const ItemType& type) {
  if (type.kind != ItemType::Kind::Letters) return TypeCodeText(type);
  // Appended rather than concatenated: g++ 12 warns of an overlap that cannot happen in
  // "\"" + text + "\"" (-Wrestrict).
  std::string quoted(1, '"');
  quoted += TypeCodeText(type);
  quoted += '"';
  return quoted;
}

}  // namespace brimfill
