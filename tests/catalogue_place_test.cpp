/*
 * Tests how the catalogue file is chosen. Env builds a TCatalogueEnvironment with a fixed set of
 * existing files. CatalogueCandidates lists the places in lookup order. FindCatalogue takes a
 * --catalogue option first, then the BRIMFILL_CATALOGUE variable, then the first candidate that
 * holds a file, and falls back to the built-in catalogue. Further tests cover the reasons and
 * names reported, the install path, the built-in catalogue against the project's TSV, and the real
 * file system and process environment used when a default environment is built.
 */
#include "model/catalogue_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/catalogue.h"
#include "model/catalogue_tsv.h"
#include "model/choices.h"
#include "platform/error.h"
#include "testing/failing_file_system.h"
#include "testing/fixtures.h"

namespace brimfill {
namespace {

// An environment whose files are exactly `existing`; HOME is /home/u unless a variable says
// otherwise, the program lies in /opt/bin.
TCatalogueEnvironment Env(std::map<std::string, std::string> variables,
                          std::set<std::string> existing, std::string program = "/opt/bin") {
  // HOME gets a value only when the caller names none, so a case can still set it empty or
  // relative.
  if (variables.count("HOME") == 0) variables["HOME"] = "/home/u";
  TCatalogueEnvironment env;
  env.ProgramFolder = std::move(program);
  env.Variables = std::move(variables);
  // The set is moved into the lambda, so each environment answers from its own copy; a path exists
  // only if it matches a set entry exactly.
  env.FileExists = [existing = std::move(existing)](const std::string& path) {
    return existing.count(path) != 0;
  };
  return env;
}

// Returns the what() of a FileError thrown by the call, or "(no error)" when the call returns; any
// other exception passes through to the test.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const FileError& e) {
    return e.what();
  }
  return "(no error)";
}

// The four candidate paths under Env's defaults: beside /opt/bin, under HOME, and the two system
// data folders, which only appear while XDG_DATA_DIRS is unset.
constexpr char kBeside[] = "/opt/bin/Brimfill.dat";
constexpr char kHome[] = "/home/u/.local/share/brimfill/Brimfill.dat";
constexpr char kLocal[] = "/usr/local/share/brimfill/Brimfill.dat";
constexpr char kShare[] = "/usr/share/brimfill/Brimfill.dat";

TEST(CataloguePlaceTest, PlacesAreLookedAtInOrder) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    std::string program;
    std::vector<std::string> places;
  };
  // Traced from these cases: a trailing slash is not doubled ("/b/" gives
  // /b/brimfill/Brimfill.dat), an empty program folder drops the beside place, a relative
  // XDG_DATA_HOME falls back to HOME, and an XDG_DATA_DIRS holding only relative entries leaves no
  // system folders rather than restoring the defaults.
  const Case cases[] = {
      {"defaults", {}, "/opt/bin", {kBeside, kHome, kLocal, kShare}},
      {"program folder unknown", {}, "", {kHome, kLocal, kShare}},
      {"program folder with a trailing slash", {}, "/opt/bin/", {kBeside, kHome, kLocal, kShare}},
      {"XDG_DATA_HOME set", {{"XDG_DATA_HOME", "/data"}}, "/opt/bin",
       {kBeside, "/data/brimfill/Brimfill.dat", kLocal, kShare}},
      {"XDG_DATA_HOME relative: ignored, the default holds", {{"XDG_DATA_HOME", "data"}}, "/opt/bin",
       {kBeside, kHome, kLocal, kShare}},
      {"HOME relative and no XDG_DATA_HOME: no data home", {{"HOME", "u"}}, "/opt/bin",
       {kBeside, kLocal, kShare}},
      {"XDG_DATA_DIRS in its order, relative and empty entries dropped",
       {{"XDG_DATA_DIRS", "/b/:rel::/a:./x"}}, "/opt/bin",
       {kBeside, kHome, "/b/brimfill/Brimfill.dat", "/a/brimfill/Brimfill.dat"}},
      {"XDG_DATA_DIRS of the root", {{"XDG_DATA_DIRS", "/"}}, "/opt/bin",
       {kBeside, kHome, "/brimfill/Brimfill.dat"}},
      {"XDG_DATA_DIRS with relative entries only", {{"XDG_DATA_DIRS", "share"}}, "/opt/bin",
       {kBeside, kHome}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> places;
    // No file exists in these environments, so the list shows every candidate whether or not it
    // holds a catalogue.
    for (const TCataloguePlace& p : CatalogueCandidates(Env(c.variables, {}, c.program))) {
      places.push_back(p.Path);
    }
    EXPECT_EQ(places, c.places);
  }
}

