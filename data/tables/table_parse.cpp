/*
 * Turns the three tab-separated tables into checked rows, and those rows into C++ source.
 * TTableText splits a table once into a header and a flat array of cell views, and every parser
 * asks it for cells by column name, so a missing column or a bad value fails through
 * TTableText::Fail with the table's name and line. ParseItemTypes and ParseStatWidths return rows
 * whose strings still point into the table's text. ParseHuffman builds a prefix tree to check the
 * code and to derive its two lookup arrays. WriteTables gathers every string into one text and
 * prints arrays that refer to it by offset and size.
 */
#include "data/tables/table_parse.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "save/game_tables.h"

namespace brimfill::tables {
namespace {

// Appends the parts of `text` between the separators to `parts`; returns how many.
std::size_t SplitInto(std::string_view text, char separator,
                      std::vector<std::string_view>& parts) {
  // count starts at 1 because the text after the last separator is always a part, even when it is
  // empty: "a\tb" gives 2 parts, "" gives 1, and "a\t" gives "a" and "".
  std::size_t count = 1;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(separator, from)) != std::string_view::npos; ++count) {
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  parts.push_back(text.substr(from));
  return count;
}

// The code as at most four characters without their padding.
std::string_view Trimmed(std::string_view code) {
  while (!code.empty() && (code.back() == ' ' || code.back() == '\0')) code.remove_suffix(1);
  return code;
}

// A name as the lists show it and a player types it: four names of the game's table end with a
// space ("Long Sword "), which nobody sees and nobody types.
std::string_view WithoutOuterSpaces(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// Any word but these three fails; Fail never returns, so nothing needs returning after it.
TTypeKind KindOf(const TTableText& table, std::size_t row) {
  const std::string_view kind = table.Cell(row, "kind");
  if (kind == "armor") return TTypeKind::Armor;
  if (kind == "weapon") return TTypeKind::Weapon;
  if (kind == "misc") return TTypeKind::Misc;
  table.Fail(row, "kind \"" + std::string(kind) + "\"");
}

constexpr struct {
  std::string_view name;
  TTypeFlag flag;
} kFlagNames[] = {{"stackable", kStackable}, {"tome", kTome}, {"quest", kQuest},
                  {"charm", kCharm},         {"body", kBody}, {"ear", kEar},
                  {"realm_short", kRealmShort}};

// Each part must name an entry of kFlagNames. The flags are ORed, so a repeated name changes
// nothing, and an empty part, as in "tome,,quest", is the unknown flag "" and fails.
std::uint8_t FlagsOf(const TTableText& table, std::size_t row) {
  std::uint8_t flags = 0;
  for (const std::string_view part : table.Parts(row, "flags")) {
    bool known = false;
    for (const auto& n : kFlagNames) {
      if (n.name == part) {
        flags = static_cast<std::uint8_t>(flags | n.flag);
        known = true;
      }
    }
    if (!known) table.Fail(row, "flag \"" + std::string(part) + "\"");
  }
  return flags;
}

template <typename T>
T Narrow(const TTableText& table, std::size_t row, std::string_view column) {
  // T(-1) is T's largest value, 255 for std::uint8_t or 65535 for std::uint16_t, so a width of 256
  // fails here instead of wrapping to 0 in the cast.
  const unsigned value = table.Number(row, column);
  if (value > T(-1)) table.Fail(row, std::string(column) + " is too large");
  return static_cast<T>(value);
}

std::uint8_t Bits(const TTableText& table, std::size_t row, std::string_view column) {
  const unsigned bits = table.Number(row, column);
  // A width of exactly 32 passes; 33 fails.
  if (bits > 32) table.Fail(row, std::string(column) + " is wider than 32 bits");
  return static_cast<std::uint8_t>(bits);
}

// The code as a binary tree while it is read: node 0 is the root; a leaf holds its character.
struct TNode {
  // Indices into the tree vector, -1 for none. They are indices, not pointers, because Insert
  // grows the vector and may move its nodes.
  int Child[2] = {-1, -1};
  char Leaf = 0;
  bool IsLeaf = false;
};

// "SPACE" and "NUL" name the two characters that cannot stand visibly in a cell; any other symbol
// must be exactly one byte.
char SymbolOf(const TTableText& table, std::size_t row) {
  const std::string_view symbol = table.Cell(row, "symbol");
  if (symbol == "SPACE") return ' ';
  if (symbol == "NUL") return '\0';
  if (symbol.size() != 1) table.Fail(row, "symbol \"" + std::string(symbol) + "\"");
  return symbol[0];
}

// Adds one character's bits to the tree; a code that is not prefix-free fails.
void Insert(const TTableText& table, std::size_t row, std::vector<TNode>& tree, char c,
            std::string_view bits) {
  // Walks from the root one bit at a time, '1' to Child[1] and anything else to Child[0], creating
  // nodes as needed; ParseHuffman has already let through only '0' and '1'.
  std::size_t node = 0;
  for (const char bit : bits) {
    if (tree[node].IsLeaf) table.Fail(row, "a code that another one begins");
    const int side = bit == '1' ? 1 : 0;
    if (tree[node].Child[side] < 0) {
      // The new node's index is the vector's size before emplace_back; no reference to tree[node]
      // is held across the growth.
      tree[node].Child[side] = static_cast<int>(tree.size());
      tree.emplace_back();
    }
    node = static_cast<std::size_t>(tree[node].Child[side]);
  }
  // Ending on a node that is already a leaf means the same bits twice. Ending on a node with
  // children means this code begins an earlier one, as "01" does after "010".
  if (tree[node].IsLeaf || tree[node].Child[0] >= 0 || tree[node].Child[1] >= 0) {
    table.Fail(row, "a code that begins another one");
  }
  tree[node].IsLeaf = true;
  tree[node].Leaf = c;
}

// A string as a C++ literal: printable ASCII as it is, every other byte in octal.
std::string Literal(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?') {
      literal += '\\';
      literal += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      literal += c;
    } else {
      // Always three octal digits, because an octal escape stops after three: byte 1 followed by
      // '7' gives "\0017", which reads back as those two bytes, while "\17" would read as one.
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      literal += octal;
    }
  }
  return literal + "\"";
}

