/*
 * Converts catalogue entries to and from tab-separated text: one header line, then one line per
 * entry holding its code, height, width, paired byte and name. Writing turns letter codes into
 * their letters and escapes name bytes outside printable ASCII as \xNN. Reading reverses each
 * field and encodes unescaped name text from UTF-8 to Windows-1252. It stops at the first bad
 * line, and every parse helper reports through Fail, so all messages share the "line N: " prefix.
 */
#include "model/catalogue_tsv.h"

#include <charconv>
#include <limits>

#include "model/item_type.h"
#include "model/names.h"
#include "model/printable.h"
#include "platform/coding.h"
#include "platform/error.h"

namespace brimfill {
namespace {


// Gives the value of one hex digit in either case; -1 marks a non-digit, which ParseName tests
// before it uses the value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void Fail(std::size_t line, const std::string& why) {
  throw FileError("line " + std::to_string(line) + ": " + why);
}

template <typename Int>
Int ParseNumber(std::string_view field, const char* what, std::size_t line) {
  Int value{};
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value);
  // The empty test and ptr != end reject what from_chars alone would accept or only half-read: ""
  // fails, "12a" fails because parsing stops at 'a', and a leading '+' fails because from_chars
  // does not take it.
  if (field.empty() || ec == std::errc::invalid_argument || ptr != end) {
    Fail(line, std::string("the ") + what + " \"" + std::string(field) + "\" is not a whole number");
  }
  // Checked after the form, so "99999999999" parsed as int reports the type's limits rather than
  // the generic whole-number message.
  if (ec == std::errc::result_out_of_range) {
    Fail(line, std::string("the ") + what + " " + std::string(field) + " is out of range (" +
                   std::to_string(std::numeric_limits<Int>::min()) + " to " +
                   std::to_string(std::numeric_limits<Int>::max()) + ")");
  }
  return value;
}

std::uint8_t ParseByte(std::string_view field, const char* what, std::size_t line) {
  // Parsed as int first, so "256" or "-1" gets the 0-to-255 message instead of a narrower type's
  // limits.
  const int value = ParseNumber<int>(field, what, line);
  if (value < 0 || value > 255) {
    Fail(line, std::string("the ") + what + " " + std::to_string(value) +
                   " is out of range (0 to 255)");
  }
  return static_cast<std::uint8_t>(value);
}

// Unescapes \xNN and encodes the text between escapes from UTF-8 to Windows-1252.
std::string ParseName(std::string_view field, std::size_t line) {
  std::string raw;
  std::string text;
  // Text between escapes is encoded as one run, so multi-byte UTF-8 sequences stay whole. Flushing
  // before each escape keeps the bytes in order: "Caf\xE9s" becomes encoded "Caf", then byte 0xE9,
  // then encoded "s".
  const auto flush = [&] {
    if (text.empty()) return;
    const auto encoded = EncodeName(text);
    if (!encoded) {
      Fail(line, "the name holds text that is not UTF-8 or a character outside Windows-1252 (\"" +
                     EscapeName(text) + "\"); write such bytes as \\xNN");
    }
    raw += *encoded;
    text.clear();
  };
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      text += field[i];
      continue;
    }
    // Three more characters must follow the backslash: "\x4" at the end of the field, "\y41" and
    // "\xG1" all fail.
    if (i + 3 >= field.size() || field[i + 1] != 'x' || HexValue(field[i + 2]) < 0 ||
        HexValue(field[i + 3]) < 0) {
      Fail(line, "a backslash in the name must start an escape \\xNN (write \\x5C for a backslash)");
    }
    flush();
    // An escaped byte goes in raw and bypasses the encoding; "\x5C" gives a backslash.
    raw += static_cast<char>(HexValue(field[i + 2]) * 16 + HexValue(field[i + 3]));
    i += 3;
  }
  flush();
  return raw;
}

