#pragma once

#include <stdexcept>
#include <string>

namespace brimfill {

class FileSystem;

// The one error type of the project. Its message is the text the user reads,
// e.g. "File not found", "Disk full" or "Cannot open file /games/Brimfill.dat".
class FileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The text shown for a failed system call on `path`, e.g. "File not found" or "I/O error 5".
// ENOENT reads "Invalid filename" when a folder of the path is missing; kShortRead (a file that
// ends before the bytes asked for) reads "Read beyond end of file".
std::string MessageForErrno(int error, const std::string& path, const FileSystem& fs);

// Throws FileError with MessageForErrno's text.
[[noreturn]] void ThrowForErrno(int error, const std::string& path, const FileSystem& fs);

}  // namespace brimfill
