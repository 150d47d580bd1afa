#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "model/item.h"
#include "platform/file_system.h"

namespace brimfill {

// The 12 bytes every rewrite puts after the last item.
inline constexpr std::array<std::uint8_t, 12> SectionTrailer = {0x4A, 0x4D, 0x00, 0x00, 0x4A, 0x4D,
                                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The most items one item section can count.
inline constexpr std::size_t kMaxSectionItems = 65535;

// How a rewrite goes to disk.
struct RewriteOptions {
  bool DryRun = false;  // decide and check everything, write nothing
  bool Backup = false;  // keep the previous bytes beside the save first
  std::time_t Now = 0;  // the backup's time stamp
};

// One save file opened for one fill. Open reads the file whole and keeps it and its folder
// open; the other operations work on those bytes until the rewrite puts the new file in place
// inside that same folder.
class TSaveFile {
public:
  explicit TSaveFile(FileSystem& fs = PosixFileSystem()) : fs_(fs) {}
  TSaveFile(const TSaveFile&) = delete;
  TSaveFile& operator=(const TSaveFile&) = delete;
  ~TSaveFile() { Close(); }

  // Opens the save (following a symbolic link) for reading and writing, and its folder, and
  // reads it.
  void Open(const std::string& SavePath);

  // Finds the item section by probing for "JM" from 39 bytes before the end backwards in steps
  // of 27; sets FirstItemPos and CountPos. Fails as a seek before the start would.
  void LocateItemSection();

  // Every 27-byte image from the current position while 27 bytes remain, in file order.
  std::vector<TItem> ReadItems();

  // Refuses, with a message that says why, a file whose section cannot be rewritten without
  // losing data: an unsigned file unless `allow_raw`, or a signed file that is not a
  // consistent version-71 save. Needs LocateItemSection and ReadItems first.
  void CheckSection(bool allow_raw) const;

  // Appends the images of `List` to the new section being built, in list order.
  void WriteItems(const std::vector<TItem>& List);

  // Puts the count, the images of all lists in order and SectionTrailer from CountPos on,
  // keeping every byte before CountPos. More than 65,535 items fail before anything is written.
  void RewriteItemSection(const std::vector<const std::vector<TItem>*>& Lists,
                          const RewriteOptions& options = {});

  // Closes the save and its folder and lets go of the bytes read.
  void Close();

  // The file the rewrite replaces: the save's own path, or its link's target.
  const std::string& TargetPath() const { return target_; }
  const std::string& BackupPath() const { return backup_; }
  // Why the rewrite wrote in place (the file's identity could not be kept otherwise);
  // empty when the save was replaced whole.
  const std::string& InPlaceReason() const { return in_place_reason_; }

  std::int32_t SaveSize = 0;
  std::int32_t FirstItemPos = 0;
  std::int32_t CountPos = 0;

private:
  // Refuses, when its inode flags are why it cannot be written, the save `name` of the folder.
  void RefuseMarkedSave(const std::string& name);
  // Puts `contents` in the save's place: replaced whole, or from `prefix` on in place.
  void PutNewFile(const std::vector<std::uint8_t>& contents, std::size_t prefix);

  FileSystem& fs_;
  std::string path_;
  std::string target_;
  std::string backup_;
  std::string in_place_reason_;
  FileInfo info_;
  int folder_ = -1;                     // the save's folder, open from Open to Close
  int fd_ = -1;                         // the save, open from Open to the end of the rewrite
  std::vector<std::uint8_t> bytes_;     // the file as read (a rewrite without backup reuses it)
  std::int64_t position_ = 0;           // the walk's file position
  std::vector<std::uint8_t> section_;   // the new images written so far
};

}  // namespace brimfill
