/*
 * Keeps files as shared nodes in a map from path to node, beside maps of folders and symbolic
 * links. Hard links are therefore several paths to one node, and a removed file lives on while a
 * descriptor still holds it. Setup methods build the tree directly. The FileSystem overrides work
 * through integer descriptors from Open, OpenAt or CreateAt, and return an errno code (0 on
 * success) instead of throwing. Permission checks apply only to a nonzero user. Changes to a node
 * are stamped from a settable clock plus a tick counter. Free, counted once over each distinct
 * node, limits how far Write, Truncate and Reserve may grow a file.
 */
#pragma once

// An in-memory file system with files, folders, hard and symbolic links, permissions and a disk
// size, for unit tests, fuzz targets and benchmarks: a whole fill runs on it without touching
// the disk. Paths are absolute and normalised ("/saves/a.d2s"). Faults come from wrapping it in
// a FailingFileSystem.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace brimfill::testing {

class MemoryFileSystem final : public FileSystem {
public:
  using Bytes = std::vector<std::uint8_t>;

  // `user`: the owner of new files; any user but 0 is refused a change of owner and denied
  // writes where the permission bits say so. The root folder "/" always exists.
  explicit MemoryFileSystem(uid_t user = 0, gid_t group = 0) : user_(user), group_(group) {
    // The root belongs to user 0 whatever `user` is, so with mode 0755 a nonzero user cannot
    // create files directly in "/".
    folders_["/"] = Folder{0755, 0, 0};
  }

  // ---- Setting up -------------------------------------------------------------------------

  // Makes a folder and every missing folder above it.
  void AddFolder(const std::string& path, mode_t mode = 0755) {
    // The recursion stops at the root or an empty path, so parents are made before children. Each
    // call writes every folder on the path anew, which undoes an earlier SetFolderMode on any of
    // them, so set folder modes after adding files.
    if (path.empty() || path == "/") return;
    AddFolder(ParentFolder(path));
    folders_[path] = Folder{mode, user_, group_};
  }

  // Makes or overwrites a file (its folders are made as needed).
  void AddFile(const std::string& path, Bytes contents, mode_t mode = 0644) {
    AddFolder(ParentFolder(path));
    // Overwriting a path gives it a new node with a fresh inode; any other hard-link names keep
    // the old node.
    auto node = NewNode();
    node->Data = std::move(contents);
    node->Mode = mode;
    files_[path] = node;
  }

  // A second name for an existing file.
  void AddHardLink(const std::string& existing, const std::string& link) {
    auto node = files_.at(existing);
    // The link count lives on the shared node and is a status-only change, so Changed moves but
    // Modified does not. An unknown `existing` throws std::out_of_range.
    ++node->Links;
    Touch(*node, false);
    AddFolder(ParentFolder(link));
    files_[link] = node;
  }

  void AddSymlink(const std::string& link, const std::string& target) {
    AddFolder(ParentFolder(link));
    // The target is stored as given and not checked; Resolve follows it later.
    links_[link] = target;
  }

  // These setters use at(), so an unknown path throws rather than being created.
  void SetFolderMode(const std::string& path, mode_t mode) { folders_.at(path).Mode = mode; }
  void SetFileOwner(const std::string& path, uid_t owner, gid_t group) {
    files_.at(path)->Owner = owner;
    files_.at(path)->Group = group;
  }

  // Limits the bytes all files may hold together; a write stores what fits, then ENOSPC.
  void SetCapacity(std::uint64_t bytes) { capacity_ = bytes; }

  // The time new and changed files are stamped with, in seconds since 1970 (0 at first). Within
  // the second, every change takes a later nanosecond, so that two changes are told apart.
  void SetClock(std::int64_t now) { now_ = now; }
  void SetModified(const std::string& path, std::int64_t when) { files_.at(path)->Modified = when; }

  // Extended attributes and inode flags, as a file system that has them. Without attribute
  // support, listing finds none and setting fails with ENOTSUP. Users but 0 may set only
  // "user." attributes and the access control list, and no immutable or append-only flag.
  void SetAttribute(const std::string& path, const std::string& name, const std::string& value) {
    // Setup writes skip the attribute-support and user checks of the SetAttribute override.
    files_.at(path)->Attributes[name] = value;
  }
  void SetFlags(const std::string& path, unsigned flags) { files_.at(path)->Flags = flags; }
  void SetAttributeSupport(bool supported) { attributes_ = supported; }
  std::map<std::string, std::string> Attributes(const std::string& path) const {
    return files_.at(path)->Attributes;
  }
  unsigned Flags(const std::string& path) const { return files_.at(path)->Flags; }

