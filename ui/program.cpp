#include "ui/program.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "fill/save_file.h"
#include "platform/durable_file.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace brimfill::ui {
namespace {

const QString kProgram = QString::fromLatin1(kProgramName);

// The parser of the command line, with its options and the one argument.
struct TParser {
  TParser()
      : help({QStringLiteral("h"), QStringLiteral("help")},
             QStringLiteral("Show this help and exit.")),
        version({QStringLiteral("v"), QStringLiteral("version")},
                QStringLiteral("Show the version and exit.")) {
    parser.setApplicationDescription(QStringLiteral(
        "Fills a Diablo II character's backpack, stash and Horadric Cube with new items\n"
        "of one type from an item catalogue, pads the gaps with a 1x1 type and writes the\n"
        "save back."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(
        QStringLiteral("SAVE"),
        // Qt fits an argument's description to the terminal, not the program's.
        QStringLiteral("The save (.d2s) to fill; without it a file chooser asks for one. "
                       BRIMFILL_SAVES_TEXT),
        QStringLiteral("[SAVE]"));
  }

  QCommandLineParser parser;
  QCommandLineOption help;
  QCommandLineOption version;
};

// The usage line names the program as Qt knows it: its path as started, or a placeholder
// before the application object exists. Help always names it "brimfill".
QString WithProgramName(const QString& help) {
  const QString usage = QStringLiteral("Usage: ");
  const qsizetype options = help.indexOf(QStringLiteral(" [options]"));
  if (!help.startsWith(usage) || options < 0) return help;
  return usage + kProgram + help.mid(options);
}

TCommandLine Refused(const QString& problem) {
  TCommandLine refused;
  refused.Action = TCommandLine::TAction::Refuse;
  refused.Text = kProgram + QStringLiteral(": ") + problem + QStringLiteral("\nTry '") + kProgram +
                 QStringLiteral(" --help' for more information.\n");
  return refused;
}

// The error a fill would report first for `path`, when it names no existing file.
std::optional<std::string> MissingFileError(const std::string& path) {
  FileSystem& fs = PosixFileSystem();
  std::string target;
  int error = fs.Resolve(path, &target);
  if (error != 0) return SaveErrorText(error, path, fs);
  int fd = -1;
  if ((error = fs.Open(target, OpenMode::ReadOnly, &fd)) != 0) {
    return SaveErrorText(error, target, fs);
  }
  ScopedFd file(fs, fd);
  FileInfo info;
  if ((error = fs.Stat(fd, &info)) != 0) return SaveErrorText(error, target, fs);
  return NotARegularFile(info);
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& arguments) {
  TParser p;
  if (!p.parser.parse(arguments)) {
    TCommandLine refused = Refused(p.parser.errorText());
    refused.UnknownOptions = !p.parser.unknownOptionNames().isEmpty();
    return refused;
  }
  if (p.parser.isSet(p.help)) return {TCommandLine::TAction::Answer, HelpText(), std::nullopt};
  if (p.parser.isSet(p.version)) {
    return {TCommandLine::TAction::Answer,
            kProgram + QLatin1Char(' ') + QStringLiteral(BRIMFILL_VERSION) + QLatin1Char('\n'),
            std::nullopt};
  }
  const QStringList saves = p.parser.positionalArguments();
  if (saves.size() > 1) {
    return Refused(QStringLiteral("one save at a time, and %1 were given").arg(saves.size()));
  }
  if (saves.size() == 1 && saves.front().isEmpty()) return Refused(QStringLiteral("empty SAVE"));
  TCommandLine run;
  if (!saves.isEmpty()) run.Save = saves.front();
  return run;
}

QString HelpText() { return WithProgramName(TParser().parser.helpText()); }

TGivenSave::TGivenSave(QString path, ErrorBox& errors) : path_(std::move(path)), errors_(errors) {}

std::optional<QString> TGivenSave::ChooseSave(const QString&) {
  const QString absolute = QFileInfo(path_).absoluteFilePath();
  if (const auto error = MissingFileError(QFile::encodeName(absolute).toStdString())) {
    failed_ = true;
    errors_.ShowError(nullptr, QString::fromStdString(*error));
    return std::nullopt;
  }
  return absolute;
}

QIcon ProgramIcon() {
  // The build puts one PNG per size into this resource folder.
  const QDir folder(QStringLiteral(":/brimfill/icons"));
  QIcon icon;
  for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files)) {
    icon.addFile(folder.filePath(name));
  }
  return icon;
}

}  // namespace brimfill::ui
