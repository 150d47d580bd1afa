#include "cli/cli.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/help_format.h"
#include "fill/backups.h"
#include "save/save_format.h"
#include "fill/save_file.h"
#include "model/catalogue_place.h"
#include "model/catalogue_tsv.h"
#include "model/item_type.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "save/later_format.h"
#include "testing/characters.h"
#include "testing/failing_file_system.h"
#include "testing/fixtures.h"
#include "testing/later_fixtures.h"
#include "testing/memory_file_system.h"
#include "testing/ordinary_user.h"
#include "testing/process.h"

namespace brimfill {
namespace {

using testing::Bytes;
using testing::CatalogueFile;
using testing::ImageAt;
using testing::ItemsOf;
using testing::NextStampIn;
using testing::Record;
using testing::SignedSave;
using testing::StampOf;
using testing::TempDir;

struct Result {
  int code;
  std::string out;
  std::string err;
};

// Some items to choose from: sizes are height (rows) then width (columns) in Record.
Bytes StandardCatalogue() {
  return CatalogueFile({
      Record(308, 2, 2, 0, "Horadric"),
      Record(20, 2, 2, 7, "Buckler"),
      Record(21, 1, 1, 0, "Ring"),
      Record(22, 1, 2, 0, "Wand"),  // 2 columns × 1 row
      Record(23, 1, 1, 0, "Wand"),  // the first 1×1 "Wand"
      Record(24, 3, 1, 0, "\xC9p\xE9" "e"),
      Record(25, 1, 1, 0, "Bead"),
  });
}

class CliTest : public ::testing::Test {
protected:
  CliTest() {
    std::filesystem::create_directory(bin_);
    catalogue_ = dir_.Write("items.dat", StandardCatalogue());
  }

  // The help the words print, which must succeed.
  std::string Help(const std::vector<std::string>& args) {
    const Result r = Run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }

  // Runs with `input` as standard input.
  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunWith(args, {}, input);
  }
  Result Run(const std::vector<std::string>& args,
             const std::map<std::string, std::string>& variables) {
    return RunWith(args, variables);
  }

  // Runs with the program in bin_, HOME in home/ and XDG_DATA_DIRS share/, backups the save's
  // folder cannot take in state/, then `variables`; `input` as standard input.
  Result RunWith(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& variables,
                 const std::string& input = "") {
    std::ostringstream out, err;
    std::istringstream in(input);
    CliEnvironment environment;
    environment.ProgramFolder = bin_;
    environment.Input = &in;
    environment.Variables = testing::ScratchPlaces(bin_, dir_.path()).Variables;
    for (const auto& [name, value] : variables_) (*environment.Variables)[name] = value;
    for (const auto& [name, value] : variables) (*environment.Variables)[name] = value;
    const int code = RunCli(args, out, err, environment);
    return {code, out.str(), err.str()};
  }

