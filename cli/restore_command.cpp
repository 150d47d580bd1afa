#include <ctime>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "fill/restore.h"
#include "model/printable.h"
#include "platform/error.h"

namespace brimfill::cli {
namespace {

class RestoreCommand : public Command {
public:
  RestoreCommand() : Command("restore", "Put a save's backup back, or list its backups.") {}
  void Setup(CLI::App& app) override;
  int Run(const Context& c) override;

private:
  std::string save_;
  std::string from_;
  bool list_ = false;
};

void RestoreCommand::Setup(CLI::App& app) {
  app.footer(
      "Without --from, the newest backup is put back. The save's bytes are backed up first, so\n"
      "that a restore can itself be undone by another.\n"
      "\n"
      "Examples:\n"
      "  brimfill-cli restore Hero.d2s --list\n"
      "  brimfill-cli restore Hero.d2s\n"
      "  brimfill-cli restore Hero.d2s --from Hero.d2s.20261216-101500.bak");
  app.add_option("SAVE", save_, "the save to put a backup back into")->required()->type_name("");
  CLI::Option* from =
      app.add_option("--from", from_, "the backup to put back (default the newest)")
          ->type_name("BACKUP");
  app.add_flag("--list", list_, "list the save's backups, newest first, and change nothing")
      ->excludes(from);
}

int RestoreCommand::Run(const Context& c) {
  try {
    if (list_) {
      const std::vector<TBackupSummary> backups =
          SummarizeBackups(c.fs, save_, c.backup_folder);
      if (backups.empty()) {
        PrintError(c, save_, "no backups");
        return 0;
      }
      for (const TBackupSummary& b : backups) {
        c.out << b.Backup.TimeText() << "  "
              << (b.Items ? std::to_string(*b.Items) + (*b.Items == 1 ? " item " : " items")
                          : std::string("unreadable"))
              << "  " << PrintableText(b.Backup.Path) << "\n";
      }
      return 0;
    }
    const TRestoreAccount account =
        RestoreSave(c.fs, save_, from_, c.backup_folder, std::time(nullptr));
    c.out << PrintableText(save_) << ":\n";
    c.out << "  restored from " << PrintableText(account.From);
    if (!account.InPlaceReason.empty()) c.out << " in place (" << account.InPlaceReason << ")";
    c.out << "\n  backup: " << PrintableText(account.Backup);
    if (account.BackupElsewhere) c.out << " (the save's folder cannot take a new file)";
    c.out << "\n";
  } catch (const FileError& e) {
    PrintError(c, save_, e.what());
    return 1;
  }
  return 0;
}

}  // namespace

std::unique_ptr<Command> MakeRestoreCommand() { return std::make_unique<RestoreCommand>(); }

}  // namespace brimfill::cli