  // Locks the file as another program would, until Unlock.
  void LockByOther(const std::string& path) { files_.at(path)->LockedBy = kOtherProgram; }
  void Unlock(const std::string& path) { files_.at(path)->LockedBy = 0; }

  // ---- Looking ----------------------------------------------------------------------------

  std::optional<Bytes> Contents(const std::string& path) const {
    const auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second->Data;
  }
  std::optional<FileInfo> Info(const std::string& path) const {
    const auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return InfoOf(*it->second);
  }
  // The names directly inside a folder (files, folders and links), sorted.
  std::vector<std::string> Names(const std::string& folder) const {
    std::set<std::string> names;
    const auto collect = [&](const std::string& path) {
      // The root is skipped because it lies in no folder. The set merges a name that appears in
      // more than one map.
      if (path != "/" && ParentFolder(path) == folder) names.insert(BaseName(path));
    };
    for (const auto& [path, node] : files_) collect(path);
    for (const auto& [path, f] : folders_) collect(path);
    for (const auto& [path, target] : links_) collect(path);
    return {names.begin(), names.end()};
  }
  std::size_t OpenDescriptors() const { return open_.size(); }
  // The name the file system would remove on a signal, empty when none.
  const std::string& RemovedOnSignal() const { return removed_on_signal_; }
  int Syncs() const { return syncs_; }

  // ---- FileSystem ---------------------------------------------------------------------------