  // `fill SAVE --catalogue items.dat --stamp zero` followed by `extra`.
  Result Fill(const std::string& save, std::vector<std::string> extra) {
    std::vector<std::string> args = {"fill", save, "--catalogue", catalogue_, "--stamp", "zero"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  std::string EmptySave(const std::string& name) { return dir_.Write(name, SignedSave({})); }

  TempDir dir_;
  // Backups the save's folder cannot take go to the scratch folder, never the user's own.
  std::map<std::string, std::string> variables_{{"XDG_STATE_HOME", dir_.File("state")}};
  std::string bin_ = dir_.File("bin");
  std::string catalogue_;
};

// Sets a file's modification time, in seconds since 1970.
void SetModified(const std::string& path, std::time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::set<std::uint16_t> CodesOf(const std::vector<TItem>& items) {
  std::set<std::uint16_t> codes;
  for (const TItem& item : items) codes.insert(item.TypeCode());
  return codes;
}

// ---------------------------------------------------------------------------------------------
// fill: the choice of types

TEST_F(CliTest, MainAndPadOptionsChooseTheirEntries) {
  struct Case {
    std::vector<std::string> args;
    std::set<std::uint16_t> codes;  // the type codes in the filled save, 308 included
  };
  const Case cases[] = {
      {{"--main", "Buckler"}, {308, 20}},
      {{"--main", "Wand"}, {308, 22}},              // the first entry of that name
      {{"--main", "\xC3\x89p\xC3\xA9" "e"}, {308, 24}},  // UTF-8 against Windows-1252
      {{"--main-code", "22"}, {308, 22}},
      {{"--main-code", "020"}, {308, 20}},          // decimal, not octal
      {{"--no-main", "--pad-code", "025"}, {308, 25}},
      {{"--no-main"}, {308}},
      {{"--no-main", "--pad", "Wand"}, {308, 23}},  // the first 1×1 entry of that name
      {{"--main", "Buckler", "--pad-code", "25"}, {308, 20, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string save = EmptySave("hero.d2s");
    const Result r = Fill(save, c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(CodesOf(ItemsOf(save)), c.codes);
  }
}

TEST_F(CliTest, NamesDifferingOnlyInCaseAreTakenWhenOneAndListedWhenSeveral) {
  const std::string catalogue = dir_.Write(
      "case.dat", CatalogueFile({Record(0x20776F74, 1, 1, 0, "tower"),
                                 Record(20, 2, 2, 0, "Buckler"), Record(21, 1, 1, 0, "Ring"),
                                 Record(22, 1, 1, 0, "RING"),
                                 Record(23, 2, 1, 0, "Bead"), Record(24, 1, 1, 0, "bead")}));
  const std::string save = EmptySave("hero.d2s");
  struct Case {
    std::vector<std::string> choice;
    int code;
    const char* err;
  };
  const Case cases[] = {
      {{"--main", "buckler"}, 0, "brimfill-cli: taking \"Buckler\" for --main \"buckler\"\n"},
      {{"--no-main", "--pad", "BEAD"}, 0, "brimfill-cli: taking \"bead\" for --pad \"BEAD\"\n"},
      {{"--no-main", "--pad", "Bead"}, 1,  // exactly the name of a larger entry
       "brimfill-cli: --pad: no entry named \"Bead\" is 1×1: code 23 is 1×2\n"},
      {{"--main", "ring"}, 1,
       "brimfill-cli: --main: the catalogue has no entry named \"ring\", and several differ from "
       "it only in case: \"Ring\", \"RING\"; give one of them as written\n"},
      // "tower" names only the size entry of the letters "tow ".
      {{"--main", "Tower"}, 1,
       "brimfill-cli: --main: \"Tower\" names only a size entry (code tow); the catalogue has no "
       "type of its name to make\n"},
      {{"--main-code", "544698228"}, 1,
       "brimfill-cli: --main-code: 544698228 is the letter code tow, of the size entry "
       "\"tower\""},
      {{"--no-main", "--pad-code", "544698228"}, 1,
       "brimfill-cli: --pad-code: 544698228 is the letter code tow, of the size entry "
       "\"tower\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.choice));
    std::vector<std::string> args = {"fill", save, "--catalogue", catalogue, "--dry-run"};
    args.insert(args.end(), c.choice.begin(), c.choice.end());
    const Result r = Run(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
}

// A name or code of an entry that only gives the size of kept items of some letters says so,
// and names the type of that name to make, for main and pad types alike.
TEST_F(CliTest, ANameOrCodeOfASizeEntryNamesTheTypeToMake) {
  const auto letters = [](const char* code) {
    return static_cast<std::int32_t>(*ParseLetterCode(code));
  };
  const std::string catalogue = dir_.Write(
      "game.dat", CatalogueFile({Record(281, 1, 1, 0, "Ring"), Record(197, 2, 2, 12, "Buckler"),
                                 Record(308, 2, 2, 0, "Horadric Cube"),
                                 Record(letters("rin"), 1, 1, 0, "[rin] Ring"),
                                 Record(letters("buc"), 2, 2, 0, "[buc] Buckler")}));
  const std::string save = EmptySave("hero.d2s");
  struct Case {
    std::vector<std::string> choice;
    std::string err;
  };
  const Case cases[] = {
      {{"--main", "[rin] Ring"},
       "--main: \"[rin] Ring\" names only a size entry (code rin); the type to make is \"Ring\" "
       "(code 281)"},
      {{"--main", "rin"},
       "--main: \"rin\" names only a size entry (code rin); the type to make is \"Ring\" "
       "(code 281)"},
      {{"--main-code", std::to_string(letters("rin"))},
       "--main-code: " + std::to_string(letters("rin")) +
           " is the letter code rin, of the size entry \"[rin] Ring\", which gives only the "
           "size of kept items: new items of a save of game version 1.00–1.06 (file version "
           "71) take a numeric code; the type to make is \"Ring\" (code 281)"},
      {{"--no-main", "--pad", "[rin] Ring"},
       "--pad: \"[rin] Ring\" names only a size entry (code rin); the type to make is \"Ring\" "
       "(code 281)"},
      {{"--no-main", "--pad-code", std::to_string(letters("rin"))},
       "--pad-code: " + std::to_string(letters("rin")) + " is the letter code rin"},
      // Letters are a size entry's code for a save of version 71, however they are given.
      {{"--main-code", "rin"},
       "--main-code: rin is the letter code of the size entry \"[rin] Ring\", which gives only "
       "the size of kept items: new items of a save of game version 1.00–1.06 (file version "
       "71) take a numeric code; the type to make is \"Ring\" (code 281)"},
      {{"--no-main", "--pad-code", "buc"}, "--pad-code: buc is the letter code of the size entry"},
      {{"--main-code", "zzz"},
       "--main-code: the catalogue has no entry of code zzz; new items of a save of game "
       "version 1.00–1.06 (file version 71) take a numeric code"},
      // No 1×1 type of its name pads.
      {{"--no-main", "--pad", "[buc] Buckler"},
       "--pad: \"[buc] Buckler\" names only a size entry (code buc); the catalogue has no type "
       "of its name to make"},
      {{"--main", "[buc] Buckler"},
       "--main: \"[buc] Buckler\" names only a size entry (code buc); the type to make is "
       "\"Buckler\" (code 197)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.choice));
    std::vector<std::string> args = {"fill", save, "--catalogue", catalogue, "--dry-run"};
    args.insert(args.end(), c.choice.begin(), c.choice.end());
    const Result r = Run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("brimfill-cli: " + c.err, 0), 0u) << r.err;
  }
}

TEST_F(CliTest, DefaultMainIsTheDialogsPreselectedName) {
  // 300 offered names whose sorted order is their number, given in reverse file order and in
  // mixed case, plus names the list does not offer and a duplicate of the 241st name.
  std::vector<Bytes> records;
  const auto name = [](int i) {
    char text[8];
    std::snprintf(text, sizeof text, "%c%03d", i % 2 == 0 ? 'N' : 'n', i);
    return std::string(text);
  };
  for (int i = 299; i >= 0; --i) records.push_back(Record(i, 1, 1, 0, name(i)));
  records.push_back(Record(470, 1, 1, 0, "7up"));
  records.push_back(Record(471, 1, 1, 0, ""));
  records.push_back(Record(472, 1, 1, 0, "\xC9tude"));
  records.push_back(Record(460, 1, 1, 0, name(240)));
  dir_.Write("bin/Brimfill.dat", CatalogueFile(records));
  // Position 241 now holds the second "N240"; the dialog takes the first entry of that name.
  const std::string save = EmptySave("hero.d2s");
  const Result r = Run({"fill", save});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(CodesOf(ItemsOf(save)), (std::set<std::uint16_t>{240}));
}

TEST_F(CliTest, DefaultMainFailsWhenTooFewNamesAreOffered) {
  const std::string save = EmptySave("hero.d2s");
  const Bytes before = testing::ReadFile(save);
  const Result r = Run({"fill", save, "--catalogue", catalogue_});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("offers 6 main names"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--main NAME"), std::string::npos) << r.err;
  EXPECT_EQ(testing::ReadFile(save), before);
}

TEST_F(CliTest, DefaultCatalogueIsBesideTheProgramNotInTheCurrentFolder) {
  dir_.Write("bin/Brimfill.dat", CatalogueFile({Record(21, 1, 1, 0, "Ring")}));
  std::filesystem::create_directory(dir_.File("cwd"));
  dir_.Write("cwd/Brimfill.dat", CatalogueFile({Record(25, 1, 1, 0, "Ring")}));
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.File("cwd"));
  const std::string save = EmptySave("hero.d2s");
  const Result r = Run({"fill", save, "--main", "Ring"});
  std::filesystem::current_path(previous);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(CodesOf(ItemsOf(save)), (std::set<std::uint16_t>{21}));
}

// The order of the places through both commands that read a catalogue: each place holds a
// "Ring" of its own code, and the code in the filled save tells which catalogue was read.
TEST_F(CliTest, CatalogueComesFromTheFirstPlaceInOrder) {
  const std::map<std::string, std::uint16_t> places = {
      {"bin/Brimfill.dat", 21},
      {"home/.local/share/brimfill/Brimfill.dat", 22},
      {"data/brimfill/Brimfill.dat", 23},
      {"share/brimfill/Brimfill.dat", 24},
      {"variable.dat", 25},
      {"option.dat", 26},
  };
  struct Case {
    const char* what;
    std::set<std::string> present;  // the places that hold a catalogue
    std::map<std::string, std::string> variables;
    std::vector<std::string> extra;
    std::uint16_t code;
  };
  const std::string option = dir_.File("option.dat");
  const std::string variable = dir_.File("variable.dat");
  const std::string data_home = dir_.File("data");
  const Case cases[] = {
      {"beside the program first", {"bin/Brimfill.dat", "home/.local/share/brimfill/Brimfill.dat"},
       {}, {}, 21},
      {"then the default data home",
       {"home/.local/share/brimfill/Brimfill.dat", "share/brimfill/Brimfill.dat"}, {}, {}, 22},
      {"XDG_DATA_HOME replaces the default",
       {"home/.local/share/brimfill/Brimfill.dat", "data/brimfill/Brimfill.dat"},
       {{"XDG_DATA_HOME", data_home}}, {}, 23},
      {"then XDG_DATA_DIRS", {"share/brimfill/Brimfill.dat"}, {}, {}, 24},
      {"BRIMFILL_CATALOGUE before every place", {"bin/Brimfill.dat", "variable.dat"},
       {{"BRIMFILL_CATALOGUE", variable}}, {}, 25},
      {"--catalogue before BRIMFILL_CATALOGUE", {"variable.dat", "option.dat"},
       {{"BRIMFILL_CATALOGUE", variable}}, {"--catalogue", option}, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [place, code] : places) {
      std::filesystem::remove(dir_.File(place));
      if (c.present.count(place) == 0) continue;
      std::filesystem::create_directories(std::filesystem::path(dir_.File(place)).parent_path());
      dir_.Write(place, CatalogueFile({Record(code, 1, 1, 0, "Ring")}));
    }
    const std::string save = EmptySave("hero.d2s");
    std::vector<std::string> args = {"fill", save, "--main", "Ring", "--stamp", "zero"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result filled = Run(args, c.variables);
    ASSERT_EQ(filled.code, 0) << filled.err;
    EXPECT_EQ(CodesOf(ItemsOf(save)), (std::set<std::uint16_t>{c.code}));
    std::vector<std::string> show_args = {"show", save};
    show_args.insert(show_args.end(), c.extra.begin(), c.extra.end());
    const Result shown = Run(show_args, c.variables);
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    EXPECT_NE(shown.out.find("Ring"), std::string::npos) << shown.out;
  }
}

// A catalogue named explicitly is read or the command fails; the lookup never takes over,
// even for show, which goes on without a catalogue that is only looked for.
TEST_F(CliTest, AnExplicitCatalogueThatIsMissingFailsBothCommands) {
  dir_.Write("bin/Brimfill.dat", StandardCatalogue());
  const std::string save = EmptySave("hero.d2s");
  const Bytes before = testing::ReadFile(save);
  const std::string missing = dir_.File("missing.dat");
  const std::map<std::string, std::string> by_variable = {{"BRIMFILL_CATALOGUE", missing}};
  const Result results[] = {
      Run({"fill", save, "--no-main"}, by_variable),
      Run({"show", save}, by_variable),
      Run({"fill", save, "--no-main", "--catalogue", missing}),
      Run({"show", save, "--catalogue", missing}),
  };
  for (const Result& r : results) {
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "brimfill-cli: Cannot open file " + missing + "\n");
  }
  EXPECT_EQ(testing::ReadFile(save), before);
}

// A damaged catalogue that was looked for says where it was found.
TEST_F(CliTest, ADamagedCatalogueFoundByTheLookupSaysWhereItWasFound) {
  std::filesystem::create_directories(dir_.File("share/brimfill"));
  dir_.Write("share/brimfill/Brimfill.dat", CatalogueFile({}, 3));
  const Result r = Run({"fill", EmptySave("hero.d2s"), "--no-main"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(dir_.File("share/brimfill/Brimfill.dat") + " is damaged"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(the catalogue in XDG_DATA_DIRS; give another with --catalogue FILE)\n"),
            std::string::npos) << r.err;
}

// The types of a save's items as the walk reads them ("197", "\"buc\"", "ear"), each once
// per item.
std::multiset<std::string> TypesIn(const std::string& path) {
  TSaveFile save;
  save.Open(path, true);
  std::multiset<std::string> types;
  for (const TListedItem& item : ParseSave(save.FileBytes(), {.AllowRaw = true}).Items) {
    types.insert(TypeText(item.Type));
  }
  return types;
}

// The types of the items `path` holds now that `before` (its types before a fill) lacks: the
// new items. Every item of `before` must still be there.
std::multiset<std::string> MadeSince(const std::multiset<std::string>& before,
                                     const std::string& path) {
  std::multiset<std::string> left = before;
  std::multiset<std::string> made;
  for (const std::string& type : TypesIn(path)) {
    const auto kept = left.find(type);
    if (kept != left.end()) {
      left.erase(kept);
    } else {
      made.insert(type);
    }
  }
  EXPECT_TRUE(left.empty());
  return made;
}

// A real-looking character filled by name with no catalogue file anywhere (HOME and the XDG
// folders empty): the built-in catalogue of the game's types knows the size of every kept item,
// of each of the four forms, so the fill needs no --assume-1x1, and makes the named types.
TEST_F(CliTest, FillsByNameWithTheBuiltInCatalogueWhenNoFileIsAnywhere) {
  for (const char* folder : {"home/.local/share", "share"}) {
    std::filesystem::create_directories(dir_.File(folder));
  }
  const Bytes character = testing::SignedSaveWith({
      testing::StandardImage(kBackpack, 0, 0, 197),   // Buckler
      testing::LongImage(kBackpack, 0, 2, "buc"),     // Buckler
      testing::CompactImage(kBackpack, 3, 9, "hp1"),  // Minor Healing Potion
      testing::EarImage(kBackpack, 3, 8),
      testing::StandardImage(kStash, 0, 0, 281),      // Ring
      testing::LongImage(kStash, 2, 0, "lgl"),        // Leather Gloves
      testing::CompactImage(kCube, 0, 0, "gcv"),      // Chipped Amethyst
      testing::StandardImage(1, 0, 0, 63),            // Short Staff, outside the containers
      testing::CompactImage(2, 0, 0, "hp1"),          // outside the containers
  });
  struct Case {
    std::vector<std::string> types;
    std::set<std::string> made;  // the types of the new items
  };
  const Case cases[] = {
      {{"--main", "Buckler", "--pad", "Chipped Amethyst"}, {"197", "316", "308"}},
      {{"--main", "ring"}, {"281", "308"}},  // taken with its case folded
      {{}, {"360", "308"}},                  // the dialog's preselected "Perfect Skull"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.types));
    const std::string save = dir_.Write("Hero.d2s", character);
    const std::multiset<std::string> before = TypesIn(save);
    std::vector<std::string> args = {"fill", save, "--stamp", "zero"};
    args.insert(args.end(), c.types.begin(), c.types.end());
    const Result r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("reading the catalogue"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("  outside the containers: kept 2\n"), std::string::npos) << r.out;
    // Every kept item is still there; the rest are new.
    const std::multiset<std::string> made = MadeSince(before, save);
    EXPECT_EQ(std::set<std::string>(made.begin(), made.end()), c.made);
  }
}

// Every real-looking character of the tests (the demo's, and one of each form) shows with no
// warning and no type of unknown size, and fills with --main Ring, keeping every item and
// adding the Horadric Cube only to the characters that hold none.
TEST_F(CliTest, EveryRealLookingCharacterShowsAndFillsWithTheBuiltInCatalogue) {
  for (const testing::Character& character : testing::RealLookingCharacters()) {
    SCOPED_TRACE(character.Name);
    const std::string save = dir_.Write(character.Name + ".d2s", character.Save);
    const Result shown = Run({"show", save});
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    for (const char* trouble : {"not in the catalogue", "no size for", "overlap", "runs past"}) {
      EXPECT_EQ(shown.out.find(trouble), std::string::npos) << shown.out;
    }
    const std::multiset<std::string> before = TypesIn(save);
    const bool holds_cube = before.count("308") + before.count("\"box\"") > 0;
    const Result filled = Run({"fill", save, "--main", "Ring", "--stamp", "zero"});
    ASSERT_EQ(filled.code, 0) << filled.err;
    EXPECT_EQ(filled.err, "");
    const std::multiset<std::string> made = MadeSince(before, save);
    EXPECT_GT(made.count("281"), 0u);
    EXPECT_EQ(made.count("308"), holds_cube ? 0u : 1u);
    EXPECT_EQ(made.size(), made.count("281") + made.count("308"));
  }
}

// A catalogue file read instead of the built-in one is named once a run, so that a catalogue
// installed long ago does not go unnoticed; one given with --catalogue is asked for, and show
// reads without saying so.
TEST_F(CliTest, FillNamesTheCatalogueFileThatHidesTheBuiltInOneOncePerRun) {
  std::filesystem::create_directories(dir_.File("share/brimfill"));
  const std::string shared = dir_.Write("share/brimfill/Brimfill.dat", StandardCatalogue());
  const std::string first = EmptySave("first.d2s");
  const std::string second = EmptySave("second.d2s");
  const std::string note = " (in XDG_DATA_DIRS), not the built-in catalogue of the game's "
                           "1.00–1.06 item types\n";
  const Result found = Run({"fill", first, second, "--main", "Ring"});
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.err, "brimfill-cli: reading the catalogue " + shared + note);
  const Result variable =
      Run({"fill", first, "--no-main", "--json"}, {{"BRIMFILL_CATALOGUE", catalogue_}});
  EXPECT_EQ(variable.code, 0) << variable.err;
  EXPECT_EQ(variable.err, "brimfill-cli: reading the catalogue " + catalogue_ +
                              " (given by BRIMFILL_CATALOGUE), not the built-in catalogue of the "
                              "game's 1.00–1.06 item types\n");
  EXPECT_EQ(Fill(first, {"--no-main"}).err, "");
  EXPECT_EQ(Run({"show", first}).err, "");
}

// The catalogue serves saves of 1.00–1.06 alone: a fill of later saves only does not read it,
// so a damaged one, given or found, neither stops that fill nor is named; with a save of
// 1.00–1.06 among them it is read, and refused, before any save is touched.
TEST_F(CliTest, AFillOfLaterSavesAloneReadsNoCatalogue) {
  const Bytes later_bytes = testing::RealSave("resurrected/Amazon-97.d2s");
  const std::string damaged =
      dir_.Write("damaged.dat", CatalogueFile({Record(1, 1, 1, 0, "A")}, 3));
  const Result given =
      Run({"fill", dir_.Write("given.d2s", later_bytes), "--catalogue", damaged, "--main", "Ring"});
  EXPECT_EQ(given.code, 0) << given.err;
  EXPECT_EQ(given.err, "");
  const Result variable = Run({"fill", dir_.Write("variable.d2s", later_bytes), "--main", "Ring"},
                              {{"BRIMFILL_CATALOGUE", damaged}});
  EXPECT_EQ(variable.code, 0) << variable.err;
  EXPECT_EQ(variable.err, "");

  const std::string later = dir_.Write("later.d2s", later_bytes);
  const Result mixed =
      Run({"fill", later, EmptySave("hero.d2s"), "--catalogue", damaged, "--no-main"});
  EXPECT_EQ(mixed.code, 1);
  EXPECT_NE(mixed.err.find("damaged.dat is damaged"), std::string::npos) << mixed.err;
  EXPECT_EQ(testing::ReadFile(later), later_bytes);
}

// ---------------------------------------------------------------------------------------------
// fill: saves of 1.07–1.14d and Resurrected, with the game's item table

// Every real save that walks fills out of the box by the table's names, with a simple type and
// an armour, and reads back whole; the two that do not walk are refused, unchanged.
TEST_F(CliTest, EveryRealLaterSaveFillsByTheTablesNames) {
  const struct {
    const char* file;
    const char* refusal;  // nullptr: it fills
  } saves[] = {
      {"1.07-1.14d/d2v107.d2s", nullptr},       {"1.07-1.14d/d2v108.d2s", nullptr},
      {"1.07-1.14d/d2v109b.d2s", nullptr},      {"1.07-1.14d/d2v109d.d2s", nullptr},
      {"1.07-1.14d/d2v110f.d2s", nullptr},      {"1.07-1.14d/d2v111b.d2s", nullptr},
      {"1.07-1.14d/d2v112a.d2s", nullptr},      {"1.07-1.14d/d2v113c.d2s", nullptr},
      {"1.07-1.14d/classic.d2s", nullptr},      {"1.07-1.14d/ear.d2s", nullptr},
      {"1.07-1.14d/golem.d2s", nullptr},        {"1.07-1.14d/nomerc.d2s", nullptr},
      {"1.07-1.14d/sets.d2s", nullptr},         {"resurrected/Amazon-97.d2s", nullptr},
      {"resurrected/Agelatus-98.d2s", nullptr}, {"resurrected/Wilhelm-99.d2s", nullptr},
      {"resurrected/Barbarian-99.d2s", nullptr},
      {"1.07-1.14d/badcorpseheader.d2s", "the corpse list at byte 896 does not start with \"JM\""},
      {"1.07-1.14d/err-eof.d2s", "the iron golem's item at bit 7740: unknown item code"},
  };
  for (const auto& save : saves) {
    for (const char* main : {"Perfect Amethyst", "Cap"}) {
      SCOPED_TRACE(std::string(save.file) + " --main " + main);
      const Bytes before = testing::RealSave(save.file);
      const std::string path = dir_.Write("hero.d2s", before);
      const Result r = Run({"fill", path, "--main", main, "--stamp", "zero"});
      if (save.refusal != nullptr) {
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(path + ": " + save.refusal), std::string::npos) << r.err;
        EXPECT_EQ(testing::ReadFile(path), before);
        continue;
      }
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find("  item types: the game's item table for "), std::string::npos);
      const TLaterSave filled = ParseLaterSave(testing::ReadFile(path));
      EXPECT_TRUE(filled.Read()) << filled.Refusal;
      EXPECT_EQ(IntegrityProblem(filled), "");
      EXPECT_GT(filled.Count, ParseLaterSave(before).Count);
      EXPECT_EQ(Run({"show", path}).code, 0);
    }
  }
}

// Names and codes for a save of these versions are the item table's: a name several types
// share is taken with its code in brackets, codes are letters, and what a character cannot
// have is refused in words before anything is written.
TEST_F(CliTest, LaterSavesTakeTheTablesNamesAndLetterCodes) {
  const std::string expansion = dir_.Write("exp.d2s", testing::RealSave("1.07-1.14d/d2v110f.d2s"));
  const std::string classic = dir_.Write("classic.d2s", testing::RealSave("1.07-1.14d/classic.d2s"));
  const std::string of_expansion =
      "for " + expansion + " (an expansion character of game version 1.10–1.14d): ";
  struct Case {
    std::string save;
    std::vector<std::string> choice;
    std::string err;  // empty: it fills
  };
  const Case cases[] = {
      {expansion, {"--main", "Healing Potion (hp3)"}, ""},
      {expansion, {"--main-code", "gpv", "--pad-code", "r01"}, ""},
      {expansion, {"--main", "cap"}, "brimfill-cli: taking \"Cap\" for --main \"cap\"\n"},
      {expansion, {"--main", "Healing Potion"},
       "brimfill-cli: --main " + of_expansion + "several types are named \"Healing Potion\"; "
       "give one with its code: \"Healing Potion (hpo)\", \"Healing Potion (hp3)\"\n"},
      {expansion, {"--main", "Perfect Amethist"},
       "brimfill-cli: --main " + of_expansion + "no type of the game's item table is named "
       "\"Perfect Amethist\"; close names: \"Perfect Amethyst\"\n"},
      {expansion, {"--main", "Small Charm"},
       "brimfill-cli: --main " + of_expansion + "Small Charm (cm1) is a charm, which is not "
       "made new\n"},
      {expansion, {"--main-code", "281"},
       "brimfill-cli: --main-code " + of_expansion + "281 is no letter code: the game's item "
       "table names its types by letter codes, such as gpv\n"},
      {expansion, {"--main-code", "zzz"},
       "brimfill-cli: --main-code " + of_expansion + "no type of the game's item table has "
       "the code zzz\n"},
      {expansion, {"--no-main", "--pad", "Cap"},
       "brimfill-cli: --pad " + of_expansion + "\"Cap\" is 2×2, not 1×1\n"},
      {expansion, {"--no-main", "--pad-code", "box"},
       "brimfill-cli: --pad-code " + of_expansion + "\"Horadric Cube\" is 2×2, not 1×1\n"},
      {classic, {"--main", "El Rune"},
       "brimfill-cli: --main for " + classic + " (a classic character of game version "
       "1.10–1.14d): El Rune (r01) is not an item of a classic game\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.choice));
    const Bytes before = testing::ReadFile(c.save);
    std::vector<std::string> args = {"fill", c.save, "--no-backup"};
    args.insert(args.end(), c.choice.begin(), c.choice.end());
    const Result r = Run(args);
    const bool fills = c.err.empty() || c.err.find("taking") != std::string::npos;
    EXPECT_EQ(r.code, fills ? 0 : 1) << r.err;
    if (fills) {
      EXPECT_NE(testing::ReadFile(c.save), before);
      dir_.Write(c.save.substr(dir_.path().size() + 1), before);
      continue;
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testing::ReadFile(c.save), before);
  }
}

// Each save's types are had before any save is written: a type that a later save of the run
// cannot have stops the run as one the first cannot have does, each save of the run taking
// the types of its own version.
TEST_F(CliTest, EverySavesTypesAreHadBeforeAnyIsWritten) {
  const Bytes expansion_bytes = testing::RealSave("1.07-1.14d/d2v110f.d2s");
  const Bytes classic_bytes = testing::RealSave("1.07-1.14d/classic.d2s");
  const std::string expansion = dir_.Write("exp.d2s", expansion_bytes);
  const std::string classic = dir_.Write("classic.d2s", classic_bytes);
  const std::string old = EmptySave("old.d2s");
  const Bytes old_bytes = testing::ReadFile(old);
  const std::string wolf = "brimfill-cli: --main for " + classic +
                           " (a classic character of game version 1.10–1.14d): Wolf Head (dr1) "
                           "is not an item of a classic game\n";
  struct Case {
    std::vector<std::string> saves;
    std::string main;
    std::string err;
  };
  const Case cases[] = {
      {{expansion, classic}, "Wolf Head", wolf},
      {{classic, expansion}, "Wolf Head", wolf},
      {{expansion, old}, "Cap", "brimfill-cli: --main: the catalogue has no entry named \"Cap\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.saves));
    std::vector<std::string> args = {"fill"};
    args.insert(args.end(), c.saves.begin(), c.saves.end());
    args.insert(args.end(), {"--catalogue", catalogue_, "--main", c.main});
    const Result r = Run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testing::ReadFile(expansion), expansion_bytes);
    EXPECT_EQ(testing::ReadFile(classic), classic_bytes);
    EXPECT_EQ(testing::ReadFile(old), old_bytes);
  }
  // Both kinds in one run: each takes the types that serve it, and the account of the later
  // save names the table.
  const Result both = Fill(old, {expansion, "--main", "Ring", "--json"});
  ASSERT_EQ(both.code, 0) << both.err;
  EXPECT_EQ(CodesOf(ItemsOf(old)), (std::set<std::uint16_t>{21, 308}));
  const nlohmann::json j = nlohmann::json::parse(both.out);
  EXPECT_EQ(j["saves"][0]["account"]["item_types"], nullptr);
  EXPECT_EQ(j["saves"][1]["account"]["item_types"],
            "the game's item table for an expansion character of game version 1.10–1.14d");
  EXPECT_EQ(j["saves"][1]["account"]["cube"]["unfilled"], false);
  const TLaterSave filled = ParseLaterSave(testing::ReadFile(expansion));
  ASSERT_TRUE(filled.Read()) << filled.Refusal;
  EXPECT_EQ(filled.Items.back().Code(), "rin");
}

// New items of these versions have not been tried in the game: a fill of such a save without
// a backup warns; one of a version-71 save does not.
TEST_F(CliTest, AFillOfALaterSaveWithoutABackupWarns) {
  const std::string later = dir_.Write("later.d2s", testing::RealSave("resurrected/Amazon-97.d2s"));
  const Result r = Run({"fill", later, "--main", "Cap", "--no-backup"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "brimfill-cli: warning: " + later + ": filled without a backup, and new items "
                   "of saves of 1.07–1.14d and Resurrected have not been tried in the game yet; "
                   "keep a copy of the save\n");
  EXPECT_EQ(Run({"fill", later, "--main", "Cap"}).err, "");  // with a backup
  EXPECT_EQ(Fill(EmptySave("old.d2s"), {"--main", "Ring", "--no-backup"}).err, "");
}

// ---------------------------------------------------------------------------------------------
// fill: the other options

// --keep's list as the fill gets it; what keeping does is the fill's own (fill_test).
TEST_F(CliTest, KeepListNamesTheContainersWhoseItemsStay) {
  struct Case {
    const char* keep;
    const char* lines;  // the three container lines of the account
  };
  const Case cases[] = {
      {"none",
       "  backpack: kept 0, dropped 1, added 0 main + 0 pad\n"
       "  stash: kept 0, dropped 1, added 0 main + 0 pad\n"
       "  cube: kept 0, dropped 1, added 0 main + 0 pad\n"},
      {"stash",
       "  backpack: kept 0, dropped 1, added 0 main + 0 pad\n"
       "  stash: kept 1, dropped 0, added 0 main + 0 pad\n"
       "  cube: kept 0, dropped 1, added 0 main + 0 pad\n"},
      {"cube,backpack",
       "  backpack: kept 1, dropped 0, added 0 main + 0 pad\n"
       "  stash: kept 0, dropped 1, added 0 main + 0 pad\n"
       "  cube: kept 1, dropped 0, added 0 main + 0 pad\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    const std::string save = dir_.Write(
        "hero.d2s", SignedSave({ImageAt(kBackpack, 3, 9, 21), ImageAt(kStash, 0, 0, 308),
                                ImageAt(kCube, 0, 0, 21), ImageAt(1, 0, 0, 20)}));
    const Result r = Fill(save, {"--no-main", "--keep", c.keep});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.lines), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  outside the containers: kept 1\n"), std::string::npos);
  }
}

// --level as the new main and pad items get it (the required item's own level is the fill's).
TEST_F(CliTest, LevelIsReadAsDecimalForTheNewItems) {
  struct Case {
    const char* level;
    std::uint64_t stored;
  };
  const Case cases[] = {{"5", 5}, {"010", 10}};  // decimal as written, never octal
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const std::string save = EmptySave("hero.d2s");
    const Result r = Fill(save, {"--main", "Buckler", "--pad", "Ring", "--level", c.level});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const TItem& item : ItemsOf(save)) {
      if (item.TypeCode() == RequiredCode) continue;
      EXPECT_EQ(item.GetBits(56, 8), c.stored) << item.TypeCode();
    }
  }
}

TEST_F(CliTest, StampStartsWhereAskedAndNextStampCountsEveryItemMade) {
  struct Case {
    const char* stamp;
    std::int64_t start;
  };
  const Case cases[] = {{"zero", -1}, {"41", 41}, {"-5", -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    const std::string save = EmptySave("hero.d2s");
    const Result r = Run({"fill", save, "--catalogue", catalogue_, "--main", "Buckler", "--stamp",
                          c.stamp});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto items = ItemsOf(save);
    // The required item and then 9 + 6 + 2 bucklers (each fill loop ends on a rejected one).
    ASSERT_EQ(items.size(), 18U);
    EXPECT_EQ(StampOf(items[0]), c.start);
    EXPECT_EQ(StampOf(items[1]), c.start + 1);
    EXPECT_EQ(NextStampIn(r.out), c.start + 18 + 3);
  }
}

TEST_F(CliTest, RandomStampStillReportsTheNextStamp) {
  const std::string save = EmptySave("hero.d2s");
  const Result r = Run({"fill", save, "--catalogue", catalogue_, "--no-main"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto items = ItemsOf(save);
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(NextStampIn(r.out), StampOf(items[0]) + 1);
}

TEST_F(CliTest, StampZeroContinuesAcrossSavesAndASecondRunChangesNothing) {
  const std::string first = EmptySave("a.d2s");
  const std::string second = EmptySave("b.d2s");
  const Result r = Fill(first, {second, "--main", "Buckler"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto a = ItemsOf(first);
  const auto b = ItemsOf(second);
  ASSERT_FALSE(b.empty());
  // a.d2s took -1 … 19 (18 items and 3 rejected candidates); b.d2s goes on from 20.
  EXPECT_EQ(StampOf(b.front()), 20);
  EXPECT_EQ(NextStampIn(r.out), 41);

  // The same choices again: every item stays, nothing new fits, only the 3 rejected
  // candidates take stamps.
  const Bytes filled = testing::ReadFile(first);
  const Result again = Run({"fill", first, "--catalogue", catalogue_, "--main", "Buckler",
                            "--stamp", "41"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(testing::ReadFile(first), filled);
  EXPECT_EQ(NextStampIn(again.out), 44);
}

TEST_F(CliTest, AccountOfAFill) {
  const std::string save = dir_.Write(
      "hero.d2s", SignedSave({ImageAt(kBackpack, 0, 0, 499), ImageAt(kStash, 0, 0, 21),
                              ImageAt(7, 0, 0, 20)}));
  const Result r =
      Fill(save, {"--main", "Buckler", "--pad", "Ring", "--keep", "backpack", "--assume-1x1",
                  "--no-backup"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            save + ":\n"
            "  backpack: kept 1, dropped 0, added 8 main + 3 pad\n"
            "  stash: kept 0, dropped 1, added 6 main + 0 pad\n"
            "  cube: kept 0, dropped 0, added 2 main + 4 pad\n"
            "  outside the containers: kept 1\n"
            "  required item (Horadric, code 308): added to the backpack\n"
            "  note: 1 kept item has a type the catalogue gives no size for; it is taken as 1×1, "
            "so a larger real item may be overlapped\n"
            "  wrote 26 items\n"
            "next stamp: 29\n");
}

TEST_F(CliTest, AccountCountsOneWrittenItemInTheSingular) {
  // The cube's item goes, so that the fill changes the save.
  const std::string save =
      dir_.Write("one.d2s", SignedSave({ImageAt(kStash, 0, 0, 308), ImageAt(kCube, 0, 0, 21)}));
  struct Case {
    std::vector<std::string> extra;
    const char* line;
  };
  const Case cases[] = {
      {{"--no-main", "--keep", "stash", "--dry-run"},
       "  dry run: nothing was written (1 item would be written)\n"},
      {{"--no-main", "--keep", "stash"}, "  wrote 1 item\n"},
  };
  for (const Case& c : cases) {
    const Result r = Fill(save, c.extra);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

TEST_F(CliTest, RequiredItemLines) {
  struct Case {
    const char* what;
    Bytes save;
    Bytes catalogue;
    const char* line;
  };
  const Case cases[] = {
      {"one is kept", SignedSave({ImageAt(kStash, 0, 0, 308)}), StandardCatalogue(),
       "  required item (Horadric, code 308): not needed, one stays in the backpack or stash\n"},
      {"one is kept and the catalogue has no entry",
       testing::SignedSaveWith({testing::LongImage(kStash, 0, 0, "box")}),
       CatalogueFile({Record(static_cast<std::int32_t>(kRequiredLetters), 2, 2, 0, "[box]")}),
       "  required item (code 308): not needed, one stays in the backpack or stash\n"},
      {"no entry", SignedSave({}), CatalogueFile({Record(20, 2, 2, 0, "Buckler")}),
       "  required item (code 308): not added: the catalogue has no entry of code 308\n"},
      {"no room", SignedSave({}), CatalogueFile({Record(308, 5, 1, 0, "Tall")}),
       "  required item (Tall, code 308): no room for it in the backpack, not added\n"},
      {"the name of the last entry of the code, made printable", SignedSave({}),
       CatalogueFile({Record(308, 5, 1, 0, "Tall"), Record(308, 2, 2, 0, "Horadric\x1b""Cube")}),
       "  required item (Horadric\\x1BCube, code 308): added to the backpack\n"},
      {"an entry without a name", SignedSave({}), CatalogueFile({Record(308, 2, 2, 0, "")}),
       "  required item (code 308): added to the backpack\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string save = dir_.Write("hero.d2s", c.save);
    const std::string catalogue = dir_.Write("c.dat", c.catalogue);
    const Result r = Run({"fill", save, "--catalogue", catalogue, "--no-main"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

TEST_F(CliTest, RawFilesNeedRaw) {
  const Bytes raw = testing::RawSave(Bytes(40, 0x11), {ImageAt(1, 0, 0, 20)});
  const std::string save = dir_.Write("bare.d2s", raw);
  const Result refused = Fill(save, {"--no-main"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err,
            "brimfill-cli: " + save + ": not a save file (no save signature); nothing was changed\n");
  EXPECT_EQ(testing::ReadFile(save), raw);

  const Result taken = Fill(save, {"--no-main", "--raw"});
  ASSERT_EQ(taken.code, 0) << taken.err;
  EXPECT_EQ(ItemsOf(save).size(), 2U);
}

TEST_F(CliTest, BackupKeepsThePreviousBytesAndNeverOverwrites) {
  const Bytes original = SignedSave({ImageAt(kCube, 0, 0, 21)});
  const std::string save = dir_.Write("hero.d2s", original);
  // Take the names of this second and the next, so that the backup must count on.
  const auto name_at = [&](std::time_t t, int n) { return dir_.File(BackupName("hero.d2s", t, n)); };
  const std::time_t now = std::time(nullptr);
  // Of other bytes each: two backups never hold the same.
  const auto taken = [](std::time_t t) { return Bytes{1, 2, static_cast<std::uint8_t>(t)}; };
  for (std::time_t t : {now, now + 1}) testing::WriteFile(name_at(t, 1), taken(t));

  const Result r = Fill(save, {"--no-main", "--backup"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::set<std::string> expected = {name_at(now, 2), name_at(now + 1, 2)};
  const auto at = r.out.find("  backup: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string backup = r.out.substr(at + 10, r.out.find('\n', at) - at - 10);
  EXPECT_TRUE(expected.contains(backup)) << backup;
  EXPECT_EQ(testing::ReadFile(backup), original);
  for (std::time_t t : {now, now + 1}) EXPECT_EQ(testing::ReadFile(name_at(t, 1)), taken(t));
  EXPECT_NE(testing::ReadFile(save), original);
}

TEST_F(CliTest, FillKeepsABackupUnlessToldNot) {
  struct Case {
    std::vector<std::string> options;
    int code;
    std::size_t backups;
  };
  const Case cases[] = {
      {{}, 0, 1},
      {{"--backup"}, 0, 1},
      {{"--no-backup"}, 0, 0},
      {{"--keep-backups", "0"}, 0, 1},
      {{"--backup", "--no-backup"}, 2, 0},
      {{"--keep-backups", "-1"}, 2, 0},
      {{"--keep-backups", "two"}, 2, 0},
  };
  const Bytes original = SignedSave({ImageAt(kCube, 0, 0, 21)});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const std::string save = dir_.Write("hero.d2s", original);
    std::vector<std::string> options = {"--no-main"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const Result r = Fill(save, options);
    EXPECT_EQ(r.code, c.code) << r.err;
    std::vector<std::string> backups;
    for (const std::string& name : dir_.Names()) {
      if (name.ends_with(".bak")) backups.push_back(dir_.File(name));
    }
    ASSERT_EQ(backups.size(), c.backups);
    for (const std::string& backup : backups) {
      EXPECT_EQ(testing::ReadFile(backup), original);
      EXPECT_NE(r.out.find("  backup: " + backup + "\n"), std::string::npos) << r.out;
      std::filesystem::remove(backup);
    }
  }
}

TEST_F(CliTest, KeepBackupsRemovesTheOldestOfTheSave) {
  const std::string save = dir_.Write("hero.d2s", SignedSave({}));
  // Backups of other bytes each, made on the days their names say.
  for (const char* day : {"10", "11", "12"}) {
    const std::string backup = save + ".202001" + day + "-000000.bak";
    testing::WriteFile(backup, {static_cast<std::uint8_t>(day[1])});
    SetModified(backup, 1578614400 + (day[1] - '0') * 86400);
  }
  const Result r = Fill(save, {"--no-main", "--keep-backups", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> names = dir_.Names();
  std::erase_if(names, [](const std::string& n) { return !n.ends_with(".bak"); });
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "hero.d2s.20200112-000000.bak");  // the new one is of today
}

TEST_F(CliTest, RestoreListsTheBackupsNewestFirstAndPutsOneBack) {
  const Bytes two = SignedSave({ImageAt(kCube, 0, 0, 21), ImageAt(kStash, 0, 0, 21)});
  const Bytes none = SignedSave({});
  const Bytes current = SignedSave({ImageAt(kBackpack, 0, 0, 21)});
  const std::string save = dir_.Write("hero.d2s", current);
  const std::string newest = dir_.Write("hero.d2s.20251216-101500.bak", two);
  const std::string older = dir_.Write("hero.d2s.20251215-090000.bak", none);
  const std::string broken = dir_.Write("hero.d2s.20251214-080000.bak", {1, 2, 3});
  dir_.Write("other.d2s.20251217-000000.bak", two);
  // Made when their names say: earlier versions' local-time names go by that.
  SetModified(newest, 1765880100);
  SetModified(older, 1765789200);
  SetModified(broken, 1765699200);

  const Result list = Run({"restore", save, "--list"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, "2025-12-16 10:15:00  2 items  " + newest + "\n" +
                      "2025-12-15 09:00:00  0 items  " + older + "\n" +
                      "2025-12-14 08:00:00  unreadable  " + broken + "\n");
  EXPECT_EQ(testing::ReadFile(save), current);

  const Result from = Run({"restore", save, "--from", older});
  ASSERT_EQ(from.code, 0) << from.err;
  EXPECT_EQ(testing::ReadFile(save), none);
  const auto at = from.out.find("  backup: ");
  ASSERT_NE(at, std::string::npos) << from.out;
  EXPECT_EQ(from.out.substr(0, at), save + ":\n  restored from " + older + "\n");
  const std::string undo = from.out.substr(at + 10, from.out.find('\n', at) - at - 10);
  EXPECT_EQ(testing::ReadFile(undo), current);

  // The newest backup now is the restore's own: putting it back undoes the restore.
  const Result back = Run({"restore", save});
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(testing::ReadFile(save), current);

  EXPECT_EQ(Run({"restore", save, "--list", "--from", older}).code, 2);
  const Result missing = Run({"restore", dir_.Write("lone.d2s", none)});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("no backup of the save was found"), std::string::npos) << missing.err;
}

TEST_F(CliTest, ADamagedSaveWithABackupSaysHowToPutItBack) {
  const Bytes good = SignedSave({ImageAt(kStash, 0, 0, 21)});
  const std::string save =
      dir_.Write("hero.d2s", SignedSave({ImageAt(kStash, 0, 0, 21)}, {.count = 3}));
  dir_.Write("hero.d2s.20251216-101500.bak", good);
  const std::string words = "; nothing was changed; a backup of it exists: run brimfill-cli "
                            "restore " + save + " to put it back";
  const Result text = Fill(save, {"--no-main"});
  EXPECT_EQ(text.code, 1);
  EXPECT_TRUE(text.err.starts_with("brimfill-cli: " + save + ": cannot read the item list"))
      << text.err;
  EXPECT_TRUE(text.err.ends_with(words + "\n")) << text.err;
  const Result json = Fill(save, {"--no-main", "--json"});
  EXPECT_EQ(json.code, 1);
  const std::string error = nlohmann::json::parse(json.out)["saves"][0]["error"];
  EXPECT_TRUE(error.ends_with(words)) << error;

  // The command it names does what it says.
  ASSERT_EQ(Run({"restore", save}).code, 0);
  EXPECT_EQ(testing::ReadFile(save), good);
}

TEST_F(CliTest, BackupThatCannotBeWrittenFailsTheSaveBeforeItChanges) {
  const Bytes original = SignedSave({ImageAt(kCube, 0, 0, 21)});
  const auto fill = [&](testing::FailingFileSystem& files) {
    dir_.Write("hero.d2s", original);
    CliEnvironment environment;
    environment.ProgramFolder = bin_;
    environment.Variables = testing::ScratchPlaces(bin_, dir_.path()).Variables;
    environment.Files = &files;
    std::ostringstream out, err;
    const int code = RunCli({"fill", dir_.File("hero.d2s"), "--catalogue", catalogue_,
                             "--no-main", "--backup", "--stamp", "zero"},
                            out, err, environment);
    return Result{code, out.str(), err.str()};
  };
  // Every call from the backup's creation to the sync of its folder, found in a run that fails
  // nothing: the calls before the save's temporary file is made.
  testing::FailingFileSystem recorder;
  ASSERT_EQ(fill(recorder).code, 0);
  int first = 0, last = 0;
  for (int i = 0; i < static_cast<int>(recorder.log().size()); ++i) {
    const std::string& call = recorder.log()[static_cast<std::size_t>(i)];
    if (first == 0 && call.find(".bak") != std::string::npos) first = i + 1;
    if (first != 0 && last == 0 && call.find(".tmp") != std::string::npos) last = i;
  }
  ASSERT_NE(first, 0);
  ASSERT_NE(last, 0);
  for (const std::string& name : dir_.Names()) {
    if (name.ends_with(".bak")) std::filesystem::remove(dir_.File(name));
  }
  for (int n = first; n <= last; ++n) {
    SCOPED_TRACE(recorder.log()[static_cast<std::size_t>(n - 1)]);
    testing::FailingFileSystem files;
    files.FailNth(n, ENOSPC);
    const Result r = fill(files);
    EXPECT_EQ(r.code, 1);
    const std::string expected =
        "brimfill-cli: " + dir_.File("hero.d2s") + ": cannot write the backup ";
    EXPECT_EQ(r.err.rfind(expected, 0), 0U) << r.err;
    EXPECT_NE(r.err.find(": Disk full\n"), std::string::npos) << r.err;
    EXPECT_EQ(testing::ReadFile(dir_.File("hero.d2s")), original);
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"bin", "hero.d2s", "items.dat"}));
  }
}

// A second fill with the same choices writes the bytes the save holds: it writes nothing, no
// rename and no backup, and says so; in JSON as not written and unchanged.
TEST_F(CliTest, FillThatChangesNothingWritesNothing) {
  const std::string save = dir_.Write("hero.d2s", SignedSave({ImageAt(kStash, 0, 0, 21)}));
  const Result first = Fill(save, {"--main", "Buckler"});
  ASSERT_EQ(first.code, 0) << first.err;
  struct stat before {};
  ASSERT_EQ(::stat(save.c_str(), &before), 0);
  SetModified(save, 1000000000);
  const Result again = Fill(save, {"--main", "Buckler"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("  nothing changed: the fill would write the bytes the save already "
                           "holds\n"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(again.out.find("wrote"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("backup"), std::string::npos) << again.out;
  const Result json = Fill(save, {"--main", "Buckler", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const nlohmann::json account = nlohmann::json::parse(json.out)["saves"][0]["account"];
  EXPECT_EQ(account["written"], false);
  EXPECT_EQ(account["unchanged"], true);
  EXPECT_EQ(account["backup"], nullptr);
  struct stat after {};
  ASSERT_EQ(::stat(save.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
  std::vector<std::string> names = dir_.Names();
  std::erase_if(names, [](const std::string& n) { return !n.ends_with(".bak"); });
  EXPECT_EQ(names.size(), 1u);
}

// restore shows paths and the in-place reason through the one escaper: neither a save's name
// nor an attribute's can drive the terminal.
TEST_F(CliTest, RestorePrintsPathsAndReasonsEscaped) {
  testing::MemoryFileSystem fs;
  const std::string save = "/saves/he\x1b[2Jro\x07.d2s";
  fs.AddFile(save, SignedSave({ImageAt(kStash, 0, 0, 21)}));
  // An attribute a new file cannot have: the save is rewritten in place, saying why.
  fs.SetAttribute(save, "user.\x1b]0;title\x07", "v");
  fs.SetAttributeSupport(false);
  fs.AddFile(save + "." + "20261201T000000Z.bak", SignedSave({}));
  const auto run = [&](const std::vector<std::string>& args) {
    CliEnvironment environment;
    environment.ProgramFolder = bin_;
    environment.Variables = testing::ScratchPlaces(bin_, "/nowhere").Variables;
    environment.Files = &fs;
    std::ostringstream out, err;
    const int code = RunCli(args, out, err, environment);
    return Result{code, out.str(), err.str()};
  };
  const Result list = run({"restore", save, "--list"});
  const Result restored = run({"restore", save});
  const Result missing = run({"restore", "/saves/gone\x1b.d2s"});
  fs.AddFile("/saves/gone\x1b.d2s.20261201T000000Z.bak", SignedSave({}));
  const Result named = run({"restore", "/saves/gone\x1b.d2s"});
  for (const Result* r : {&list, &restored, &missing, &named}) {
    EXPECT_EQ(r->out.find_first_of("\x1b\x07"), std::string::npos) << r->out;
    EXPECT_EQ(r->err.find_first_of("\x1b\x07"), std::string::npos) << r->err;
  }
  ASSERT_EQ(restored.code, 0) << restored.err;
  EXPECT_NE(restored.out.find("in place (a new file could not keep the save's extended attribute "
                              "user.\\x1B]0;title\\x07)"),
            std::string::npos)
      << restored.out;
  EXPECT_NE(list.out.find("/saves/he\\x1B[2Jro\\x07.d2s.20261201T000000Z.bak"), std::string::npos)
      << list.out;
  EXPECT_NE(named.err.find("its backups, newest first: /saves/gone\\x1B.d2s.20261201T000000Z.bak"),
            std::string::npos)
      << named.err;
}

// restore meets a save that is a folder or missing with a fill's words; a missing one with
// backups names them. An empty --from is a usage error, never the newest backup.
TEST_F(CliTest, RestoreOfAFolderOrAMissingSaveSaysWhatAFillSays) {
  std::filesystem::create_directory(dir_.File("folder.d2s"));
  const std::string missing = dir_.File("gone.d2s");
  const std::string backup = dir_.Write("gone.d2s.20261201T000000Z.bak", SignedSave({}));
  const struct {
    std::string save;
    std::string fill;     // what a fill says after "brimfill-cli: SAVE: "
    std::string restore;  // and a restore
  } cases[] = {
      {dir_.File("folder.d2s"), "is a folder, not a save", "is a folder, not a save"},
      {missing, "File not found", "File not found; its backups, newest first: " + backup},
      {dir_.File("lone.d2s"), "File not found", "File not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save);
    const Result fill = Fill(c.save, {"--no-main"});
    EXPECT_EQ(fill.code, 1);
    EXPECT_EQ(fill.err, "brimfill-cli: " + c.save + ": " + c.fill + "\n");
    const Result restore = Run({"restore", c.save});
    EXPECT_EQ(restore.code, 1);
    EXPECT_EQ(restore.err, "brimfill-cli: " + c.save + ": " + c.restore + "\n");
  }
  const std::string save = EmptySave("hero.d2s");
  dir_.Write("hero.d2s.20261201T000000Z.bak", SignedSave({ImageAt(kStash, 0, 0, 21)}));
  const Result empty = Run({"restore", save, "--from", ""});
  EXPECT_EQ(empty.code, 2);
  EXPECT_NE(empty.err.find("expected a backup, not \"\""), std::string::npos) << empty.err;
  EXPECT_EQ(testing::ReadFile(save), SignedSave({}));
}

// --list shows the save's backups, then those an earlier version left in the state folder for
// every save of the name, and warns of files of a backup's name that are none.
TEST_F(CliTest, RestoreListNamesBackupsOfUnknownOriginAndIgnoredFiles) {
  const std::string save = EmptySave("hero.d2s");
  const std::string own =
      dir_.Write("hero.d2s.20261201T000000Z.bak", SignedSave({ImageAt(kStash, 0, 0, 21)}));
  const std::string flat = dir_.File("state/brimfill/backups/hero.d2s.20251201-000000.bak");
  std::filesystem::create_directories(ParentFolder(flat));
  testing::WriteFile(flat, SignedSave({ImageAt(kStash, 0, 0, 21), ImageAt(kCube, 0, 0, 21)}));
  const std::string planted = dir_.File("hero.d2s.20991231-235959.bak");
  std::filesystem::create_symlink("/etc/passwd", planted);
  const Result list = Run({"restore", save, "--list"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out.find("2026-12-01 00:00:00 UTC  1 item   " + own + "\n"), 0u) << list.out;
  const std::size_t unknown = list.out.find("\nof unknown origin");
  ASSERT_NE(unknown, std::string::npos) << list.out;
  EXPECT_NE(list.out.find("2025-12-01 00:00:00  2 items  " + flat + "\n", unknown),
            std::string::npos)
      << list.out;
  EXPECT_EQ(list.out.find(planted), std::string::npos) << list.out;
  EXPECT_EQ(list.err, "brimfill-cli: warning: ignored " + planted +
                          ": a symbolic link, not a backup of it\n");
  // Neither is put back without being named.
  const Result restore = Run({"restore", save});
  EXPECT_NE(restore.out.find("restored from " + own), std::string::npos) << restore.out;
}

TEST_F(CliTest, DryRunChecksEverythingAndWritesNothing) {
  const std::string save = dir_.Write("hero.d2s", SignedSave({ImageAt(kStash, 0, 0, 21)}));
  const Bytes before = testing::ReadFile(save);
  struct timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, save.c_str(), old_time, 0), 0);

  const Result r = Fill(save, {"--main", "Buckler", "--dry-run", "--backup"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  dry run: nothing was written (18 items would be written)\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("backup"), std::string::npos);
  EXPECT_EQ(testing::ReadFile(save), before);
  struct stat st {};
  ASSERT_EQ(::stat(save.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"bin", "hero.d2s", "items.dat"}));
}

TEST_F(CliTest, DryRunFailsAsTheRealRunWould) {
  // 65,535 worn items and the required item: one too many for the section.
  const std::vector<ItemImage> worn(kMaxListItems, ImageAt(1, 0, 0, 20));
  const std::string full = dir_.Write("full.d2s", SignedSave(worn));
  const std::string unknown = dir_.Write("unknown.d2s", SignedSave({}, {.version = 105}));
  const Result r = Fill(full, {unknown, "--no-main", "--dry-run"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("brimfill-cli: " + full +
                       ": the item section would hold 65536 items and the limit is 65535"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("brimfill-cli: " + unknown +
                       ": a save of file version 105, which Brimfill does not know; nothing was "
                       "changed"),
            std::string::npos) << r.err;
}

TEST_F(CliTest, SeveralSavesOneFailingTheOthersStillFilled) {
  const std::string first = EmptySave("a.d2s");
  const std::string missing = dir_.File("missing.d2s");
  const std::string last = EmptySave("c.d2s");
  const Result r = Fill(first, {missing, last, "--no-main"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brimfill-cli: " + missing + ": File not found\n");
  EXPECT_EQ(ItemsOf(first).size(), 1U);
  EXPECT_EQ(ItemsOf(last).size(), 1U);
  EXPECT_NE(r.out.find(first + ":\n"), std::string::npos);
  EXPECT_NE(r.out.find(last + ":\n"), std::string::npos);
  EXPECT_EQ(NextStampIn(r.out), 1);
}

// ---------------------------------------------------------------------------------------------
// fill: bad input

TEST_F(CliTest, BadInputFailsWithItsMessageAndLeavesTheSave) {
  const std::string save = dir_.Write("hero.d2s", SignedSave({ImageAt(kStash, 0, 0, 21)}));
  const Bytes before = testing::ReadFile(save);
  const std::string text = dir_.Write("notes.d2s", Bytes(100, 'x'));
  const std::string damaged = dir_.Write("damaged.dat", CatalogueFile({Record(1, 1, 1, 0, "A")}, 3));
  // More close names and codes than are shown, one name and one code twice.
  const std::string close = dir_.Write(
      "close.dat", CatalogueFile({Record(14, 1, 1, 0, "Rung"), Record(12, 1, 1, 0, "Ring"),
                                  Record(6, 1, 1, 0, "Wing"), Record(14, 1, 1, 0, "Ring"),
                                  Record(10, 1, 1, 0, "Rink"), Record(3, 1, 1, 0, "Rind"),
                                  Record(2, 1, 1, 0, "Rang"), Record(1, 1, 1, 0, "Ding")}));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"fill", dir_.File("none.d2s"), "--catalogue", catalogue_, "--no-main"},
       ": File not found\n"},
      {{"fill", dir_.File("nofolder/x.d2s"), "--catalogue", catalogue_, "--no-main"},
       ": Invalid filename\n"},
      {{"fill", text, "--catalogue", catalogue_, "--no-main"},
       "notes.d2s: not a save file (no save signature); nothing was changed\n"},
      {{"fill", save, "--catalogue", dir_.File("none.dat"), "--no-main"},
       "brimfill-cli: Cannot open file " + dir_.File("none.dat") + "\n"},
      {{"fill", save, "--main", "Iron Buckler"},  // no catalogue file: the built-in one
       "brimfill-cli: --main: the catalogue has no entry named \"Iron Buckler\""},
      {{"fill", save, "--catalogue", damaged, "--no-main"}, "damaged.dat is damaged: entry 2 of 3"},
      {{"fill", save, "--catalogue", catalogue_, "--main", "buckle"},
       "brimfill-cli: --main: the catalogue has no entry named \"buckle\"; close names: "
       "\"Buckler\"\n"},
      {{"fill", save, "--catalogue", catalogue_, "--main", "Zzzzzzzz"},
       "no entry named \"Zzzzzzzz\"; brimfill-cli catalogue list " + catalogue_ +
           " shows every entry\n"},
      {{"fill", save, "--catalogue", catalogue_, "--main-code", "26"},
       "--main-code: the catalogue has no entry of code 26; close codes: 25 \"Bead\", 24 "},
      {{"fill", save, "--catalogue", close, "--main", "Rinh"},
       "close names: \"Rind\", \"Ring\", \"Rink\", \"Ding\", \"Rang\"\n"},
      {{"fill", save, "--catalogue", close, "--main-code", "11"},
       "close codes: 12 \"Ring\", 10 \"Rink\", 14 \"Rung\"\n"},
      {{"fill", save, "--catalogue", catalogue_, "--no-main", "--pad", "Rnig"},
       "--pad: the catalogue has no entry named \"Rnig\"; close names: \"Ring\"\n"},
      {{"fill", save, "--catalogue", catalogue_, "--no-main", "--pad", "Buckler"},
       "--pad: no entry named \"Buckler\" is 1×1: code 20 is 2×2\n"},
      {{"fill", save, "--catalogue", catalogue_, "--no-main", "--pad-code", "22"},
       "--pad-code: no entry of code 22 is 1×1: \"Wand\" is 2×1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("brimfill-cli: ", 0), 0U) << r.err;
    EXPECT_EQ(testing::ReadFile(save), before);
  }
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  const std::string save = EmptySave("hero.d2s");
  const Bytes before = testing::ReadFile(save);
  const std::vector<std::string> cases[] = {
      {},
      {"frobnicate"},
      {"fill"},
      {"fill", save, "--level", "0"},
      {"fill", save, "--level", "92"},
      {"fill", save, "--level", "high"},
      {"fill", save, "--keep", "pockets"},
      {"fill", save, "--keep", "stash,"},
      {"fill", save, "--stamp", "sometimes"},
      {"fill", save, "--stamp", "9223372036854775808"},
      {"fill", save, "--main", "Ring", "--no-main"},
      {"fill", save, "--main", "Ring", "--main-code", "21"},
      {"fill", save, "--pad", "Ring", "--pad-code", "21"},
      {"fill", save, "--main-code", "x"},
      {"fill", save, "--main-code", "0x14"},
      {"fill", save, "--pad-code", " 21"},
      {"fill", save, "--level", "0x10"},
      {"fill", save, "--level", "true"},
      {"fill", save, "--bogus"},
      {"fill", save, "--catalogue", "", "--no-main"},  // never the default in disguise
      {"show", save, "--catalogue", ""},
      {"show"},
      {"catalogue"},
      {"catalogue", "build", "x.tsv"},
      {"catalogue", "build", "x.tsv", "-o", "x.dat", "--install"},
      {"catalogue", "where", "extra"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result r = Run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("brimfill-cli: ", 0), 0U) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(testing::ReadFile(save), before);
}

TEST_F(CliTest, UsageErrorsPointToTheHelpOfTheirCommand) {
  struct Case {
    std::vector<std::string> args;
    const char* help;
  };
  const Case cases[] = {
      {{}, "Run 'brimfill-cli --help'"},
      {{"fill", "hero.d2s", "--level", "0"}, "Run 'brimfill-cli fill --help'"},
      {{"catalogue", "build", "x.tsv"}, "Run 'brimfill-cli catalogue build --help'"},
      {{"catalogue", "lst"}, "Run 'brimfill-cli catalogue --help'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.help), std::string::npos) << r.err;
  }
}

// The words before a command's own arguments: CLI11 alone would say "A subcommand is required"
// for each of these.
TEST_F(CliTest, CommandWordsThatAreNoCommandSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"fil", "x"}, "unknown command \"fil\"; did you mean \"fill\"?"},
      {{"Show", "x"}, "unknown command \"Show\"; did you mean \"show\"?"},
      {{"cat", "list"}, "unknown command \"cat\"; did you mean \"catalogue\"?"},
      {{"catalogue", "lst", "x"}, "unknown command \"lst\"; did you mean \"list\"?"},
      {{"frobnicate"},
       "unknown command \"frobnicate\"; brimfill-cli takes one of fill, show, restore, catalogue or help"},
      {{"help", "fil"}, "unknown command \"fil\"; did you mean \"fill\"?"},
      {{"-V"}, "unknown option \"-V\" before the command; did you mean \"--version\"?"},
      {{"--bogus", "fill"}, "unknown option \"--bogus\" before the command\n"},
      {{}, "no command given; brimfill-cli takes one of fill, show, restore, catalogue or help"},
      {{"catalogue"}, "no command given; brimfill-cli catalogue takes one of list, build or where"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind(std::string("brimfill-cli: ") + c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// An option a command does not have is named, with the command's close option when there is
// one, as an unknown command is; every such option has a line of its own.
TEST_F(CliTest, UnknownOptionsNameThemselvesAndTheCloseOne) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"fill", "hero.d2s", "--mian", "Ring"},
       "brimfill-cli: unknown option \"--mian\"; did you mean \"--main\"?\n"
       "Run 'brimfill-cli fill --help' for more information.\n"},
      {{"fill", "hero.d2s", "--mian=Ring", "--dryrun", "-x"},
       "brimfill-cli: unknown option \"--mian\"; did you mean \"--main\"?\n"
       "brimfill-cli: unknown option \"--dryrun\"; did you mean \"--dry-run\"?\n"
       "brimfill-cli: unknown option \"-x\"\n"
       "Run 'brimfill-cli fill --help' for more information.\n"},
      {{"fill", "hero.d2s", "--keep-backup", "3"},
       "brimfill-cli: unknown option \"--keep-backup\"; did you mean \"--keep-backups\"?\n"},
      {{"catalogue", "build", "items.tsv", "--instal"},
       "brimfill-cli: unknown option \"--instal\"; did you mean \"--install\"?\n"
       "Run 'brimfill-cli catalogue build --help' for more information.\n"},
      {{"show", "hero.d2s", "--jsno"},
       "brimfill-cli: unknown option \"--jsno\"; did you mean \"--json\"?\n"},
      {{"fill", "hero.d2s", "--frobnicate"},
       "brimfill-cli: unknown option \"--frobnicate\"\nRun 'brimfill-cli fill --help'"},
      // A word that is no option keeps CLI11's own words.
      {{"catalogue", "where", "extra"},
       "brimfill-cli: The following argument was not expected: extra\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A help text without the order of its "Excludes:" lists, which CLI11 keeps by address.
std::string WithoutExcludes(const std::string& help) {
  return std::regex_replace(help, std::regex(" Excludes:[^\n]*"), "");
}

TEST_F(CliTest, HelpCommandPrintsTheHelpOfTheCommandNamed) {
  const std::vector<std::string> cases[] = {{}, {"fill"}, {"show"}, {"catalogue"},
                                            {"catalogue", "build"}};
  for (const auto& words : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    std::vector<std::string> help = {"help"};
    help.insert(help.end(), words.begin(), words.end());
    std::vector<std::string> flag = words;
    flag.push_back("--help");
    const Result r = Run(help);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Usage: brimfill-cli"), std::string::npos) << r.out;
    EXPECT_EQ(WithoutExcludes(r.out), WithoutExcludes(Run(flag).out));
  }
  // help's own help is not the program's.
  EXPECT_NE(Run({"help", "--help"}).out.find("Usage: brimfill-cli help"), std::string::npos);
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// "-" is standard input for what is only read, and standard output for -o: the same bytes as
// a file of them give the same result.
TEST_F(CliTest, DashIsStandardInputOrOutput) {
  const Bytes save = SignedSave({ImageAt(kBackpack, 0, 0, 20), ImageAt(kStash, 1, 1, 21)});
  const std::string save_path = dir_.Write("hero.d2s", save);
  const std::string listing = Run({"catalogue", "list", catalogue_}).out;
  const std::string tsv = dir_.Write("items.tsv", Bytes(listing.begin(), listing.end()));

  const Result list = Run({"catalogue", "list", "-"}, Text(StandardCatalogue()));
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, listing);

  const std::string built = dir_.File("built.dat");
  const Result build = Run({"catalogue", "build", "-", "-o", built}, listing);
  EXPECT_EQ(build.code, 0) << build.err;
  EXPECT_EQ(testing::ReadFile(built), StandardCatalogue());

  const Result to_stdout = Run({"catalogue", "build", tsv, "-o", "-"});
  EXPECT_EQ(to_stdout.code, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, Text(StandardCatalogue()));  // the catalogue alone
  EXPECT_EQ(to_stdout.err, "brimfill-cli: wrote 7 entries to standard output\n");

  const Result shown = Run({"show", "-", "--catalogue", catalogue_}, Text(save));
  const Result from_file = Run({"show", save_path, "--catalogue", catalogue_});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out.substr(0, 2), "-:");
  EXPECT_EQ(shown.out.substr(1), from_file.out.substr(save_path.size()));
}

// show - parses the bytes of standard input as show FILE parses a file's: the same grids,
// notes, refusals and JSON, but for the path.
TEST_F(CliTest, ShowOfStandardInputIsShowOfAFileOfTheSameBytes) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"signed", SignedSave({ImageAt(kBackpack, 0, 0, 20), ImageAt(1, 0, 0, 21)})},
      {"bare section", testing::RawSave(Bytes(40, 1), {ImageAt(kStash, 1, 1, 20)})},
      {"version 96", SignedSave({}, {.version = 96})},
      {"a list that does not walk", SignedSave({ImageAt(kBackpack, 0, 0, 20)}, {.count = 2})},
      {"too short for a bare section", Bytes(10, 1)},
  };
  const auto as_dash = [](std::string text, const std::string& path) {
    for (std::size_t at; (at = text.find(path)) != std::string::npos;) text.replace(at, path.size(), "-");
    return text;
  };
  for (const auto& c : cases) {
    const std::string path = dir_.Write("shown.d2s", c.bytes);
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (json ? ", JSON" : ""));
      std::vector<std::string> piped = {"show", "-", "--catalogue", catalogue_};
      std::vector<std::string> named = {"show", path, "--catalogue", catalogue_};
      if (json) piped.push_back("--json"), named.push_back("--json");
      const Result from_input = Run(piped, Text(c.bytes));
      const Result from_file = Run(named);
      EXPECT_EQ(from_input.code, from_file.code);
      EXPECT_EQ(from_input.out, as_dash(from_file.out, path));
      EXPECT_EQ(from_input.err, as_dash(from_file.err, path));
    }
  }
}

TEST_F(CliTest, DashIsNeverASaveToFill) {
  const std::string save = EmptySave("hero.d2s");
  const Bytes before = testing::ReadFile(save);
  const Result r = Fill("-", {"--no-main"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("brimfill-cli: fill: \"-\" cannot be filled", 0), 0u) << r.err;
  EXPECT_EQ(Fill(save, {"-", "--no-main"}).code, 2);  // not even after a real save
  EXPECT_EQ(testing::ReadFile(save), before);
}

// A stream whose every write fails, as standard output does on a full disk.
class FailingOutput : public std::streambuf {
protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(CliTest, OutputThatCannotBeWrittenFails) {
  const std::string save = EmptySave("hero.d2s");
  const std::string text = "code\theight\twidth\tpaired\tname\n7\t1\t1\t0\tSeven\n";
  const std::string tsv = dir_.Write("c.tsv", Bytes(text.begin(), text.end()));
  const std::vector<std::string> cases[] = {
      {"catalogue", "list", catalogue_},
      {"catalogue", "build", tsv, "-o", "-"},  // never says it wrote what it could not
      {"show", save, "--catalogue", catalogue_},
      {"fill", save, "--catalogue", catalogue_, "--no-main"},
      {"--help"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    FailingOutput failing;
    std::ostream out(&failing);
    std::ostringstream err;
    CliEnvironment environment;
    environment.ProgramFolder = bin_;
    environment.Variables = testing::ScratchPlaces(bin_, dir_.path()).Variables;
    EXPECT_EQ(RunCli(args, out, err, environment), 1);
    EXPECT_EQ(err.str(), "brimfill-cli: the output could not be written completely\n");
  }
}

// The words of every command there is, found from the help's own lists of commands, parents
// first: {} for the program, {"catalogue"}, {"catalogue", "list"}, ...
using HelpOf = std::function<std::string(const std::vector<std::string>&)>;
std::vector<std::vector<std::string>> EveryCommand(const HelpOf& help_of,
                                                    const std::vector<std::string>& words = {}) {
  std::vector<std::vector<std::string>> commands = {words};
  std::vector<std::string> args = words;
  args.push_back("--help");
  std::istringstream help(help_of(args));
  bool listing = false;
  for (std::string line; std::getline(help, line);) {
    if (line == "Subcommands:") {
      listing = true;
    } else if (line.empty()) {
      listing = false;
    } else if (listing && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      std::vector<std::string> sub = words;
      sub.push_back(line.substr(2, line.find(' ', 2) - 2));
      for (auto& c : EveryCommand(help_of, sub)) commands.push_back(std::move(c));
    }
  }
  return commands;
}

TEST_F(CliTest, EveryHelpFitsEightyColumns) {
  const std::vector<std::vector<std::string>> commands =
      EveryCommand([this](const std::vector<std::string>& args) { return Help(args); });
  EXPECT_GE(commands.size(), 9u);
  for (const auto& words : commands) {
    SCOPED_TRACE(::testing::PrintToString(words));
    std::vector<std::string> args = words;
    args.push_back("--help");
    std::istringstream help(Help(args));
    for (std::string line; std::getline(help, line);) {
      EXPECT_LE(cli::ColumnsOf(line), 80u) << line;
    }
  }
}

// Fitting a help text: paragraphs filled again only when a line is too wide, example commands
// broken where a shell takes them back as they were, characters counted rather than bytes.
TEST(HelpFormatTest, FitTextKeepsWhatFitsAndBreaksWhatDoesNot) {
  struct Case {
    const char* what;
    std::string text;
    std::string fitted;  // in 10 columns
  };
  const Case cases[] = {
      {"fits", "One line.\nAnother.\n\n  cmd a b\n", "One line.\nAnother.\n\n  cmd a b\n"},
      {"a paragraph too wide", "aaa bbb ccc\nddd\n\nee ff\n", "aaa bbb\nccc ddd\n\nee ff\n"},
      {"characters, not bytes", "×××× ×××××\n", "×××× ×××××\n"},
      {"a word wider than the columns", "abcdefghijkl x\n", "abcdefghijkl\nx\n"},
      {"a command, outside quotes", "  c -m \"I B\" -p x\n",
       "  c -m \\\n      \"I B\" \\\n      -p x\n"},
      {"no last newline", "aaa bbb ccc", "aaa bbb\nccc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cli::FitText(c.text, 10), c.fitted);
  }
}

TEST_F(CliTest, HelpOnEveryCommandShowsAnExample) {
  const std::vector<std::string> cases[] = {{"--help"},
                                            {"fill", "--help"},
                                            {"show", "--help"},
                                            {"catalogue", "--help"},
                                            {"catalogue", "list", "--help"},
                                            {"catalogue", "build", "--help"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result r = Run(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Example"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  brimfill-cli " + (args.size() > 1 ? args[0] : std::string())),
              std::string::npos) << r.out;
  }
  const Result version = Run({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "brimfill-cli 0.1.0\n");
}

// Every name an example of the help gives to --main or --pad is a name of the built-in
// catalogue, so that the example runs as shown with no catalogue file.
TEST_F(CliTest, HelpExamplesNameTypesOfTheBuiltInCatalogue) {
  TCatalogue built_in;
  LoadBuiltInCatalogue(built_in);
  const std::regex named(R"re(--(main|pad) ("([^"]*)"|([^ "]+)))re");
  int names = 0;
  for (const auto& words :
       EveryCommand([this](const std::vector<std::string>& args) { return Help(args); })) {
    std::vector<std::string> args = words;
    args.push_back("--help");
    std::istringstream help(Help(args));
    std::string example;
    for (std::string line; std::getline(help, line);) {
      if (example.empty() && line.rfind("  brimfill-cli ", 0) != 0) continue;
      example += line;
      if (example.size() >= 2 && example.compare(example.size() - 2, 2, " \\") == 0) {
        example.resize(example.size() - 1);  // an example broken to fit: it goes on
        continue;
      }
      for (std::sregex_iterator it(example.begin(), example.end(), named), end; it != end; ++it) {
        const std::string name = (*it)[3].matched ? (*it)[3].str() : (*it)[4].str();
        EXPECT_NE(built_in.FirstNamed(name), nullptr) << name << " in: " << example;
        ++names;
      }
      example.clear();
    }
  }
  EXPECT_GE(names, 4);
}

// ---------------------------------------------------------------------------------------------
// The real program: its own folder, another user

// Runs the real brimfill-cli (or the copy `program`), as `user` when given; returns its exit
// code and output.
Result RunBinary(const std::vector<std::string>& args,
                 const std::optional<testing::OrdinaryUser>& user = std::nullopt,
                 const std::string& program = BRIMFILL_CLI_BINARY) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing::ProcessResult r = testing::RunProcess(
      argv, [&] { return !user || testing::BecomeOrdinaryUser(*user); });
  return {r.ExitCode, r.Out, r.Err};
}

// Runs the real brimfill-cli with HOME and XDG_DATA_DIRS in `root` and no other variable of
// the lookup set, so that only the catalogues made there (and beside the program) are seen.
Result RunBinaryIn(const std::string& root, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BRIMFILL_CLI_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing::ProcessResult r = testing::RunProcess(argv, [&] {
    return ::setenv("HOME", (root + "/home").c_str(), 1) == 0 &&
           ::setenv("XDG_DATA_DIRS", (root + "/share").c_str(), 1) == 0 &&
           ::unsetenv("XDG_DATA_HOME") == 0 && ::unsetenv("BRIMFILL_CATALOGUE") == 0;
  });
  return {r.ExitCode, r.Out, r.Err};
}

TEST(CliBinaryTest, CatalogueIsLookedForBesideTheProgramThenInTheDataFolders) {
  TempDir root;
  const std::string folder = std::filesystem::path(BRIMFILL_CLI_BINARY).parent_path().string();
  const Result none = RunBinaryIn(root.path(), {"catalogue", "where"});
  EXPECT_EQ(none.code, 0) << none.err;
  EXPECT_NE(none.out.find("(no catalogue file at " + folder + "/Brimfill.dat, " + root.path() +
                          "/home/.local/share/brimfill/Brimfill.dat or " + root.path() +
                          "/share/brimfill/Brimfill.dat)\n"),
            std::string::npos)
      << none.out;

  // The program reads its own environment: a catalogue in the default data home is found.
  std::filesystem::create_directories(root.File("home/.local/share/brimfill"));
  root.Write("home/.local/share/brimfill/Brimfill.dat", StandardCatalogue());
  const std::string save = root.Write("hero.d2s", SignedSave({}));
  const Result found =
      RunBinaryIn(root.path(), {"fill", save, "--main", "Buckler", "--stamp", "zero"});
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(CodesOf(ItemsOf(save)), (std::set<std::uint16_t>{308, 20}));
}

// Without HOME the program takes the home folder from the password file, and a user it lists
// nowhere (a uid of no entry) has none: the lookup leaves out the data home instead of failing.
TEST(CliBinaryTest, HomeComesFromThePasswordFileWhenHomeIsUnset) {
  TempDir root;
  const std::string folder = std::filesystem::path(BRIMFILL_CLI_BINARY).parent_path().string();
  const std::string shared = root.path() + "/share/brimfill/Brimfill.dat";
  struct Case {
    const char* what;
    std::optional<testing::OrdinaryUser> user;
    std::string program;
    std::string looked_for;
  };
  std::vector<Case> cases;
  const passwd* self = ::getpwuid(::geteuid());
  ASSERT_NE(self, nullptr);
  cases.push_back({"this user", std::nullopt, BRIMFILL_CLI_BINARY,
                   folder + "/Brimfill.dat, " + self->pw_dir +
                       "/.local/share/brimfill/Brimfill.dat or " + shared});
  std::string skipped;  // why the other user's case cannot run
  if (::geteuid() == 0) {
    uid_t unknown = 54321;
    while (::getpwuid(unknown) != nullptr) ++unknown;
    const testing::OrdinaryUser stranger{unknown, unknown, true};
    // That user runs a copy it can reach, which looks beside itself.
    if (const std::optional<std::string> program =
            testing::ProgramFor(stranger, BRIMFILL_CLI_BINARY, root.path(), &skipped)) {
      cases.push_back({"a uid of no entry", stranger, *program,
                       root.path() + "/Brimfill.dat or " + shared});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::ProcessResult r =
        testing::RunProcess({c.program, "catalogue", "where"}, [&] {
          return ::unsetenv("HOME") == 0 && ::unsetenv("XDG_DATA_HOME") == 0 &&
                 ::unsetenv("BRIMFILL_CATALOGUE") == 0 &&
                 ::setenv("XDG_DATA_DIRS", (root.path() + "/share").c_str(), 1) == 0 &&
                 (!c.user || testing::BecomeOrdinaryUser(*c.user));
        });
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("(no catalogue file at " + c.looked_for + ")\n"), std::string::npos)
        << r.Out;
  }
  if (!skipped.empty()) GTEST_SKIP() << "a uid of no entry: " << skipped;
}

TEST(CliBinaryTest, ReadOnlySaveFailsWithAccessDenied) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  const std::optional<testing::OrdinaryUser> nobody = testing::FindOrdinaryUser();
  if (!nobody) GTEST_SKIP() << "no user nobody";
  TempDir dir;
  std::string why;
  const std::optional<std::string> program =
      testing::ProgramFor(*nobody, BRIMFILL_CLI_BINARY, dir.path(), &why);
  if (!program) GTEST_SKIP() << why;
  const Bytes original = SignedSave({});
  const std::string save = dir.Write("hero.d2s", original);
  const std::string catalogue = dir.Write("items.dat", StandardCatalogue());
  ASSERT_EQ(::chmod(save.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(catalogue.c_str(), 0444), 0);
  const Result r =
      RunBinary({"fill", save, "--catalogue", catalogue, "--no-main"}, nobody, *program);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err, "brimfill-cli: " + save + ": File access denied\n");
  EXPECT_EQ(testing::ReadFile(save), original);
  // show reads only, so it still works.
  const Result shown = RunBinary({"show", save, "--catalogue", catalogue}, nobody, *program);
  EXPECT_EQ(shown.code, 0) << shown.err;
}

// A large catalogue is read with little more memory than its file, by every command that reads
// it and on the paths that once made an entry (over 100 bytes) of every record of 11 bytes: the
// listing, the default main type, the names and codes close to one not found. Each runs with
// its address space limited to twice the file and 16 MiB.
TEST(CliBinaryTest, ALargeCatalogueTakesLittleMoreMemoryThanItsFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  TempDir dir;
  constexpr std::uint32_t kRecords = 300'000;
  Bytes bytes = testing::Le32(static_cast<std::int32_t>(kRecords));
  bytes.reserve(std::size_t{kRecords} * 12);
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    char name[16] = "";
    if (i % 1000 == 0) std::snprintf(name, sizeof name, "Name%06u", i / 1000);
    const std::size_t length = std::strlen(name);
    PutFixed32(bytes, i);
    bytes.insert(bytes.end(), {1, 1, 0});
    PutFixed32(bytes, static_cast<std::uint32_t>(length));
    bytes.insert(bytes.end(), name, name + length);
  }
  const std::string catalogue = dir.Write("large.dat", bytes);
  const std::string save =
      dir.Write("hero.d2s", SignedSave({ImageAt(kBackpack, 0, 0, 5), ImageAt(kStash, 0, 0, 300)}));
  const rlim_t limit = 2 * bytes.size() + (16 << 20);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;  // a part of stderr
  };
  const Case cases[] = {
      {{"catalogue", "list", catalogue}, 0, ""},
      {{"show", save, "--catalogue", catalogue}, 0, ""},
      {{"fill", save, "--catalogue", catalogue, "--dry-run"}, 0, ""},
      {{"fill", save, "--catalogue", catalogue, "--main", "Nome000001"}, 1, "close names: "},
      {{"fill", save, "--catalogue", catalogue, "--main-code", "-5"}, 1, "close codes: 0 "},
      {{"fill", save, "--catalogue", catalogue, "--no-main", "--pad-code", "-7"}, 1, "close codes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> argv = {BRIMFILL_CLI_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const testing::ProcessResult r = testing::RunProcess(argv, [limit] {
      const rlimit address_space{limit, limit};
      return ::setrlimit(RLIMIT_AS, &address_space) == 0;
    });
    EXPECT_EQ(r.Signal, 0);
    EXPECT_EQ(r.ExitCode, c.code) << r.Err;
    EXPECT_NE(r.Err.find(c.err), std::string::npos) << r.Err;
  }
}

// The exit code and both streams of a shell command line.
Result RunShell(const std::string& line) {
  const testing::ProcessResult p = testing::RunProcess({"/bin/bash", "-c", line});
  return {p.ExitCode, p.Out, p.Err};
}

// A FIFO is read to its end where a listing may come through a pipe, and refused at once
// where a save or a catalogue belongs: the program never waits on one.
TEST(CliBinaryTest, FifosAreStreamedWhereAllowedAndElseRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string cli = BRIMFILL_CLI_BINARY;
  const Result built = RunShell(
      "printf \"code\\theight\\twidth\\tpaired\\tname\\n7\\t1\\t1\\t0\\tSeven\\n\" >" +
      fifo + " & timeout 10 " + cli + " catalogue build " + fifo + " -o " + dir.File("c.dat"));
  EXPECT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(testing::ReadFile(dir.File("c.dat")), CatalogueFile({Record(7, 1, 1, 0, "Seven")}));

  const Result shown = RunShell("timeout 10 " + cli + " show " + fifo + " --catalogue " +
                                dir.File("c.dat"));
  EXPECT_EQ(shown.code, 1);
  EXPECT_EQ(shown.err, "brimfill-cli: " + fifo + ": not a regular file\n");
  const std::string save = dir.Write("hero.d2s", SignedSave({}));
  const Result filled = RunShell("timeout 10 " + cli + " fill " + save + " --no-main --catalogue " +
                                 fifo);
  EXPECT_EQ(filled.code, 1);
  EXPECT_EQ(filled.err, "brimfill-cli: " + fifo + " is not a regular file\n");
}

// The real program's standard streams as "-": bytes through pipes, both ways, unchanged.
TEST(CliBinaryTest, DashReadsAndWritesThePipes) {
  TempDir dir;
  const std::string cli = BRIMFILL_CLI_BINARY;
  const Bytes catalogue =
      CatalogueFile({Record(7, 1, 1, 0, "Seven\x80"), Record(308, 2, 2, 0, "")});
  const std::string file = dir.Write("c.dat", catalogue);
  const Result copied = RunShell("timeout 10 " + cli + " catalogue list - < " + file + " | " +
                                 "timeout 10 " + cli + " catalogue build - -o - > " +
                                 dir.File("copy.dat"));
  EXPECT_EQ(copied.code, 0) << copied.err;
  EXPECT_EQ(testing::ReadFile(dir.File("copy.dat")), catalogue);
  const std::string save = dir.Write("hero.d2s", SignedSave({ImageAt(kBackpack, 0, 0, 7)}));
  const Result shown = RunShell("cat " + save + " | timeout 10 " + cli + " show - --catalogue " +
                                file);
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind("-: 1 item, 1 in the containers, 0 outside them\n", 0), 0u)
      << shown.out;
}

// The command the hint after an unknown name shows works as shown, pasted into a shell, for a
// catalogue whose path a shell would otherwise split.
TEST(CliBinaryTest, TheHintAfterAnUnknownNameWorksAsShown) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("it's here"));
  const std::string catalogue = dir.Write("it's here/my items.dat",
                                          CatalogueFile({Record(281, 1, 1, 0, "Ring")}));
  const std::string save = dir.Write("hero.d2s", SignedSave({}));
  const std::string cli = BRIMFILL_CLI_BINARY;
  const testing::ProcessResult p = testing::RunProcess(
      {cli, "fill", save, "--catalogue", catalogue, "--main", "Zzzzzzzz", "--dry-run"});
  const Result r = {p.ExitCode, p.Out, p.Err};
  ASSERT_EQ(r.code, 1);
  const std::string start = "; brimfill-cli ", end = " shows every entry\n";
  const std::size_t from = r.err.find(start), to = r.err.find(end);
  ASSERT_NE(from, std::string::npos) << r.err;
  ASSERT_NE(to, std::string::npos) << r.err;
  const std::string command = r.err.substr(from + 2, to - from - 2);
  const Result listed = RunShell("PATH=" + std::filesystem::path(cli).parent_path().string() +
                                 ":$PATH; " + command);
  EXPECT_EQ(listed.code, 0) << command << ": " << listed.err;
  EXPECT_NE(listed.out.find("281\t1\t1\t0\tRing\n"), std::string::npos) << listed.out;
}

// Output piped into a program that stops reading: the failed write is reported, exit code 1.
TEST(CliBinaryTest, AClosedOutputPipeIsReported) {
  TempDir dir;
  std::vector<Bytes> records;
  for (int i = 0; i < 5000; ++i) records.push_back(Record(i, 1, 1, 0, "A name of some length"));
  const std::string catalogue = dir.Write("c.dat", CatalogueFile(records));
  const Result r = RunShell(std::string(BRIMFILL_CLI_BINARY) + " catalogue list " + catalogue +
                            " | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brimfill-cli: the output could not be written completely\n");
}

// ---------------------------------------------------------------------------------------------
// show

TEST_F(CliTest, ShowDrawsTheContainersAndWarns) {
  const std::string save = dir_.Write(
      "hero.d2s", SignedSave({
                      ImageAt(kBackpack, 0, 0, 20),  // A: buckler 2×2
                      ImageAt(7, 0, 0, 21),          // worn
                      ImageAt(kBackpack, 1, 1, 21),  // B: a ring on the buckler
                      ImageAt(kStash, 0, 5, 20),     // C: runs past the stash's right edge
                      ImageAt(kCube, 3, 2, 499),     // D: not in the catalogue
                  }));
  const Result r = Run({"show", save, "--catalogue", catalogue_});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            save + ": 5 items, 4 in the containers, 1 outside them\n"
            "backpack (10×4):\n"
            "  AA........\n"
            "  A*........\n"
            "  ..........\n"
            "  ..........\n"
            "stash (6×4):\n"
            "  .....C\n"
            "  .....C\n"
            "  ......\n"
            "  ......\n"
            "cube (3×4):\n"
            "  ...\n"
            "  ...\n"
            "  ...\n"
            "  ..D\n"
            "items:\n"
            "  A  code 20  Buckler  2×2  backpack row 0, column 0\n"
            "  B  code 21  Ring  1×1  backpack row 1, column 1\n"
            "  C  code 20  Buckler  2×2  stash row 0, column 5\n"
            "  D  code 499  (not in the catalogue)  1×1 assumed  cube row 3, column 2\n"
            "outside the containers: Ring (outside)\n"
            "warning: A and B overlap in the backpack (* marks the shared cells)\n"
            "warning: C runs past the edge of the stash (row 0, column 5, 2×2)\n"
            "no size for: 499 (1 item)\n");
}

TEST_F(CliTest, ShowDrawsEveryFormWithItsSocketsAndNamesUnknownSizes) {
  const std::string catalogue = dir_.Write(
      "letters.dat", CatalogueFile({Record(0x20776F74, 3, 2, 0, "Tower Shield"),
                                    Record(0x20766367, 1, 1, 0, "Chipped Gem"),
                                    Record(20, 2, 2, 0, "Buckler")}));
  const std::string save = dir_.Write(
      "hero.d2s",
      testing::SignedSaveWith(
          {testing::LongImage(kStash, 0, 4, "tow"), testing::EarImage(kBackpack, 3, 9),
           testing::LongImage(kBackpack, 0, 0, "buc", 2), testing::CompactImage(6, 0, 0, "gcv"),
           testing::StandardImage(6, 0, 0, 140), testing::CompactImage(kCube, 0, 0, "buc"),
           testing::CompactImage(255, 0, 0, "hp1")},
          {.count = 5}));
  const Result r = Run({"show", save, "--catalogue", catalogue});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            save + ": 5 items, 4 in the containers, 1 outside them\n"
            "backpack (10×4):\n"
            "  C.........\n"
            "  ..........\n"
            "  ..........\n"
            "  .........B\n"
            "stash (6×4):\n"
            "  ....AA\n"
            "  ....AA\n"
            "  ....AA\n"
            "  ......\n"
            "cube (3×4):\n"
            "  D..\n"
            "  ...\n"
            "  ...\n"
            "  ...\n"
            "items:\n"
            "  A  code tow  Tower Shield  2×3  stash row 0, column 4\n"
            "  B  ear  1×1  backpack row 3, column 9\n"
            "  C  code buc  (not in the catalogue)  1×1 assumed  backpack row 0, column 0\n"
            "       in a socket: code gcv  Chipped Gem\n"
            "       in a socket: code 140\n"
            "  D  code buc  (not in the catalogue)  1×1 assumed  cube row 0, column 0\n"
            "outside the containers: code hp1 (outside)\n"
            "no size for: buc (2 items)\n");
}

// A real-looking character: what it wears and carries in its belt is listed by name, equipped
// and belt items told apart where their form says so.
TEST_F(CliTest, ShowListsTheItemsOutsideTheContainers) {
  const auto letters = [](const char* code) {
    return static_cast<std::int32_t>(*ParseLetterCode(code));
  };
  const std::string catalogue = dir_.Write(
      "game.dat", CatalogueFile({Record(63, 3, 1, 20, "Short Staff"),
                                 Record(197, 2, 2, 12, "Buckler"), Record(281, 1, 1, 0, "Ring"),
                                 Record(308, 2, 2, 0, "Horadric Cube"),
                                 Record(346, 1, 1, 0, "Minor Healing Potion"),
                                 Record(letters("hp1"), 1, 1, 0, "[hp1] Minor Healing Potion")}));
  const auto worn = [](std::uint16_t code, int bit) {
    Bytes image = testing::StandardImage(255, 0, 0, code);
    testing::SetBitsIn(image, bit, 1, 1);
    return image;
  };
  constexpr int kEquipped = 78, kBelt = 79;
  const std::string save = dir_.Write(
      "hero.d2s",
      testing::SignedSaveWith({worn(346, kBelt), testing::StandardImage(kBackpack, 0, 0, 308),
                               worn(63, kEquipped), worn(346, kBelt), worn(197, kEquipped),
                               worn(346, kBelt), worn(288, kEquipped), worn(346, kBelt),
                               testing::CompactImage(255, 0, 0, "hp1"),
                               testing::StandardImage(255, 0, 0, 281)}));
  const Result r = Run({"show", save, "--catalogue", catalogue});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind(save + ": 10 items, 1 in the containers, 9 outside them\n", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("\noutside the containers: 4 × Minor Healing Potion (belt), Short Staff "
                       "(equipped), Buckler (equipped), code 288 (equipped), [hp1] Minor Healing "
                       "Potion (outside), Ring (outside)\n"),
            std::string::npos)
      << r.out;

  const Result json = Run({"show", save, "--catalogue", catalogue, "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const nlohmann::json document = nlohmann::json::parse(json.out);
  std::vector<nlohmann::json> places;
  for (const auto& item : document["saves"][0]["items"]) {
    places.push_back(item["place"]["outside"]);
  }
  EXPECT_EQ(places, (std::vector<nlohmann::json>{"belt", nullptr, "equipped", "belt", "equipped",
                                                 "belt", "equipped", "belt", "outside",
                                                 "outside"}));
}

TEST_F(CliTest, ShowSaysWhatFillWouldRefuseAndGoesOnAfterAFailure) {
  const std::string bare = dir_.Write("bare.d2s", testing::RawSave(Bytes(40, 0), {}));
  const std::string unknown = dir_.Write("unknown.d2s", SignedSave({}, {.version = 105}));
  const std::string missing = dir_.File("missing.d2s");
  const Result r = Run({"show", bare, missing, unknown});  // no catalogue file: the built-in one
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("note: the file has no save signature; fill takes it only with --raw\n"),
            std::string::npos) << r.out;
  // A save that cannot be read is never drawn as empty.
  EXPECT_EQ(r.out.find(unknown), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("brimfill-cli: " + unknown +
                       ": a save of file version 105, which Brimfill does not know\n"),
            std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("brimfill-cli: " + missing + ": File not found\n"), std::string::npos);
}

// No control character of a catalogue name or a path reaches the terminal raw: each shows as
// \xNN, so that neither can retitle the window, clear it or forge a line of output.
TEST_F(CliTest, NamesAndPathsAreShownWithoutControlCharacters) {
  const std::string hostile = "Buck\x1B]0;owned\x07\x1B[2J";
  const std::string catalogue = dir_.Write(
      "hostile.dat", CatalogueFile({Record(20, 2, 2, 0, hostile), Record(21, 1, 1, 0, "Ring"),
                                    Record(22, 1, 1, 0, "Buck\x81" "1m")}));
  // A raw newline in the path would start a line of its own, "forged ...".
  const std::string path = dir_.Write("hero\nforged \x1B[31m.d2s",
                                      SignedSave({ImageAt(kBackpack, 0, 0, 20)}));
  const std::string missing = dir_.File("gone\nforged\x1B[2J.d2s");
  const std::string shown = "hero\\x0Aforged \\x1B[31m.d2s";
  const std::map<std::string, std::string> hostile_variable = {
      {"BRIMFILL_CATALOGUE", dir_.Write("cat\nforged\x07.dat", StandardCatalogue())}};
  const std::string variable_shown = "cat\\x0Aforged\\x07.dat (given by BRIMFILL_CATALOGUE)";
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // what must appear in stdout or stderr
    std::map<std::string, std::string> variables = {};
  };
  const Case cases[] = {
      {{"show", path, "--catalogue", catalogue}, "Buck\\x1B]0;owned\\x07\\x1B[2J  2×2"},
      {{"show", path, "--catalogue", catalogue}, shown},
      {{"show", missing}, "gone\\x0Aforged\\x1B[2J.d2s: File not found"},
      {{"fill", path, "--catalogue", catalogue, "--main", "Buc", "--dry-run"},
       "close names: \"Buck\\x1B]0;owned\\x07\\x1B[2J\", \"Buck\\x811m\""},
      {{"fill", path, "--catalogue", catalogue, "--no-main", "--dry-run", "--assume-1x1"}, shown},
      {{"fill", path, "--catalogue", missing, "--no-main"}, "gone\\x0Aforged"},
      {{"catalogue", "build", missing, "-o", path + ".dat"}, "gone\\x0Aforged"},
      {{"catalogue", "where"}, variable_shown, hostile_variable},
      {{"fill", path, "--no-main", "--dry-run", "--assume-1x1"}, variable_shown, hostile_variable},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args, c.variables);
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find(c.shown), std::string::npos) << c.args[0] << ": " << all;
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_NE(line.rfind("forged", 0), 0u) << c.args[0] << ": " << line;
      for (const char ch : line) {
        const auto byte = static_cast<unsigned char>(ch);
        EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << c.args[0] << ": byte " << int{byte};
      }
      EXPECT_EQ(line.find("\xC2\x81"), std::string::npos) << c.args[0] << ": U+0081 raw";
    }
  }
}

// --json: one document, read back with the library that wrote it.

TEST_F(CliTest, ShowJsonCarriesEveryItemWithItsFormTypePlaceSizeAndSockets) {
  const std::string catalogue = dir_.Write(
      "letters.dat", CatalogueFile({Record(0x20776F74, 3, 2, 0, "Tower Shield"),
                                    Record(0x20766367, 1, 1, 0, "Chipped Gem"),
                                    Record(20, 2, 2, 0, "Buckler")}));
  const std::string save = dir_.Write(
      "hero.d2s",
      testing::SignedSaveWith(
          {testing::LongImage(kStash, 0, 4, "tow"), testing::EarImage(kBackpack, 3, 9),
           testing::LongImage(kBackpack, 0, 0, "buc", 1), testing::CompactImage(6, 0, 0, "gcv"),
           testing::StandardImage(7, 0, 0, 20)},
          {.count = 4}));
  const std::string missing = dir_.File("missing.d2s");
  const Result r = Run({"show", save, missing, "--catalogue", catalogue, "--json"});
  EXPECT_EQ(r.code, 1);
  const nlohmann::json expected = nlohmann::json::parse(R"({"saves": [
    {"path": ")" + save + R"j(", "signed": true,
     "game": "game version 1.00–1.06 (file version 71)", "character": null,
     "items": [
       {"symbol": "A", "form": "long", "type": "tow", "name": "Tower Shield", "quality": null,
        "place": {"container": "stash", "outside": null, "location": 4, "row": 0, "column": 4},
        "size": {"width": 2, "height": 3}, "socketed": []},
       {"symbol": "B", "form": "ear", "type": null, "name": null, "quality": null,
        "place": {"container": "backpack", "outside": null, "location": 0, "row": 3,
                  "column": 9},
        "size": {"width": 1, "height": 1}, "socketed": []},
       {"symbol": "C", "form": "long", "type": "buc", "name": null, "quality": null,
        "place": {"container": "backpack", "outside": null, "location": 0, "row": 0,
                  "column": 0},
        "size": null,
        "socketed": [{"form": "compact", "type": "gcv", "name": "Chipped Gem",
                      "quality": null}]},
       {"symbol": null, "form": "standard", "type": 20, "name": "Buckler", "quality": null,
        "place": {"container": null, "outside": "outside", "location": 7, "row": 0,
                  "column": 0},
        "size": {"width": 2, "height": 2}, "socketed": []}],
     "grids": {"backpack": ["C.........", "..........", "..........", ".........B"],
               "stash": ["....AA", "....AA", "....AA", "......"],
               "cube": ["...", "...", "...", "..."]},
     "warnings": []},
    {"path": ")j" + missing + R"(", "error": "File not found"}]})");
  EXPECT_EQ(nlohmann::json::parse(r.out), expected) << r.out;
  EXPECT_NE(r.err.find(missing + ": File not found"), std::string::npos);  // still said
}

TEST_F(CliTest, ShowJsonKeepsWarningsAndTheMissingSignature) {
  const std::string save = dir_.Write(
      "hero.d2s", SignedSave({ImageAt(kBackpack, 0, 0, 20), ImageAt(kBackpack, 1, 1, 21)}));
  const std::string bare = dir_.Write("bare.d2s", testing::RawSave(Bytes(40, 0), {}));
  const Result r = Run({"show", save, bare, "--catalogue", catalogue_, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["saves"].size(), 2u);
  EXPECT_EQ(j["saves"][0]["warnings"],
            nlohmann::json::array({"A and B overlap in the backpack (* marks the shared cells)"}));
  EXPECT_EQ(j["saves"][0]["grids"]["backpack"][1], "A*........");
  EXPECT_EQ(j["saves"][1]["signed"], false);
  EXPECT_EQ(j["saves"][1]["items"], nlohmann::json::array());
}

// ---------------------------------------------------------------------------------------------
// show and fill of the real saves of 1.07–1.14d and Resurrected (tests/data/saves)

// A real save as show draws it. The figures are those the walk's tests read by hand from the
// saves' bytes (the class byte at 34 or 40 and the qualities read the same way), or the facts'
// worked examples; items outside the containers count those of the mercenary and the golem.
struct RealShowCase {
  const char* file;
  const char* name;
  const char* class_name;
  int level;
  bool expansion;
  std::string game;
  std::size_t items, placed;
  int stash_columns, stash_rows;
  std::vector<std::string> parts;  // lines or parts of lines of the text
};

const std::vector<RealShowCase>& RealShowCases() {
  const std::string scroll = "  code tsc  Scroll of Town Portal  1×1  backpack row 3, column 9\n";
  const std::string identify = "  code isc  Scroll of Identify  1×1  backpack row 2, column 9\n";
  const std::string g107 = "game version 1.07 and the expansion 1.08 (file version 87)";
  const std::string g110 = "game version 1.10–1.14d (file version 96)";
  static const std::vector<RealShowCase> cases = {
      {"1.07-1.14d/d2v107.d2s", "testtt", "Barbarian", 1, true, g107, 8, 2, 6, 8,
       {scroll, "Buckler (equipped)"}},
      {"1.07-1.14d/d2v108.d2s", "fddfss", "Barbarian", 1, true,
       "game version 1.08 (file version 89)", 8, 2, 6, 8, {identify}},
      {"1.07-1.14d/d2v109b.d2s", "sdfsf", "Barbarian", 1, true,
       "game version 1.09 (file version 92)", 8, 2, 6, 8,
       {scroll, "Minor Healing Potion (belt)"}},
      {"1.07-1.14d/d2v109d.d2s", "afa", "Barbarian", 1, true,
       "game version 1.09 (file version 92)", 8, 2, 6, 8, {identify}},
      {"1.07-1.14d/d2v110f.d2s", "dfgdf", "Barbarian", 1, true, g110, 8, 2, 6, 8,
       {scroll, "Hand Axe (equipped)", "Buckler (equipped)"}},
      {"1.07-1.14d/d2v111b.d2s", "sdfsdf", "Barbarian", 1, true, g110, 8, 2, 6, 8,
       {identify}},
      {"1.07-1.14d/d2v112a.d2s", "dfgdfhd", "Barbarian", 1, true, g110, 8, 2, 6, 8,
       {scroll}},
      {"1.07-1.14d/d2v113c.d2s", "test", "Sorceress", 3, true, g110, 4, 0, 6, 8,
       {"Minor Healing Potion (belt)"}},
      {"1.07-1.14d/classic.d2s", "classic", "Necromancer", 1, false, g110, 7, 2, 6, 4,
       {scroll, identify}},
      {"1.07-1.14d/ear.d2s", "abcdejdjkdjkjdj", "Barbarian", 34, true, g110, 9, 3, 6, 8,
       {"  ear  1×1  backpack row 0, column 0\n"}},
      {"1.07-1.14d/golem.d2s", "golem", "Necromancer", 1, true, g110, 8, 2, 6, 8,
       {"Cryptic Sword (iron golem)"}},
      {"1.07-1.14d/nomerc.d2s", "ama_none", "Amazon", 1, true, g110, 2, 2, 6, 8,
       {"  code box  Horadric Cube  2×2  superior  backpack row 1, column 8\n",
        "  code cm3  Grand Charm  1×3  magic  cube row 0, column 0\n"}},
      {"1.07-1.14d/sets.d2s", "abcdejdjkdjkjdj", "Barbarian", 34, true, g110, 11, 6, 6,
       8, {"  code lea  Leather Armor  2×3  set  backpack row 1, column 3\n"}},
      {"resurrected/Amazon-97.d2s", "Amazon", "Amazon", 1, true,
       "Resurrected 1.0–1.1 (file version 97)", 8, 2, 10, 10,
       {scroll, "Buckler (equipped)"}},
      {"resurrected/Agelatus-98.d2s", "Agelatus", "Sorceress", 66, true,
       "Resurrected 2.4 (file version 98)", 57, 29, 10, 10,
       {"  code cm2  Large Charm  1×2  magic  backpack row 0, column 1\n",
        "  code xtp  Mage Plate  2×3  superior  stash row 7, column 0\n"
        "       in a socket: code r04  Nef Rune\n"
        "       in a socket: code r17  Lum Rune\n",
        "(mercenary)"}},
      {"resurrected/Wilhelm-99.d2s", "Wilhelm", "Barbarian", 1, true,
       "Resurrected 2.5 and later (file version 99)", 14, 8, 10, 10,
       {"  code cm3  Grand Charm  1×3  unique  stash row 0, column 0\n", scroll}},
      {"resurrected/Barbarian-99.d2s", "Barbarian", "Barbarian", 93, true,
       "Resurrected 2.5 and later (file version 99)", 89, 59, 10, 10,
       {"  code rin  Ring  1×1  rare  stash row 0, column 9\n",
        "  code box  Horadric Cube  2×2  normal  backpack row 0, column 0\n"}},
  };
  return cases;
}

TEST_F(CliTest, ShowDrawsEveryRealSaveOfTheLaterVersions) {
  for (const RealShowCase& c : RealShowCases()) {
    SCOPED_TRACE(c.file);
    const std::string save = dir_.Write("real.d2s", testing::RealSave(c.file));
    const Result r = Run({"show", save});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string counts = save + ": " + std::to_string(c.items) + " items, " +
                               std::to_string(c.placed) + " in the containers, " +
                               std::to_string(c.items - c.placed) + " outside them\n";
    const std::string character = std::string("character: ") + c.name + ", " + c.class_name +
                                  ", level " + std::to_string(c.level) +
                                  (c.expansion ? ", expansion; " : ", classic; ") + c.game + "\n";
    EXPECT_EQ(r.out.rfind(counts + character + "backpack (10×4):\n", 0), 0u) << r.out;
    const std::string stash = "\nstash (" + std::to_string(c.stash_columns) + "×" +
                              std::to_string(c.stash_rows) + "):\n";
    EXPECT_NE(r.out.find(stash), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ncube (3×4):\n"), std::string::npos) << r.out;
    for (const std::string& part : c.parts) {
      EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;

    const Result json = Run({"show", save, "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const nlohmann::json j = nlohmann::json::parse(json.out)["saves"][0];
    EXPECT_EQ(j["character"], (nlohmann::json{{"name", c.name}, {"class", c.class_name},
                                              {"level", c.level}, {"expansion", c.expansion}}));
    EXPECT_EQ(j["game"], c.game);
    EXPECT_EQ(j["items"].size(), c.items);
    const auto& stash_rows = j["grids"]["stash"];
    ASSERT_EQ(stash_rows.size(), static_cast<std::size_t>(c.stash_rows));
    EXPECT_EQ(stash_rows[0].get<std::string>().size(), static_cast<std::size_t>(c.stash_columns));
    std::size_t placed = 0;
    for (const auto& item : j["items"]) placed += item["symbol"].is_null() ? 0u : 1u;
    EXPECT_EQ(placed, c.placed);
    EXPECT_EQ(j["warnings"], nlohmann::json::array());
  }
}

// An item's form, quality and sockets in JSON, and the mercenary's items by where they are.
TEST_F(CliTest, ShowJsonOfALaterSaveGivesFormsQualitiesAndPlaces) {
  const std::string save =
      dir_.Write("Agelatus.d2s", testing::RealSave("resurrected/Agelatus-98.d2s"));
  const Result r = Run({"show", save, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json items = nlohmann::json::parse(r.out)["saves"][0]["items"];
  const auto armour = std::find_if(items.begin(), items.end(),
                                   [](const auto& i) { return i["type"] == "xtp"; });
  ASSERT_NE(armour, items.end());
  EXPECT_EQ(*armour, nlohmann::json::parse(R"({
      "symbol": "R", "form": "extended", "type": "xtp", "name": "Mage Plate",
      "quality": "superior",
      "place": {"container": "stash", "outside": null, "location": 0, "row": 7, "column": 0},
      "size": {"width": 2, "height": 3},
      "socketed": [{"form": "simple", "type": "r04", "name": "Nef Rune", "quality": null},
                   {"form": "simple", "type": "r17", "name": "Lum Rune", "quality": null}]})"));
  std::size_t mercenary = 0;
  for (const auto& item : items) mercenary += item["place"]["outside"] == "mercenary" ? 1u : 0u;
  EXPECT_EQ(mercenary, 3u);
}

// A real save changed by hand is refused by show and by a fill alike, with where and why, and
// stays as it was; one whose stored size or checksum does not match is drawn with a warning
// but not filled; the intact save is drawn and filled. The figures are those of the walk's own
// tests.
TEST_F(CliTest, DamagedLaterSavesAreShownOrRefusedAndNeverChanged) {
  const auto changed = [](const char* file, const std::function<void(Bytes&)>& change,
                          bool reseal) {
    Bytes bytes = testing::RealSave(file);
    change(bytes);
    if (reseal) testing::Reseal(bytes);
    return bytes;
  };
  const std::string checksum =
      "the save's checksum does not match its bytes: it may be damaged or still being written";
  enum Shown { kRefused, kWarned };  // kWarned: drawn with the refusal as a warning
  struct Case {
    const char* what;
    Bytes bytes;
    std::string refusal;
    Shown shown;
  };
  const Case cases[] = {
      {"cut inside an item",
       changed("resurrected/Amazon-97.d2s", [](Bytes& b) { b.resize(900); }, true),
       "the file ends inside item 7", kRefused},
      {"an unknown stat id",
       changed("1.07-1.14d/nomerc.d2s",
               [](Bytes& b) { testing::SetBitsIn(b, 869 * 8 + 182, 9, 400); }, true),
       "item 2 at bit 7134: unknown stat id 400", kRefused},
      {"an unknown code",
       changed("1.07-1.14d/d2v110f.d2s",
               [](Bytes& b) { testing::SetBitsIn(b, 839 * 8 + 76, 32, 0x207A7A7A); }, true),
       "item 1 at bit 6788: unknown item code \"zzz \"", kRefused},
      {"a wrong count",
       changed("resurrected/Amazon-97.d2s", [](Bytes& b) { testing::PutU16At(b, 837, 7); }, true),
       "the corpse list at byte 917 does not start with \"JM\"", kRefused},
      {"bytes after the end",
       changed("1.07-1.14d/golem.d2s", [](Bytes& b) { b.insert(b.end(), {1, 2, 3}); }, true),
       "3 bytes after the iron golem, from byte 981", kRefused},
      {"the real save cut short", testing::RealSave("1.07-1.14d/err-eof.d2s"),
       "the iron golem's item at bit 7740: unknown item code \"\\x06\\x00w \"", kRefused},
      {"the real save with an odd corpse header",
       testing::RealSave("1.07-1.14d/badcorpseheader.d2s"),
       "the corpse list at byte 896 does not start with \"JM\"", kRefused},
      {"an unknown version",
       changed("resurrected/Amazon-97.d2s", [](Bytes& b) { b[4] = 105; }, true),
       "a save of file version 105, which Brimfill does not know", kRefused},
      {"a wrong checksum",
       changed("1.07-1.14d/d2v110f.d2s", [](Bytes& b) { b[30] = 1; }, false), checksum, kWarned},
      {"a wrong size",
       changed("resurrected/Wilhelm-99.d2s", [](Bytes& b) { testing::PutU32At(b, 8, 1084); },
               false),
       "the save's stored size (1084 bytes) is not its length (1083 bytes): it may be damaged or "
       "still being written",
       kWarned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string save = dir.Write("hero.d2s", c.bytes);
    const Result shown = Run({"show", save});
    if (c.shown == kRefused) {
      EXPECT_EQ(shown.code, 1);
      EXPECT_EQ(shown.out, "");
      EXPECT_EQ(shown.err, "brimfill-cli: " + save + ": " + c.refusal + "\n");
    } else {
      EXPECT_EQ(shown.code, 0) << shown.err;
      EXPECT_EQ(shown.out.find("warning: " + c.refusal + "; a fill refuses it\n") !=
                    std::string::npos,
                c.shown == kWarned)
          << shown.out;
    }
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--no-main", "--dry-run"}, {"--no-main"}}) {
      const Result filled = Fill(save, options);
      EXPECT_EQ(filled.code, 1);
      EXPECT_EQ(filled.err, "brimfill-cli: " + save + ": " + c.refusal + "; nothing was changed\n");
    }
    EXPECT_EQ(testing::ReadFile(save), c.bytes);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"hero.d2s"});
  }
  // The same save left intact is drawn without a warning, and a fill of it goes ahead.
  TempDir dir;
  const Bytes intact = testing::RealSave("resurrected/Agelatus-98.d2s");
  const std::string save = dir.Write("hero.d2s", intact);
  const Result shown = Run({"show", save});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out.find("warning"), std::string::npos) << shown.out;
  const Result dry = Fill(save, {"--no-main", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(testing::ReadFile(save), intact);
  const Result filled = Fill(save, {"--no-main"});
  EXPECT_EQ(filled.code, 0) << filled.err;
  EXPECT_TRUE(ParseLaterSave(testing::ReadFile(save)).Read());
}

TEST_F(CliTest, FillJsonCarriesEachAccountOrRefusalAndTheNextStamp) {
  const std::string save = dir_.Write(
      "hero.d2s", SignedSave({ImageAt(kBackpack, 0, 0, 499), ImageAt(kStash, 0, 0, 21),
                              ImageAt(7, 0, 0, 20)}));
  const std::string bare = dir_.Write("bare.d2s", testing::RawSave(Bytes(40, 0), {}));
  const Result r = Fill(save, {bare, "--main", "Buckler", "--pad", "Ring", "--keep", "backpack",
                               "--assume-1x1", "--no-backup", "--json"});
  EXPECT_EQ(r.code, 1);
  const nlohmann::json expected = nlohmann::json::parse(R"({"saves": [
    {"path": ")" + save + R"(", "account": {
       "backpack": {"kept": 1, "dropped": 0, "added_main": 8, "added_pad": 3,
                    "unfilled": false},
       "stash": {"kept": 0, "dropped": 1, "added_main": 6, "added_pad": 0, "unfilled": false},
       "cube": {"kept": 0, "dropped": 0, "added_main": 2, "added_pad": 4, "unfilled": false},
       "outside_kept": 1, "required_item": "added", "required_name": "Horadric",
       "item_types": null, "unknown_size_kept": 1,
       "written": true, "unchanged": false, "items_written": 26, "in_place": null,
       "backup": null}},
    {"path": ")" + bare + R"(",
     "error": "not a save file (no save signature); nothing was changed"}],
    "next_stamp": 29})");
  EXPECT_EQ(nlohmann::json::parse(r.out), expected) << r.out;
}

TEST_F(CliTest, FillJsonOfADryRunSaysNothingWasWritten) {
  const std::string save = dir_.Write("one.d2s", SignedSave({ImageAt(kStash, 0, 0, 308)}));
  const Result r = Fill(save, {"--no-main", "--dry-run", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json account = nlohmann::json::parse(r.out)["saves"][0]["account"];
  EXPECT_EQ(account["written"], false);
  EXPECT_EQ(account["items_written"], 1);
  EXPECT_EQ(account["required_item"], "not_needed");
  EXPECT_EQ(account["required_name"], "Horadric");
}

// ---------------------------------------------------------------------------------------------
// catalogue list and build

TEST_F(CliTest, ListEscapesNameBytesThatAreNotPrintableAscii) {
  const std::string file = dir_.Write(
      "c.dat", CatalogueFile({Record(308, 2, 2, 9, "Cube"), Record(-7, 1, 1, 255, "a\tb\\c"),
                              Record(5, 0, 3, 0, "\xC9p\xE9" "e\x7F"), Record(6, 1, 1, 0, "")}));
  const Result r = Run({"catalogue", "list", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "code\theight\twidth\tpaired\tname\n"
            "308\t2\t2\t9\tCube\n"
            "-7\t1\t1\t255\ta\\x09b\\x5Cc\n"
            "5\t0\t3\t0\t\\xC9p\\xE9e\\x7F\n"
            "6\t1\t1\t0\t\n");
}

// Without FILE the listing is of the catalogue the lookup finds: the built-in one, which is the
// game's listing as the project keeps it, when no file is found.
TEST_F(CliTest, ListWithoutAFileListsTheCatalogueTheLookupFinds) {
  const Result built_in = Run({"catalogue", "list"});
  ASSERT_EQ(built_in.code, 0) << built_in.err;
  EXPECT_EQ(built_in.err, "");
  const Bytes kept = testing::ReadFile(BRIMFILL_CATALOGUE_TSV);
  const std::vector<TBaseItem> listed = ParseCatalogueTsv(built_in.out);
  const std::vector<TBaseItem> source =
      ParseCatalogueTsv(std::string_view(reinterpret_cast<const char*>(kept.data()), kept.size()));
  ASSERT_EQ(listed.size(), source.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(listed[i].Code, source[i].Code);
    EXPECT_EQ(listed[i].Name, source[i].Name);
    EXPECT_EQ(listed[i].GetFootprint(), source[i].GetFootprint());
    EXPECT_EQ(listed[i].PairedByte, source[i].PairedByte);
  }
  EXPECT_NE(built_in.out.find("\n308\t2\t2\t0\tHoradric Cube\n"), std::string::npos);

  // A file found by the lookup is listed whole, with the warnings of a listed file; one that
  // cannot be read says where it was found.
  const std::string beside = dir_.Write(
      "bin/Brimfill.dat", testing::Concat({CatalogueFile({Record(7, 1, 1, 0, "Seven")}), {9}}));
  const Result found = Run({"catalogue", "list"});
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.out, "code\theight\twidth\tpaired\tname\n7\t1\t1\t0\tSeven\n");
  EXPECT_EQ(found.err, "brimfill-cli: warning: " + beside + ": 1 byte after the last entry is "
                       "not listed and would be lost in a rebuilt catalogue\n");
  dir_.Write("bin/Brimfill.dat", CatalogueFile({}, 2));
  const Result damaged = Run({"catalogue", "list"});
  EXPECT_EQ(damaged.code, 1);
  EXPECT_EQ(damaged.out, "");
  EXPECT_NE(damaged.err.find(beside + " is damaged: "), std::string::npos) << damaged.err;
  EXPECT_NE(damaged.err.find(" (the catalogue beside the program; name another as FILE)\n"),
            std::string::npos) << damaged.err;
}

// A listing is written in pieces as the records are walked: one longer than a piece is still
// the whole listing, line for line.
TEST_F(CliTest, ListOfManyEntriesIsWholeAcrossItsPieces) {
  std::vector<Bytes> records;
  for (int i = 0; i < 5000; ++i) {
    records.push_back(Record(i, 1, 1, 0, "Entry \\ " + std::to_string(i) + "\x01\xE9"));
  }
  const Bytes file = CatalogueFile(records);
  const Result r = Run({"catalogue", "list", dir_.Write("many.dat", file)});
  ASSERT_EQ(r.code, 0) << r.err;
  TCatalogue catalogue;
  catalogue.LoadFromBytes(file, "many.dat");
  ASSERT_GT(r.out.size(), 128u * 1024);
  EXPECT_EQ(r.out, CatalogueTsv(catalogue.BaseItems()));
}

TEST_F(CliTest, ListWarnsOfWhatCannotRoundTrip) {
  struct Case {
    const char* what;
    Bytes file;
    const char* warning;
  };
  const Case cases[] = {
      {"negative count", testing::Concat({testing::Le32(-2), Record(1, 1, 1, 0, "A")}),
       "the entry count -2 is negative, so no entry loads; a rebuilt catalogue stores 0\n"},
      {"trailing bytes", testing::Concat({CatalogueFile({Record(1, 1, 1, 0, "A")}), {1, 2, 3}}),
       ": 3 bytes after the last entry are not listed and would be lost in a rebuilt catalogue\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Run({"catalogue", "list", dir_.Write("c.dat", c.file)});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("code\theight\twidth\tpaired\tname\n", 0), 0U);
    EXPECT_NE(r.err.find("brimfill-cli: warning: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
  }
  const Result bad = Run({"catalogue", "list", dir_.Write("short.dat", {1, 0})});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("is damaged"), std::string::npos) << bad.err;
}

TEST_F(CliTest, ListThenBuildReproducesTheCatalogue) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const Bytes original =
      CatalogueFile({Record(308, 2, 2, 0, "Cube"), Record(INT32_MIN, 0, 255, 128, every_byte),
                     Record(INT32_MAX, 4, 1, 3, ""), Record(21, 1, 1, 0, "\x81\x8D\x8F\x90\x9D"),
                     Record(0x20776F74, 3, 2, 0, "Tower Shield"), Record(0x31706872, 1, 1, 0, "Potion"),
                     Record(0x20202031, 1, 1, 0, "Digits only")});
  const std::string file = dir_.Write("c.dat", original);
  const Result listed = Run({"catalogue", "list", file});
  ASSERT_EQ(listed.code, 0) << listed.err;
  // Letter codes are listed as their letters; a code of digits and spaces only is a number.
  EXPECT_NE(listed.out.find("\ntow\t3\t2\t0\tTower Shield\nrhp1\t1\t1\t0\tPotion\n"
                            "538976305\t1\t1\t0\tDigits only\n"),
            std::string::npos) << listed.out;
  const std::string tsv = dir_.Write("c.tsv", Bytes(listed.out.begin(), listed.out.end()));
  const std::string rebuilt = dir_.File("rebuilt.dat");
  const Result built = Run({"catalogue", "build", tsv, "-o", rebuilt});
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.out, "wrote 7 entries to " + rebuilt + "\n");
  EXPECT_EQ(testing::Hex(testing::ReadFile(rebuilt)), testing::Hex(original));
}

TEST_F(CliTest, BuildEncodesUtf8AsWindows1252) {
  const std::string text =
      "code\theight\twidth\tpaired\tname\r\n"
      "1\t1\t1\t0\t\xC3\x89p\xC3\xA9" "e\r\n"       // É p é e
      "2\t1\t1\t0\t\xE2\x82\xAC \\x5C\xC2\x81\n"     // € space backslash U+0081
      "\n"
      "3\t2\t2\t0\tPlain";                           // no newline at the end
  const std::string tsv = dir_.Write("c.tsv", Bytes(text.begin(), text.end()));
  const std::string out = dir_.File("c.dat");
  const Result r = Run({"catalogue", "build", tsv, "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testing::ReadFile(out),
            CatalogueFile({Record(1, 1, 1, 0, "\xC9p\xE9" "e"), Record(2, 1, 1, 0, "\x80 \\\x81"),
                           Record(3, 2, 2, 0, "Plain")}));
}

TEST_F(CliTest, BuildFailsOnABadLineAndWritesNothing) {
  struct Case {
    const char* what;
    std::string line;  // the line after the header and one good line, so line 3
    const char* message;
  };
  const Case cases[] = {
      {"four fields", "1\t1\t1\tName", "line 3: expected 5 fields"},
      {"six fields", "1\t1\t1\t0\tName\tmore", "line 3: expected 5 fields"},
      {"code neither number nor letters", "X1\t1\t1\t0\tName",
       "line 3: the code \"X1\" is neither a whole number nor a letter code"},
      {"five letters", "tower\t1\t1\t0\tName", "line 3: the code \"tower\" is neither"},
      {"letters with a space", "to w\t1\t1\t0\tName", "line 3: the code \"to w\" is neither"},
      {"minus inside a number", "1-2\t1\t1\t0\tName", "line 3: the code \"1-2\" is not a whole"},
      {"code too large", "2147483648\t1\t1\t0\tName", "line 3: the code 2147483648 is out of range"},
      {"height too large", "1\t256\t1\t0\tName", "line 3: the height 256 is out of range (0 to 255)"},
      {"negative width", "1\t1\t-1\t0\tName", "line 3: the width -1 is out of range"},
      {"empty paired", "1\t1\t1\t\tName", "line 3: the paired byte \"\" is not a whole number"},
      {"bad escape", "1\t1\t1\t0\tA\\x4", "line 3: a backslash in the name must start an escape"},
      {"lone backslash", "1\t1\t1\t0\tA\\B", "line 3: a backslash"},
      {"outside Windows-1252", "1\t1\t1\t0\t\xC4\x80", "line 3: the name holds text that is not "
                                                        "UTF-8 or a character outside Windows-1252"},
      {"not UTF-8", "1\t1\t1\t0\t\xE9t\xE9", "line 3: the name holds text that is not UTF-8"},
  };
  const std::string existing = dir_.Write("kept.dat", {9, 9, 9});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = "code\theight\twidth\tpaired\tname\n1\t1\t1\t0\tGood\n" + c.line + "\n";
    const std::string tsv = dir_.Write("c.tsv", Bytes(text.begin(), text.end()));
    for (const std::string& out : {dir_.File("new.dat"), existing}) {
      const Result r = Run({"catalogue", "build", tsv, "-o", out});
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err.rfind("brimfill-cli: " + tsv + ": ", 0), 0U) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.File("new.dat")));
    EXPECT_EQ(testing::ReadFile(existing), (Bytes{9, 9, 9}));
  }
  const std::string headless = dir_.Write("h.tsv", Bytes{'1', '\t'});
  const Result r = Run({"catalogue", "build", headless, "-o", dir_.File("new.dat")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("line 1: expected the header"), std::string::npos) << r.err;
}

// An entry with no height or no width is built as it is, and warned of: no new item of it
// fits, and a fill takes kept items of its type for items of unknown size.
TEST_F(CliTest, BuildWarnsOfEntriesWithNoHeightOrWidth) {
  struct Case {
    const char* what;
    std::string lines;  // after the header
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {"every entry covers cells", "7\t1\t1\t0\tSeven\n", ""},
      {"one entry", "7\t1\t1\t0\tSeven\n8\t1\t0\t0\tThin\n",
       "1 entry has no height or no width, so no new item of it fits a container and a fill "
       "takes kept items of it for items of unknown size: code 8 \"Thin\" (0×1)\n"},
      {"one of each kind", "7\t1\t1\t0\tSeven\n8\t0\t2\t0\tFlat\nkey\t3\t0\t0\tThin\n"
                          "9\t0\t0\t0\t\xC3\x89mpty\n",
       "3 entries have no height or no width, so no new item of them fits a container and a "
       "fill takes kept items of them for items of unknown size: code 8 \"Flat\" (2×0), code key "
       "\"Thin\" (0×3), code 9 \"\xC3\x89mpty\" (0×0)\n"},
      {"more than are named",
       "1\t0\t1\t0\tA\n2\t0\t1\t0\tB\n3\t0\t1\t0\tC\n4\t0\t1\t0\tD\n5\t0\t1\t0\tE\n"
       "6\t0\t1\t0\tF\n7\t0\t1\t0\tG\n",
       "7 entries have no height or no width, so no new item of them fits a container and a "
       "fill takes kept items of them for items of unknown size: code 1 \"A\" (1×0), code 2 \"B\" "
       "(1×0), code 3 \"C\" (1×0), code 4 \"D\" (1×0), code 5 \"E\" (1×0) and 2 more\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = "code\theight\twidth\tpaired\tname\n" + c.lines;
    const std::string tsv = dir_.Write("c.tsv", Bytes(text.begin(), text.end()));
    const std::string out = dir_.File("c.dat");
    const Result r = Run({"catalogue", "build", tsv, "-o", out});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, c.warning.empty() ? "" : "brimfill-cli: warning: " + tsv + ": " + c.warning);
    TCatalogue built;
    built.LoadCatalogue(out);  // every entry is kept
    EXPECT_EQ(built.BaseItems().size(),
              static_cast<std::size_t>(std::count(c.lines.begin(), c.lines.end(), '\n')));
  }
}

TEST_F(CliTest, BuildReplacesTheOutputWholeAndLeavesNoTemporaryFile) {
  const std::string out = dir_.Write("c.dat", {9, 9, 9});
  const std::string text = "code\theight\twidth\tpaired\tname\n7\t1\t1\t0\tSeven\n";
  const std::string tsv = dir_.Write("c.tsv", Bytes(text.begin(), text.end()));
  const Result r = Run({"catalogue", "build", tsv, "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testing::ReadFile(out), CatalogueFile({Record(7, 1, 1, 0, "Seven")}));
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"bin", "c.dat", "c.tsv", "items.dat"}));
  const Result missing = Run({"catalogue", "build", dir_.File("none.tsv"), "-o", out});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "brimfill-cli: Cannot open file " + dir_.File("none.tsv") + "\n");
}

// ---------------------------------------------------------------------------------------------
// catalogue build --install and catalogue where

TEST_F(CliTest, InstallWritesTheCatalogueWhereTheLookupFindsIt) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    std::string installed;  // relative to the scratch folder
  };
  const Case cases[] = {
      {"the default data home", {}, "home/.local/share/brimfill/Brimfill.dat"},
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", dir_.File("data/deep")}},
       "data/deep/brimfill/Brimfill.dat"},
  };
  const std::string text = "code\theight\twidth\tpaired\tname\n7\t1\t1\t0\tSeven\n";
  const std::string tsv = dir_.Write("c.tsv", Bytes(text.begin(), text.end()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string installed = dir_.File(c.installed);
    const std::string folder = std::filesystem::path(installed).parent_path().string();
    // The folders are made, and a second install replaces the first whole.
    for (int run = 0; run < 2; ++run) {
      const Result r = Run({"catalogue", "build", tsv, "--install"}, c.variables);
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, "wrote 1 entry to " + installed + "\n");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(testing::ReadFile(installed), CatalogueFile({Record(7, 1, 1, 0, "Seven")}));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                              std::filesystem::directory_iterator()),
                1);  // no temporary file left
    }
    const Result where = Run({"catalogue", "where"}, c.variables);
    EXPECT_EQ(where.code, 0) << where.err;
    EXPECT_EQ(where.out.substr(0, where.out.find(" (")), installed);
    const Result filled = Run({"fill", EmptySave("hero.d2s"), "--main", "Seven"}, c.variables);
    EXPECT_EQ(filled.code, 0) << filled.err;
  }
}

TEST_F(CliTest, InstallFailsWhenNoDataHomeCanBeNamed) {
  const std::string text = "code\theight\twidth\tpaired\tname\n7\t1\t1\t0\tSeven\n";
  const std::string tsv = dir_.Write("c.tsv", Bytes(text.begin(), text.end()));
  const Result r = Run({"catalogue", "build", tsv, "--install"},
                       {{"HOME", "relative/home"}, {"XDG_DATA_HOME", "relative/data"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brimfill-cli: Cannot choose where to install the catalogue: neither "
                   "XDG_DATA_HOME nor HOME is an absolute folder\n");

  // A data home that is a file cannot hold the folder.
  dir_.Write("home", {1});
  const Result blocked = Run({"catalogue", "build", tsv, "--install"});
  EXPECT_EQ(blocked.code, 1);
  EXPECT_NE(blocked.err.find("brimfill-cli: Cannot make the folder " +
                             dir_.File("home/.local/share/brimfill") + ": "),
            std::string::npos) << blocked.err;
  EXPECT_EQ(testing::ReadFile(dir_.File("home")), Bytes{1});
}

// What `catalogue where` prints after the catalogue: which versions it serves, and the item
// table that serves every later one.
constexpr char kWhereServes[] =
    "  serves the saves of game version 1.00–1.06 (file version 71)\n"
    "the game's item table built into the program, 659 types\n"
    "  serves the saves of game version 1.07 and the expansion 1.08 (file version 87)\n"
    "  serves the saves of game version 1.08 (file version 89)\n"
    "  serves the saves of game version 1.09 (file version 92)\n"
    "  serves the saves of game version 1.10–1.14d (file version 96)\n"
    "  serves the saves of Resurrected 1.0–1.1 (file version 97)\n"
    "  serves the saves of Resurrected 2.4 (file version 98)\n"
    "  serves the saves of Resurrected 2.5 and later (file version 99)\n";

TEST_F(CliTest, WhereNamesTheCatalogueAndWhy) {
  struct Case {
    const char* what;
    std::string place;  // relative to the scratch folder
    std::map<std::string, std::string> variables;
    std::string why;
  };
  const Case cases[] = {
      {"beside the program", "bin/Brimfill.dat", {}, "beside the program"},
      {"the default data home", "home/.local/share/brimfill/Brimfill.dat", {},
       "in ~/.local/share, the default XDG_DATA_HOME"},
      {"XDG_DATA_HOME", "data/brimfill/Brimfill.dat", {{"XDG_DATA_HOME", dir_.File("data")}},
       "in XDG_DATA_HOME"},
      {"XDG_DATA_DIRS", "share/brimfill/Brimfill.dat", {}, "in XDG_DATA_DIRS"},
      {"BRIMFILL_CATALOGUE", "chosen.dat", {{"BRIMFILL_CATALOGUE", dir_.File("chosen.dat")}},
       "given by BRIMFILL_CATALOGUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string place = dir_.File(c.place);
    std::filesystem::create_directories(std::filesystem::path(place).parent_path());
    dir_.Write(c.place, StandardCatalogue());
    const Result r = Run({"catalogue", "where"}, c.variables);
    std::filesystem::remove(place);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, place + " (" + c.why + ")\n" + kWhereServes);
    EXPECT_EQ(r.err, "");
  }
  const Result none = Run({"catalogue", "where"});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "the built-in catalogue of the game's 1.00–1.06 item types, 721 entries "
                      "(no catalogue file at " + bin_ + "/Brimfill.dat, " + dir_.path() +
                      "/home/.local/share/brimfill/Brimfill.dat or " + dir_.path() +
                      "/share/brimfill/Brimfill.dat)\n" + kWhereServes);
  EXPECT_EQ(none.err, "");
}

TEST_F(CliTest, InstallAndWhereWarnOfACatalogueBesideTheProgram) {
  const std::string beside = dir_.Write("bin/Brimfill.dat", StandardCatalogue());
  std::filesystem::create_directories(dir_.File("share/brimfill"));
  const std::string shared = dir_.Write("share/brimfill/Brimfill.dat", StandardCatalogue());
  const std::string installed = dir_.File("home/.local/share/brimfill/Brimfill.dat");
  const std::string text = "code\theight\twidth\tpaired\tname\n7\t1\t1\t0\tSeven\n";
  const std::string tsv = dir_.Write("c.tsv", Bytes(text.begin(), text.end()));
  const auto warning = [&](const std::string& hidden) {
    return "brimfill-cli: warning: the catalogue beside the program, " + beside +
           ", comes first, so " + hidden + " is not used while it is there\n";
  };

  const Result install = Run({"catalogue", "build", tsv, "--install"});
  EXPECT_EQ(install.code, 0) << install.err;
  EXPECT_EQ(install.err, warning(installed));
  const Result where = Run({"catalogue", "where"});
  EXPECT_EQ(where.code, 0);
  EXPECT_EQ(where.out, beside + " (beside the program)\n" + kWhereServes);
  EXPECT_EQ(where.err, warning(installed) + warning(shared));
  // Only a catalogue beside the program hides the installed ones; the variable is asked for,
  // and only an install says that it is set.
  const Result asked = RunWith({"catalogue", "where"}, {{"BRIMFILL_CATALOGUE", shared}});
  EXPECT_EQ(asked.out, shared + " (given by BRIMFILL_CATALOGUE)\n" + kWhereServes);
  EXPECT_EQ(asked.err, "");
  const Result set =
      RunWith({"catalogue", "build", tsv, "--install"}, {{"BRIMFILL_CATALOGUE", shared}});
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(set.err, "brimfill-cli: warning: BRIMFILL_CATALOGUE is set, so the programs read the "
                     "catalogue it names, not " + installed + "\n");
}

}  // namespace
}  // namespace brimfill
