/*
 * Turns the command line into a TCommandLine with Qt's parser, which needs no application object,
 * and that into a TTerminalReply of text, stream and exit status. TToolkitStart brackets the
 * application object's construction: it installs HoldOrReply through the shared g_start, which
 * holds the toolkit's messages and, on its fatal one, prints ReplyWithoutDisplay of the line as it
 * then stands and exits at once. GivenSaveError checks a path with the same file-system calls a
 * fill makes, and TGivenSave answers the file chooser with the given save or shows that error.
 */
#include "ui/program.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "fill/save_file.h"
#include "model/printable.h"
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
    // The third argument is the syntax shown in the usage line; its brackets mark SAVE as
    // optional, matching ParseCommandLine, which runs on the chooser when none is given.
    // BRIMFILL_SAVES_TEXT is joined to the literal, so it must itself be a string literal.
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
  // Example: "Usage: /opt/x/brimfill [options] [SAVE]" becomes "Usage: brimfill [options] [SAVE]";
  // text that does not start with "Usage: " or lacks " [options]" comes back unchanged.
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
  // The same three steps a fill takes, in its order: resolve the path, open the target read-only,
  // stat the open file. The first that fails gives the text, naming the path as given when
  // resolving fails and the resolved target after that; when all succeed, the answer is
  // NotARegularFile's.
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

// A path as it may be printed on the terminal.
QString PrintablePath(const QString& path) {
  return QString::fromStdString(PrintableText(QFile::encodeName(path).toStdString()));
}

// What TToolkitStart holds while the application object is made.
struct TStartState {
  // Pointers, not copies: QApplication takes its own options out of argc and argv, and the fatal
  // handler must read the line as it is by then.
  int* argc = nullptr;
  char** argv = nullptr;
  QtMessageHandler previous = nullptr;
  struct THeld {
    QtMsgType type;
    std::string category;
    QString message;
  };
  std::vector<THeld> held;

  // Only the category survives in the rebuilt context; file, line and function are gone. Clearing
  // afterwards keeps a message from being passed on twice.
  void PassOnHeld() {
    for (const THeld& m : held) {
      const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
      previous(m.type, context, m.message);
    }
    held.clear();
  }
};

// Global because a Qt message handler is a plain function with no room for state; engaged only
// from TToolkitStart's construction to its destruction.
std::optional<TStartState> g_start;

// Holds the toolkit's messages; its fatal one, that it cannot start, ends the program with the
// reply to the command line as the toolkit has left it.
void HoldOrReply(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    // The category is copied because the held message is replayed after this call returns; a null
    // category is held as empty.
    g_start->held.push_back({type, context.category != nullptr ? context.category : "", message});
    return;
  }
  const TTerminalReply reply = ReplyWithoutDisplay(ArgumentsOf(*g_start->argc, g_start->argv));
  if (reply.ToolkitExplains) g_start->PassOnHeld();
  Print(reply);
  // std::_Exit flushes no stdio buffers and runs no destructors or atexit handlers, so all output
  // is flushed by hand first.
  std::fflush(nullptr);
  // The application object is half made: nothing of it is to be torn down.
  std::_Exit(reply.Status);
}

}  // namespace

QStringList ArgumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

TTerminalReply ReplyTo(const TCommandLine& line) {
  const bool answer = line.Action == TCommandLine::TAction::Answer;
  return {line.Text, !answer, answer ? 0 : 2};
}

TTerminalReply ReplyWithoutDisplay(const QStringList& arguments) {
  const TCommandLine line = ParseCommandLine(arguments);
  // Usage errors, help and version come first, then a given save's own error, and only then the
  // display; a save that names a file still gets the display message.
  if (line.Action != TCommandLine::TAction::Run) return ReplyTo(line);
  if (line.Save) {
    if (const std::optional<QString> error = GivenSaveError(*line.Save)) {
      return {kProgram + QStringLiteral(": ") + PrintablePath(*line.Save) + QStringLiteral(": ") +
                  *error + QLatin1Char('\n'),
              true, 1};
    }
  }
  return {kProgram + QStringLiteral(": the dialog needs a display, and none could be opened; "
                                    "brimfill-cli fills a save without one\n"),
          true, 1, true};
}

int Print(const TTerminalReply& reply) {
  std::fputs(reply.Text.toLocal8Bit().constData(), reply.Error ? stderr : stdout);
  return reply.Status;
}

TToolkitStart::TToolkitStart(int& argc, char** argv) {
  g_start.emplace(TStartState{&argc, argv, nullptr, {}});
  g_start->previous = qInstallMessageHandler(HoldOrReply);
}

TToolkitStart::~TToolkitStart() {
  // The handler is restored before passing on, so nothing new is appended to held while it is
  // walked.
  qInstallMessageHandler(g_start->previous);
  g_start->PassOnHeld();
  g_start.reset();
}

std::optional<QString> GivenSaveError(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  const std::optional<std::string> error =
      MissingFileError(QFile::encodeName(absolute).toStdString());
  if (!error) return std::nullopt;
  return QString::fromStdString(*error);
}

TCommandLine ParseCommandLine(const QStringList& arguments) {
  // A fresh parser on each call, so main's two reads of the line, before and after the application
  // object, share no state; parse, unlike process, never exits the program.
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
    // Example: "brimfill a.d2s b.d2s" is refused with "one save at a time, and 2 were given".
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
  // Checked only when the dialog asks, not when the object is made; failed_ lets main exit with 1
  // once the dialog has closed.
  if (const std::optional<QString> error = GivenSaveError(path_)) {
    failed_ = true;
    const QString name = QFileInfo(path_).fileName();
    // A path ending in a separator has no file name, so the whole path is shown instead.
    errors_.ShowError(nullptr, (name.isEmpty() ? path_ : name) + QStringLiteral(": ") + *error);
    return std::nullopt;
  }
  return QFileInfo(path_).absoluteFilePath();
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
