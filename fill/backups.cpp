/*
 * Finds, writes, renews and prunes the backups of one save file. A backup is named after the save,
 * with a timestamp and an optional number within the same second. It lies beside the save or, when
 * the save's folder takes no new file, in a subfolder of the user's state folder named after the
 * save's folder; files with a matching name lying directly in the state folder are listed apart,
 * as Unknown. TSaveBackups opens those folders lazily and caches their descriptors and the
 * subfolder's name. Keep records the backup it reused or wrote, which DiscardNew can take back and
 * Prune always spares.
 */
#include "fill/backups.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <utility>

#include "fill/save_file.h"
#include "platform/durable_file.h"
#include "platform/error.h"

namespace brimfill {
namespace {

// The highest number a backup name takes, so at most this many backups can share one second.
constexpr int kMaxNumber = 100;
// How many bytes of the save folder's base name a state subfolder's name keeps.
constexpr std::size_t kTailBytes = 48;
// Files are compared and digested this many bytes at a time, never held whole.
constexpr std::size_t kChunk = 64 * 1024;

// An unset variable reads as empty, which the callers treat as not absolute.
std::string Variable(const std::map<std::string, std::string>& variables, const char* name) {
  const auto it = variables.find(name);
  return it == variables.end() ? std::string() : it->second;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// The root is handled apart so that its entries read "/name", not "//name".
std::string Joined(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "" : folder) + "/" + name;
}

// A range that runs past the text counts as not all digits, so callers need not check the length
// first.
bool AllDigits(const std::string& text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                     text.begin() + static_cast<std::ptrdiff_t>(from + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

int Digits(const std::string& text, std::size_t from, std::size_t count) {
  return std::atoi(text.substr(from, count).c_str());
}

// The calendar fields of "YYYYMMDD?HHMMSS" at `from`, when they make a date and a time.
std::optional<std::tm> CalendarAt(const std::string& text, std::size_t from) {
  // Digits are not checked here; ParseBackupName checks them before calling. Only ranges are
  // checked, so a 31st day passes in any month and mktime or timegm carries it over, and a seconds
  // field of 60 allows a leap second.
  std::tm t{};
  t.tm_year = Digits(text, from, 4) - 1900;
  t.tm_mon = Digits(text, from + 4, 2) - 1;
  t.tm_mday = Digits(text, from + 6, 2);
  t.tm_hour = Digits(text, from + 9, 2);
  t.tm_min = Digits(text, from + 11, 2);
  t.tm_sec = Digits(text, from + 13, 2);
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 ||
      t.tm_min > 59 || t.tm_sec > 60) {
    return std::nullopt;
  }
  return t;
}

// FNV-1a, 64 bits.
class TDigest {
public:
  // 64-bit FNV-1a: each byte is XORed in and then multiplied by the FNV prime, starting from the
  // offset basis in value_. Adding a file in chunks gives the same value as adding it whole.
  void Add(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
      value_ ^= byte;
      value_ *= 0x100000001B3ULL;
    }
  }
  std::uint64_t Value() const { return value_; }

private:
  std::uint64_t value_ = 0xCBF29CE484222325ULL;
};

// Why a listed file of a backup's name is not taken for one; nothing when it is.
std::optional<std::string> Unfit(const FileInfo& info, const TBackup& backup,
                                 const std::optional<FileInfo>& save, std::time_t now) {
  // Tested before S_ISREG, so that a link gets its own reason.
  if (S_ISLNK(info.Mode)) return "a symbolic link";
  if (!S_ISREG(info.Mode)) return "not a regular file";
  const uid_t owner = info.Owner;
  // A backup may belong to root, to this process's effective user or to the save's owner; any
  // other owner is refused with its uid.
  if (owner != 0 && owner != ::geteuid() && !(save && save->Owner == owner)) {
    return "owned by another user (uid " + std::to_string(owner) + ")";
  }
  // Time is the name's UTC time, or the file's modification time for a local-time name, whose
  // own date is looked at too.
  const std::int64_t limit = static_cast<std::int64_t>(now) + kBackupClockSlack;
  // backup.Time is the name's UTC time, or, for a local-time name, the modification time that
  // ListIn set; either one counts as ahead past now plus kBackupClockSlack.
  bool ahead = backup.Time > limit;
  if (std::optional<std::tm> t = CalendarAt(backup.Stamp, 0); !backup.Utc && t) {
    // With tm_isdst -1, mktime works out whether daylight saving applied at that local time, so
    // the stamp is read as the local clock showed it.
    t->tm_isdst = -1;
    ahead = ahead || static_cast<std::int64_t>(std::mktime(&*t)) > limit;
  }
  if (ahead) return "dated more than a day ahead of the clock";
  return std::nullopt;
}

// Reads the file open as `fd` in chunks, handing each to `take` until it returns false: 0, an
// errno, or kShortRead when the file ends before `size` bytes.
template <typename Take>
int ReadChunks(FileSystem& fs, int fd, std::uint64_t size, std::vector<std::uint8_t>& buffer,
               Take take) {
  // The caller's buffer is resized once and reused for every chunk.
  buffer.resize(kChunk);
  for (std::uint64_t at = 0; at < size;) {
    // A 150 KiB file (153600 bytes) is read as 65536, 65536 and then 22528 bytes.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - at));
    const std::span<std::uint8_t> chunk(buffer.data(), n);
    if (const int error = ReadFully(fs, fd, at, chunk); error != 0) return error;
    // take returning false stops the reading and still gives 0; the caller knows the reason from
    // its own state.
    if (!take(at, std::span<const std::uint8_t>(chunk))) return 0;
    at += n;
  }
  return 0;
}

}  // namespace

std::string BackupStateFolder(const std::map<std::string, std::string>& variables) {
  std::string state = Variable(variables, "XDG_STATE_HOME");
  // XDG_STATE_HOME counts only when it is absolute; otherwise HOME's .local/state is used, and
  // with no absolute HOME either the result is empty, meaning no state folder.
  if (!IsAbsolute(state)) {
    const std::string home = Variable(variables, "HOME");
    if (!IsAbsolute(home)) return {};
    state = (home == "/" ? "" : home) + "/.local/state";
  }
  while (state.size() > 1 && state.back() == '/') state.pop_back();
  // Trailing slashes are dropped first, so XDG_STATE_HOME "/s//" gives "/s/brimfill/backups", and
  // HOME "/" gives "/.local/state/brimfill/backups".
  return (state == "/" ? "" : state) + "/brimfill/backups";
}

std::string StateSubfolderName(const std::string& folder) {
  TDigest digest;
  // The digest of the whole path gives two folders with the same base name different subfolders,
  // and as 16 hex digits it keeps that part of the name at a fixed width.
  digest.Add({reinterpret_cast<const std::uint8_t*>(folder.data()), folder.size()});
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest.Value()));
  std::string tail = BaseName(folder);
  // The root folder's subfolder is named by the digest alone.
  if (folder == "/") tail.clear();
  if (tail.size() > kTailBytes) {
    // Cut before a byte that continues a UTF-8 character, so that the tail stays readable.
    std::size_t cut = kTailBytes;
    while (cut > 0 && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80) --cut;
    // A three-byte character at bytes 47 to 49 moves the cut back to 47, so the tail ends just
    // before that character.
    tail.resize(cut);
  }
  return tail.empty() ? std::string(hex) : std::string(hex) + "-" + tail;
}

