// Writes the starting corpora of the fuzz targets: small, well-formed and nearly well-formed
// inputs made with the test fixtures, one file per case, named after the case.
//   brimfill_make_corpus FOLDER   writes FOLDER/<target>/<case>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fill_input.h"
#include "testing/fixtures.h"
#include "testing/later_fixtures.h"

namespace {

using brimfill::ItemImage;
using brimfill::testing::Bytes;
using brimfill::testing::CatalogueFile;
using brimfill::testing::Concat;
using brimfill::testing::ImageAt;
using brimfill::testing::Le32;
using brimfill::testing::RawSave;
using brimfill::testing::Record;
using brimfill::testing::RecordWithLength;
using brimfill::testing::RestWith;
using brimfill::testing::SignedSave;
using brimfill::testing::SignedSaveShape;
using brimfill::testing::SignedSaveWith;
using brimfill::testing::StandardImage;
using brimfill::testing::Text;
using brimfill::testing::UsualRest;
using brimfill::testing::LongImage;
using brimfill::testing::CompactImage;
using brimfill::testing::EarImage;
using brimfill::testing::WriteFile;

// Set once by main from its only argument before any writer runs; Put builds every path from it,
// so a writer called before main sets it would write relative to the working folder.
std::filesystem::path root;

// Makes the target's folder, and any parents, on every call; create_directories does nothing when
// the folder already exists. Each case ends up as root/target/name.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  const auto folder = root / target;
  std::filesystem::create_directories(folder);
  WriteFile((folder / name).string(), bytes);
}

// Catalogue cases: one well-formed file, then files that each break one thing: the count, the
// codes, the record bounds or the name length.
void Catalogues() {
  const Bytes ring = Record(1, 1, 1, 0x10, "Ring");
  const Bytes cube = Record(308, 2, 2, 0x03, "Horadric Cube");
  const Bytes shield = Record(100, 3, 2, 0x20, "Tower Shield");
  Put("catalogue", "empty", {});
  Put("catalogue", "count_zero", CatalogueFile({}));
  // CatalogueFile's second argument stands in for the stored count, so this file claims -3 records
  // while holding one.
  Put("catalogue", "count_negative", CatalogueFile({ring}, -3));
  Put("catalogue", "typical", CatalogueFile({cube, ring, shield, Record(200, 3, 1, 0x21, "Long Sword"),
                                             Record(250, 1, 2, 0x22, "Belt"),
                                             Record(2, 1, 1, 0x11, "Amulet"),
                                             Record(509, 1, 1, 0, "")}));
  // Two records share code 308, one of them taken from the cube record above.
  Put("catalogue", "two_required", CatalogueFile({cube, Record(308, 1, 1, 0x04, "Cube again")}));
  Put("catalogue", "duplicate_code", CatalogueFile({Record(7, 2, 3, 0, "a"), Record(7, 1, 1, 0, "b")}));
  // Codes just outside 0..65535 and the top one. Cut to 16 bits, 65536 + 308 would equal 308, the
  // cube's code.
  Put("catalogue", "codes_out_of_range",
      CatalogueFile({Record(-1, 1, 1, 0, "neg"), Record(65536 + 308, 2, 1, 0, "wide"),
                     Record(65535, 4, 4, 0, "top")}));
  Bytes cut = CatalogueFile({ring, shield});
  // Drops the last 5 bytes, so the file stops partway through the shield's record rather than on a
  // record boundary.
  cut.resize(cut.size() - 5);
  Put("catalogue", "ends_inside_record", cut);
  // The stored name length is given outright: here -1, with no name bytes.
  Put("catalogue", "negative_name_length", CatalogueFile({RecordWithLength(1, 1, 1, 0, -1, "")}));
  // The record claims a 4000-byte name but carries only 3 bytes.
  Put("catalogue", "name_past_end", CatalogueFile({RecordWithLength(1, 1, 1, 0, 4000, "abc")}));
  // One record behind a count of a million.
  Put("catalogue", "count_too_large", CatalogueFile({ring}, 1000000));
  Put("catalogue", "trailing_bytes", Concat({CatalogueFile({ring}), Text("left over")}));
}

