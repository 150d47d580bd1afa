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

// Answers the save given on the command line without asking, as an absolute path. A path that
// names no existing file shows the error a fill of it would show, and answers as a cancel.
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
