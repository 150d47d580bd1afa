// A whole fill on an in-memory file system, from arbitrary options and save bytes, once as it
// is and once with one file call failing. Checked: the account adds up, the save reads back
// with the kept items first, a second fill that keeps everything changes no byte, and a fault
// leaves the save as the old file or the complete new one, with no temporary file and no
// open descriptor behind.
// Its input is laid out in fuzz/fill_input.h.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fill/fill.h"
#include "fill/save_file.h"
#include "fill/unchecked_fill.h"
#include "fuzz/fill_input.h"
#include "fuzz/fuzz_check.h"
#include "platform/coding.h"
#include "platform/error.h"
#include "save/later_format.h"
#include "testing/failing_file_system.h"
#include "testing/fixtures.h"
#include "testing/memory_file_system.h"

namespace {

using brimfill::FileError;
using brimfill::FillAccount;
using brimfill::FillOptions;
using brimfill::TBaseItem;
using brimfill::TCatalogue;
using brimfill::TItem;
using brimfill::testing::FailingFileSystem;
using brimfill::testing::MemoryFileSystem;
using Bytes = std::vector<std::uint8_t>;

constexpr char kSave[] = "/saves/hero.d2s";
constexpr char kTarget[] = "/real/hero.d2s";

const TCatalogue& Catalogue() {
  static const TCatalogue catalogue = brimfill::testing::CatalogueOf({
      {308, "Horadric Cube", 3, 2, 2},  {1, "Ring", 0x10, 1, 1},
      {2, "Amulet", 0x11, 1, 1},        {100, "Tower Shield", 0x20, 3, 2},
      {200, "Long Sword", 0x21, 3, 1},  {250, "Belt", 0x22, 1, 2},
      {300, "Wide", 1, 2, 3},           {400, "Flat", 2, 0, 2},
      {401, "Thin", 2, 2, 0},           {402, "Tall", 2, 5, 1},
      {403, "Huge", 2, 4, 11},          {600, "Alias", 5, 1, 2},
      {1, "Ring again", 0, 2, 2},       {-5, "Negative", 0, 1, 1},
      {70000, "Out of range", 0, 1, 1}, {509, "", 0, 1, 1},
      {0x206E6972, "rin", 0, 1, 1},     {0x20637562, "buc", 0, 2, 2},
  });
  return catalogue;
}

// The entry `pick` chooses for a save that `table` serves (nullptr: the catalogue).
const TBaseItem* Entry(std::uint8_t pick, const brimfill::TTableTypes* table) {
  const auto& items = Catalogue().BaseItems();
  if (pick == 0) return nullptr;
  if (table == nullptr || pick == 255) return items[(pick - 1u) % items.size()];
  const auto& offered = table->Offered();
  return offered.empty() ? nullptr : offered[(pick - 1u) % offered.size()];
}

enum class Setup { Plain, HardLink, Symlink, ReadOnlyFolder, OtherOwner, kCount };

// A file system holding `save` as the given setup arranges it.
MemoryFileSystem Make(Setup setup, const Bytes& save) {
  const bool user = setup == Setup::ReadOnlyFolder || setup == Setup::OtherOwner;
  MemoryFileSystem fs(user ? 1000 : 0, user ? 1000 : 0);
  switch (setup) {
    case Setup::Symlink:
      fs.AddFile(kTarget, save);
      fs.AddSymlink(kSave, kTarget);
      break;
    case Setup::HardLink:
      fs.AddFile(kSave, save);
      fs.AddHardLink(kSave, "/saves/hero-link.d2s");
      break;
    case Setup::ReadOnlyFolder:
      fs.AddFile(kSave, save);
      fs.SetFolderMode("/saves", 0555);
      break;
    case Setup::OtherOwner:
      fs.AddFile(kSave, save, 0666);
      fs.SetFileOwner(kSave, 2000, 2000);
      break;
    default:
      fs.AddFile(kSave, save);
      break;
  }
  return fs;
}

std::string FileOf(Setup setup) { return setup == Setup::Symlink ? kTarget : kSave; }
std::string FolderOf(Setup setup) { return setup == Setup::Symlink ? "/real" : "/saves"; }

struct Outcome {
  std::optional<FillAccount> account;  // none: the fill failed
  std::string message;
  std::int64_t stamp = 0;
};

// One fill of the save on `memory`, its calls going through `through` when given. `checked`
// false takes the fill's unchecked seam, so that files the check refuses are tried too.
Outcome Run(MemoryFileSystem& memory, const FillOptions& shape, bool checked, std::int64_t stamp,
            brimfill::FileSystem* through = nullptr) {
  Outcome out;
  out.stamp = stamp;
  FillOptions options{.SavePath = kSave,
                      .KeepBackpack = shape.KeepBackpack,
                      .KeepStash = shape.KeepStash,
                      .KeepCube = shape.KeepCube,
                      .MainBase = shape.MainBase,
                      .PadBase = shape.PadBase,
                      .PadEnabled = shape.PadEnabled,
                      .ItemLevel = shape.ItemLevel,
                      .NextStamp = out.stamp,
                      .AllowRaw = shape.AllowRaw,
                      .DryRun = shape.DryRun,
                      .Backup = shape.Backup};
  try {
    brimfill::FileSystem& fs = through != nullptr ? *through : memory;
    out.account = checked ? brimfill::FillContainers(options, Catalogue(), fs)
                          : brimfill::FillContainersUnchecked(options, Catalogue(), fs);
  } catch (const FileError& e) {
    out.message = e.what();
  }
  FUZZ_REQUIRE(memory.OpenDescriptors() == 0);
  return out;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

bool IsTemporary(const std::string& name) {
  return name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0;
}
bool IsBackup(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".bak") == 0;
}

// The items of a save as the walk reads them, with the bytes they lie in and where the count
// stands; none when the walk fails.
struct Listed {
  brimfill::TParsedSave save;
  std::size_t count_pos = 0;
  std::size_t rest_size = 0;
  const brimfill::TListedItems& items() const { return save.Items; }
};
std::optional<Listed> ItemsOf(const Bytes& bytes) {
  MemoryFileSystem fs;
  fs.AddFile(kSave, bytes);
  brimfill::TSaveFile save(fs);
  save.Open(kSave, true);
  brimfill::TParsedSave parsed;
  try {
    parsed = brimfill::ParseSave(save.FileBytes(), {.AllowRaw = true});
  } catch (const FileError&) {
    return std::nullopt;
  }
  if (parsed.Refusal) return std::nullopt;
  Listed listed{std::move(parsed), 0, 0};
  listed.count_pos = listed.save.CountPos;
  const brimfill::TListedItems& items = listed.items();
  const std::size_t end = items.empty() ? listed.count_pos + 2 : items.back().End();
  listed.rest_size = bytes.size() - end;
  return listed;
}

// True when `bytes` are a save of 92 or later, which stores its size and checksum at 8–15.
bool Sealed(const Bytes& bytes) {
  const std::optional<std::uint32_t> version = brimfill::FileVersionOf(bytes);
  const brimfill::TLaterVersion* row = version ? brimfill::FindLaterVersion(*version) : nullptr;
  return row != nullptr && row->SizeAndChecksum;
}

bool SameBytes(const Bytes& a, const brimfill::TListedItem& x, const Bytes& b,
               const brimfill::TListedItem& y) {
  return x.Size == y.Size && std::memcmp(a.data() + x.Offset, b.data() + y.Offset, x.Size) == 0;
}

bool Stays(const brimfill::TParsedSave& save, const brimfill::TListedItem& item,
           const FillOptions& o) {
  const brimfill::TContainer* container = save.ContainerOf(item);
  return container == nullptr || o.Keeps(container->Role);
}

// True when an item of this entry, read back, marks the entry's own footprint: always for the
// item table's, whose sizes the table gives.
bool MarksOwnSize(const TBaseItem* base) {
  if (base == nullptr || brimfill::TTableTypes::RowOf(*base) != nullptr) return true;
  // New items keep the low 9 bits of the code; read back, they must find an entry of their own
  // size, or the second fill refuses them as of unknown size.
  const auto low_bits = static_cast<std::uint16_t>(base->Code & 0x1FF);
  const auto read_back = brimfill::ItemType::Numeric(low_bits);
  return Catalogue().SizeOf(read_back) == base->GetFootprint();
}

// Checks a fill that ran without a fault; returns the file it left.
Bytes CheckClean(MemoryFileSystem& fs, Setup setup, const Outcome& out, const Bytes& original,
                 const FillOptions& options, std::int64_t start) {
  const Bytes now = *fs.Contents(FileOf(setup));
  for (const auto& name : fs.Names(FolderOf(setup))) FUZZ_REQUIRE(!IsTemporary(name));
  if (!out.account) {
    FUZZ_REQUIRE(now == original);
    FUZZ_REQUIRE(!out.message.empty());
    if (Contains(out.message, "; nothing was changed") && !Contains(out.message, "limit")) {
      FUZZ_REQUIRE(out.stamp == start);
    }
    return now;
  }
  const FillAccount& a = *out.account;
  FUZZ_REQUIRE(a.ItemsWritten == a.Kept() + a.Added());
  FUZZ_REQUIRE(static_cast<std::uint64_t>(out.stamp) - static_cast<std::uint64_t>(start) ==
               static_cast<std::uint64_t>(a.StampsTaken));
  FUZZ_REQUIRE(a.Written == (!options.DryRun && !a.Unchanged));
  FUZZ_REQUIRE(a.BackupPath.empty() == (!options.Backup || !a.Written));
  if (a.Unchanged) FUZZ_REQUIRE(now == original);
  if (options.DryRun) {
    FUZZ_REQUIRE(now == original);
    return now;
  }
  const bool in_place = setup == Setup::HardLink || setup == Setup::ReadOnlyFolder ||
                        setup == Setup::OtherOwner;
  // A fill that changes nothing writes nothing, in place or not.
  FUZZ_REQUIRE(a.InPlace == (in_place && !a.Unchanged));
  if (setup == Setup::HardLink) FUZZ_REQUIRE(*fs.Contents("/saves/hero-link.d2s") == now);
  if (!a.BackupPath.empty()) FUZZ_REQUIRE(*fs.Contents(a.BackupPath) == original);

  // The new file: same bytes up to the count, the kept items in their order, then new ones.
  const auto before = ItemsOf(original);
  const auto after = ItemsOf(now);
  FUZZ_REQUIRE(before && after);
  FUZZ_REQUIRE(after->items().size() == static_cast<std::size_t>(a.ItemsWritten));
  FUZZ_REQUIRE(after->count_pos == before->count_pos);
  // The bytes before the count are as read, but for a stored size and checksum.
  if (Sealed(original)) {
    FUZZ_REQUIRE(std::memcmp(now.data(), original.data(), 8) == 0);
    FUZZ_REQUIRE(std::memcmp(now.data() + 16, original.data() + 16, before->count_pos - 16) == 0);
  } else {
    FUZZ_REQUIRE(std::memcmp(now.data(), original.data(), before->count_pos) == 0);
  }
  FUZZ_REQUIRE(after->rest_size == before->rest_size);
  FUZZ_REQUIRE(std::memcmp(now.data() + now.size() - after->rest_size,
                           original.data() + original.size() - before->rest_size,
                           before->rest_size) == 0 ||
               before->rest_size == 12);  // a bare section gets the usual trailer
  std::size_t k = 0;
  for (const auto& item : before->items()) {
    if (!Stays(before->save, item, options)) continue;
    FUZZ_REQUIRE(k < after->items().size() && SameBytes(original, item, now, after->items()[k]));
    ++k;
  }
  FUZZ_REQUIRE(k == static_cast<std::size_t>(a.Kept()));
  const bool table = !a.ItemTable.empty();
  std::uint8_t last_container = 0;
  for (std::size_t i = k; i < after->items().size(); ++i) {
    const auto& made = after->items()[i];
    // Version 71 and a bare section get 27-byte images, a later save those of its table.
    if (!table) FUZZ_REQUIRE(made.Form == brimfill::ItemForm::Standard && made.Size == 27);
    // Backpack items, then stash, then cube.
    FUZZ_REQUIRE(made.Container != brimfill::kNoContainer && made.Container >= last_container);
    last_container = made.Container;
  }
  return now;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brimfill::fuzzing;
  if (size < kFillHeaderSize) return 0;
  const std::uint8_t flags = data[0];
  const auto start = static_cast<std::int64_t>(brimfill::DecodeFixed64(data + kStampAt));
  const brimfill::TTableTypes* table = brimfill::TableTypesOf(
      std::span<const std::uint8_t>(data + kFillHeaderSize, size - kFillHeaderSize));
  std::int64_t unused = 0;
  const FillOptions options{.SavePath = kSave,
                            .KeepBackpack = (flags & kKeepBackpack) != 0,
                            .KeepStash = (flags & kKeepStash) != 0,
                            .KeepCube = (flags & kKeepCube) != 0,
                            .MainBase = Entry(data[1], table),
                            .PadBase = Entry(data[2], table),
                            .PadEnabled = (flags & kPad) != 0,
                            .ItemLevel = data[3],
                            .NextStamp = unused,
                            .AllowRaw = (flags & kAllowRaw) != 0,
                            .DryRun = (flags & kDryRun) != 0,
                            .Backup = (flags & kBackup) != 0};
  const auto setup =
      static_cast<Setup>((data[4] & ((1 << kErrnoShift) - 1)) % static_cast<int>(Setup::kCount));
  static constexpr int kErrors[] = {EIO,    ENOSPC, EACCES, EPERM,   EEXIST, ENOENT,
                                    EFBIG,  EROFS,  EDQUOT, ENOTDIR, EMFILE, EINVAL};
  const int error = kErrors[(data[4] >> kErrnoShift) % std::size(kErrors)];
  const int fail_at = data[5];
  const Bytes original(data + kFillHeaderSize, data + size);

  MemoryFileSystem fs = Make(setup, original);
  const bool checked = (flags & kNoCheck) == 0;
  const Outcome clean = Run(fs, options, checked, start);
  const Bytes result = CheckClean(fs, setup, clean, original, options, start);

  // A second fill that keeps everything finds no room left and writes the same bytes.
  if (clean.account && !options.DryRun && MarksOwnSize(options.MainBase) &&
      MarksOwnSize(options.PadBase) && MarksOwnSize(Catalogue().RequiredBase())) {
    FillOptions again = options;
    again.KeepBackpack = again.KeepStash = again.KeepCube = true;
    again.Backup = false;
    const Outcome second = Run(fs, again, checked, clean.stamp);
    FUZZ_REQUIRE(second.account.has_value());
    FUZZ_REQUIRE(second.account->Added() == 0);
    FUZZ_REQUIRE(*fs.Contents(FileOf(setup)) == result);
  }

  if (fail_at == 0) return 0;
  MemoryFileSystem faulty = Make(setup, original);
  FailingFileSystem fault(faulty);
  fault.FailNth(fail_at, error);
  const Outcome hurt = Run(faulty, options, checked, start, &fault);
  const Bytes now = *faulty.Contents(FileOf(setup));
  for (const auto& name : faulty.Names(FolderOf(setup))) {
    // A temporary file stays only when its own removal was the call that failed.
    FUZZ_REQUIRE(!IsTemporary(name) || fault.failed_kind() == "remove");
    if (IsBackup(name)) FUZZ_REQUIRE(*faulty.Contents(FolderOf(setup) + "/" + name) == original);
  }
  if (fault.failed_at() == 0) {
    FUZZ_REQUIRE(hurt.account.has_value() == clean.account.has_value());
    FUZZ_REQUIRE(now == result);
    return 0;
  }
  if (hurt.account) {
    FUZZ_REQUIRE(now == result);  // a fault that was worked around changes nothing
  } else if (!Contains(hurt.message, "may be damaged")) {
    FUZZ_REQUIRE(now == original || now == result);
    if (now == result && now != original) FUZZ_REQUIRE(Contains(hurt.message, "written"));
  }
  return 0;
}