// Five item images shared by the save and fill cases, so those cases differ only in the save's
// shape or the fill's options.
std::vector<ItemImage> SomeItems() {
  return {ImageAt(0, 0, 0, 100), ImageAt(4, 0, 0, 308), ImageAt(3, 1, 1, 2),
          ImageAt(1, 0, 0, 200), ImageAt(0, 3, 9, 1, 7)};
}

// One item of every form, a socketed one among them.
std::vector<Bytes> AllForms() {
  // Nine images across the Standard, Long, Compact and Ear builders. The trailing argument some
  // calls take varies the image.
  return {StandardImage(0, 0, 0, 100), LongImage(4, 0, 1, "rin "), CompactImage(255, 0, 0, "hp1 "),
          EarImage(0, 3, 9), LongImage(0, 1, 2, "buc ", 2), CompactImage(6, 0, 0, "gsv "),
          StandardImage(6, 0, 0, 140), StandardImage(3, 0, 0, 308, 1), CompactImage(6, 0, 0, "r01 ")};
}

// Save cases: signed and bare-section saves, each SignedSaveShape field overridden once, and short
// or self-similar files.
void Saves() {
  Put("save_section", "signed_empty", SignedSave({}));
  Put("save_section", "signed_items", SignedSave(SomeItems()));
  Put("save_section", "raw_section", RawSave(Bytes(30, 0x11), SomeItems()));
  Put("save_section", "wrong_version", SignedSave(SomeItems(), SignedSaveShape{.version = 96}));
  Put("save_section", "no_list_header", SignedSave(SomeItems(), SignedSaveShape{.header = false}));
  Put("save_section", "count_mismatch", SignedSave(SomeItems(), SignedSaveShape{.count = 2}));
  Put("save_section", "rest_not_a_corpse_list", SignedSave(SomeItems(), SignedSaveShape{.rest = Bytes(12, 0)}));
  // Declares a 700-byte file, which the case's name places inside an item.
  Put("save_section", "cut_in_an_item", SignedSave(SomeItems(), SignedSaveShape{.file_size = 700}));
  Put("save_section", "all_forms", SignedSaveWith(AllForms()));
  // The rest carries three more item images and six trailing bytes, so items follow the
  // character's list.
  Put("save_section", "mercenary_and_corpse", SignedSaveWith(AllForms(), SignedSaveShape{.rest = RestWith(std::vector<Bytes>{LongImage(255, 0, 0, "axe "), StandardImage(255, 0, 0, 7, 1), CompactImage(6, 0, 0, "r01 ")}, Bytes{1, 2, 3, 4, 5, 6})}));
  // The rest is built by hand from "JM" marks followed by counts and filler.
  Put("save_section", "two_corpses", SignedSave(SomeItems(), SignedSaveShape{.rest = Concat({Text("JM"), Bytes{2, 0}, Bytes(12, 1), Text("JM"), Bytes{0, 0}, Bytes(12, 2), Text("JM"), Bytes{0, 0}, Text("JM"), Bytes(6, 0)})}));
  Put("save_section", "old_bytes_after_the_rest", SignedSave(SomeItems(), SignedSaveShape{.rest = Concat({UsualRest(), StandardImage(0, 0, 0, 1)})}));
  // 38 and 39 bytes sit one length apart; the first is all 0x4A, the second all zero.
  Put("save_section", "too_short", Bytes(38, 0x4A));
  Put("save_section", "just_long_enough", Bytes(39, 0));
  // "JM" all the way down: the walk runs off the start of the file.
  Bytes jm;
  // 120 bytes = 4 × 27 + 12, with "JM" (0x4A 0x4D) at offsets 0, 27, 54, 81 and 108 and zeros
  // elsewhere. The last mark is followed by 10 zero bytes.
  for (int i = 0; i < 4 * 27 + 12; ++i) jm.push_back(i % 27 == 0 ? 0x4A : (i % 27 == 1 ? 0x4D : 0));
  Put("save_section", "items_to_the_start", jm);
}

