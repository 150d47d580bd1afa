#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brimfill {

// The type of an item as its image names it: a numeric code (the 27-byte form), four letters
// (the 15- and 31-byte forms, e.g. "tow "), or none (an ear, which always covers 1×1).
struct ItemType {
  enum class Kind : std::uint8_t { Numeric, Letters, None };

  Kind kind = Kind::Numeric;
  // Numeric: the code, 0 … 511. Letters: the four letter bytes as a little-endian number, the
  // first letter least significant ("tow " is 0x20776F74), as a catalogue entry's Code holds it.
  std::uint32_t code = 0;

  static ItemType Numeric(std::uint16_t code) { return {Kind::Numeric, code}; }
  static ItemType Letters(std::uint32_t letters) { return {Kind::Letters, letters}; }
  static ItemType None() { return {Kind::None, 0}; }

  friend bool operator==(const ItemType&, const ItemType&) = default;
};

// The letter code of the required item, "box ", as a little-endian number.
inline constexpr std::uint32_t kRequiredLetters = 0x20786F62;

// True for the required item's type in either form: numeric 308 or the letters "box ".
bool IsRequiredType(const ItemType& type);

// True when the four little-endian bytes of `code` spell a letter code: 1 to 4 of a–z and 0–9,
// at least one of them a letter, padded at the end with spaces.
bool IsLetterCode(std::uint32_t code);

// The letters of a code as written, trailing spaces cut ("tow"); bytes that are not printable
// ASCII (in an item's damaged letters) show as \xNN.
std::string LetterCodeText(std::uint32_t code);

// The code of written letters ("tow" → 0x20776F74); nothing when they are no letter code.
std::optional<std::uint32_t> ParseLetterCode(const std::string& text);

// A type's code as written: a number (208), letters (tow), "ear".
std::string TypeCodeText(const ItemType& type);

// A type as the user reads it in a sentence: TypeCodeText, letters in quotes ("tow").
std::string TypeText(const ItemType& type);

}  // namespace brimfill
