#include "platform/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/durable_file.h"
#include "platform/error.h"

namespace brimfill {

std::size_t TByteStream::Read(void* data, std::size_t size) {
  const std::size_t n = std::min<std::size_t>(size, bytes_.size() - position_);
  if (n != 0) std::memcpy(data, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

std::vector<std::uint8_t> ReadWholeFile(FileSystem& fs, const std::string& path) {
  std::error_code ignored;
  const std::string shown = std::filesystem::absolute(path, ignored).string();
  int fd = -1;
  if (fs.Open(path, OpenMode::ReadOnly, &fd) != 0) throw FileError("Cannot open file " + shown);
  ScopedFd file(fs, fd);
  FileInfo info;
  std::vector<std::uint8_t> bytes;
  int error = fs.Stat(fd, &info);
  if (error == 0) error = ReadAll(fs, fd, info.Size, &bytes);
  if (error == 0) error = file.Close();
  if (error != 0) {
    throw FileError("Cannot read file " + shown + ": " + MessageForErrno(error, path, fs));
  }
  return bytes;
}

}  // namespace brimfill