void Fills() {
  using namespace brimfill::fuzzing;
  // 0x07: all three keep flags.
  constexpr std::uint8_t kKeepAll = kKeepBackpack | kKeepStash | kKeepCube;
  // Setups: 0 plain, 1 hard link, 2 symbolic link, 3 read-only folder, 4 someone else's file;
  // the errno's index from kErrnoShift on.
  const Bytes typical = SignedSave(SomeItems());
  const Bytes empty = SignedSave({});
  // 4 rows × 10 columns = 40 images, all of type 1.
  std::vector<ItemImage> full;
  for (std::uint8_t r = 0; r < 4; ++r) {
    for (std::uint8_t c = 0; c < 10; ++c) full.push_back(ImageAt(0, r, c, 1));
  }
  // FillInput's arguments: flags, main entry, pad entry, level, setup byte, call to fail, stamp,
  // save.
  Put("fill", "keep_all_ring_pad_amulet", FillInput(kKeepAll | kPad, 2, 3, 91, 0, 0, 5, typical));
  // No keep flag, so nothing is kept; the stamp is negative.
  Put("fill", "drop_all_shield_pad_ring", FillInput(kPad, 4, 2, 1, 0, 0, -1, typical));
  Put("fill", "empty_save_sword", FillInput(kKeepAll, 5, 0, 40, 0, 0, 0, empty));
  Put("fill", "full_backpack_belt", FillInput(kKeepAll | kPad, 6, 2, 91, 0, 0, 100, SignedSave(full)));
  Put("fill", "raw_section_allowed", FillInput(kKeepAll | kAllowRaw, 2, 0, 91, 0, 0, 1, RawSave(Bytes(30, 1), SomeItems())));
  Put("fill", "raw_section_refused", FillInput(kKeepAll, 2, 0, 91, 0, 0, 1, RawSave(Bytes(30, 1), SomeItems())));
  Put("fill", "unchecked", FillInput(kKeepAll | kNoCheck, 7, 2, 91, 0, 0, 1, SignedSave(SomeItems(), SignedSaveShape{.count = 9})));
  Put("fill", "dry_run", FillInput(kKeepAll | kDryRun, 2, 0, 91, 0, 0, 1, typical));
  Put("fill", "backup", FillInput(kKeepAll | kBackup, 2, 0, 91, 0, 0, 1, typical));
  Put("fill", "zero_and_huge_sizes", FillInput(kPad, 8, 11, 91, 0, 0, 1, typical));
  // Setup bytes 1 to 4 with errno index 0 and no failing call, so only the file setup changes.
  Put("fill", "hard_link", FillInput(kKeepAll, 2, 0, 91, 1, 0, 1, typical));
  Put("fill", "symbolic_link", FillInput(kKeepAll, 2, 0, 91, 2, 0, 1, typical));
  Put("fill", "read_only_folder", FillInput(kKeepAll | kPad, 4, 2, 91, 3, 0, 1, typical));
  Put("fill", "other_owner", FillInput(kKeepAll, 2, 0, 91, 4, 0, 1, typical));
  Put("fill", "all_forms_kept", FillInput(kKeepAll | kPad, 2, 3, 91, 0, 0, 5, SignedSaveWith(AllForms())));
  Put("fill", "all_forms_dropped", FillInput(kPad, 4, 2, 91, 0, 0, 5, SignedSaveWith(AllForms())));
  // Starts the stamp three below INT64_MAX.
  Put("fill", "stamp_wraps", FillInput(kKeepAll, 2, 0, 91, 0, 0, INT64_MAX - 3, typical));
  // One failing call each, at different stages and with different errors.
  for (std::uint8_t n = 1; n <= 14; ++n) {
    // For n = 1..14 the index runs 1..11, then 0, 1, 2, so each errno index from 0 to 11 is used
    // at least once. The shift by 3 puts it in byte 4's high bits; for example, n = 5 gives setup
    // byte 40 and fails call 5.
    const auto error_index = static_cast<std::uint8_t>(n % 12);
    Put("fill", "fault_" + std::to_string(n), FillInput(kKeepAll | kPad, 4, 2, 91,
                                                         static_cast<std::uint8_t>(error_index << kErrnoShift), n, 1, typical));
  }
  // 1 | 8 = 9: hard-link setup, errno index 1, call 9 fails.
  Put("fill", "fault_in_place", FillInput(kKeepAll, 2, 0, 91, 1 | (1 << kErrnoShift), 9, 1, typical));
  // Backup requested, with call 6 failing.
  Put("fill", "fault_backup", FillInput(kKeepAll | kBackup, 2, 0, 91, 0, 6, 1, typical));
  // Real characters of 1.07–1.14d and Resurrected, filled with their item table's types (255: a
  // catalogue's entry, which they refuse).
  using brimfill::testing::RealSave;
  // Entries here index the save's own item table. These fixture paths must exist where RealSave
  // looks.
  Put("fill", "later_87_keep_all", FillInput(kKeepAll | kPad, 40, 3, 40, 0, 0, 5, RealSave("1.07-1.14d/d2v107.d2s")));
  Put("fill", "later_96_drop_all", FillInput(kPad, 7, 9, 91, 0, 0, -1, RealSave("1.07-1.14d/d2v110f.d2s")));
  Put("fill", "later_96_classic", FillInput(kKeepAll | kPad, 2, 200, 1, 0, 0, 1, RealSave("1.07-1.14d/classic.d2s")));
  Put("fill", "later_97_catalogue_entry", FillInput(kKeepAll, 255, 0, 91, 0, 0, 1, RealSave("resurrected/Amazon-97.d2s")));
  Put("fill", "later_98_in_place", FillInput(kKeepAll | kPad, 100, 1, 91, 1, 0, 1, RealSave("resurrected/Agelatus-98.d2s")));
  // 1 << 3 = 8: plain setup, errno index 1, call 7 fails.
  Put("fill", "later_99_fault", FillInput(kKeepAll | kPad, 1, 2, 91, 1 << 3, 7, 1, RealSave("resurrected/Barbarian-99.d2s")));
}

