// The build-time reader of the game's tables (data/tables/table_parse.h): what makes a table
// fail the build, and the source it writes.
#include "data/tables/table_parse.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace brimfill::tables {
namespace {

// An item-types table of the real columns with `rows` after the header.
std::string TypesTable(const std::string& rows) {
  // Tab-separated header naming the 18 item-type columns in order; `rows` follow with no newline
  // added, so each row must end with its own.
  return "code\tname\tkind\ttype\ttype2\twidth\theight\tcompact\tflags\tmin_defense\tmax_defense\t"
         "durability\tno_durability\tmax_stack\tclassic\tclass_only\tqlvl\tnote\n" +
         rows;
}

// A stat-widths table of the real columns with `rows` after the header.
std::string StatsTable(const std::string& rows) {
  // The 12 stat-width columns; each row handed in must match this count, or the reader fails with
  // a cells-for-columns error.
  return "id\tname\tsave_bits\tsave_add\tparam_bits\told_save_bits\told_save_add\tsave_bits_99\t"
         "save_add_99\tpartners\tcsv_bits\tnote\n" +
         rows;
}

// A complete code of three characters: a 1, b 00, c 01.
std::string HuffmanTable(const std::string& rows = "a\t1\t1\t1\nb\t00\t2\t0\nc\t01\t2\t2\n") {
  // Codes are read first bit first, so `value_lsb_first` puts the first bit lowest: c's bits "01"
  // give 0·1 + 1·2 = 2, and a's "1" gives 1.
  return "symbol\tbits\tlength\tvalue_lsb_first\n" + rows;
}

// A valid armor row with width and height 2, defense 3 to 5, durability 12 and classic 1; the
// cases below reuse it as a good first row so only a later row is wrong.
constexpr const char* kCap = "cap\tCap\tarmor\thelm\t\t2\t2\t0\t\t3\t5\t12\t0\t\t1\t\t1\t\n";

// What `parse` throws, or "loaded".
template <typename Parse>
std::string FailureOf(Parse parse) {
  // Only `std::logic_error` and its subclasses are caught; any other exception leaves this helper
  // and fails the test outright.
  try {
    parse();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  // Reached only when `parse` returned normally, so a table the reader wrongly accepts shows up as
  // "loaded" in the failure message.
  return "loaded";
}

TEST(MakeTablesTest, AMalformedTableFailsNamingItsFileAndLine) {
  // Each case's lambdas capture nothing, which lets them convert to the plain function pointer
  // `failure`.
  const struct {
    const char* what;
    std::string (*failure)();
    const char* message_part;
  } cases[] = {
      {"empty", [] { return FailureOf([] { TTableText("t.tsv", ""); }); }, "t.tsv is empty"},
      {"no rows", [] { return FailureOf([] { TTableText("t.tsv", "a\tb\n"); }); },
       "t.tsv has no rows"},
      {"a short row", [] { return FailureOf([] { TTableText("t.tsv", "a\tb\n1\n"); }); },
       "t.tsv, line 2: 1 cells for 2 columns"},
      {"not a number",
       [] {
         return FailureOf([] {
           const TTableText table("t.tsv", "a\tb\n1\t2\nx\t3\n");
           (void)table.Number(1, "a");
         });
       },
       "t.tsv, line 3: a \"x\" is not a number"},
      {"no such column",
       [] { return FailureOf([] { (void)TTableText("t.tsv", "a\n1\n").Cell(0, "b"); }); },
       "line 2: no column b"},
      {"a kind that is none",
       [] {
         return FailureOf([] {
           // "armour" is not a kind the reader accepts, so the row fails even though its other
           // cells match `kCap`.
           ParseItemTypes("types.tsv", TypesTable("cap\tCap\tarmour\thelm\t\t2\t2\t0\t\t3\t5\t12\t0\t\t1\t\t1\t\n"));
         });
       },
       "types.tsv, line 2: kind \"armour\""},
      {"an unknown flag",
       [] {
         return FailureOf([] {
           // The flags cell lists a known flag before an unknown one, so the reader must check
           // each comma-separated flag, not just the first.
           ParseItemTypes("types.tsv", TypesTable(std::string(kCap) +
                                                  "tbk\tTome\tmisc\tbook\t\t1\t2\t0\tstackable,"
                                                  "thick\t0\t0\t0\t0\t20\t1\t\t1\t\n"));
         });
       },
       "types.tsv, line 3: flag \"thick\""},
      {"a code twice",
       [] {
         return FailureOf(
             [] { ParseItemTypes("types.tsv", TypesTable(std::string(kCap) + kCap)); });
       },
       "types.tsv, line 3: the code cap twice"},
      {"a padded code",
       [] {
         return FailureOf([] {
           // A trailing space in the code is rejected, unlike the name, which is trimmed (see the
           // `Tome of Town Portal` check below).
           ParseItemTypes("types.tsv", TypesTable("cap \tCap\tarmor\thelm\t\t2\t2\t0\t\t3\t5\t12\t0\t\t1\t\t1\t\n"));
         });
       },
       "line 2: code \"cap \""},
      {"a width past a byte",
       [] {
         return FailureOf([] {
           // 256 is one past what an unsigned byte holds; 255 would pass this check.
           ParseItemTypes("types.tsv", TypesTable("cap\tCap\tarmor\thelm\t\t256\t2\t0\t\t3\t5\t12\t0\t\t1\t\t1\t\n"));
         });
       },
       "line 2: width is too large"},
      {"an id out of order",
       [] {
         return FailureOf([] {
           // Ids must count from 0 in row order, so a first row with id 1 fails.
           ParseStatWidths("stats.tsv", StatsTable("1\tstrength\t8\t32\t0\t7\t32\t8\t32\t\t10\t\n"));
         });
       },
       "stats.tsv, line 2: the id is not the row number"},
      {"bits past 32",
       [] {
         return FailureOf([] {
           // save_bits of 33 fails; 32 is the widest allowed.
           ParseStatWidths("stats.tsv", StatsTable("0\tstrength\t33\t32\t0\t7\t32\t8\t32\t\t10\t\n"));
         });
       },
       "line 2: save_bits is wider than 32 bits"},
      {"a partner past the rows",
       [] {
         return FailureOf([] {
           // With one row, the only index a partner could name is 0, so partner 1 points past the
           // rows.
           ParseStatWidths("stats.tsv", StatsTable("0\tstrength\t8\t32\t0\t7\t32\t8\t32\t1\t10\t\n"));
         });
       },
       "line 2: partners \"1\""},
      {"a code that begins another",
       [] { return FailureOf([] { ParseHuffman("h.tsv", HuffmanTable("a\t1\t1\t1\nb\t10\t2\t1\n")); }); },
       "h.tsv, line 3: a code that another one begins"},
      {"a code that another begins",
       [] { return FailureOf([] { ParseHuffman("h.tsv", HuffmanTable("a\t10\t2\t1\nb\t1\t1\t1\n")); }); },
       "h.tsv, line 3: a code that begins another one"},
      {"an incomplete code",
       [] { return FailureOf([] { ParseHuffman("h.tsv", HuffmanTable("a\t1\t1\t1\nb\t00\t2\t0\n")); }); },
       "h.tsv, line 3: the code is not complete"},
      {"a length that is not the bits'",
       [] { return FailureOf([] { ParseHuffman("h.tsv", HuffmanTable("a\t1\t2\t1\nb\t0\t1\t0\n")); }); },
       "h.tsv, line 2: bits \"1\""},
      {"a symbol of two characters",
       [] { return FailureOf([] { ParseHuffman("h.tsv", HuffmanTable("ab\t1\t1\t1\nb\t0\t1\t0\n")); }); },
       "h.tsv, line 2: symbol \"ab\""},
  };
  // `SCOPED_TRACE` attaches the case name to any failure, and each message is matched by
  // substring, so the line prefix and any wording after the quoted part are left free.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string failure = c.failure();
    EXPECT_NE(failure.find(c.message_part), std::string::npos) << failure;
  }
}

TEST(MakeTablesTest, SoundTablesGiveTheirRows) {
  // Cells are addressed by row index from 0 and by column name, not by file line.
  EXPECT_EQ(TTableText("t.tsv", "a\tb\n1\t\n").Number(0, "a"), 1u);
  EXPECT_EQ(TTableText("t.tsv", "a\tb\n1\t\n").Number(0, "b"), 0u);  // an empty cell
  // The rows' strings lie in the texts.
  const std::string types_text =
      TypesTable(std::string(kCap) +
                 "tbk\t Tome of Town Portal \tmisc\tbook\t\t1\t2\t0\tstackable,tome,"
                 "realm_short\t0\t0\t0\t0\t20\t1\t\t1\t\n"
                 "xap\tCap \tarmor\thelm\t\t2\t2\t0\t\t3\t5\t12\t0\t\t0\t\t1\t\n");
  // Rows come back in file order, which the index checks below rely on.
  const std::vector<TParsedType> types = ParseItemTypes("types.tsv", types_text);
  ASSERT_EQ(types.size(), 3u);
  // A name two rows have, once its spaces are gone, is marked on both; one of one row is not.
  EXPECT_TRUE(types[0].Row.NameShared);
  EXPECT_TRUE(types[2].Row.NameShared);
  EXPECT_FALSE(types[1].Row.NameShared);
  EXPECT_EQ(types[0].Code, "cap");
  EXPECT_EQ(types[1].Name, "Tome of Town Portal");  // without the spaces around it
  EXPECT_EQ(types[1].GameType, "book");
  EXPECT_EQ(types[0].Row.Kind, TTypeKind::Armor);
  EXPECT_EQ(types[0].Row.Size(), MakeFootprint(2, 2));
  EXPECT_EQ(types[0].Row.MaxDefense, 5);
  EXPECT_TRUE(types[0].Row.Classic);
  EXPECT_EQ(types[1].Row.Flags, kStackable | kTome | kRealmShort);
  EXPECT_EQ(types[1].Row.MaxStack, 20);

  const std::string stats_text = StatsTable("0\tstrength\t8\t32\t0\t7\t32\t8\t32\t1,2\t10\t\n"
                                            "1\tenergy\t7\t32\t0\t7\t32\t9\t32\t\t10\t\n"
                                            "2\tdexterity\t7\t32\t0\t7\t32\t7\t32\t\t10\t\n");
  const std::vector<TParsedStat> stats = ParseStatWidths("stats.tsv", stats_text);
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(stats[1].Name, "energy");
  // 9 comes only from energy's save_bits_99 cell, so this shows which column `Resurrected25`
  // reads.
  EXPECT_EQ(stats[1].Row.ValueBitsIn(TStatColumn::Resurrected25), 9);
  // The partners cell "1,2" splits on commas into two entries, in order.
  EXPECT_EQ(stats[0].Row.PartnerCount, 2);
  EXPECT_EQ(stats[0].Row.Partners[1], 2);

  // Every run of bits names the character its first bits are the code of.
  const THuffmanTables code = ParseHuffman("h.tsv", HuffmanTable());
  // Each index is a run of upcoming bits, first bit lowest: bit 0 set means a; otherwise bit 1
  // picks c (set) or b (clear). For example, 5 gives a with length 1, and 2 gives c with length 2.
  for (std::uint32_t next = 0; next < code.Decode.size(); ++next) {
    const char expected = (next & 1) != 0 ? 'a' : (next & 2) != 0 ? 'c' : 'b';
    EXPECT_EQ(code.Decode[next].Character, expected) << next;
    EXPECT_EQ(code.Decode[next].Length, expected == 'a' ? 1 : 2) << next;
  }
  // c's value is 2, taken from its `value_lsb_first` cell.
  EXPECT_EQ(code.Encode['c'].Value, 2u);
  EXPECT_EQ(code.Encode['c'].Length, 2);
  // A length of 0 marks a character with no code.
  EXPECT_EQ(code.Encode['d'].Length, 0);  // not in the code
}

// The source holds the strings in one text, each as a literal that means the same bytes, and
// each row where its strings lie in it; strings past the places a row can hold fail.
TEST(MakeTablesTest, TheSourceHoldsTheStringsInOneText) {
  // The name holds a quote, a backslash, a non-ASCII byte and a question mark, each of which the
  // writer must escape.
  const std::string name = "A \"Cap\" \\ \xE9?";
  const auto row_of = [](const std::string& type_name) {
    return "cap\t" + type_name + "\tarmor\thelm\t\t2\t2\t0\t\t3\t5\t12\t0\t\t1\t\t1\t\n";
  };
  const THuffmanTables code = ParseHuffman("h.tsv", HuffmanTable());
  std::ostringstream source;
  WriteTables(source, ParseItemTypes("types.tsv", TypesTable(row_of(name))), {}, code);
  // The code, name and game type are written back to back in one literal: the quote and backslash
  // are escaped, the high byte becomes an octal escape and '?' becomes \?.
  EXPECT_NE(source.str().find(R"("capA \"Cap\" \\ \351\?helm")"), std::string::npos)
      << source.str();
  // Each string is an {offset, length} pair in that text. With the 12-byte name: code {0, 3}, name
  // {3, 12}, game type {15, 4}.
  EXPECT_NE(source.str().find(".CodeText = {0, 3}, .NameText = {3, " +
                              std::to_string(name.size()) + "}, .GameTypeText = {" +
                              std::to_string(3 + name.size()) + ", 4}"),
            std::string::npos)
      << source.str();

  std::ostringstream too_long;
  // A 256-character name must make the call throw; the test does not say whether parsing or
  // writing throws.
  EXPECT_THROW(WriteTables(too_long, ParseItemTypes("types.tsv", TypesTable(row_of(std::string(256, 'x')))), {}, code),
               std::logic_error);
}

}  // namespace
}  // namespace brimfill::tables