  int Resolve(const std::string& path, std::string* target) override {
    std::string at = path;
    // Only a link at the whole current path is followed, not a link in a folder above it. After 40
    // hops a cycle such as a → b → a ends in ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
      const auto link = links_.find(at);
      if (link == links_.end()) {
        // A link whose target is gone reports the target's error, not the link's.
        if (!files_.contains(at) && !folders_.contains(at)) return MissingError(at);
        *target = at;
        return 0;
      }
      at = link->second;
    }
    return ELOOP;
  }

  int Open(const std::string& path, OpenMode mode, int* fd) override {
    if (links_.contains(path)) {
      // Only Resolve follows links; opening one as a file would be a mistake of the caller.
      return ELOOP;
    }
    Descriptor d;
    d.Path = path;
    switch (mode) {
      case OpenMode::ReadWrite:
      case OpenMode::ReadOnly:
      case OpenMode::ReadStream: {
        if (folders_.contains(path)) return EISDIR;
        const auto it = files_.find(path);
        if (it == files_.end()) return MissingError(path);
        const bool write = mode == OpenMode::ReadWrite;
        // ReadWrite asks for read and write (06), the others for read (04). For mode 0640 and a
        // user who is not the owner, the "others" bits are 0, so the call gets EACCES.
        if (!Allowed(it->second->Mode, it->second->Owner, write ? 06 : 04)) return EACCES;
        // Flags are checked after permissions, so a nonzero user without write bits gets EACCES
        // first, while user 0 gets EPERM.
        if (write && (it->second->Flags & (kFlagImmutable | kFlagAppendOnly)) != 0) return EPERM;
        d.File = it->second;
        d.Writable = write;
        break;
      }
      case OpenMode::Folder: {
        if (files_.contains(path)) return ENOTDIR;
        const auto folder = folders_.find(path);
        if (folder == folders_.end()) return MissingError(path);
        d.IsFolder = true;
        break;
      }
    }
    *fd = next_fd_++;
    open_[*fd] = d;
    return 0;
  }

  int Stat(int fd, FileInfo* info) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr) return EBADF;
    if (d->IsFolder) {
      const auto it = folders_.find(d->Path);
      if (it == folders_.end()) return ENOENT;
      *info = FolderInfo(it->second);
      return 0;
    }
    *info = InfoOf(*d->File);
    return 0;
  }

  int Read(int fd, std::uint64_t offset, void* data, std::size_t size, std::size_t* done) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr) return EBADF;
    if (d->IsFolder) return EISDIR;
    const Bytes& bytes = d->File->Data;
    // Reading at or past the end succeeds with 0 bytes. A 10-byte file read at offset 8 for 5
    // bytes gives 2.
    const std::size_t n =
        offset >= bytes.size() ? 0 : std::min<std::size_t>(size, bytes.size() - offset);
    if (n != 0) std::memcpy(data, bytes.data() + offset, n);
    *done = n;
    return 0;
  }

  int Write(int fd, std::uint64_t offset, const void* data, std::size_t size,
            std::size_t* done) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr || d->IsFolder || !d->Writable) return EBADF;
    Bytes& bytes = d->File->Data;
    std::size_t n = size;
    const std::uint64_t end = offset + size;
    // Only growth counts against capacity; overwriting bytes inside the file always succeeds.
    if (end > bytes.size()) {
      const std::uint64_t growth = end - bytes.size();
      const std::uint64_t free = Free();
      if (growth > free) {
        const std::uint64_t room = bytes.size() + free;
        // A short write stores what fits. A 10-byte file with 4 bytes free, written 8 bytes at
        // offset 8, takes 6 bytes and reports 6; with no room at all the write gets ENOSPC.
        n = room > offset ? static_cast<std::size_t>(room - offset) : 0;
        if (n == 0) return ENOSPC;
      }
    }
    // A write past the end fills the gap before `offset` with zeros.
    if (offset + n > bytes.size()) bytes.resize(static_cast<std::size_t>(offset + n), 0);
    if (n != 0) std::memcpy(bytes.data() + offset, data, n);
    Touch(*d->File, true);
    *done = n;
    return 0;
  }

  int Sync(int fd) override {
    if (Find(fd) == nullptr) return EBADF;
    // Only counted, so tests can check how often a caller syncs.
    ++syncs_;
    return 0;
  }

  int Chmod(int fd, mode_t mode) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr || d->IsFolder) return EBADF;
    // Only the owner, or user 0, may change the mode; file-type bits above 07777 are dropped.
    if (user_ != 0 && d->File->Owner != user_) return EPERM;
    d->File->Mode = mode & 07777;
    Touch(*d->File, false);
    return 0;
  }

  int Chown(int fd, uid_t owner, gid_t group) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr || d->IsFolder) return EBADF;
    // A nonzero user may only set the owner it already has and its own group. Either way the
    // set-user-ID and set-group-ID bits are cleared.
    if (user_ != 0 && (owner != d->File->Owner || group != group_)) return EPERM;
    d->File->Owner = owner;
    d->File->Group = group;
    d->File->Mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    Touch(*d->File, false);
    return 0;
  }

  int Truncate(int fd, std::uint64_t size) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr || d->IsFolder || !d->Writable) return EINVAL;
    Bytes& bytes = d->File->Data;
    // Shrinking always succeeds; growth must fit in Free.
    if (size > bytes.size() && size - bytes.size() > Free()) return ENOSPC;
    bytes.resize(static_cast<std::size_t>(size), 0);
    Touch(*d->File, true);
    return 0;
  }

  int Rename(const std::string& from, const std::string& to) override {
    const auto source = files_.find(from);
    if (source == files_.end()) return MissingError(from);
    // Only files move: a folder or link at `from` gives the missing-file error, and a folder at
    // `to` gives EISDIR.
    if (folders_.contains(to)) return EISDIR;
    const auto to_folder = folders_.find(ParentFolder(to));
    if (to_folder == folders_.end()) return MissingError(to);
    const Folder& from_folder = folders_.at(ParentFolder(from));
    // Both parent folders need write and search (03).
    if (!Allowed(from_folder.Mode, from_folder.Owner, 03) ||
        !Allowed(to_folder->second.Mode, to_folder->second.Owner, 03)) {
      return EACCES;
    }
    // Renaming a file to itself succeeds after the checks without stamping anything.
    if (from == to) return 0;
    auto node = source->second;
    files_.erase(source);
    // Whatever file or link was at `to` is replaced; DropName lowers the replaced node's link
    // count.
    links_.erase(to);
    DropName(to);
    files_[to] = node;
    // The node moves whole, so its inode stays and open descriptors keep seeing it.
    Touch(*node, false);
    return 0;
  }

  int Remove(const std::string& path) override {
    if (folders_.contains(path)) return EISDIR;
    const bool is_link = links_.contains(path);
    if (!is_link && !files_.contains(path)) return MissingError(path);
    const Folder& folder = folders_.at(ParentFolder(path));
    // Removing needs write and search on the parent folder, not any right on the file itself.
    if (!Allowed(folder.Mode, folder.Owner, 03)) return EACCES;
    if (is_link) {
      links_.erase(path);
    } else {
      // An open descriptor still holds the node, so its data stays readable and its bytes still
      // count in Used.
      DropName(path);
    }
    return 0;
  }

  int Close(int fd) override {
    const auto it = open_.find(fd);
    if (it == open_.end()) return EBADF;
    // Closing releases only a lock this descriptor holds; a lock held by another descriptor or by
    // another program stays.
    if (it->second.File && it->second.File->LockedBy == fd) it->second.File->LockedBy = 0;
    open_.erase(it);
    return 0;
  }

  int OpenAt(int folder, const std::string& name, OpenMode mode, int* fd) override {
    std::string path;
    // `name` must be one path component; PathIn refuses empty names and names containing '/'.
    if (int e = PathIn(folder, name, &path)) return e;
    return Open(path, mode, fd);
  }

  // New files get `mode` as it is: this file system has no umask.
  int CreateAt(int folder, const std::string& name, mode_t mode, int* fd) override {
    std::string path;
    if (int e = PathIn(folder, name, &path)) return e;
    const auto parent = folders_.find(ParentFolder(path));
    if (parent == folders_.end()) return MissingError(path);
    // Any existing name, even a dangling link, gives EEXIST, and it is checked before permission,
    // so EEXIST wins over EACCES.
    if (files_.contains(path) || folders_.contains(path) || links_.contains(path)) return EEXIST;
    if (!Allowed(parent->second.Mode, parent->second.Owner, 03)) return EACCES;
    auto node = NewNode();
    node->Mode = mode & 07777;
    files_[path] = node;
    Descriptor d;
    d.Path = path;
    // The descriptor is writable even when `mode` has no write bits, so a file created 0444 can
    // still be filled.
    d.File = node;
    d.Writable = true;
    *fd = next_fd_++;
    open_[*fd] = d;
    return 0;
  }

  int StatAt(int folder, const std::string& name, FileInfo* info) override {
    std::string path;
    if (int e = PathIn(folder, name, &path)) return e;
    if (links_.contains(path)) {
      *info = FileInfo{};
      info->Mode = S_IFLNK | 0777;
      return 0;
    }
    if (const auto f = folders_.find(path); f != folders_.end()) {
      *info = FolderInfo(f->second);
      return 0;
    }
    const auto it = files_.find(path);
    if (it == files_.end()) return MissingError(path);
    *info = InfoOf(*it->second);
    return 0;
  }

  int RenameAt(int folder, const std::string& from, const std::string& to, bool replace) override {
    std::string source, destination;
    if (int e = PathIn(folder, from, &source)) return e;
    if (int e = PathIn(folder, to, &destination)) return e;
    // With `replace` false, any existing destination is refused; with it true, a folder
    // destination still fails in Rename.
    if (!replace && (files_.contains(destination) || folders_.contains(destination) ||
                     links_.contains(destination))) {
      return EEXIST;
    }
    return Rename(source, destination);
  }

  int RemoveAt(int folder, const std::string& name) override {
    std::string path;
    if (int e = PathIn(folder, name, &path)) return e;
    return Remove(path);
  }

  int MakeFolder(const std::string& path, mode_t mode) override {
    if (folders_.contains(path) || files_.contains(path) || links_.contains(path)) return EEXIST;
    // Unlike AddFolder, only one level is made, with no check of the parent's permissions.
    if (!folders_.contains(ParentFolder(path))) return ENOENT;
    folders_[path] = Folder{mode, user_, group_};
    return 0;
  }

  int FolderPath(int folder, std::string* path) override {
    const Descriptor* d = Find(folder);
    if (d == nullptr || !d->IsFolder) return EBADF;
    *path = d->Path;
    return 0;
  }

  int ListFolder(int folder, std::vector<std::string>* names) override {
    const Descriptor* d = Find(folder);
    if (d == nullptr || !d->IsFolder) return EBADF;
    *names = Names(d->Path);
    return 0;
  }

  // The lock kind is ignored and each file has one holder. Locking again through the same
  // descriptor succeeds; a second descriptor on the same file gets EWOULDBLOCK.
  int Lock(int fd, int) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr || d->IsFolder) return EBADF;
    // Nothing else runs while the caller waits, so a lock held elsewhere stays held.
    if (d->File->LockedBy != 0 && d->File->LockedBy != fd) return EWOULDBLOCK;
    d->File->LockedBy = fd;
    return 0;
  }

  int Reserve(int fd, std::uint64_t size) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr || d->IsFolder || !d->Writable) return EBADF;
    Bytes& bytes = d->File->Data;
    // Reserve only grows a file and never shrinks it.
    if (size <= bytes.size()) return 0;
    if (size - bytes.size() > Free()) return ENOSPC;
    bytes.resize(static_cast<std::size_t>(size), 0);
    Touch(*d->File, true);
    return 0;
  }

  int ListAttributes(int fd, std::vector<std::string>* names) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr || d->IsFolder) return EBADF;
    names->clear();
    // The map keeps the names sorted.
    for (const auto& [name, value] : d->File->Attributes) names->push_back(name);
    return 0;
  }

  int GetAttribute(int fd, const std::string& name, std::string* value) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr || d->IsFolder) return EBADF;
    const auto it = d->File->Attributes.find(name);
    if (it == d->File->Attributes.end()) return ENODATA;
    *value = it->second;
    return 0;
  }

  int SetAttribute(int fd, const std::string& name, const std::string& value) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr || d->IsFolder) return EBADF;
    if (!attributes_) return ENOTSUP;
    // rfind at position 0 is a prefix test: "user.x" counts as the user's own attribute,
    // "security.x" does not.
    const bool own = name.rfind("user.", 0) == 0 || name == "system.posix_acl_access";
    if (user_ != 0 && (!own || d->File->Owner != user_)) return EPERM;
    d->File->Attributes[name] = value;
    Touch(*d->File, false);
    return 0;
  }

  int GetFlags(int fd, unsigned* flags) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr || d->IsFolder) return EBADF;
    *flags = d->File->Flags;
    return 0;
  }

  int SetFlags(int fd, unsigned flags) override {
    const Descriptor* d = Find(fd);
    if (d == nullptr || d->IsFolder) return EBADF;
    const unsigned guarded = kFlagImmutable | kFlagAppendOnly;
    // The XOR picks out the guarded flags that would change. A nonzero owner may keep them as they
    // are but not turn them on or off.
    if (user_ != 0 && (d->File->Owner != user_ || ((flags ^ d->File->Flags) & guarded) != 0)) {
      return EPERM;
    }
    d->File->Flags = flags;
    Touch(*d->File, false);
    return 0;
  }

  void RemoveOnSignal(int folder, const std::string& name) override {
    const Descriptor* d = Find(folder);
    // Only one name is held; a later call replaces it, and an empty name or an unknown descriptor
    // clears it.
    removed_on_signal_ = name.empty() || d == nullptr ? std::string() : d->Path + "/" + name;
  }

  bool Writable() const override { return true; }
  bool FolderExists(const std::string& path) const override { return folders_.contains(path); }

  std::string UniqueSuffix() override {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t n = ++suffixes_;
    std::string suffix(6, '0');
    // Counts in base 36, filling the six digits from the right: call 1 gives "000001", call 36
    // gives "000010".
    for (auto it = suffix.rbegin(); it != suffix.rend(); ++it, n /= 36) *it = kDigits[n % 36];
    return suffix;
  }

