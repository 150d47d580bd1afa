#include <sys/stat.h>

#include <cerrno>
#include <span>
#include <string_view>

#include "cli/commands.h"
#include "cli/tsv.h"
#include "model/catalogue.h"
#include "platform/byte_stream.h"
#include "platform/durable_file.h"
#include "platform/error.h"

namespace brimfill::cli {
namespace {

constexpr int kNameAttempts = 100;

std::vector<std::uint8_t> ReadWhole(FileSystem& fs, const std::string& path) {
  TByteStream stream = OpenByteStream(fs, path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.Remaining()));
  stream.Read(bytes.data(), bytes.size());
  return bytes;
}

// Writes `contents` as the file `path` through a hidden temporary file in the same folder and a
// rename, so that `path` is either what it was or the complete new file. The new file gets the
// usual permission bits (0666 less the umask).
void WriteFileAtomically(FileSystem& fs, const std::string& path,
                         std::span<const std::uint8_t> contents) {
  const std::string folder = ParentFolder(path);
  std::string temp;
  int fd = -1;
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    temp = folder + "/." + BaseName(path) + "." + fs.UniqueSuffix() + ".tmp";
    error = fs.Open(temp, OpenMode::CreateExclusive, &fd);
  }
  if (error != 0) ThrowForErrno(error, path, fs);
  ScopedFd file(fs, fd);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  error = fs.Chmod(fd, 0666 & ~mask);
  if (error == 0) error = WriteAll(fs, fd, 0, contents);
  if (error == 0) error = fs.Sync(fd);
  if (error == 0) error = file.Close();
  if (error == 0) error = fs.Rename(temp, path);
  if (error != 0) {
    if (file.get() >= 0) file.Close();
    fs.Remove(temp);
    ThrowForErrno(error, path, fs);
  }
  int folder_fd = -1;
  error = fs.Open(folder, OpenMode::Folder, &folder_fd);
  if (error == 0) {
    ScopedFd dir(fs, folder_fd);
    error = fs.Sync(folder_fd);
    const int close_error = dir.Close();
    if (error == 0) error = close_error;
  }
  if (error != 0) {
    throw FileError("written but not confirmed on disk (" + MessageForErrno(error, folder, fs) +
                    ")");
  }
}

}  // namespace

int RunCatalogueList(const std::string& path, const Context& c) {
  std::vector<std::uint8_t> bytes;
  TCatalogue catalogue;
  try {
    bytes = ReadWhole(c.fs, path);
    catalogue.LoadFromBytes(bytes, path);
  } catch (const FileError& e) {
    c.err << "brimfill-cli: " << e.what() << "\n";
    return 1;
  }
  c.out << CatalogueTsv(catalogue.BaseItems);
  const CatalogueExtent extent = MeasureCatalogue(bytes, catalogue.BaseItems);
  if (extent.StoredCount < 0) {
    c.err << "brimfill-cli: warning: " << path << ": the entry count " << extent.StoredCount
          << " is negative, so no entry loads; a rebuilt catalogue stores 0\n";
  }
  if (extent.TrailingBytes > 0) {
    c.err << "brimfill-cli: warning: " << path << ": " << extent.TrailingBytes
          << (extent.TrailingBytes == 1 ? " byte after the last entry is" : " bytes after the last entry are")
          << " not listed and would be lost in a rebuilt catalogue\n";
  }
  return 0;
}

int RunCatalogueBuild(const std::string& tsv, const std::string& output, const Context& c) {
  std::vector<TBaseItem> entries;
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadWhole(c.fs, tsv);
  } catch (const FileError& e) {
    c.err << "brimfill-cli: " << e.what() << "\n";
    return 1;
  }
  try {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    entries = ParseCatalogueTsv(text);
  } catch (const FileError& e) {
    PrintError(c, tsv, e.what());
    return 1;
  }
  try {
    WriteFileAtomically(c.fs, output, CatalogueFileBytes(entries));
  } catch (const FileError& e) {
    PrintError(c, output, e.what());
    return 1;
  }
  c.out << "wrote " << entries.size() << (entries.size() == 1 ? " entry" : " entries") << " to "
        << output << "\n";
  return 0;
}

}  // namespace brimfill::cli
