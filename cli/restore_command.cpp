/*
 * Implements the "restore" subcommand. Setup binds SAVE, --from and --list to the members, and Run
 * reads them after parsing. With --list, Run prints the save's backups through List. Otherwise it
 * calls RestoreSave and prints what it reports. A FileError from either path becomes an error line
 * naming the save and exit code 1.
 */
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
  // Prints the backups of the save, newest first, and those passed over.
  void List(const Context& c, std::time_t now) const;

  std::string save_;
  std::string from_;
  bool list_ = false;
};

void RestoreCommand::Setup(CLI::App& app) {
  app.footer(
      "Without --from, the newest backup that holds other bytes than the save is put back.\n"
      "The save's bytes are backed up first, so that a restore can itself be undone by\n"
      "another.\n"
      "\n"
      "Examples:\n"
      "  brimfill-cli restore Hero.d2s --list\n"
      "  brimfill-cli restore Hero.d2s\n"
      "  brimfill-cli restore Hero.d2s --from Hero.d2s.20261216T101500Z.bak");
  // The empty type name leaves no placeholder after SAVE in the help.
  app.add_option("SAVE", save_, "the save to put a backup back into")->required()->type_name("");
  CLI::Option* from =
      app.add_option("--from", from_, "the backup to put back (default the newest)")
          ->type_name("BACKUP");
  RefuseEmptyValue(*from, "a backup");
  // CLI11 rejects --list given together with --from.
  app.add_flag("--list", list_, "list the save's backups, newest first, and change nothing")
      ->excludes(from);
}

// The count and the word take the same width for one item as for several ("1 item " and "2
// items"), so the paths that follow line up. An item count that could not be read shows as
// "unreadable".
std::string ItemsText(const TBackupSummary& b) {
  if (!b.Items) return "unreadable";
  return std::to_string(*b.Items) + (*b.Items == 1 ? " item " : " items");
}

// Backups this save owns come first, then those of unknown origin under their own heading. Ignored
// files only produce warnings. They do not count against the "no backups" error.
void RestoreCommand::List(const Context& c, std::time_t now) const {
  const TBackupSummaries backups = SummarizeBackups(c.fs, save_, c.backup_folder, now);
  for (const TBackupSummary& b : backups.Own) {
    c.out << b.Backup.TimeText() << "  " << ItemsText(b) << "  " << PrintableText(b.Backup.Path)
          << "\n";
  }
  if (!backups.Unknown.empty()) {
    c.out << "of unknown origin (kept by an earlier version for every save of this name; "
             "--from puts one back):\n";
    for (const TBackupSummary& b : backups.Unknown) {
      c.out << b.Backup.TimeText() << "  " << ItemsText(b) << "  "
            << PrintableText(b.Backup.Path) << "\n";
    }
  }
  for (const TIgnoredBackup& ignored : backups.Ignored) {
    PrintWarning(c, "ignored " + ignored.Path + ": " + ignored.Why + ", not a backup of it");
  }
  if (backups.Own.empty() && backups.Unknown.empty()) PrintError(c, save_, "no backups");
}

int RestoreCommand::Run(const Context& c) {
  // One timestamp serves both listing and restoring.
  const std::time_t now = std::time(nullptr);
  try {
    if (list_) {
      List(c, now);
      return 0;
    }
    const TRestoreAccount account = RestoreSave(c.fs, save_, from_, c.backup_folder, now);
    // The report is built in full and written once, after RestoreSave has returned.
    std::string text = PrintableText(save_) + ":\n";
    for (const std::string& skipped : account.Skipped) {
      text += "  skipped " + PrintableText(skipped) + ": it holds the bytes the save holds\n";
    }
    // The chosen backup already matches the save, so there is no backup line to report.
    if (account.Unchanged) {
      text += "  nothing changed: " + PrintableText(account.From) +
              " holds the bytes the save already holds\n";
      c.out << text;
      return 0;
    }
    text += "  restored from " + PrintableText(account.From);
    // A non-empty reason means the bytes were restored in place.
    if (!account.InPlaceReason.empty()) {
      text += " in place (" + PrintableText(account.InPlaceReason) + ")";
    }
    text += "\n  backup: " + PrintableText(account.Backup);
    if (account.BackupElsewhere) text += " (the save's folder cannot take a new file)";
    if (account.BackupReused) text += " (kept before; it holds the same bytes)";
    c.out << text << "\n";
  } catch (const FileError& e) {
    PrintError(c, save_, e.what());
    return 1;
  }
  return 0;
}

}  // namespace

std::unique_ptr<Command> MakeRestoreCommand() { return std::make_unique<RestoreCommand>(); }

}  // namespace brimfill::cli