const char* KindName(TTypeKind kind) {
  switch (kind) {
    case TTypeKind::Armor: return "TTypeKind::Armor";
    case TTypeKind::Weapon: return "TTypeKind::Weapon";
    case TTypeKind::Misc: return "TTypeKind::Misc";
  }
  return "";
}

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

TTableText::TTableText(std::string name, std::string_view text) : name_(std::move(name)) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty()) throw std::logic_error("the table " + name_ + " is empty");
  // Trailing newlines were dropped above, so a final newline makes no empty row. A text without
  // any newline is all header: header_end equals text.size(), the loop below runs no row, and the
  // check after it throws.
  const std::size_t header_end = std::min(text.find('\n'), text.size());
  SplitInto(text.substr(0, header_end), '\t', columns_);
  // Each line after the header is a row, an empty one included; it splits into one empty cell and
  // fails unless the header has one column. cells_ receives each row's cells in turn, so row r
  // starts at index r * columns_.size().
  for (std::size_t from = header_end + 1; from <= text.size(); ++rows_) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::size_t cells = SplitInto(text.substr(from, end - from), '\t', cells_);
    if (cells != columns_.size()) {
      Fail(rows_, std::to_string(cells) + " cells for " + std::to_string(columns_.size()) +
                      " columns");
    }
    from = end + 1;
  }
  if (header_end == text.size()) throw std::logic_error("the table " + name_ + " has no rows");
}

std::string_view TTableText::Cell(std::size_t row, std::string_view column) const {
  // The column is looked up before the row is checked, so an unknown column is reported through
  // Fail with the row's line, while a row past the end throws std::out_of_range, which names no
  // line.
  const auto c = std::find(columns_.begin(), columns_.end(), column);
  if (c == columns_.end()) Fail(row, "no column " + std::string(column));
  if (row >= rows_) {
    throw std::out_of_range("the table " + name_ + " has no row " + std::to_string(row));
  }
  return cells_[row * columns_.size() + static_cast<std::size_t>(c - columns_.begin())];
}