private:
  static constexpr int kOtherProgram = -1;  // LockedBy: a lock held outside this file system

  struct Node {
    Bytes Data;
    mode_t Mode = 0644;
    uid_t Owner = 0;
    gid_t Group = 0;
    nlink_t Links = 1;
    ino_t Inode = 0;
    std::int64_t Modified = 0;
    std::int64_t ModifiedNanos = 0;
    std::int64_t Changed = 0;
    std::int64_t ChangedNanos = 0;
    std::map<std::string, std::string> Attributes;
    unsigned Flags = 0;
    int LockedBy = 0;  // the descriptor holding the lock, 0 for none
  };
  struct Folder {
    mode_t Mode = 0755;
    uid_t Owner = 0;
    gid_t Group = 0;
  };

  std::shared_ptr<Node> NewNode() {
    auto node = std::make_shared<Node>();
    node->Owner = user_;
    node->Group = group_;
    // Inodes start at 1 and are never reused.
    node->Inode = ++inodes_;
    Touch(*node, true);
    return node;
  }

  // Stamps a change of the node's contents (and so its status) or of its status alone.
  void Touch(Node& node, bool contents) {
    node.Changed = now_;
    // Each stamp takes the next tick as its nanoseconds, so three changes at clock 5 get
    // nanoseconds 1, 2 and 3.
    node.ChangedNanos = static_cast<std::int64_t>(++ticks_ % 1000000000);
    if (!contents) return;
    node.Modified = node.Changed;
    node.ModifiedNanos = node.ChangedNanos;
  }

  static FileInfo FolderInfo(const Folder& f) {
    // A folder reports size 4096, a link count of 2, and no inode or times.
    FileInfo info{4096, S_IFDIR | f.Mode, f.Owner, f.Group, 2};
    return info;
  }

  // The path of `name` inside the open folder `folder`.
  int PathIn(int folder, const std::string& name, std::string* path) const {
    const Descriptor* d = Find(folder);
    if (d == nullptr) return EBADF;
    if (!d->IsFolder) return ENOTDIR;
    if (name.empty() || name.find('/') != std::string::npos) return EINVAL;
    *path = (d->Path == "/" ? "" : d->Path) + "/" + name;
    return 0;
  }
  struct Descriptor {
    std::string Path;
    std::shared_ptr<Node> File;  // null for a folder
    bool IsFolder = false;
    bool Writable = false;
  };

  // ENOENT, or ENOTDIR when a folder of the path is a file.
  int MissingError(const std::string& path) const {
    // For "/a.d2s/x" where "/a.d2s" is a file, the walk up finds that file and returns ENOTDIR.
    for (std::string up = ParentFolder(path); up != "/" && up != "."; up = ParentFolder(up)) {
      if (files_.contains(up)) return ENOTDIR;
    }
    return ENOENT;
  }

  // Whether the user may do `want` (bits of rwx for "others"-style 0–7) given the bits and owner.
  bool Allowed(mode_t mode, uid_t owner, unsigned want) const {
    // User 0 passes every check, as root does.
    if (user_ == 0) return true;
    // Group bits are never used: the owner's bits apply to the owner and the "others" bits to
    // everyone else. For mode 0750, the owner asking 03 is allowed and any other user is refused.
    const unsigned bits = owner == user_ ? (mode >> 6) & 07 : mode & 07;
    return (bits & want) == want;
  }

  static FileInfo InfoOf(const Node& node) {
    FileInfo info{node.Data.size(), S_IFREG | node.Mode, node.Owner, node.Group, node.Links};
    // Device 1 for every file, so the inode alone tells nodes apart.
    info.Device = 1;
    info.Inode = node.Inode;
    info.Modified = node.Modified;
    info.ModifiedNanos = node.ModifiedNanos;
    info.Changed = node.Changed;
    info.ChangedNanos = node.ChangedNanos;
    return info;
  }

  const Descriptor* Find(int fd) const {
    const auto it = open_.find(fd);
    return it == open_.end() ? nullptr : &it->second;
  }

  void DropName(const std::string& path) {
    const auto it = files_.find(path);
    if (it == files_.end()) return;
    // The count never drops below 1, so the last name leaves a node with Links 1.
    if (it->second->Links > 1) --it->second->Links;
    Touch(*it->second, false);
    files_.erase(it);
  }

  std::uint64_t Free() const {
    // UINT64_MAX means no limit, so the walk over the nodes is skipped.
    if (capacity_ == UINT64_MAX) return UINT64_MAX;
    const std::uint64_t used = Used();
    // Gives 0 rather than wrapping when a lowered capacity is already exceeded.
    return capacity_ > used ? capacity_ - used : 0;
  }

  std::uint64_t Used() const {
    std::set<const Node*> seen;
    std::uint64_t total = 0;
    for (const auto& [path, node] : files_) {
      // A node reached through several names is counted once.
      if (seen.insert(node.get()).second) total += node->Data.size();
    }
    // Files already unlinked but still open keep their space, as on a real disk.
    for (const auto& [fd, d] : open_) {
      if (d.File && seen.insert(d.File.get()).second) total += d.File->Data.size();
    }
    return total;
  }

  uid_t user_;
  gid_t group_;
  std::map<std::string, std::shared_ptr<Node>> files_;
  std::map<std::string, Folder> folders_;
  std::map<std::string, std::string> links_;
  std::map<int, Descriptor> open_;
  int next_fd_ = 3;
  std::uint64_t capacity_ = UINT64_MAX;
  std::uint64_t suffixes_ = 0;
  ino_t inodes_ = 0;
  std::int64_t now_ = 0;
  std::uint64_t ticks_ = 0;  // changes stamped so far, the nanoseconds of the next one
  bool attributes_ = true;
  std::string removed_on_signal_;
  int syncs_ = 0;
};

}  // namespace brimfill::testing