std::string BackupName(const std::string& save_name, std::time_t when, int number) {
  std::tm utc{};
  // gmtime_r makes the name the same whatever the local time zone is.
  gmtime_r(&when, &utc);
  char stamp[32];
  // The name is NAME.YYYYMMDDTHHMMSSZ.bak; the 32-byte buffer holds the 16 stamp characters and
  // their terminator with room to spare.
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string name = save_name + "." + stamp;
  // Number 1 gets no suffix; numbers 2 to 100 add "-N" before ".bak".
  if (number > 1) name += "-" + std::to_string(number);
  return name + ".bak";
}

std::optional<std::string> BackupNameRefusal(const std::string& save_name) {
  // The longest name a backup of it can get: the last number of a second in the year 9999.
  const std::size_t longest = BackupName(save_name, 253402300799, kMaxNumber).size();
  // NAME_MAX bounds a single path component, so only the name is weighed, not the folder's path.
  if (longest <= NAME_MAX) return std::nullopt;
  return "the name is too long for a backup beside it; rename the save";
}

std::string TBackup::TimeText() const {
  const std::string& s = Stamp;
  // A stamp shorter than the 15 characters of the local form is shown as it is.
  if (s.size() < 15) return s;
  // The offsets skip byte 8, the 'T' or '-', so both forms print as "YYYY-MM-DD HH:MM:SS", and "
  // UTC" is added for the UTC form.
  std::string text = s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " +
                     s.substr(9, 2) + ":" + s.substr(11, 2) + ":" + s.substr(13, 2);
  return Utc ? text + " UTC" : text;
}

