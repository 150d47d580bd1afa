/*
 * Turns errno values and the project's own kShortRead and kFileChanged into the short texts users
 * see, and throws them as FileError.
 */
#include "platform/error.h"

#include <cerrno>

#include "platform/file_system.h"

namespace brimfill {

std::string MessageForErrno(int error, const std::string& path, const FileSystem& fs) {
  switch (error) {
    case kShortRead:
      return "Read beyond end of file";
    case kFileChanged:
      return "the file changed while it was being written";
    case ENOENT:
      // A missing file in an existing folder is "File not found"; a missing parent folder makes
      // the name itself invalid.
      return fs.FolderExists(ParentFolder(path)) ? "File not found" : "Invalid filename";
    case ENOTDIR:
    case ENAMETOOLONG:
      return "Invalid filename";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
      return "File access denied";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "Disk full";
    default:
      return "I/O error " + std::to_string(error);
  }
}

void ThrowForErrno(int error, const std::string& path, const FileSystem& fs) {
  throw FileError(MessageForErrno(error, path, fs));
}

}  // namespace brimfill
