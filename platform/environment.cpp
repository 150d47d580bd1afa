/*
 * Collects the named process variables into a map, leaving out unset and empty ones, and takes
 * HOME from the password database when the environment lacks it.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace brimfill {

std::map<std::string, std::string> ProcessVariables() {
  std::map<std::string, std::string> variables;
  for (const char* name :
       {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_STATE_HOME", "BRIMFILL_CATALOGUE"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      variables[name] = value;
    }
  }
  // An empty HOME, skipped above, falls back here too.
  if (variables.count("HOME") == 0) {
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
      variables["HOME"] = user->pw_dir;
    }
  }
  return variables;
}

}  // namespace brimfill
