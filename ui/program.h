#pragma once

#include <optional>

#include <QIcon>
#include <QString>
#include <QStringList>

#include "ui/seams.h"

namespace brimfill::ui {

// The program's name: in its help, as the application's name and as its desktop entry's.
inline constexpr const char* kProgramName = "brimfill";

// What the command line of `brimfill` asks for.
struct TCommandLine {
  enum class TAction {
    Run,     // run the dialog: on `Save` when one is given, else the file chooser asks
    Answer,  // print `Text` (the help or the version) on stdout; the exit status is 0
    Refuse,  // print `Text` (a usage error) on stderr; the exit status is 2
  };
  TAction Action = TAction::Run;
  QString Text;
  std::optional<QString> Save;
  // Refuse: the line holds options unknown here, which may be the toolkit's own (-platform ...).
  bool UnknownOptions = false;
};

// Reads a command line, the program's name first: "-h"/"--help" and "-v"/"--version" answer,
// one SAVE runs the dialog on it, anything else is refused. Needs no application object, so
// that help and version answer without a display.
TCommandLine ParseCommandLine(const QStringList& arguments);

// The help text of `brimfill --help`, with "brimfill" as the program's name.
QString HelpText();

// The arguments of main as the command line's strings, the program's name first.
QStringList ArgumentsOf(int argc, char** argv);

// What `brimfill` prints on the terminal in place of its dialog, and its exit status.
struct TTerminalReply {
  QString Text;
  bool Error = false;  // on stderr, else on stdout
  int Status = 0;
  // The toolkit's own messages of its start say why no display could be opened.
  bool ToolkitExplains = false;
};

// The reply of a line that answers (its text on stdout, 0) or refuses (on stderr, 2).
TTerminalReply ReplyTo(const TCommandLine& line);

// The reply to `arguments` when the toolkit cannot start, as without a display: the line's
// answer (0) or refusal (2), else the error of a given save that names no file
// ("brimfill: Hero.d2s: File not found", 1), else that the dialog needs a display (1).
TTerminalReply ReplyWithoutDisplay(const QStringList& arguments);

// Prints a reply; returns its exit status.
int Print(const TTerminalReply& reply);

// While it lives, a toolkit that fails to start ends the program with ReplyWithoutDisplay of the
// command line as it then stands (the toolkit has taken out its own options) instead of Qt's
// abort. The toolkit's messages meanwhile are held back, and passed on when it has started or
// when they explain the reply. One at a time, around the application object's construction.
class TToolkitStart {
public:
  TToolkitStart(int& argc, char** argv);
  ~TToolkitStart();
  TToolkitStart(const TToolkitStart&) = delete;
  TToolkitStart& operator=(const TToolkitStart&) = delete;
};

// Why the save at `path` cannot be opened when it names no existing file, as a fill would say
// it ("File not found", "is a folder, not a save"); nothing when it names a file.
std::optional<QString> GivenSaveError(const QString& path);

// Answers the save given on the command line without asking, as an absolute path. A path that
// names no existing file shows the error a fill of it would show, after the file's name
// ("Hero.d2s: File not found"), and answers as a cancel.
class TGivenSave : public FileChooser {
public:
  TGivenSave(QString path, ErrorBox& errors);
  std::optional<QString> ChooseSave(const QString& start_folder) override;

  // True once the given path was refused.
  bool Failed() const { return failed_; }

private:
  QString path_;
  ErrorBox& errors_;
  bool failed_ = false;
};

// The window icon: the project's icon at every size the build rendered.
QIcon ProgramIcon();

}  // namespace brimfill::ui