bool ParseBackupName(const std::string& entry, const std::string& save_name, TBackup* backup) {
  // NAME "." YYYYMMDD "T" HHMMSS "Z" [ "-" N ] ".bak", or, as earlier versions wrote it in
  // local time, NAME "." YYYYMMDD "-" HHMMSS [ "-" N ] ".bak".
  const std::size_t at = save_name.size() + 1;
  // 15 + 4 is the shortest possible tail: the local stamp and ".bak". The dot after the name keeps
  // a save "a" from matching the backups of a save "ab".
  if (entry.size() < at + 15 + 4 || entry.compare(0, save_name.size(), save_name) != 0 ||
      entry[save_name.size()] != '.' || entry.compare(entry.size() - 4, 4, ".bak") != 0) {
    return false;
  }
  // Byte 8 of the stamp tells the forms apart: 'T' for UTC, '-' for local time.
  const bool utc = entry[at + 8] == 'T';
  if (!AllDigits(entry, at, 8) || (entry[at + 8] != '-' && !utc) || !AllDigits(entry, at + 9, 6)) {
    return false;
  }
  const std::size_t stamp_size = utc ? 16 : 15;
  // A UTC stamp is 16 bytes, its last one 'Z'.
  if (utc && (entry.size() < at + 16 + 4 || entry[at + 15] != 'Z')) return false;
  const std::size_t tail = at + stamp_size;
  const std::size_t end = entry.size() - 4;
  int number = 1;
  if (tail != end) {
    // "-N": 2 to 100, written as the program writes it (no leading zero).
    if (tail > end || entry[tail] != '-' || end - tail < 2 || end - tail > 4 ||
        entry[tail + 1] == '0' || !AllDigits(entry, tail + 1, end - tail - 1)) {
      return false;
    }
    number = Digits(entry, tail + 1, end - tail - 1);
    // "-1", and "-101" to "-999", which pass the length test, are refused here.
    if (number < 2 || number > kMaxNumber) return false;
  }
  std::optional<std::tm> calendar = CalendarAt(entry, at);
  if (!calendar) return false;
  backup->Stamp = entry.substr(at, stamp_size);
  backup->Number = number;
  backup->Utc = utc;
  // A local-time name gets Time 0 here; ListIn replaces it with the file's modification time,
  // since the zone the name was written in is not known.
  backup->Time = utc ? static_cast<std::int64_t>(timegm(&*calendar)) : 0;
  return true;
}