unsigned TTableText::Number(std::size_t row, std::string_view column) const {
  const std::string_view cell = Cell(row, column);
  unsigned value = 0;
  // An empty cell reads 0, so numeric columns may be left blank.
  if (cell.empty()) return value;
  // std::from_chars takes no sign and no spaces for an unsigned value and reports overflow as an
  // error, so "-1", " 5", "12a" and too many digits all fail; "007" reads 7.
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  if (error != std::errc() || end != cell.data() + cell.size()) {
    Fail(row, std::string(column) + " \"" + std::string(cell) + "\" is not a number");
  }
  return value;
}

std::vector<std::string_view> TTableText::Parts(std::size_t row, std::string_view column) const {
  const std::string_view cell = Cell(row, column);
  std::vector<std::string_view> parts;
  if (!cell.empty()) SplitInto(cell, ',', parts);
  return parts;
}

void TTableText::Fail(std::size_t row, const std::string& what) const {
  throw std::logic_error("the table " + name_ + ", line " + std::to_string(row + 2) + ": " +
                         what);
}

std::vector<TParsedType> ParseItemTypes(std::string_view name, std::string_view text) {
  const TTableText table(std::string(name), text);
  std::vector<TParsedType> types;
  types.reserve(table.Rows());
  for (std::size_t r = 0; r < table.Rows(); ++r) {
    TParsedType type;
    type.Code = table.Cell(r, "code");
    // A code is 1 to 4 bytes and may not end in a space or NUL, since Trimmed would strip such a
    // byte; only a code that Trimmed leaves unchanged is accepted.
    if (type.Code.empty() || type.Code.size() > 4 || Trimmed(type.Code) != type.Code) {
      table.Fail(r, "code \"" + std::string(type.Code) + "\"");
    }
    // Every earlier row is compared, so the second of two equal codes is the one reported.
    for (const TParsedType& before : types) {
      if (before.Code == type.Code) {
        table.Fail(r, "the code " + std::string(type.Code) + " twice");
      }
    }
    // Outer spaces are dropped from the name only; the code and type cells keep theirs.
    type.Name = WithoutOuterSpaces(table.Cell(r, "name"));
    type.GameType = table.Cell(r, "type");
    TTypeRow& row = type.Row;
    row.Kind = KindOf(table, r);
    row.Width = Narrow<std::uint8_t>(table, r, "width");
    row.Height = Narrow<std::uint8_t>(table, r, "height");
    row.Compact = table.Number(r, "compact") != 0;
    row.Flags = FlagsOf(table, r);
    row.MinDefense = Narrow<std::uint16_t>(table, r, "min_defense");
    row.MaxDefense = Narrow<std::uint16_t>(table, r, "max_defense");
    row.Durability = Narrow<std::uint16_t>(table, r, "durability");
    row.MaxStack = Narrow<std::uint16_t>(table, r, "max_stack");
    row.Classic = table.Number(r, "classic") != 0;
    // Each row of a repeated name is marked: with three rows of one name, the second marks the
    // first and itself, and the third marks both earlier ones and itself.
    for (TParsedType& before : types) {
      if (before.Name == type.Name) before.Row.NameShared = row.NameShared = true;
    }
    types.push_back(type);
  }
  return types;
}

std::vector<TParsedStat> ParseStatWidths(std::string_view name, std::string_view text) {
  const TTableText table(std::string(name), text);
  std::vector<TParsedStat> stats(table.Rows());
  for (std::size_t r = 0; r < table.Rows(); ++r) {
    // Ids go by row: the game's own id column has two typos, and this one follows the rows.
    if (table.Number(r, "id") != r) table.Fail(r, "the id is not the row number");
    stats[r].Name = table.Cell(r, "name");
    TStatRow& row = stats[r].Row;
    row.ValueBits = {Bits(table, r, "old_save_bits"), Bits(table, r, "save_bits"),
                     Bits(table, r, "save_bits_99")};
    row.ParamBits = Bits(table, r, "param_bits");
    row.AttributeBits = Bits(table, r, "csv_bits");
    // A partner is a row number of this same table, so it is valid only below Rows(). A row takes
    // at most Partners.size() partners, and when any part fails the whole cell is quoted.
    for (const std::string_view part : table.Parts(r, "partners")) {
      unsigned id = 0;
      const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), id);
      if (error != std::errc() || end != part.data() + part.size() || id >= table.Rows() ||
          row.PartnerCount == row.Partners.size()) {
        table.Fail(r, "partners \"" + std::string(table.Cell(r, "partners")) + "\"");
      }
      // Slots past PartnerCount keep their default values; WriteTables prints both slots whatever
      // the count.
      row.Partners[row.PartnerCount++] = static_cast<std::uint16_t>(id);
    }
  }
  return stats;
}

