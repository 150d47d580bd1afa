#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fill/backups.h"
#include "platform/bulk_memory.h"
#include "platform/file_system.h"
#include "save/save_format.h"

namespace brimfill {

// The words for a failed call on a save that is to be signed: "is a folder, not a save", "not a
// regular file", "too many levels of symbolic links", else MessageForErrno's.
std::string SaveErrorText(int error, const std::string& path, const FileSystem& fs);

// Why a file that opened is no save of any kind: a folder, FIFO, socket or device; nothing
// for a regular file.
std::optional<std::string> NotARegularFile(const FileInfo& info);

// How a rewrite goes to disk.
struct RewriteOptions {
  bool DryRun = false;  // decide and check everything, write nothing
  bool Backup = false;  // keep the previous bytes as a backup first (TSaveBackups::Keep)
  std::time_t Now = 0;  // the backup's time stamp
  // Where the backup goes when the save's folder cannot take a new file; empty: nowhere, the
  // rewrite fails with the folder's error.
  std::string StateFolder = {};
  // After a replace with a backup, the newest backups of the save that are kept (Prune); 0
  // keeps all.
  int KeepBackups = 0;
};

// One save file opened for one fill or restore: the transaction, whatever the format. Open
// reads the file whole and keeps it and its folder open; Put and ReplaceContents put the new
// file in place inside that same folder.
class TSaveFile {
public:
  explicit TSaveFile(FileSystem& fs = PosixFileSystem()) : fs_(fs) {}
  TSaveFile(const TSaveFile&) = delete;
  TSaveFile& operator=(const TSaveFile&) = delete;
  ~TSaveFile() { Close(); }

  // Opens the save (following a symbolic link) for reading and writing, and its folder, locks
  // it and reads it. A folder, FIFO or device is refused, and so is what WhyNotRead refuses on
  // the first bytes. A file of at most kMaxSaveSize is read whole at once; of a larger one
  // only the first 64 KiB are read before it is refused, or, when `allow_raw` takes it, the
  // rest.
  void Open(const std::string& SavePath, bool allow_raw = false);

  // The bytes of the file as read.
  std::span<const std::uint8_t> FileBytes() const { return bytes_; }

  // Puts the new file in the save's place: nothing when it is the bytes read or for a dry
  // run; else backed up first when asked, replaced through a temporary file, or rewritten in
  // place after the leading pieces that are the bytes read.
  void Put(const TNewFile& contents, const RewriteOptions& options = {});

  // Puts `contents` in the save's place as Put does, rewritten in place (when it must be)
  // from the first byte that differs.
  void ReplaceContents(std::span<const std::uint8_t> contents, const RewriteOptions& options);

  // True when the last rewrite (or dry run) found the new file to be the bytes the save holds:
  // then nothing is written, no backup kept and none pruned.
  bool Unchanged() const { return unchanged_; }

  // The backups of the save, in the folder opened with it and `state_folder`, at the clock
  // `now` (fixed by the first call). Needs Open.
  TSaveBackups& Backups(const std::string& state_folder, std::time_t now);

  // Closes the save and its folder and lets go of the bytes read.
  void Close();

  // The file the rewrite replaces: the save's own path, or its link's target.
  const std::string& TargetPath() const { return target_; }
  // The backup of the bytes read that the rewrite kept: written anew, or one that held them.
  const std::string& BackupPath() const { return backup_.Path; }
  // True when the backup went to the state folder, the save's folder taking no new file.
  bool BackupElsewhere() const { return backup_.Elsewhere; }
  // True when the backup is an earlier one that held the same bytes.
  bool BackupReused() const { return backup_.Reused; }
  // Why the rewrite wrote in place (the file's identity could not be kept otherwise);
  // empty when the save was replaced whole.
  const std::string& InPlaceReason() const { return in_place_reason_; }

private:
  // Fails with `error` on `path` in the words Open uses.
  [[noreturn]] void Fail(int error, const std::string& path) const;
  // Opens the save's folder and the save in it, through a symbolic link to its target's.
  void OpenInFolder();
  // Refuses a file that nobody may write or that is no regular file.
  void RefuseUnfit() const;
  // Locks the file opened, again on a new one that took the name meanwhile.
  void LockAsNamed();
  // Reads the file, only its first part when WhyNotRead refuses it from that.
  void ReadBounded();
  // Refuses, when its inode flags are why it cannot be written, the save `name` of the folder.
  void RefuseMarkedSave(const std::string& name);
  // Writes the backup (when asked), then puts `contents` in the save's place.
  void BackUpAndPut(std::span<const TPiece> contents, std::size_t prefix,
                    const RewriteOptions& options);
  // Keeps the backup of the bytes read beside the save, else in options.StateFolder.
  void WriteSaveBackup(const RewriteOptions& options);
  // True when `contents` are the bytes read, piece for piece.
  bool SameAsRead(std::span<const TPiece> contents) const;
  // The message of a put that failed with `what` after the backup was kept: the new backup is
  // removed when the save is as it was read, else named as kept.
  std::string AfterFailedPut(const std::string& what);
  // True when the save's name still holds the file read, with the bytes read.
  bool SaveAsRead();
  // Puts `contents` in the save's place: replaced whole, or from `prefix` on in place.
  void PutNewFile(std::span<const TPiece> contents, std::size_t prefix);

  FileSystem& fs_;
  std::string path_;
  std::string target_;
  TKeptBackup backup_;
  std::unique_ptr<TSaveBackups> backups_;
  std::string in_place_reason_;
  bool unchanged_ = false;
  FileInfo info_;
  int folder_ = -1;                     // the save's folder, open from Open to Close
  int fd_ = -1;                         // the save, open from Open to the end of the rewrite
  TBytes bytes_;                        // the file as read
  bool allow_raw_ = false;              // a file without the signature is taken
  int open_error_ = 0;                  // how the save's open ended
};

// Lays out the new file of `save`, parsed from the bytes `file` read, through its format (the
// list's bytes in `kept`, which hold `kept_count` items, then `added`) and puts it in place.
void RewriteList(TSaveFile& file, const TParsedSave& save, std::span<const TRange> kept,
                 std::size_t kept_count, const TNewImages& added, const RewriteOptions& options);

}  // namespace brimfill