TSaveBackups::TSaveBackups(FileSystem& fs, int folder, std::string folder_path,
                           std::string name, std::optional<FileInfo> save,
                           std::string state_folder, std::time_t now)
    : fs_(fs),
      folder_(folder),
      folder_path_(std::move(folder_path)),
      name_(std::move(name)),
      save_(save),
      state_folder_(std::move(state_folder)),
      now_(now) {}

// Only the two descriptors this object opened are closed; folder_ stays open for the caller.
TSaveBackups::~TSaveBackups() {
  if (state_fd_ >= 0) fs_.Close(state_fd_);
  if (flat_fd_ >= 0) fs_.Close(flat_fd_);
}

const std::string& TSaveBackups::StateSubfolder() {
  // Computed once. Afterwards an empty string means no subfolder, with the reason in state_error_:
  // ENOENT for no state folder, FolderPath's error, or EINVAL when the save already lies in the
  // state folder or in this very subfolder.
  if (!subfolder_) {
    subfolder_ = std::string();
    std::string absolute;
    if (state_folder_.empty()) {
      state_error_ = ENOENT;
    } else if ((state_error_ = fs_.FolderPath(folder_, &absolute)) == 0) {
      subfolder_ = Joined(state_folder_, StateSubfolderName(absolute));
      // A save kept in the state folder has its backups beside it.
      if (absolute == *subfolder_ || absolute == state_folder_) {
        subfolder_->clear();
        state_error_ = EINVAL;
      }
    }
  }
  return *subfolder_;
}

int TSaveBackups::FolderOf(BackupPlace place, bool make) {
  switch (place) {
    case BackupPlace::Beside:
      return folder_;
    case BackupPlace::StateFolder: {
      // A failed open is retried only when make is set, which Keep passes after it has created the
      // folder; a descriptor that opened is cached until destruction.
      if (state_fd_ >= 0 || (state_tried_ && !make)) return state_fd_;
      state_tried_ = true;
      const std::string& folder = StateSubfolder();
      if (folder.empty()) return -1;
      if ((state_error_ = fs_.Open(folder, OpenMode::Folder, &state_fd_)) != 0) state_fd_ = -1;
      return state_fd_;
    }
    case BackupPlace::Unknown: {
      // The flat state folder is tried once, and only when the save has a subfolder, so a save
      // kept in the state folder does not see its own backups again as Unknown.
      if (flat_fd_ >= 0 || flat_tried_) return flat_fd_;
      flat_tried_ = true;
      if (state_folder_.empty() || StateSubfolder().empty()) return -1;
      if (fs_.Open(state_folder_, OpenMode::Folder, &flat_fd_) != 0) flat_fd_ = -1;
      return flat_fd_;
    }
  }
  return -1;
}

void TSaveBackups::ListIn(BackupPlace place, TBackupList* list) {
  const int fd = FolderOf(place);
  if (fd < 0) return;
  // The path matches the folder that fd was opened on, so each listed Path names the file where it
  // was found.
  const std::string& path = place == BackupPlace::Beside        ? folder_path_
                            : place == BackupPlace::StateFolder ? StateSubfolder()
                                                                : state_folder_;
  std::vector<std::string> entries;
  if (fs_.ListFolder(fd, &entries) != 0) return;
  // Unknown entries match the save's name but could belong to a save of that name in any folder,
  // so they are kept apart from Own.
  std::vector<TBackup>& out = place == BackupPlace::Unknown ? list->Unknown : list->Own;
  for (const std::string& entry : entries) {
    TBackup backup;
    if (!ParseBackupName(entry, name_, &backup)) continue;
    backup.Name = entry;
    backup.Path = Joined(path, entry);
    backup.Place = place;
    if (fs_.StatAt(fd, entry, &backup.Info) != 0) continue;  // gone meanwhile
    // Set before Unfit, which compares Time with the clock.
    if (!backup.Utc) backup.Time = backup.Info.Modified;
    // A refused file goes to Ignored with its reason, so the listing can show why it was passed
    // over.
    if (std::optional<std::string> why = Unfit(backup.Info, backup, save_, now_)) {
      list->Ignored.push_back({backup.Path, *why});
      continue;
    }
    out.push_back(std::move(backup));
  }
}