THuffmanTables ParseHuffman(std::string_view name, std::string_view text) {
  const TTableText table(std::string(name), text);
  THuffmanTables code;
  std::vector<TNode> tree(1);
  for (std::size_t r = 0; r < table.Rows(); ++r) {
    const char c = SymbolOf(table, r);
    const std::string_view bits = table.Cell(r, "bits");
    // The length column is a cross-check on the bits; a code longer than kHuffmanLongest could not
    // be looked up through the Decode table.
    if (bits.empty() || bits.size() > kHuffmanLongest || bits.find_first_not_of("01") != bits.npos ||
        table.Number(r, "length") != bits.size()) {
      table.Fail(r, "bits \"" + std::string(bits) + "\"");
    }
    THuffmanBits written;
    written.Length = static_cast<std::uint8_t>(bits.size());
    for (std::size_t k = 0; k < bits.size(); ++k) {
      // Bit k of the written string becomes bit k of Value, so the first bit in the stream is the
      // least significant: "110" gives Value 3 with Length 3.
      if (bits[k] == '1') written.Value |= std::uint32_t{1} << k;
    }
    Insert(table, r, tree, c, bits);
    code.Encode[static_cast<unsigned char>(c)] = written;
  }
  // Every inner node needs both children, or some run of bits would name no character.
  for (const TNode& node : tree) {
    if (!node.IsLeaf && (node.Child[0] < 0 || node.Child[1] < 0)) {
      // The last row's line is reported, since no single row causes a missing code.
      table.Fail(table.Rows() - 1, "the code is not complete");
    }
  }
  // For each possible run of kHuffmanLongest bits, read least significant first, the tree is
  // walked to the leaf that the run begins with. The prefix and completeness checks make each walk
  // end on a leaf within kHuffmanLongest steps. With "0" for 'a', "10" for 'b' and "11" for 'c',
  // every even index decodes to 'a' with length 1, and index 1 decodes to 'b' with length 2.
  for (std::uint32_t next = 0; next < code.Decode.size(); ++next) {
    std::size_t node = 0;
    std::uint8_t length = 0;
    while (!tree[node].IsLeaf) {
      node = static_cast<std::size_t>(tree[node].Child[(next >> length) & 1U]);
      ++length;
    }
    code.Decode[next] = {tree[node].Leaf, length};
  }
  return code;
}

