/*
 * Checks the text shown for paths and names. PrintableText keeps well-formed UTF-8, including
 * four-byte forms up to U+10FFFF. It writes C0 controls, DEL, code points U+0080 to U+009F and
 * every byte of malformed UTF-8 as \xHH with uppercase digits. Malformed bytes include lone
 * continuations, cut-short, overlong, surrogate and past-range forms. PrintableName first decodes
 * Windows-1252, so its 0x80 to 0x9F row yields characters, and only the five undefined bytes come
 * out as escaped controls.
 */
#include "model/printable.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fixtures.h"

namespace brimfill {
namespace {

// One shown-text case: a label for the trace, the raw input, and the exact expected output.
struct Case {
  const char* what;
  std::string in;
  std::string shown;
};

TEST(PrintableTest, PathsKeepTheirCharactersAndShowControlsAndBadBytesEscaped) {
  const Case cases[] = {
      {"plain", "/home/u/Hero.d2s", "/home/u/Hero.d2s"},
      {"a backslash stays", "C:\\Hero.d2s", "C:\\Hero.d2s"},
      {"e-acute, euro sign, no-break space", "\xC3\xA9p\xC3\xA9" "e \xE2\x82\xAC\xC2\xA0",
       "\xC3\xA9p\xC3\xA9" "e \xE2\x82\xAC\xC2\xA0"},
      {"four bytes, the last code point", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"a window title", "\x1B]0;owned\x07.d2s", "\\x1B]0;owned\\x07.d2s"},
      {"a forged line", "a\nbrimfill-cli: b\r", "a\\x0Abrimfill-cli: b\\x0D"},
      {"NUL, tab, unit separator, DEL", std::string("\0\t\x1F\x7F", 4), "\\x00\\x09\\x1F\\x7F"},
      {"C1 controls by code point", "\xC2\x80\xC2\x85\xC2\x9B" "2J\xC2\x9F",
       "\\x80\\x85\\x9B" "2J\\x9F"},
      {"a Latin-1 byte in a path", "caf\xE9.d2s", "caf\\xE9.d2s"},
      {"lone continuation and bytes never in UTF-8", "\x80\xBF\xC0\xC1\xF5\xFF",
       "\\x80\\xBF\\xC0\\xC1\\xF5\\xFF"},
      {"cut short before more text", "\xE2\x82" "A", "\\xE2\\x82" "A"},
      {"cut short at the end", "A\xF0\x9F\x98", "A\\xF0\\x9F\\x98"},
      {"overlong forms", "\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF",
       "\\xC0\\xAF\\xE0\\x80\\xAF\\xF0\\x80\\x80\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"an overlong control stays escaped", "\xC0\x8A", "\\xC0\\x8A"},
      {"empty", "", ""},
  };
  // On failure the input is also printed in hex, so a bad byte stays visible in the test log.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrintableText(c.in), c.shown) << testing::Hex(c.in);
  }
}

TEST(PrintableTest, NamesDecodeFromWindows1252BeforeEscaping) {
  const Case cases[] = {
      {"plain", "Iron Buckler", "Iron Buckler"},
      {"Latin letters", "\xC9p\xE9" "e", "\xC3\x89p\xC3\xA9" "e"},
      {"the 0x80 to 0x9F row holds characters, not controls", "\x80\x85\x9B",
       "\xE2\x82\xAC\xE2\x80\xA6\xE2\x80\xBA"},
      {"the five undefined bytes are C1 controls", "\x81\x8D\x8F\x90\x9D",
       "\\x81\\x8D\\x8F\\x90\\x9D"},
      {"a screen clear", "\x1B[2J" "Axe", "\\x1B[2J" "Axe"},
      {"a forged line", "Axe\nbrimfill-cli: x", "Axe\\x0Abrimfill-cli: x"},
      {"DEL, and a no-break space that stays", "\x7F\xA0", "\\x7F\xC2\xA0"},
  };
  // The no-break space, 0xA0 in a name, decodes to U+00A0 and is kept, while DEL before it is
  // escaped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrintableName(c.in), c.shown) << testing::Hex(c.in);
  }
}

}  // namespace
}  // namespace brimfill