// The reverse of CodeField: 1 to 4 of a–z and 0–9 with a letter among them are a letter code;
// anything else must be a whole number.
std::int32_t ParseCode(std::string_view field, std::size_t line) {
  // Letter codes are tried first, so a field such as "tow" never reaches the number check.
  if (const auto letters = ParseLetterCode(std::string(field))) {
    return static_cast<std::int32_t>(*letters);
  }
  // Only fields made of digits and '-' reach ParseNumber, so any other field gets this
  // code-specific message; a misplaced '-', as in "1-2", still fails there as not a whole number.
  const bool numeric = !field.empty() && field.find_first_not_of("-0123456789") == std::string::npos;
  if (!numeric) {
    Fail(line, "the code \"" + std::string(field) +
                   "\" is neither a whole number nor a letter code (1 to 4 of a-z and 0-9, at "
                   "least one a letter)");
  }
  return ParseNumber<std::int32_t>(field, "code", line);
}

}  // namespace

std::string CodeField(std::int32_t code) {
  // The code's bits are read unsigned to test them as a letter code; any other code is written as
  // its signed decimal.
  const auto letters = static_cast<std::uint32_t>(code);
  return IsLetterCode(letters) ? LetterCodeText(letters) : std::to_string(code);
}

namespace {

void AppendEscapedName(std::string& out, std::string_view raw) {
  for (char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    // Tab and newline are below 0x20, so they are escaped and an escaped name never breaks the
    // fields or lines.
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      AppendEscape(out, c);
    } else {
      out += ch;
    }
  }
}

}  // namespace

std::string EscapeName(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  AppendEscapedName(out, raw);
  return out;
}

void AppendTsvLine(std::string& out, const TEntryView& entry) {
  out += CodeField(entry.Code);
  // The columns follow the header order: height, width, then the paired byte.
  for (const std::uint8_t field : {entry.Height, entry.Width, entry.PairedByte}) {
    out += '\t';
    out += std::to_string(field);
  }
  out += '\t';
  AppendEscapedName(out, entry.Name);
  out += '\n';
}

std::string CatalogueTsv(const std::vector<const TBaseItem*>& entries) {
  std::string out(kCatalogueTsvHeader);
  out += '\n';
  for (const TBaseItem* e : entries) AppendTsvLine(out, e->View());
  return out;
}

std::vector<TBaseItem> ParseCatalogueTsv(std::string_view text) {
  std::vector<TBaseItem> entries;
  std::size_t line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    ++line;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(start, end - start);
    start = end + 1;
    // A Windows line end leaves \r before \n; it is dropped before the header compare and the
    // field split.
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);

    if (line == 1) {
      if (row != kCatalogueTsvHeader) {
        Fail(line, "expected the header \"code<TAB>height<TAB>width<TAB>paired<TAB>name\"");
      }
      continue;
    }
    // Blank lines after the header are skipped but still counted, so later error messages name the
    // right line.
    if (row.empty()) continue;
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    // Splits on every tab and keeps empty fields, so a trailing tab gives a sixth, empty field and
    // the count check fails.
    while (true) {
      const std::size_t tab = row.find('\t', from);
      if (tab == std::string_view::npos) {
        fields.push_back(row.substr(from));
        break;
      }
      fields.push_back(row.substr(from, tab - from));
      from = tab + 1;
    }
    if (fields.size() != 5) {
      Fail(line, "expected 5 fields separated by tabs (code, height, width, paired, name), found " +
                     std::to_string(fields.size()));
    }
    const auto code = ParseCode(fields[0], line);
    const std::uint8_t height = ParseByte(fields[1], "height", line);
    const std::uint8_t width = ParseByte(fields[2], "width", line);
    const std::uint8_t paired = ParseByte(fields[3], "paired byte", line);
    entries.emplace_back(code, ParseName(fields[4], line), paired, height, width);
  }
  // Empty text never enters the loop, so it fails here; text of only "\n" fails earlier, at the
  // header check.
  if (line == 0) Fail(1, "the file is empty; expected the header line");
  return entries;
}

}  // namespace brimfill
