#pragma once

// Names and paths made safe to show on a terminal or in a message: a catalogue or a file name
// must not be able to move the cursor, retitle the window or forge a line of output.

#include <string>
#include <string_view>

namespace brimfill {

// Appends the escape of one value below 256 as it is printed: \xNN, two upper-case hex digits.
void AppendEscape(std::string& out, unsigned value);

// UTF-8 text (a path) as it may be printed: each control character U+0000–U+001F and
// U+007F–U+009F becomes \xNN of its code point, each byte that is not part of valid UTF-8
// (overlong forms, surrogates and code points past U+10FFFF included) becomes \xNN of that
// byte; every other character, such as "é" or "€", stays as it is.
std::string PrintableText(std::string_view text);

// A catalogue name as stored (Windows-1252) as it may be printed: DecodeName, then
// PrintableText. The five bytes Windows-1252 leaves undefined show as \x81, \x8D, \x8F, \x90
// and \x9D.
std::string PrintableName(const std::string& raw);

}  // namespace brimfill
