#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/fixtures.h"

namespace brimfill::testing {

// How a program ended: its exit code (−1 when a signal ended it), the signal, its output.
struct ProcessResult {
  int ExitCode = -1;
  int Signal = 0;
  std::string Out;
  std::string Err;
};

// A program run in a child process, its standard output and error going to scratch files.
class TProcess {
public:
  // Starts `argv` (argv[0] the program's path). `in_child` runs in the child just before the
  // exec, e.g. to set a limit or become another user; the child ends with 127 if it returns false.
  explicit TProcess(const std::vector<std::string>& argv,
                    const std::function<bool()>& in_child = {});
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;
  // Kills and reaps a child that is still running.
  ~TProcess();

  pid_t pid() const { return pid_; }
  // Waits for the end of the child and collects its output.
  ProcessResult Wait();

private:
  TempDir capture_;
  pid_t pid_ = -1;
};

// Starts `argv` and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::function<bool()>& in_child = {});

}  // namespace brimfill::testing
