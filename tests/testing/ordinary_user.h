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

}  // namespace brimfill::testing
