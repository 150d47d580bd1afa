#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"

namespace brimfill {

// The catalogue as text: this header line, then one line per entry in file order.
inline constexpr std::string_view kCatalogueTsvHeader = "code\theight\twidth\tpaired\tname";

// A code as its column shows it: the letters of a letter code ("tow"), else the number.
std::string CodeField(std::int32_t code);

// A raw name as one TSV field: bytes below 0x20, 0x7F and above, and the backslash are
// written as \xNN (two upper-case hex digits), every other byte as itself.
std::string EscapeName(std::string_view raw);

// The header line and one line per entry, each ending in "\n".
std::string CatalogueTsv(const std::vector<const TBaseItem*>& entries);

// Appends the line of one entry, "\n" included, to `out`: CatalogueTsv a line at a time.
void AppendTsvLine(std::string& out, const TEntryView& entry);

// The reverse of CatalogueTsv. Names are UTF-8 text with \xNN escapes for raw bytes; text is
// encoded to Windows-1252. A trailing "\r" on a line and a last line without "\n" are accepted.
// Throws FileError("line N: …") for the first line that cannot be read.
std::vector<TBaseItem> ParseCatalogueTsv(std::string_view text);

}  // namespace brimfill