TBackupList TSaveBackups::List() {
  TBackupList list;
  ListIn(BackupPlace::Beside, &list);
  ListIn(BackupPlace::StateFolder, &list);
  ListIn(BackupPlace::Unknown, &list);
  // Ties in time go to the higher number and then the later name, so within one second "-3" comes
  // before "-2", and "-2" before the plain name.
  const auto newest_first = [](const TBackup& a, const TBackup& b) {
    return std::tie(a.Time, a.Number, a.Name) > std::tie(b.Time, b.Number, b.Name);
  };
  std::sort(list.Own.begin(), list.Own.end(), newest_first);
  std::sort(list.Unknown.begin(), list.Unknown.end(), newest_first);
  return list;
}

int TSaveBackups::OpenListed(const TBackup& backup, int* fd) {
  const int folder = FolderOf(backup.Place);
  if (folder < 0) return EBADF;
  if (const int error = fs_.OpenAt(folder, backup.Name, OpenMode::ReadOnly, fd); error != 0) {
    return error;
  }
  FileInfo info;
  int error = fs_.Stat(*fd, &info);
  // Reopened by name, the file must still have the listed device and inode and be a regular file,
  // or the result is kFileChanged. The descriptor is closed on every failure and left to the
  // caller on success.
  if (error == 0 && (info.Device != backup.Info.Device || info.Inode != backup.Info.Inode ||
                     !S_ISREG(info.Mode))) {
    error = kFileChanged;
  }
  if (error != 0) fs_.Close(*fd);
  return error;
}

std::vector<std::uint8_t> TSaveBackups::Read(const TBackup& backup) {
  // Passing the listed info makes ReadBackupFile refuse a file replaced since List.
  return ReadBackupFile(fs_, FolderOf(backup.Place), backup.Name, backup.Path, &backup.Info);
}

bool TSaveBackups::Holds(const TBackup& backup, std::span<const std::uint8_t> bytes) {
  // Unequal sizes decide without opening anything; for equal sizes ReadChunks stops at the first
  // chunk that differs.
  if (backup.Info.Size != bytes.size()) return false;
  int fd = -1;
  if (OpenListed(backup, &fd) != 0) return false;
  ScopedFd file(fs_, fd);
  std::vector<std::uint8_t> buffer;
  bool same = true;
  const int error = ReadChunks(fs_, fd, bytes.size(), buffer, [&](std::uint64_t at, auto chunk) {
    same = std::memcmp(chunk.data(), bytes.data() + at, chunk.size()) == 0;
    return same;
  });
  return error == 0 && same;
}

std::optional<std::uint64_t> TSaveBackups::DigestOf(const TBackup& backup) {
  int fd = -1;
  if (OpenListed(backup, &fd) != 0) return std::nullopt;
  ScopedFd file(fs_, fd);
  TDigest digest;
  std::vector<std::uint8_t> buffer;
  // A backup that cannot be opened or read has no digest, so Prune never takes it for a duplicate.
  const int error = ReadChunks(fs_, fd, backup.Info.Size, buffer, [&](std::uint64_t, auto chunk) {
    digest.Add(chunk);
    return true;
  });
  if (error != 0) return std::nullopt;
  return digest.Value();
}

