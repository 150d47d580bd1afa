#pragma once

#include <stdexcept>
#include <string>

namespace brimfill {

class FileSystem;

// Error values beside the errnos: a file that ends before the bytes asked for, and a file that
// is no longer the one that was read.
inline constexpr int kShortRead = -1;
inline constexpr int kFileChanged = -2;

// The one error type of the project. Its message is the text the user reads,
// e.g. "File not found", "Disk full" or "Cannot open file /games/Brimfill.dat".
class FileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The text shown for a failed system call on `path`, e.g. "File not found" or "I/O error 5".
// ENOENT reads "Invalid filename" when a folder of the path is missing; kShortRead reads
// "Read beyond end of file", kFileChanged "the file changed while it was being written".
std::string MessageForErrno(int error, const std::string& path, const FileSystem& fs);

// Throws FileError with MessageForErrno's text.
[[noreturn]] void ThrowForErrno(int error, const std::string& path, const FileSystem& fs);

}  // namespace brimfill
