#pragma once

// The process environment as the programs read it, in one place for the catalogue lookup and
// the backups.

#include <map>
#include <string>

namespace brimfill {

// The variables the programs read (HOME, XDG_DATA_HOME, XDG_DATA_DIRS, XDG_STATE_HOME and
// BRIMFILL_CATALOGUE): those of this process that are set and not empty, an empty one counting
// as unset; HOME, when it is not, the home folder the password database gives the user (none
// when it gives none).
std::map<std::string, std::string> ProcessVariables();

}  // namespace brimfill
