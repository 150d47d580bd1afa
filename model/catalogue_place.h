#pragma once

// Where the catalogue is read from and where `catalogue build --install` puts it. One order of
// places for the dialog and the command line:
//   1. a catalogue given explicitly (--catalogue FILE, else the variable BRIMFILL_CATALOGUE),
//      which is used or fails and never gives way to another place;
//   2. "Brimfill.dat" beside the program;
//   3. $XDG_DATA_HOME/brimfill/Brimfill.dat (XDG_DATA_HOME defaults to ~/.local/share);
//   4. DIR/brimfill/Brimfill.dat for each DIR of $XDG_DATA_DIRS, in order (default
//      /usr/local/share:/usr/share);
//   5. the catalogue of the game built into the program, when no place has a file.
// Relative XDG folders are ignored; an empty variable counts as unset. A file found is used
// whole: the built-in catalogue is never merged into it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "platform/file_system.h"

// The built-in catalogue's file, encoded by the build from data/catalogue/.
namespace brimfill::embedded {
extern const std::uint8_t kBuiltInCatalogue[];
extern const std::size_t kBuiltInCatalogue_size;
}  // namespace brimfill::embedded

namespace brimfill {

// What the lookup takes from its surroundings, so that tests can set every part of it.
struct TCatalogueEnvironment {
  // The folder of the running program; empty when it is not known (no place beside it).
  std::string ProgramFolder;
  // Environment variables by name; only HOME, XDG_DATA_HOME, XDG_DATA_DIRS and
  // BRIMFILL_CATALOGUE are read.
  std::map<std::string, std::string> Variables;
  // True when a catalogue file exists at the path. Empty: the path names something that is
  // not a folder, after following symbolic links.
  std::function<bool(const std::string& path)> FileExists;
};

// The real environment: the variables of this process as ProcessVariables reads them (HOME
// from the password database when unset) and the real file system.
TCatalogueEnvironment ProcessCatalogueEnvironment(const std::string& program_folder);

enum class TCatalogueSource { Option, Variable, BesideProgram, DataHome, DataDirs, BuiltIn };

// The built-in catalogue as messages name it.
inline constexpr char kBuiltInCatalogueName[] =
    "the built-in catalogue of the game's 1.00–1.06 item types";

// One place a catalogue may be, and why it is looked at.
struct TCataloguePlace {
  std::string Path;  // empty for the built-in catalogue
  TCatalogueSource Source = TCatalogueSource::Option;
  // For `catalogue where`, e.g. "beside the program", "in XDG_DATA_DIRS" or, for the built-in
  // catalogue, which files were looked for.
  std::string Reason;
};

// The catalogue that is used and why.
struct TCatalogueChoice {
  TCataloguePlace Place;
  // The installed catalogues (data home or data folders) that exist but are not used because
  // one beside the program comes first, in lookup order; empty otherwise.
  std::vector<std::string> Shadowed;
  // True when the catalogue is a file the lookup found or BRIMFILL_CATALOGUE names, which the
  // player may have put there long ago: `fill` and the dialog say that it is read instead of
  // the built-in one. False for --catalogue, named on the command itself, and the built-in one.
  bool HidesBuiltIn = false;
};

// The places 2 to 4, in the order they are looked at, whether or not a file exists there.
std::vector<TCataloguePlace> CatalogueCandidates(const TCatalogueEnvironment& env);

// The catalogue to load. `option` is the value of --catalogue, empty when not given. An
// explicit catalogue that does not exist fails with "Cannot open file PATH" (PATH made
// absolute); when no place has a file, the choice is the built-in catalogue, its reason
// listing every file looked for.
TCatalogueChoice FindCatalogue(const std::string& option, const TCatalogueEnvironment& env);

// A catalogue as `catalogue where` names it: its path, or kBuiltInCatalogueName with its count
// of entries.
std::string CatalogueName(const TCataloguePlace& place);

// Loads the built-in catalogue into `catalogue`.
void LoadBuiltInCatalogue(TCatalogue& catalogue);

// Loads the chosen catalogue into `catalogue`: the file at its path through `fs`, or the
// built-in one. Fails as TCatalogue::LoadCatalogue does.
inline void LoadChosenCatalogue(TCatalogue& catalogue, const TCatalogueChoice& choice,
                                FileSystem& fs) {
  if (choice.Place.Source == TCatalogueSource::BuiltIn) {
    LoadBuiltInCatalogue(catalogue);
  } else {
    catalogue.LoadCatalogue(choice.Place.Path, fs);
  }
}

// True when the catalogue is given explicitly: `option` (the value of --catalogue) is not
// empty, or BRIMFILL_CATALOGUE is set. Such a catalogue is read or the lookup fails.
bool CatalogueIsExplicit(const std::string& option, const TCatalogueEnvironment& env);

// The catalogue beside the program when a file exists there, else empty. It comes before
// every installed catalogue, so `catalogue where` and `--install` warn of it.
std::string BesideProgramCatalogue(const TCatalogueEnvironment& env);

// Where `catalogue build --install` writes: $XDG_DATA_HOME/brimfill/Brimfill.dat, with the
// same default as the lookup. Fails when neither XDG_DATA_HOME nor HOME is an absolute folder.
std::string CatalogueInstallPath(const TCatalogueEnvironment& env);

}  // namespace brimfill
