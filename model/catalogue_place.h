#pragma once

// Where the catalogue is read from and where `catalogue build --install` puts it. One order of
// places for the dialog and the command line:
//   1. a catalogue given explicitly (--catalogue FILE, else the variable BRIMFILL_CATALOGUE),
//      which is used or fails and never gives way to another place;
//   2. "Brimfill.dat" beside the program;
//   3. $XDG_DATA_HOME/brimfill/Brimfill.dat (XDG_DATA_HOME defaults to ~/.local/share);
//   4. DIR/brimfill/Brimfill.dat for each DIR of $XDG_DATA_DIRS, in order (default
//      /usr/local/share:/usr/share).
// Relative XDG folders are ignored; an empty variable counts as unset.

#include <functional>
#include <map>
#include <string>
#include <vector>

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

// The real environment: the variables of this process (HOME from the password database when
// unset) and the real file system.
TCatalogueEnvironment ProcessCatalogueEnvironment(const std::string& program_folder);

enum class TCatalogueSource { Option, Variable, BesideProgram, DataHome, DataDirs };

// One place a catalogue may be, and why it is looked at.
struct TCataloguePlace {
  std::string Path;
  TCatalogueSource Source = TCatalogueSource::Option;
  // For `catalogue where`, e.g. "beside the program" or "in XDG_DATA_DIRS".
  std::string Reason;
};

// The catalogue that is used and why.
struct TCatalogueChoice {
  TCataloguePlace Place;
  // The installed catalogues (data home or data folders) that exist but are not used because
  // one beside the program comes first, in lookup order; empty otherwise.
  std::vector<std::string> Shadowed;
};

// The places 2 to 4, in the order they are looked at, whether or not a file exists there.
std::vector<TCataloguePlace> CatalogueCandidates(const TCatalogueEnvironment& env);

// The catalogue to load. `option` is the value of --catalogue, empty when not given. An
// explicit catalogue that does not exist fails with "Cannot open file PATH" (PATH made
// absolute); when no place has one, fails with a message listing every place looked at and
// how to make one.
TCatalogueChoice FindCatalogue(const std::string& option, const TCatalogueEnvironment& env);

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
