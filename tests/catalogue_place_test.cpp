#include "model/catalogue_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "platform/error.h"
#include "testing/fixtures.h"

namespace brimfill {
namespace {

// An environment whose files are exactly `existing`; HOME is /home/u unless a variable says
// otherwise, the program lies in /opt/bin.
TCatalogueEnvironment Env(std::map<std::string, std::string> variables,
                          std::set<std::string> existing, std::string program = "/opt/bin") {
  if (variables.count("HOME") == 0) variables["HOME"] = "/home/u";
  TCatalogueEnvironment env;
  env.ProgramFolder = std::move(program);
  env.Variables = std::move(variables);
  env.FileExists = [existing = std::move(existing)](const std::string& path) {
    return existing.count(path) != 0;
  };
  return env;
}

std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const FileError& e) {
    return e.what();
  }
  return "(no error)";
}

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
  };
  const Case cases[] = {
      {"beside the program, shadowing two installed ones", {}, {kBeside, kHome, kShare}, kBeside,
       TCatalogueSource::BesideProgram, {kHome, kShare}},
      {"beside the program alone", {}, {kBeside}, kBeside, TCatalogueSource::BesideProgram, {}},
      {"data home before data folders", {}, {kHome, kLocal}, kHome, TCatalogueSource::DataHome, {}},
      {"the first data folder with one", {}, {kShare}, kShare, TCatalogueSource::DataDirs, {}},
      {"the option before every place", {}, {"/cats/mine.dat", kBeside}, "/cats/mine.dat",
       TCatalogueSource::Option, {}},
      {"the variable before every place", {{"BRIMFILL_CATALOGUE", "/cats/env.dat"}},
       {"/cats/env.dat", kBeside}, "/cats/env.dat", TCatalogueSource::Variable, {}},
      {"an empty variable counts as unset", {{"BRIMFILL_CATALOGUE", ""}}, {kHome}, kHome,
       TCatalogueSource::DataHome, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string option = c.source == TCatalogueSource::Option ? c.chosen : "";
    const TCatalogueChoice choice = FindCatalogue(option, Env(c.variables, c.existing));
    EXPECT_EQ(choice.Place.Path, c.chosen);
    EXPECT_EQ(choice.Place.Source, c.source);
    EXPECT_FALSE(choice.Place.Reason.empty());
    EXPECT_EQ(choice.Shadowed, c.shadowed);
  }
}

TEST(CataloguePlaceTest, TheOptionComesBeforeTheVariable) {
  const auto env = Env({{"BRIMFILL_CATALOGUE", "/cats/env.dat"}}, {"/cats/env.dat", "/cats/opt.dat"});
  const TCatalogueChoice choice = FindCatalogue("/cats/opt.dat", env);
  EXPECT_EQ(choice.Place.Path, "/cats/opt.dat");
  EXPECT_EQ(choice.Place.Reason, "given with --catalogue");
}

TEST(CataloguePlaceTest, AnExplicitCatalogueThatIsMissingNeverFallsThrough) {
  const std::set<std::string> everywhere = {kBeside, kHome, kLocal, kShare};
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
  EXPECT_EQ(MessageOf([&] { FindCatalogue(relative, env); }),
            MessageOf([&] { catalogue.LoadCatalogue(relative); }));
}

TEST(CataloguePlaceTest, NoCatalogueAnywhereListsEveryPlaceAndHowToMakeOne) {
  EXPECT_EQ(MessageOf([] { FindCatalogue("", Env({{"XDG_DATA_DIRS", "/a:/b"}}, {})); }),
            "No catalogue found; looked for /opt/bin/Brimfill.dat, "
            "/home/u/.local/share/brimfill/Brimfill.dat, /a/brimfill/Brimfill.dat and "
            "/b/brimfill/Brimfill.dat; build one from a TSV with "
            "`brimfill-cli catalogue build items.tsv --install`");
  const std::string nowhere = MessageOf(
      [] { FindCatalogue("", Env({{"HOME", "rel"}, {"XDG_DATA_DIRS", "rel"}}, {}, "")); });
  EXPECT_NE(nowhere.find("No catalogue found"), std::string::npos) << nowhere;
  EXPECT_NE(nowhere.find("brimfill-cli catalogue build items.tsv --install"), std::string::npos)
      << nowhere;
}

TEST(CataloguePlaceTest, ACatalogueBesideTheProgramIsReportedForInstallWarnings) {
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
  std::filesystem::create_directories(program + "/Brimfill.dat");  // a folder: not a catalogue
  std::filesystem::create_directories(data + "/brimfill");
  const std::string installed = dir.Write("data/brimfill/Brimfill.dat", {0, 0, 0, 0});
  TCatalogueEnvironment env;
  env.ProgramFolder = program;
  env.Variables = {{"XDG_DATA_HOME", data}, {"XDG_DATA_DIRS", dir.File("none")}};
  EXPECT_EQ(FindCatalogue("", env).Place.Path, installed);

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
