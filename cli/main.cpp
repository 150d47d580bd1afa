#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  // A file-size limit then fails the write with EFBIG ("Disk full") instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  // A closed pipe (output piped into `head`) then fails the write, which is reported and gives
  // exit code 1, instead of killing the program silently in the middle of a run.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return brimfill::RunCli(args, std::cout, std::cerr);
}
