#include "platform/environment.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>

namespace brimfill {
namespace {

// The variables the catalogue lookup and the backups read, and no other; an empty one is as
// if unset.
TEST(EnvironmentTest, TheProgramsVariablesAreReadAndNoOthers) {
  ::setenv("HOME", "/home/player", 1);
  ::setenv("XDG_DATA_HOME", "/data", 1);
  ::setenv("XDG_DATA_DIRS", "", 1);
  ::setenv("XDG_STATE_HOME", "/state", 1);
  ::setenv("BRIMFILL_CATALOGUE", "/mine/Brimfill.dat", 1);
  ::setenv("XDG_CONFIG_HOME", "/config", 1);
  const std::map<std::string, std::string> expected = {{"HOME", "/home/player"},
                                                       {"XDG_DATA_HOME", "/data"},
                                                       {"XDG_STATE_HOME", "/state"},
                                                       {"BRIMFILL_CATALOGUE", "/mine/Brimfill.dat"}};
  EXPECT_EQ(ProcessVariables(), expected);
}

// Without HOME, or with an empty one, the home folder is the password database's.
TEST(EnvironmentTest, AHomeUnsetOrEmptyComesFromThePasswordDatabase) {
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  const std::string home = user->pw_dir;
  ASSERT_FALSE(home.empty());
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "unset");
    if (empty) {
      ::setenv("HOME", "", 1);
    } else {
      ::unsetenv("HOME");
    }
    EXPECT_EQ(ProcessVariables().at("HOME"), home);
  }
}

}  // namespace
}  // namespace brimfill
