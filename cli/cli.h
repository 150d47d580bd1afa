#pragma once

#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace brimfill {

class FileSystem;

// What the command line takes from its surroundings; tests put scratch values here.
struct CliEnvironment {
  // The folder of the program's own file, where the default "Brimfill.dat" lies.
  // Empty: the folder of /proc/self/exe.
  std::string ProgramFolder;
  FileSystem* Files = nullptr;    // nullptr: the real file system
  std::istream* Input = nullptr;  // what "-" reads; nullptr: std::cin
  // The variables the backup folder is found from (XDG_STATE_HOME, HOME); nullptr: this
  // process's own.
  const std::map<std::string, std::string>* Variables = nullptr;
};

// Runs one brimfill-cli command. `args` are the arguments after the program name.
// Returns the exit code: 0 success, 1 when a file (a save, a catalogue, a TSV) failed,
// 2 for a usage error. "help [COMMAND]" prints that command's help. Results go to `out`;
// errors and warnings go to `err`, each line starting with "brimfill-cli: ".
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment = {});

// The folder of the running executable, from /proc/self/exe; empty when it cannot be read.
std::string ExecutableFolder();

}  // namespace brimfill