// TSV catalogue cases. Every case but the malformed ones starts with the same five tab-separated
// column names.
void Tsvs() {
  const std::string header = "code\theight\twidth\tpaired\tname\n";
  Put("tsv_catalogue", "header_only", Text(header));
  Put("tsv_catalogue", "typical", Text(header + "308\t2\t2\t3\tHoradric Cube\n1\t1\t1\t16\tRing\n"
                                               "100\t3\t2\t32\tTower Shield\n509\t1\t1\t0\t\n"));
  // Backslash escapes written out literally, plus raw multibyte bytes in a name.
  Put("tsv_catalogue", "escapes_and_latin", Text(header + "7\t1\t1\t0\tTab\\x09and\\x5Cslash\n"
                                                          "8\t1\t2\t0\tCaf\xC3\xA9 \xE2\x82\xAC\n"));
  // CRLF line ends, no final newline, and bounds at both ends: -5, 0, 255, and 2147483647
  // (INT32_MAX).
  Put("tsv_catalogue", "crlf_no_last_newline", Text("code\theight\twidth\tpaired\tname\r\n"
                                                    "-5\t0\t255\t255\tedge\r\n2147483647\t1\t1\t1\tmax"));
  Put("tsv_catalogue", "blank_lines", Text(header + "\n1\t1\t1\t1\tA\n\n"));
  Put("tsv_catalogue", "bad_header", Text("code,height,width\n1,1,1\n"));
  Put("tsv_catalogue", "too_few_fields", Text(header + "1\t1\t1\tRing\n"));
  // A height of 256 and a code of 99999999999, beyond 32 bits.
  Put("tsv_catalogue", "out_of_range", Text(header + "1\t256\t1\t1\tBig\n99999999999\t1\t1\t1\tx\n"));
  Put("tsv_catalogue", "bad_escape", Text(header + "1\t1\t1\t1\tback\\slash\n"));
  // A name of three raw high bytes, not valid Windows-1252 text according to the case's name.
  Put("tsv_catalogue", "not_windows_1252", Text(header + "1\t1\t1\t1\t\xE6\x97\xA5\n"));
  Put("tsv_catalogue", "empty", {});
}

}  // namespace

// Takes exactly one argument and returns 2 otherwise. root is set before the four writers run in a
// fixed order; a failure inside them is not turned into an exit code here.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brimfill_make_corpus FOLDER\n");
    return 2;
  }
  root = argv[1];
  Catalogues();
  Saves();
  Fills();
  Tsvs();
  return 0;
}