bool TSaveBackups::SameContents(const TBackup& a, const TBackup& b) {
  if (a.Info.Size != b.Info.Size) return false;
  int fd = -1;
  if (OpenListed(a, &fd) != 0) return false;
  ScopedFd file(fs_, fd);
  // other holds one chunk of b at a time; min(kChunk, size) is enough for each chunk that
  // ReadChunks hands over. Two empty files read nothing and count as the same.
  std::vector<std::uint8_t> other(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, a.Info.Size)));
  int other_fd = -1;
  if (OpenListed(b, &other_fd) != 0) return false;
  ScopedFd other_file(fs_, other_fd);
  std::vector<std::uint8_t> buffer;
  bool same = true;
  const int error = ReadChunks(fs_, fd, a.Info.Size, buffer, [&](std::uint64_t at, auto chunk) {
    // Both files are read at the same offsets, and a failed read of b counts as a difference.
    const std::span<std::uint8_t> into(other.data(), chunk.size());
    same = ReadFully(fs_, other_fd, at, into) == 0 &&
           std::memcmp(into.data(), chunk.data(), chunk.size()) == 0;
    return same;
  });
  return error == 0 && same;
}

std::string TSaveBackups::WriteIn(int folder, const std::string& folder_path,
                                  std::span<const std::uint8_t> bytes, int* create_error) {
  const FileInfo original = save_.value_or(FileInfo{});
  // shown names the candidate without a number and is used only in error messages.
  const std::string shown = Joined(folder_path, BackupName(name_, now_));
  const auto fail = [&](int error) {
    throw FileError("cannot write the backup " + shown + ": " + MessageForErrno(error, shown, fs_));
  };
  TAtomicFile file(fs_, folder, name_);
  int error = file.Create(original.Mode & 0777);
  // Only permission and read-only errors, and only when the caller passes create_error, give an
  // empty return instead of a throw; Keep uses it to turn to the state folder.
  if (error != 0 && create_error != nullptr &&
      (error == EACCES || error == EPERM || error == EROFS)) {
    *create_error = error;
    return "";
  }
  if (error != 0) fail(error);
  // The save's owner where it can be given (root filling a player's save), so that the player
  // can read the backup; a backup that stays ours is no failure.
  error = GiveOwnerAndBits(fs_, file.fd(), original, original.Mode & 0777,
                           OwnerRule::WherePossible);
  if (error != 0) fail(error);
  if ((error = file.Write(bytes)) != 0) fail(error);
  std::string backup;
  error = EEXIST;
  // The plain name is tried first, then "-2" up to "-100"; CommitAs gives EEXIST for a taken name,
  // and any other result ends the loop.
  for (int n = 1; n <= kMaxNumber && error == EEXIST; ++n) {
    backup = BackupName(name_, now_, n);
    error = file.CommitAs(backup);
  }
  if (error == EEXIST) {
    throw FileError("cannot write the backup " + shown + ": no free backup name (" +
                    std::to_string(kMaxNumber) + " backups of the same second)");
  }
  if (error != 0) {
    // The backup's name must last before the save changes.
    if (file.Committed()) fs_.RemoveAt(folder, backup);
    fail(error);
  }
  return Joined(folder_path, backup);
}

std::string TSaveBackups::Renewed(const TBackup& backup) {
  // Renamed to a name of this moment, so that the backup of the bytes just replaced is the
  // newest, as a new one would be, and a plain restore puts them back.
  const int folder = FolderOf(backup.Place);
  if (folder < 0) return backup.Path;
  const std::string folder_path = ParentFolder(backup.Path);
  // Names of this second are tried in turn. Reaching the backup's own name means it is already
  // named as new as it can be, and a failed rename leaves it where it was.
  for (int n = 1; n <= kMaxNumber; ++n) {
    const std::string name = BackupName(name_, now_, n);
    if (name == backup.Name) return backup.Path;
    const int error = fs_.RenameAt(folder, backup.Name, name, false);
    // A taken name gives EEXIST, and the next number is tried.
    if (error == EEXIST) continue;
    if (error != 0) return backup.Path;
    // The folder is synced so that the new name lasts.
    fs_.Sync(folder);
    return Joined(folder_path, name);
  }
  return backup.Path;
}

