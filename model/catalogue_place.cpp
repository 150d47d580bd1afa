/*
 * Decides which catalogue file the program reads and where an installed one goes, working from a
 * TCatalogueEnvironment that holds the variables, the program folder and an optional existence
 * check. CatalogueCandidates builds the ordered places: beside the program, in the data home, and
 * in each XDG_DATA_DIRS folder. FindCatalogue takes an explicit file first, else the first
 * candidate that exists, else the built-in catalogue, whose reason lists every place tried. Unset
 * and empty variables are treated alike, relative folders are dropped, and every file check goes
 * through Exists so tests can replace the disk.
 */
#include "model/catalogue_place.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/environment.h"
#include "platform/error.h"

namespace brimfill {
namespace {

constexpr char kFileName[] = "Brimfill.dat";
// The part joined onto the data home and onto each XDG_DATA_DIRS folder, while kFileName alone is
// what goes beside the program.
constexpr char kBelowDataFolder[] = "brimfill/Brimfill.dat";
// Used whenever XDG_DATA_DIRS is empty or unset; the same list is spelled out in the reason text
// so `catalogue where` shows it.
constexpr char kDefaultDataDirs[] = "/usr/local/share:/usr/share";

// The variable's value; empty when it is unset or empty, which the XDG rules treat alike.
std::string Variable(const TCatalogueEnvironment& env, const std::string& name) {
  const auto found = env.Variables.find(name);
  return found == env.Variables.end() ? std::string() : found->second;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// FOLDER/NAME with no doubled slash, whatever FOLDER ends with.
std::string Join(std::string folder, const std::string& name) {
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder + "/" + name;
}

// A FileExists set in the environment takes over entirely, so tests never touch the disk;
// otherwise a path counts only when stat succeeds and it is not a folder, so a missing file, an
// unreadable path or a folder all give false.
bool Exists(const TCatalogueEnvironment& env, const std::string& path) {
  if (env.FileExists) return env.FileExists(path);
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The data home and why: XDG_DATA_HOME when absolute, else HOME/.local/share when HOME is
// absolute; empty when neither is.
TCataloguePlace DataHome(const TCatalogueEnvironment& env) {
  const std::string set = Variable(env, "XDG_DATA_HOME");
  if (IsAbsolute(set)) return {set, TCatalogueSource::DataHome, "in XDG_DATA_HOME"};
  const std::string home = Variable(env, "HOME");
  // A relative or empty HOME gives an empty place, which CatalogueCandidates skips and
  // CatalogueInstallPath turns into an error.
  if (!IsAbsolute(home)) return {};
  return {Join(home, ".local/share"), TCatalogueSource::DataHome,
          "in ~/.local/share, the default XDG_DATA_HOME"};
}

// "A, B or C".
std::string ListOf(const std::vector<TCataloguePlace>& places) {
  std::string text;
  for (std::size_t i = 0; i < places.size(); ++i) {
    // Every separator but the last is a comma: three paths give "A, B or C", two give "A or B",
    // and one gives just "A".
    if (i > 0) text += i + 1 == places.size() ? " or " : ", ";
    text += places[i].Path;
  }
  return text;
}

// The built-in catalogue, chosen when no place in `places` has a file.
TCatalogueChoice BuiltIn(const std::vector<TCataloguePlace>& places) {
  TCatalogueChoice choice;
  choice.Place.Source = TCatalogueSource::BuiltIn;
  choice.Place.Reason = places.empty() ? "no place for a catalogue file is known"
                                       : "no catalogue file at " + ListOf(places);
  return choice;
}

}  // namespace

TCatalogueEnvironment ProcessCatalogueEnvironment(const std::string& program_folder) {
  TCatalogueEnvironment env;
  env.ProgramFolder = program_folder;
  env.Variables = ProcessVariables();
  return env;
}

std::vector<TCataloguePlace> CatalogueCandidates(const TCatalogueEnvironment& env) {
  std::vector<TCataloguePlace> places;
  if (!env.ProgramFolder.empty()) {
    places.push_back({Join(env.ProgramFolder, kFileName), TCatalogueSource::BesideProgram,
                      "beside the program"});
  }
  if (TCataloguePlace home = DataHome(env); !home.Path.empty()) {
    home.Path = Join(home.Path, kBelowDataFolder);
    places.push_back(home);
  }
  std::string dirs = Variable(env, "XDG_DATA_DIRS");
  // The reason is chosen before the default replaces dirs, since afterwards an unset variable can
  // no longer be told from a set one.
  const std::string reason = dirs.empty() ? "in /usr/local/share:/usr/share, the default XDG_DATA_DIRS"
                                          : "in XDG_DATA_DIRS";
  if (dirs.empty()) dirs = kDefaultDataDirs;
  // The `<=` lets a trailing colon yield a last, empty folder, and IsAbsolute skips each empty or
  // relative one: "/a::/b:" gives "/a" and "/b". After the last folder, start passes dirs.size()
  // and the loop ends.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string folder = dirs.substr(start, end - start);
    if (IsAbsolute(folder)) {
      places.push_back({Join(folder, kBelowDataFolder), TCatalogueSource::DataDirs, reason});
    }
    start = end + 1;
  }
  return places;
}

TCatalogueChoice FindCatalogue(const std::string& option, const TCatalogueEnvironment& env) {
  // An explicit catalogue never falls back to the candidates: it either exists or the call throws.
  if (CatalogueIsExplicit(option, env)) {
    const std::string variable = Variable(env, "BRIMFILL_CATALOGUE");
    TCatalogueChoice choice;
    // --catalogue wins when both are given; BRIMFILL_CATALOGUE is used only when option is empty.
    choice.Place = option.empty()
                       ? TCataloguePlace{variable, TCatalogueSource::Variable, "given by BRIMFILL_CATALOGUE"}
                       : TCataloguePlace{option, TCatalogueSource::Option, "given with --catalogue"};
    if (!Exists(env, choice.Place.Path)) {
      // This overload of std::filesystem::absolute reports failure through the error code instead
      // of throwing, so the FileError below is what callers see.
      std::error_code ignored;
      throw FileError("Cannot open file " +
                      std::filesystem::absolute(choice.Place.Path, ignored).string());
    }
    choice.HidesBuiltIn = option.empty();
    return choice;
  }
  const std::vector<TCataloguePlace> places = CatalogueCandidates(env);
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (!Exists(env, places[i].Path)) continue;
    TCatalogueChoice choice{places[i], {}, true};
    // Only a file beside the program collects Shadowed: the later places that also have a file,
    // such as copies in both the data home and /usr/share. A file found at a later place records
    // nothing here.
    if (places[i].Source == TCatalogueSource::BesideProgram) {
      for (std::size_t k = i + 1; k < places.size(); ++k) {
        if (Exists(env, places[k].Path)) choice.Shadowed.push_back(places[k].Path);
      }
    }
    return choice;
  }
  // No candidate had a file; the reason lists them all, or says that none was known.
  return BuiltIn(places);
}

std::string CatalogueName(const TCataloguePlace& place) {
  if (place.Source != TCatalogueSource::BuiltIn) return place.Path;
  const std::optional<std::int32_t> count = StoredEntryCount(
      {embedded::kBuiltInCatalogue, embedded::kBuiltInCatalogue_size});
  // When StoredEntryCount gives no count, 0 is shown instead of failing.
  return std::string(kBuiltInCatalogueName) + ", " + std::to_string(count.value_or(0)) + " entries";
}

void LoadBuiltInCatalogue(TCatalogue& catalogue) {
  catalogue.LoadFromBytes(std::vector<std::uint8_t>(embedded::kBuiltInCatalogue,
                                                    embedded::kBuiltInCatalogue +
                                                        embedded::kBuiltInCatalogue_size),
                          kBuiltInCatalogueName);
}

bool CatalogueIsExplicit(const std::string& option, const TCatalogueEnvironment& env) {
  return !option.empty() || !Variable(env, "BRIMFILL_CATALOGUE").empty();
}

std::string BesideProgramCatalogue(const TCatalogueEnvironment& env) {
  const std::vector<TCataloguePlace> places = CatalogueCandidates(env);
  // Only the first candidate can be beside the program, because CatalogueCandidates pushes it
  // first. With no program folder, the first candidate is the data home and the result is empty.
  const bool beside = !places.empty() && places.front().Source == TCatalogueSource::BesideProgram;
  return beside && Exists(env, places.front().Path) ? places.front().Path : std::string();
}

std::string CatalogueInstallPath(const TCatalogueEnvironment& env) {
  const TCataloguePlace home = DataHome(env);
  // This uses the same DataHome rule as the lookup, so an install writes exactly where the
  // lookup's data-home place reads.
  if (home.Path.empty()) {
    throw FileError("Cannot choose where to install the catalogue: neither XDG_DATA_HOME nor HOME "
                    "is an absolute folder");
  }
  return Join(home.Path, kBelowDataFolder);
}

}  // namespace brimfill