TEST(CataloguePlaceTest, TheFirstPlaceWithAFileIsUsed) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    std::set<std::string> existing;
    std::string chosen;
    TCatalogueSource source;
    std::vector<std::string> shadowed;
    bool hides_built_in;
  };
  // Only a file chosen beside the program lists the later places that also hold one: when the data
  // home wins, the existing kLocal is not in Shadowed. HidesBuiltIn is false for the option and
  // for the built-in catalogue itself.
  const Case cases[] = {
      {"beside the program, shadowing two installed ones", {}, {kBeside, kHome, kShare}, kBeside,
       TCatalogueSource::BesideProgram, {kHome, kShare}, true},
      {"beside the program alone", {}, {kBeside}, kBeside, TCatalogueSource::BesideProgram, {},
       true},
      {"data home before data folders", {}, {kHome, kLocal}, kHome, TCatalogueSource::DataHome, {},
       true},
      {"the first data folder with one", {}, {kShare}, kShare, TCatalogueSource::DataDirs, {}, true},
      {"the option before every place", {}, {"/cats/mine.dat", kBeside}, "/cats/mine.dat",
       TCatalogueSource::Option, {}, false},
      {"the variable before every place", {{"BRIMFILL_CATALOGUE", "/cats/env.dat"}},
       {"/cats/env.dat", kBeside}, "/cats/env.dat", TCatalogueSource::Variable, {}, true},
      {"an empty variable counts as unset", {{"BRIMFILL_CATALOGUE", ""}}, {kHome}, kHome,
       TCatalogueSource::DataHome, {}, true},
      {"no file anywhere: the built-in catalogue", {}, {}, "", TCatalogueSource::BuiltIn, {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The option is passed only in the Option case; every other case looks up with an empty
    // option.
    const std::string option = c.source == TCatalogueSource::Option ? c.chosen : "";
    const TCatalogueChoice choice = FindCatalogue(option, Env(c.variables, c.existing));
    EXPECT_EQ(choice.Place.Path, c.chosen);
    EXPECT_EQ(choice.Place.Source, c.source);
    // Every choice, the built-in one included, carries a reason.
    EXPECT_FALSE(choice.Place.Reason.empty());
    EXPECT_EQ(choice.Shadowed, c.shadowed);
    EXPECT_EQ(choice.HidesBuiltIn, c.hides_built_in);
  }
}

// Every place holds a file; taking them away one at a time, in lookup order, gives each place
// in turn and the built-in catalogue last.
TEST(CataloguePlaceTest, TheBuiltInCatalogueComesAfterEveryPlace) {
  const std::string option = "/cats/opt.dat";
  const std::string variable = "/cats/env.dat";
  std::set<std::string> existing = {option, variable, kBeside, kHome, kLocal, kShare};
  // Lookup order. The loop removes each path after it wins, so each iteration must find the next
  // one.
  const std::vector<std::pair<std::string, TCatalogueSource>> order = {
      {option, TCatalogueSource::Option},      {variable, TCatalogueSource::Variable},
      {kBeside, TCatalogueSource::BesideProgram}, {kHome, TCatalogueSource::DataHome},
      {kLocal, TCatalogueSource::DataDirs},    {kShare, TCatalogueSource::DataDirs},
  };
  for (const auto& [path, source] : order) {
    SCOPED_TRACE(path);
    // The option and the variable are passed only while their files remain, because a missing
    // explicit file raises an error instead of falling through.
    const bool option_left = existing.count(option) != 0;
    const bool variable_left = existing.count(variable) != 0;
    const TCatalogueChoice choice =
        FindCatalogue(option_left ? option : "",
                      Env(variable_left ? std::map<std::string, std::string>{{"BRIMFILL_CATALOGUE",
                                                                              variable}}
                                        : std::map<std::string, std::string>{},
                          existing));
    EXPECT_EQ(choice.Place.Path, path);
    EXPECT_EQ(choice.Place.Source, source);
    existing.erase(path);
  }
  // With all six files gone, the built-in catalogue is chosen, with an empty path.
  const TCatalogueChoice last = FindCatalogue("", Env({}, existing));
  EXPECT_EQ(last.Place.Source, TCatalogueSource::BuiltIn);
  EXPECT_EQ(last.Place.Path, "");
  EXPECT_FALSE(last.HidesBuiltIn);
}

TEST(CataloguePlaceTest, TheOptionComesBeforeTheVariable) {
  const auto env = Env({{"BRIMFILL_CATALOGUE", "/cats/env.dat"}}, {"/cats/env.dat", "/cats/opt.dat"});
  // Both files exist; the option wins, and its reason names the command-line option.
  const TCatalogueChoice choice = FindCatalogue("/cats/opt.dat", env);
  EXPECT_EQ(choice.Place.Path, "/cats/opt.dat");
  EXPECT_EQ(choice.Place.Reason, "given with --catalogue");
}

TEST(CataloguePlaceTest, AnExplicitCatalogueThatIsMissingNeverFallsThrough) {
  const std::set<std::string> everywhere = {kBeside, kHome, kLocal, kShare};
  // The named file is absent while all four places hold files, yet each call throws instead of
  // taking one of them.
  EXPECT_EQ(MessageOf([&] { FindCatalogue("/cats/gone.dat", Env({}, everywhere)); }),
            "Cannot open file /cats/gone.dat");
  EXPECT_EQ(MessageOf([&] {
              FindCatalogue("", Env({{"BRIMFILL_CATALOGUE", "/cats/gone.dat"}}, everywhere));
            }),
            "Cannot open file /cats/gone.dat");
  // The option is not rescued by a variable that names an existing file.
  EXPECT_EQ(MessageOf([&] {
              FindCatalogue("/cats/gone.dat",
                            Env({{"BRIMFILL_CATALOGUE", kShare}}, everywhere));
            }),
            "Cannot open file /cats/gone.dat");
}

TEST(CataloguePlaceTest, AMissingExplicitCatalogueFailsAsLoadingItWould) {
  TCatalogueEnvironment env;  // the real file system
  const std::string relative = "no-such-folder-here/Brimfill.dat";
  TCatalogue catalogue;
  // Both calls go to the disk, so the missing relative path must give, word for word, the message
  // LoadCatalogue gives for it.
  EXPECT_EQ(MessageOf([&] { FindCatalogue(relative, env); }),
            MessageOf([&] { catalogue.LoadCatalogue(relative); }));
}

TEST(CataloguePlaceTest, TheBuiltInCatalogueSaysWhichFilesWereLookedFor) {
  // XDG_DATA_DIRS "/a:/b" replaces the two system folders, so the reason lists four paths, the
  // last one after "or".
  const TCatalogueChoice choice = FindCatalogue("", Env({{"XDG_DATA_DIRS", "/a:/b"}}, {}));
  EXPECT_EQ(choice.Place.Reason,
            "no catalogue file at /opt/bin/Brimfill.dat, "
            "/home/u/.local/share/brimfill/Brimfill.dat, /a/brimfill/Brimfill.dat or "
            "/b/brimfill/Brimfill.dat");
  EXPECT_EQ(CatalogueName(choice.Place),
            "the built-in catalogue of the game's 1.00–1.06 item types, 721 entries");
  // An empty program folder, a relative HOME and relative data folders leave no candidate at all,
  // and the reason says so instead of listing nothing.
  const TCatalogueChoice nowhere =
      FindCatalogue("", Env({{"HOME", "rel"}, {"XDG_DATA_DIRS", "rel"}}, {}, ""));
  EXPECT_EQ(nowhere.Place.Source, TCatalogueSource::BuiltIn);
  EXPECT_EQ(nowhere.Place.Reason, "no place for a catalogue file is known");
  // A file is named by its path.
  EXPECT_EQ(CatalogueName(FindCatalogue("", Env({}, {kShare})).Place), kShare);
}

// The built-in catalogue is the project's TSV of the game's item types, encoded by the build:
// entry for entry, and with the names and codes the lists and the fill rely on.
TEST(CataloguePlaceTest, TheBuiltInCatalogueIsTheGamesListing) {
  TCatalogue built_in;
  testing::FailingFileSystem files;
  files.FailEvery("open", EACCES);  // no file is read for it
  LoadChosenCatalogue(built_in, FindCatalogue("", Env({}, {})), files);
  // Zero calls, not merely no failure, shows that the file-system object was never used.
  EXPECT_EQ(files.calls(), 0);

  // BRIMFILL_CATALOGUE_TSV is a path given by the build. The TSV is parsed on its own and compared
  // field by field, in order, with the built-in entries.
  const std::vector<std::uint8_t> text = testing::ReadFile(BRIMFILL_CATALOGUE_TSV);
  const std::vector<TBaseItem> listed = ParseCatalogueTsv(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  const std::vector<const TBaseItem*>& entries = built_in.BaseItems();
  ASSERT_EQ(entries.size(), listed.size());
  ASSERT_EQ(entries.size(), 721u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i]->Code, listed[i].Code);
    EXPECT_EQ(entries[i]->Height, listed[i].Height);
    EXPECT_EQ(entries[i]->Width, listed[i].Width);
    EXPECT_EQ(entries[i]->PairedByte, listed[i].PairedByte);
    EXPECT_EQ(entries[i]->Name, listed[i].Name);
  }
  // These guards keep the indexing at the preselected positions inside the lists.
  ASSERT_GT(MainList(built_in).size(), kMainPreselected);
  ASSERT_GT(PadList(built_in).size(), kPadPreselected);
  EXPECT_EQ(MainList(built_in)[kMainPreselected]->Name, "Perfect Skull");
  EXPECT_EQ(PadList(built_in)[kPadPreselected]->Name, "Scalp");
  ASSERT_NE(PreselectedMain(built_in), nullptr);
  EXPECT_EQ(PreselectedMain(built_in)->Code, 360);
  ASSERT_NE(built_in.RequiredBase(), nullptr);
  EXPECT_EQ(built_in.RequiredBase()->Code, 308);
  EXPECT_EQ(built_in.RequiredBase()->Name, "Horadric Cube");
}