TKeptBackup TSaveBackups::Keep(std::span<const std::uint8_t> bytes) {
  // Two backups of a save never hold the same bytes.
  for (const TBackup& backup : List().Own) {
    // Only Own backups are compared, never Unknown ones. A reused backup is renewed but not
    // recorded in new_, so DiscardNew leaves it alone.
    if (Holds(backup, bytes)) {
      kept_ = Renewed(backup);
      return {kept_, backup.Place == BackupPlace::StateFolder, true};
    }
  }
  int create_error = 0;
  std::string path =
      WriteIn(folder_, folder_path_, bytes, state_folder_.empty() ? nullptr : &create_error);
  if (!path.empty()) {
    kept_ = path;
    new_ = {BackupPlace::Beside, BaseName(path)};
    return {path, false, false};
  }
  // The save's folder takes no new file: the backup goes to the user's own backup folder.
  const std::string& folder = StateSubfolder();
  const auto fail = [&](int error) {
    const std::string& shown = folder.empty() ? state_folder_ : folder;
    throw FileError("cannot write the backup in " + shown + ": " +
                    MessageForErrno(error, shown, fs_) + " (the save's folder cannot take it: " +
                    MessageForErrno(create_error, folder_path_, fs_) + ")");
  };
  if (folder.empty()) fail(state_error_);
  // The subfolder and any missing parents are created before it is opened; FolderOf with make set
  // retries an open that failed before.
  if (const int error = MakeFolders(fs_, folder); error != 0) fail(error);
  const int fd = FolderOf(BackupPlace::StateFolder, true);
  if (fd < 0) fail(state_error_);
  // What an earlier fill that was killed left there goes now, as beside the save; so do the
  // leftovers of earlier versions in the state folder itself.
  RemoveStaleTemporaryFiles(fs_, fd, name_, now_);
  if (const int flat = FolderOf(BackupPlace::Unknown); flat >= 0) {
    RemoveStaleTemporaryFiles(fs_, flat, name_, now_);
  }
  // With no create_error, every failure of this write throws from WriteIn.
  path = WriteIn(fd, folder, bytes, nullptr);
  kept_ = path;
  new_ = {BackupPlace::StateFolder, BaseName(path)};
  return {path, true, false};
}

void TSaveBackups::DiscardNew() {
  // Only a backup that Keep wrote is removed; after a reuse, or with no Keep, new_ is empty and
  // nothing happens.
  if (!new_) return;
  const int folder = FolderOf(new_->first);
  if (folder >= 0 && fs_.RemoveAt(folder, new_->second) == 0) fs_.Sync(folder);
  // kept_ is cleared only while it still names that file, so Prune no longer spares it.
  if (kept_ == Joined(new_->first == BackupPlace::Beside ? folder_path_ : StateSubfolder(),
                      new_->second)) {
    kept_.clear();
  }
  new_.reset();
}

void TSaveBackups::Prune(int keep) {
  // A keep of zero or less prunes nothing.
  if (keep <= 0) return;
  const TBackupList list = List();
  const std::vector<TBackup>& own = list.Own;
  // Digests only where two backups have one size: the others hold bytes of their own.
  std::map<std::uint64_t, int> sizes;
  for (const TBackup& backup : own) ++sizes[backup.Info.Size];
  std::vector<std::optional<std::uint64_t>> digests(own.size());
  for (std::size_t i = 0; i < own.size(); ++i) {
    // With sizes of 100, 100 and 200 bytes, only the two of 100 are digested.
    if (sizes[own[i].Info.Size] > 1) digests[i] = DigestOf(own[i]);
  }
  // The one just kept first, then newest first.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < own.size(); ++i) {
    // kept_ goes first, so it is always kept and counts toward keep; the others stay newest first,
    // as List sorted them.
    if (own[i].Path == kept_) order.insert(order.begin(), i);
    else order.push_back(i);
  }
  std::vector<std::size_t> kept;
  for (const std::size_t i : order) {
    const TBackup& backup = own[i];
    bool duplicate = false;
    for (const std::size_t k : kept) {
      // Equal digests are confirmed byte for byte before a backup counts as a duplicate; a backup
      // without a digest is never one.
      if (digests[i] && digests[k] == digests[i] && SameContents(own[k], backup)) {
        duplicate = true;
        break;
      }
    }
    // With keep 2, kept_ and three distinct older backups, kept_ and the newest of the others stay
    // and the other two are removed. A duplicate of a kept backup goes whatever its age, and
    // Unknown backups are never touched.
    if (backup.Path == kept_ || (!duplicate && kept.size() < static_cast<std::size_t>(keep))) {
      kept.push_back(i);
      continue;
    }
    // A failed removal is ignored.
    fs_.RemoveAt(FolderOf(backup.Place), backup.Name);
  }
}

