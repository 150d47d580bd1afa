// Run by the build: checks the game's tables and writes them as the C++ source of the core's
// constant arrays (save/game_tables.h). A malformed table fails the build, naming its file and
// line; the output is written only when all three tables are sound.
//   brimfill_make_tables ITEM_TYPES_TSV STAT_WIDTHS_TSV HUFFMAN_TSV OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include "data/tables/table_parse.h"

namespace {

std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot open ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: brimfill_make_tables ITEM_TYPES_TSV STAT_WIDTHS_TSV HUFFMAN_TSV OUTPUT\n",
               stderr);
    return 2;
  }
  namespace tables = brimfill::tables;
  try {
    const std::string types_text = ReadText(argv[1]);
    const std::string stats_text = ReadText(argv[2]);
    const std::string huffman_text = ReadText(argv[3]);
    std::ostringstream source;
    tables::WriteTables(source, tables::ParseItemTypes(argv[1], types_text),
                        tables::ParseStatWidths(argv[2], stats_text),
                        tables::ParseHuffman(argv[3], huffman_text));
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    out << source.str();
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[4]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brimfill_make_tables: %s\n", e.what());
    std::remove(argv[4]);
    return 1;
  }
  return 0;
}
