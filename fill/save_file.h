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
#include "fill/item_list.h"
#include "model/item.h"
#include "platform/bulk_memory.h"
#include "platform/file_system.h"

namespace brimfill {

// The 12 bytes a rewrite of a bare item section (a file without the save signature) puts after
// the last item.
inline constexpr std::array<std::uint8_t, 12> SectionTrailer = {0x4A, 0x4D, 0x00, 0x00, 0x4A, 0x4D,
                                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The most items one item section can count.
inline constexpr std::size_t kMaxSectionItems = 65535;

// Larger than any save of versions 1.00–1.06 can be: 65,535 items of at most a few hundred
// bytes each with what their sockets hold.
inline constexpr std::size_t kMaxSaveSize = 16 * 1024 * 1024;

// True when `bytes` start with the save signature 55 AA 55 AA.
bool HasSaveSignature(std::span<const std::uint8_t> bytes);

// How a failure that left the save as it was ends.
inline constexpr std::string_view kNothingChanged = "; nothing was changed";

// Why a fill refuses a file before it changes it, e.g. "not a save file (no save signature)".
struct TRefusal {
  std::string Reason;

  // What the fill fails with: the reason and "; nothing was changed".
  std::string Message() const { return Reason + std::string(kNothingChanged); }
};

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

// One save file opened for one fill. Open reads the file whole and keeps it and its folder
// open; the other operations work on those bytes until the rewrite puts the new file in place
// inside that same folder.
//
// A signed save (55 AA 55 AA, version 71) has its item list found from the front and walked item
// by item in all four forms, and what follows the list must be exactly a corpse list and the
// mercenary part (FindItemList); that rest is kept as read. A file without the signature is
// taken, when allowed, as a bare item section of 27-byte images found from the end.
class TSaveFile {
public:
  explicit TSaveFile(FileSystem& fs = PosixFileSystem()) : fs_(fs) {}
  TSaveFile(const TSaveFile&) = delete;
  TSaveFile& operator=(const TSaveFile&) = delete;
  ~TSaveFile() { Close(); }

  // Opens the save (following a symbolic link) for reading and writing, and its folder, locks
  // it and reads it. A folder, FIFO or device is refused, and so is a file without the save
  // signature unless `allow_raw`, and a signed save larger than any can be (16 MiB). A file of
  // at most 16 MiB is read whole at once; of a larger one only the first 64 KiB are read before
  // it is refused, or, when `allow_raw` takes it, the rest.
  void Open(const std::string& SavePath, bool allow_raw = false);

  // Finds the item list and sets FirstItemPos and CountPos. A signed save is walked from the
  // front; where that fails, CheckSection says why and no item is read. A file without the
  // signature is probed for "JM" from 39 bytes before the end backwards in steps of 27, and fails
  // as a seek before the start would.
  // Only the items `listed` takes are listed by ReadItems (nullptr: all of them); the others
  // are read and checked alike, and counted by SkippedItems.
  void LocateItemSection(TItemFilter listed = nullptr);

  // The items of the list in file order (each with the items in its sockets): for a signed save
  // those of the walk, else every 27-byte image from FirstItemPos while 27 bytes remain.
  // A signed save's list is handed over, not copied (the largest holds 65,535 items): read it
  // once.
  TListedItems ReadItems();

  // How many items of the list ReadItems left out by LocateItemSection's filter.
  std::size_t SkippedItems() const { return skipped_; }

  // The items in the sockets of `item`, in file order.
  std::vector<TListedItem> SocketedItems(const TListedItem& item) const;

  // The bytes of the file as read.
  std::span<const std::uint8_t> FileBytes() const { return bytes_; }

  // Why the file's list cannot be rewritten without losing data, if it cannot: an unsigned
  // file unless `allow_raw`, a signed file of another version than 71, or one whose item list
  // could not be walked exactly. Nothing when it can. Needs LocateItemSection first.
  [[nodiscard]] std::optional<TRefusal> CheckSection(bool allow_raw) const;

  // Appends the images of `List` to the new list being built, in list order.
  void WriteItems(const std::vector<TItem>& List);

  // Puts the count, the kept items as read (with the items in their sockets), the images of the
  // new lists in order and then the rest of the file from CountPos on, keeping every byte before
  // CountPos. The new file is written from the bytes read, range by range; only the count and
  // the new images are made anew. The rest is what followed the list (a signed save) or SectionTrailer (a bare
  // section). More than 65,535 items fail before anything is written.
  void RewriteItemSection(const TListedItems& Kept,
                          const std::vector<const std::vector<TItem>*>& Lists,
                          const RewriteOptions& options = {});

  // As RewriteItemSection, keeping every item of the list but `Dropped` (items of ReadItems, in
  // file order, else it fails before anything is written), so that a fill need not list the
  // items it keeps.
  void RewriteItemSectionWithout(const TListedItems& Dropped,
                                 const std::vector<const std::vector<TItem>*>& Lists,
                                 const RewriteOptions& options = {});

  // Puts `contents` in the save's place as RewriteItemSection puts the new file: backed up
  // first when asked, replaced through a temporary file, else rewritten in place from the
  // first byte that differs.
  void ReplaceContents(std::span<const std::uint8_t> contents, const RewriteOptions& options);

  // True when the last rewrite (or dry run) found the new file to be the bytes the save holds:
  // then nothing is written, no backup kept and none pruned.
  bool Unchanged() const { return unchanged_; }

  // The backups of the save, in the folder opened with it and `state_folder`, at the clock
  // `now` (fixed by the first call). Needs Open.
  TSaveBackups& Backups(const std::string& state_folder, std::time_t now);

  // True when the file is a signed save of the right version whose item list could not be
  // walked: a damaged save, such as a write that was killed leaves. Needs LocateItemSection.
  bool ListDamaged() const { return signed_ && list_damaged_; }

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

  std::int32_t SaveSize = 0;
  std::int32_t FirstItemPos = 0;
  std::int32_t CountPos = 0;

private:
  // A run of kept items' bytes in the file: [From, To).
  struct TRange {
    std::size_t From;
    std::size_t To;
  };
  void LocateSignedList(TItemFilter listed);
  // The rewrite of both: `kept` items in `ranges`, then the images of `Lists`.
  void Rewrite(const std::vector<TRange>& ranges, std::size_t kept,
               const std::vector<const std::vector<TItem>*>& Lists, const RewriteOptions& options);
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
  bool list_damaged_ = false;
  FileInfo info_;
  int folder_ = -1;                     // the save's folder, open from Open to Close
  int fd_ = -1;                         // the save, open from Open to the end of the rewrite
  TBytes bytes_;                        // the file as read
  bool signed_ = false;                 // the file starts with the save signature
  std::string refusal_;                 // why a signed save's list cannot be rewritten
  TListedItems items_;                  // a signed save's walked list
  std::size_t rest_pos_ = 0;            // where a signed save's rest begins
  std::size_t list_end_ = 0;            // where the list's last item ends
  std::size_t list_count_ = 0;          // how many items the list holds
  std::size_t skipped_ = 0;             // how many of them ReadItems leaves out
  TItemFilter listed_ = nullptr;        // which of them ReadItems lists
  std::int64_t position_ = 0;           // where a bare section's items begin
  std::vector<std::uint8_t> section_;   // the new count and the new images being built
};

}  // namespace brimfill
