/*
 * Finds a user without root's rights and runs test code or checks access to a program as that
 * user. FindOrdinaryUser takes the current effective ids when the tests are not root, and
 * otherwise takes "nobody" with Switch set. AsOrdinaryUser and ProgramFor then fork a child that
 * calls BecomeOrdinaryUser, so the test process itself keeps root. The child's answer comes back
 * through a pipe or through its exit status.
 */
#include "testing/ordinary_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace brimfill::testing {

std::optional<OrdinaryUser> FindOrdinaryUser() {
  if (::geteuid() != 0) return OrdinaryUser{::geteuid(), ::getegid(), false};
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  return OrdinaryUser{nobody->pw_uid, nobody->pw_gid, true};
}

bool BecomeOrdinaryUser(const OrdinaryUser& user) {
  if (!user.Switch) return true;
  // The group steps need root's rights, so they must come before setuid gives those rights up. The
  // && stops at the first failing step, so a process is never left running as the user with root's
  // groups.
  return ::setgroups(0, nullptr) == 0 && ::setgid(user.Gid) == 0 && ::setuid(user.Uid) == 0;
}

std::string AsOrdinaryUser(const std::function<std::string()>& body) {
  const std::optional<OrdinaryUser> user = FindOrdinaryUser();
  if (!user) return "skip: no user nobody";
  // When the tests are not root, body runs in this process and there is no fork or pipe.
  if (!user->Switch) return body();
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "skip: no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "skip: no fork";
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The string, a skip message included, is the child's only channel back to the parent.
    const std::string result = BecomeOrdinaryUser(*user) ? body() : "skip: cannot become nobody";
    const char* p = result.data();
    std::size_t left = result.size();
    while (left > 0) {
      const ssize_t n = ::write(pipe_fds[1], p, left);
      // On a write error the loop stops, and the parent receives whatever part was already
      // written.
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string result;
  char buffer[256];
  ssize_t n = 0;
  // The read sees end of file only when every write end is closed: the child's closes when it
  // exits, and the parent's was closed just above, so without that close this loop would block
  // forever.
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    result.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal, such as a crash inside body, gives "child failed" rather than its
  // partial output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return result;
}

std::optional<std::string> ProgramFor(const OrdinaryUser& user, const std::string& program,
                                      const std::string& folder, std::string* why) {
  if (!user.Switch) return program;
  const std::string copy = folder + "/" + std::filesystem::path(program).filename().string();
  std::error_code error;
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) {
    *why = "cannot copy " + program + " to " + folder + ": " + error.message();
    return std::nullopt;
  }
  // Mode 0755 on both the copy and the folder lets other users enter the folder, read the copy and
  // run it.
  if (::chmod(copy.c_str(), 0755) != 0 || ::chmod(folder.c_str(), 0755) != 0) {
    *why = "cannot open " + folder + " to other users";
    return std::nullopt;
  }
  // Whether every folder on the way lets the user through: asked as that user.
  const pid_t child = ::fork();
  if (child < 0) {
    *why = "no fork";
    return std::nullopt;
  }
  if (child == 0) {
    ::_exit(BecomeOrdinaryUser(user) && ::access(copy.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  // The child exits 0 only if it became the user and access found the copy executable. access
  // checks the real ids, which setuid has made the user's, and it needs search permission on each
  // folder in the path.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = "user " + std::to_string(user.Uid) + " cannot run " + copy +
           " (a folder above it is closed to other users)";
    return std::nullopt;
  }
  return copy;
}

}  // namespace brimfill::testing
