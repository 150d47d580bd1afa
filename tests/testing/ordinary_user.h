#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace brimfill::testing {

// A user without root's rights, for tests of what a player's own permissions allow: "nobody"
// when the tests run as root (root may write anywhere), else the tests' own user.
struct OrdinaryUser {
  uid_t Uid = 0;
  gid_t Gid = 0;
  bool Switch = false;  // a process must become this user first: the tests run as root
};

// The ordinary user; nothing when the tests run as root and there is no user "nobody".
std::optional<OrdinaryUser> FindOrdinaryUser();

// Makes the calling process `user`: no supplementary groups, then its group, then its user.
// Meant for a child process after fork; does nothing when !user.Switch. False when a step fails.
bool BecomeOrdinaryUser(const OrdinaryUser& user);

// Runs `body` as the ordinary user: in this process when the tests are not root, else in a
// forked child that has become "nobody". Returns what `body` returns, or "skip: WHY".
std::string AsOrdinaryUser(const std::function<std::string()>& body);

// The program at `program` as `user` can run it, wherever the build lies (a clone in /root or
// in a folder made by `mktemp -d` is closed to other users): the program itself when the user
// needs no switch, else a copy in `folder`, which is opened to everyone. Nothing, with `*why`
// set, when the user still cannot run the copy, as when a folder above `folder` is closed.
std::optional<std::string> ProgramFor(const OrdinaryUser& user, const std::string& program,
                                      const std::string& folder, std::string* why);

}  // namespace brimfill::testing
