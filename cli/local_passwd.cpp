// getpwuid for the static release brimfill-cli, which is linked with -Wl,--wrap=getpwuid so that
// the core's calls (the home folder when HOME is unset) come here: the user's entry in
// /etc/passwd alone. glibc's own getpwuid in a static program goes on to the modules that
// /etc/nsswitch.conf names after "files" (systemd, sss, ldap) and crashes loading them; here a
// user found in no local file gets nullptr, which the callers take as no home folder.

#include <pwd.h>
#include <stdio.h>
#include <sys/types.h>

extern "C" passwd* __wrap_getpwuid(uid_t uid) {
  FILE* file = ::fopen("/etc/passwd", "re");
  if (file == nullptr) return nullptr;
  passwd* entry = nullptr;
  while ((entry = ::fgetpwent(file)) != nullptr && entry->pw_uid != uid) {
  }
  ::fclose(file);
  return entry;
}
