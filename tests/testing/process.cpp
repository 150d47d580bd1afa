/*
 * Runs a program in a forked child whose standard output and error go to files in a scratch
 * directory owned by the TProcess. Wait reaps the child and reads both files back. If Wait was
 * never called, the destructor kills and reaps the child.
 */
#include "testing/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brimfill::testing {
namespace {

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

TProcess::TProcess(const std::vector<std::string>& argv, const std::function<bool()>& in_child) {
  // O_CLOEXEC keeps these descriptors out of the exec'd program, while the dup2 copies on 1 and 2
  // do not carry the flag and survive the exec.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  const int out = ::open(capture_.File("out").c_str(), kFlags, 0644);
  const int err = ::open(capture_.File("err").c_str(), kFlags, 0644);
  std::vector<char*> args;
  // The argument array is built before the fork, so the child only redirects, runs in_child and
  // execs.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (in_child && !in_child()) ::_exit(127);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
}

TProcess::~TProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

ProcessResult TProcess::Wait() {
  ProcessResult result;
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
    if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  }
  // Setting the pid to -1 stops the destructor from killing a pid that is already reaped.
  pid_ = -1;
  result.Out = Text(ReadFile(capture_.File("out")));
  result.Err = Text(ReadFile(capture_.File("err")));
  return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::function<bool()>& in_child) {
  return TProcess(argv, in_child).Wait();
}

}  // namespace brimfill::testing
