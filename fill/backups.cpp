#include "fill/backups.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <tuple>

namespace brimfill {
namespace {

constexpr int kMaxNumber = 100;

std::string Variable(const std::map<std::string, std::string>& variables, const char* name) {
  const auto it = variables.find(name);
  return it == variables.end() ? std::string() : it->second;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

bool AllDigits(const std::string& text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                     text.begin() + static_cast<std::ptrdiff_t>(from + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The backups of `name` in `folder`, added to `out`.
void ListIn(FileSystem& fs, const std::string& folder, const std::string& name,
            std::vector<TBackup>* out) {
  int fd = -1;
  if (fs.Open(folder, OpenMode::Folder, &fd) != 0) return;
  std::vector<std::string> entries;
  const int error = fs.ListFolder(fd, &entries);
  fs.Close(fd);
  if (error != 0) return;
  for (const std::string& entry : entries) {
    TBackup backup;
    if (!ParseBackupName(entry, name, &backup)) continue;
    backup.Path = (folder == "/" ? "" : folder) + "/" + entry;
    out->push_back(std::move(backup));
  }
}

}  // namespace

std::map<std::string, std::string> ProcessBackupVariables() {
  std::map<std::string, std::string> variables;
  for (const char* name : {"HOME", "XDG_STATE_HOME"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      variables[name] = value;
    }
  }
  if (variables.count("HOME") == 0) {
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
      variables["HOME"] = user->pw_dir;
    }
  }
  return variables;
}

std::string BackupStateFolder(const std::map<std::string, std::string>& variables) {
  std::string state = Variable(variables, "XDG_STATE_HOME");
  if (!IsAbsolute(state)) {
    const std::string home = Variable(variables, "HOME");
    if (!IsAbsolute(home)) return {};
    state = (home == "/" ? "" : home) + "/.local/state";
  }
  while (state.size() > 1 && state.back() == '/') state.pop_back();
  return (state == "/" ? "" : state) + "/brimfill/backups";
}

std::string BackupStem(const std::string& save_name, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return save_name + "." + stamp;
}

std::string TBackup::TimeText() const {
  if (Stamp.size() != 15) return Stamp;
  return Stamp.substr(0, 4) + "-" + Stamp.substr(4, 2) + "-" + Stamp.substr(6, 2) + " " +
         Stamp.substr(9, 2) + ":" + Stamp.substr(11, 2) + ":" + Stamp.substr(13, 2);
}

bool ParseBackupName(const std::string& entry, const std::string& save_name, TBackup* backup) {
  // NAME "." YYYYMMDD "-" HHMMSS [ "-" N ] ".bak"
  const std::size_t at = save_name.size() + 1;
  if (entry.size() < at + 15 + 4 || entry.compare(0, save_name.size(), save_name) != 0 ||
      entry[save_name.size()] != '.' || entry.compare(entry.size() - 4, 4, ".bak") != 0) {
    return false;
  }
  if (!AllDigits(entry, at, 8) || entry[at + 8] != '-' || !AllDigits(entry, at + 9, 6)) {
    return false;
  }
  const std::size_t tail = at + 15;
  const std::size_t end = entry.size() - 4;
  int number = 1;
  if (tail != end) {
    // "-N": 2 to 100, written as the program writes it (no leading zero).
    if (entry[tail] != '-' || end - tail < 2 || end - tail > 4 || entry[tail + 1] == '0' ||
        !AllDigits(entry, tail + 1, end - tail - 1)) {
      return false;
    }
    number = std::atoi(entry.substr(tail + 1, end - tail - 1).c_str());
    if (number < 2 || number > kMaxNumber) return false;
  }
  backup->Stamp = entry.substr(at, 15);
  backup->Number = number;
  return true;
}

std::vector<TBackup> ListBackups(FileSystem& fs, const std::string& save_path,
                                 const std::string& state_folder) {
  std::string target;
  if (fs.Resolve(save_path, &target) != 0) target = save_path;
  const std::string name = BaseName(target);
  std::vector<TBackup> backups;
  const std::string beside = ParentFolder(target);
  ListIn(fs, beside, name, &backups);
  if (!state_folder.empty() && state_folder != beside) ListIn(fs, state_folder, name, &backups);
  std::stable_sort(backups.begin(), backups.end(), [](const TBackup& a, const TBackup& b) {
    return std::tie(a.Stamp, a.Number) > std::tie(b.Stamp, b.Number);
  });
  return backups;
}

void PruneBackups(FileSystem& fs, const std::string& save_path, const std::string& state_folder,
                  int keep) {
  if (keep <= 0) return;
  const std::vector<TBackup> backups = ListBackups(fs, save_path, state_folder);
  for (std::size_t i = static_cast<std::size_t>(keep); i < backups.size(); ++i) {
    int folder = -1;
    if (fs.Open(ParentFolder(backups[i].Path), OpenMode::Folder, &folder) != 0) continue;
    fs.RemoveAt(folder, BaseName(backups[i].Path));
    fs.Close(folder);
  }
}

int MakeFolders(FileSystem& fs, const std::string& folder) {
  if (folder.empty() || folder == "/" || fs.FolderExists(folder)) return 0;
  if (const int error = MakeFolders(fs, ParentFolder(folder)); error != 0) return error;
  const int error = fs.MakeFolder(folder, 0700);
  return error == EEXIST ? 0 : error;
}

}  // namespace brimfill