TBackupList ListBackups(FileSystem& fs, const std::string& save_path,
                        const std::string& state_folder, std::time_t now) {
  std::string target;
  // A symbolic link to the save is followed, so that backups are looked for beside the file it
  // names; if resolving fails, the path is used as given.
  if (fs.Resolve(save_path, &target) != 0) target = save_path;
  int folder = -1;
  if (fs.Open(ParentFolder(target), OpenMode::Folder, &folder) != 0) return {};
  ScopedFd open_folder(fs, folder);
  const std::string name = BaseName(target);
  FileInfo info;
  std::optional<FileInfo> save;
  // A missing save still lists its backups; save then stays empty, so Unfit accepts only files of
  // root or of this user.
  if (fs.StatAt(folder, name, &info) == 0) save = info;
  TSaveBackups backups(fs, folder, ParentFolder(target), name, save, state_folder, now);
  return backups.List();
}

std::vector<std::uint8_t> ReadBackupFile(FileSystem& fs, int folder, const std::string& name,
                                         const std::string& shown, const FileInfo* listed) {
  const auto fail = [&](const std::string& why) {
    // Every failure throws a FileError that names the backup and says nothing was changed.
    throw FileError("the backup " + shown + ": " + why + "; nothing was changed");
  };
  int fd = -1;
  if (const int error = fs.OpenAt(folder, name, OpenMode::ReadOnly, &fd); error != 0) {
    // ELOOP from OpenAt is reported as a symbolic link; any other error goes through
    // SaveErrorText.
    fail(error == ELOOP ? "a symbolic link, which is never read as a backup"
                        : SaveErrorText(error, shown, fs));
  }
  ScopedFd file(fs, fd);
  FileInfo info;
  if (const int error = fs.Stat(fd, &info); error != 0) fail(MessageForErrno(error, shown, fs));
  if (const std::optional<std::string> why = NotARegularFile(info)) fail(*why);
  if (listed != nullptr && (info.Device != listed->Device || info.Inode != listed->Inode)) {
    fail("it is no longer the file that was listed");
  }
  // The size is checked before reading, so an oversized file is never loaded.
  if (info.Size > kMaxSaveSize) {
    fail("too large to be a save (" + std::to_string(info.Size) + " bytes)");
  }
  std::vector<std::uint8_t> bytes;
  if (const int error = ReadAll(fs, fd, info.Size, &bytes); error != 0) {
    fail(MessageForErrno(error, shown, fs));
  }
  return bytes;
}

int MakeFolders(FileSystem& fs, const std::string& folder) {
  // Walks up to the first folder that exists, then creates each missing one on the way down with
  // mode 0700; EEXIST from a folder created meanwhile counts as success.
  if (folder.empty() || folder == "/" || fs.FolderExists(folder)) return 0;
  if (const int error = MakeFolders(fs, ParentFolder(folder)); error != 0) return error;
  const int error = fs.MakeFolder(folder, 0700);
  return error == EEXIST ? 0 : error;
}

}  // namespace brimfill