TEST(CataloguePlaceTest, ACatalogueBesideTheProgramIsReportedForInstallWarnings) {
  // The beside path is returned only when a file exists there. With an empty program folder
  // nothing is returned even though /Brimfill.dat exists, so an unknown folder is not taken as the
  // root.
  EXPECT_EQ(BesideProgramCatalogue(Env({}, {kBeside, kHome})), kBeside);
  EXPECT_EQ(BesideProgramCatalogue(Env({}, {kHome})), "");
  EXPECT_EQ(BesideProgramCatalogue(Env({}, {"/Brimfill.dat"}, "")), "");
}

TEST(CataloguePlaceTest, InstallGoesToTheDataHome) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    const char* path;  // nullptr: fails
  };
  // The install path follows the lookup's data-home rules: "/data/" gives a single slash, and a
  // relative XDG_DATA_HOME falls back to HOME. An empty HOME with no usable XDG_DATA_HOME throws a
  // FileError whose message contains "install the catalogue".
  const Case cases[] = {
      {"default", {}, kHome},
      {"XDG_DATA_HOME set", {{"XDG_DATA_HOME", "/data/"}}, "/data/brimfill/Brimfill.dat"},
      {"XDG_DATA_HOME relative", {{"XDG_DATA_HOME", "data"}}, kHome},
      {"no usable folder", {{"XDG_DATA_HOME", "data"}, {"HOME", ""}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto env = Env(c.variables, {});
    if (c.path != nullptr) {
      EXPECT_EQ(CatalogueInstallPath(env), c.path);
    } else {
      EXPECT_NE(MessageOf([&] { CatalogueInstallPath(env); }).find("install the catalogue"),
                std::string::npos);
    }
  }
}

TEST(CataloguePlaceTest, TheRealFileSystemSkipsAFolderOfTheCatalogueName) {
  testing::TempDir dir;
  const std::string program = dir.File("bin");
  const std::string data = dir.File("data");
  // A folder named like the catalogue sits beside the program, and the lookup must pass over it to
  // the installed file in the data home. XDG_DATA_DIRS names a folder that is never created, so no
  // system catalogue can be chosen instead.
  std::filesystem::create_directories(program + "/Brimfill.dat");  // a folder: not a catalogue
  std::filesystem::create_directories(data + "/brimfill");
  const std::string installed = dir.Write("data/brimfill/Brimfill.dat", {0, 0, 0, 0});
  TCatalogueEnvironment env;
  env.ProgramFolder = program;
  env.Variables = {{"XDG_DATA_HOME", data}, {"XDG_DATA_DIRS", dir.File("none")}};
  EXPECT_EQ(FindCatalogue("", env).Place.Path, installed);

  // Once a real file takes the folder's place, it wins, and the installed file is reported as
  // shadowed.
  std::filesystem::remove(program + "/Brimfill.dat");
  const std::string beside = dir.Write("bin/Brimfill.dat", {0, 0, 0, 0});
  const TCatalogueChoice choice = FindCatalogue("", env);
  EXPECT_EQ(choice.Place.Path, beside);
  EXPECT_EQ(choice.Shadowed, std::vector<std::string>{installed});
}

TEST(CataloguePlaceTest, TheProcessEnvironmentFillsTheMap) {
  ::setenv("XDG_DATA_HOME", "/from/the/process", 1);
  ::setenv("XDG_DATA_DIRS", "", 1);
  ::unsetenv("HOME");
  const TCatalogueEnvironment env = ProcessCatalogueEnvironment("/opt/bin");
  EXPECT_EQ(env.ProgramFolder, "/opt/bin");
  EXPECT_EQ(env.Variables.at("XDG_DATA_HOME"), "/from/the/process");
  EXPECT_EQ(env.Variables.count("XDG_DATA_DIRS"), 0u);  // empty: as if unset
  EXPECT_FALSE(env.Variables.at("HOME").empty());       // from the password database
  EXPECT_FALSE(env.FileExists);                         // the real file system
}

}  // namespace
}  // namespace brimfill