void WriteTables(std::ostream& out, const std::vector<TParsedType>& types,
                 const std::vector<TParsedStat>& stats, const THuffmanTables& huffman) {
  // The rows' strings one after another, in one text.
  std::string text;
  // Appends each string to the shared text and returns its initializer "{offset, size}": placing
  // "ab" after 10 bytes gives "{10, 2}". Equal strings are appended again, not shared.
  const auto place = [&text](std::string_view s) {
    const std::size_t at = text.size();
    // The limits are those of TTableString's own At and Size fields, so an offset or size that
    // they could not hold throws here instead of being cut short in the generated source.
    if (at + s.size() > std::numeric_limits<decltype(TTableString::At)>::max() ||
        s.size() > std::numeric_limits<decltype(TTableString::Size)>::max()) {
      throw std::logic_error("the tables' strings do not fit the places of TTableString");
    }
    text += s;
    // Appended rather than concatenated: g++ 12 warns of an overlap that cannot happen in
    // "{" + text (-Wrestrict).
    std::string cell(1, '{');
    cell += std::to_string(at) + ", " + std::to_string(s.size());
    cell += '}';
    return cell;
  };
  std::ostringstream rows;
  // All type strings are placed before any stat string, because the type rows are streamed first.
  for (const TParsedType& type : types) {
    const TTypeRow& t = type.Row;
    // int{...} makes one-byte fields print as numbers, not as characters.
    rows << "    {.CodeText = " << place(type.Code) << ", .NameText = " << place(type.Name)
         << ", .GameTypeText = " << place(type.GameType) << ", .Kind = " << KindName(t.Kind)
         << ", .Width = " << int{t.Width} << ", .Height = " << int{t.Height}
         << ", .Compact = " << Bool(t.Compact) << ", .Flags = " << int{t.Flags}
         << ", .MinDefense = " << t.MinDefense << ", .MaxDefense = " << t.MaxDefense
         << ", .Durability = " << t.Durability << ", .MaxStack = " << t.MaxStack
         << ", .Classic = " << Bool(t.Classic) << ", .NameShared = " << Bool(t.NameShared)
         << "},\n";
  }
  std::ostringstream stat_rows;
  for (const TParsedStat& stat : stats) {
    const TStatRow& s = stat.Row;
    stat_rows << "    {.NameText = " << place(stat.Name) << ", .ValueBits = {"
              << int{s.ValueBits[0]} << ", " << int{s.ValueBits[1]} << ", "
              << int{s.ValueBits[2]} << "}, .ParamBits = " << int{s.ParamBits}
              << ", .AttributeBits = " << int{s.AttributeBits}
              << ", .PartnerCount = " << int{s.PartnerCount} << ", .Partners = {"
              << s.Partners[0] << ", " << s.Partners[1] << "}},\n";
  }

  out << "// Written by brimfill_make_tables from data/tables/*.tsv, which it checked: edit the\n"
         "// tables, not this file.\n"
         "#include \"save/game_tables.h\"\n\n"
         "namespace brimfill::tables {\n\n"
         "constinit const char kText[] =\n";
  // The text is written as 96-byte literals that the compiler joins. Each piece is escaped on its
  // own, so no escape spans two pieces, and the closing "" still ends the initializer when the
  // text is empty.
  for (std::size_t from = 0; from < text.size(); from += 96) {
    out << "    " << Literal(std::string_view(text).substr(from, 96)) << "\n";
  }
  out << "    \"\";\n\nnamespace {\n\n"
         "constinit const TTypeRow kTypeRows[] = {\n"
      << rows.str() << "};\n\nconstinit const TCodeKey kTypeKeys[] = {\n";
  // Each code's CodeKey is paired with its row index in kTypeRows, which keeps item-types.tsv's
  // order; the pairs are then printed sorted by Key, smallest first.
  std::vector<TCodeKey> keys;
  for (std::size_t r = 0; r < types.size(); ++r) {
    keys.push_back({CodeKey(types[r].Code), static_cast<std::uint16_t>(r)});
  }
  std::sort(keys.begin(), keys.end(),
            [](const TCodeKey& a, const TCodeKey& b) { return a.Key < b.Key; });
  for (const TCodeKey& k : keys) out << "    {" << k.Key << "u, " << k.Row << "},\n";
  out << "};\n\nconstinit const TStatRow kStatRows[] = {\n"
      << stat_rows.str() << "};\n\n}  // namespace\n\n"
         "constinit const std::span<const TTypeRow> kItemTypes = kTypeRows;\n"
         "constinit const std::span<const TCodeKey> kItemTypeKeys = kTypeKeys;\n"
         "constinit const std::span<const TStatRow> kStats = kStatRows;\n\n"
         "constinit const std::array<THuffmanSymbol, 1u << kHuffmanLongest> kHuffmanDecode = {{\n";
  for (const THuffmanSymbol& s : huffman.Decode) {
    // Each character is printed as a one-byte literal indexed with [0], so it gets the same
    // escaping as the text: NUL becomes "\000"[0].
    out << "    {" << Literal(std::string_view(&s.Character, 1)) << "[0], " << int{s.Length}
        << "},\n";
  }
  out << "}};\n\nconstinit const std::array<THuffmanBits, 256> kHuffmanEncode = {{\n";
  // Characters absent from the table keep their default entry, with Length 0.
  for (const THuffmanBits& b : huffman.Encode) {
    out << "    {" << b.Value << "u, " << int{b.Length} << "},\n";
  }
  out << "}};\n\n}  // namespace brimfill::tables\n";
}

}  // namespace brimfill::tables
