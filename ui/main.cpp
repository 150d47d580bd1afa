// brimfill: the desktop dialog. Its command line names the save to open, or asks for help or
// the version; it reads no environment or settings of its own.
#include <csignal>
#include <memory>
#include <optional>

#include <QApplication>
#include <QFile>
#include <QStringList>

#include "fill/stamp_source.h"
#include "model/catalogue_place.h"
#include "ui/form1.h"
#include "ui/program.h"
#include "ui/seams.h"

int main(int argc, char** argv) {
  // A file-size limit then fails the write with EFBIG ("Disk full") instead of killing the
  // program in the middle of a fill, as the command line does.
  std::signal(SIGXFSZ, SIG_IGN);
  using brimfill::ui::ParseCommandLine;
  using brimfill::ui::Print;
  using brimfill::ui::ReplyTo;
  using brimfill::ui::TCommandLine;
  // Before any window: the stamp generator is seeded once from the clock.
  brimfill::TStampSource stamps;
  // Help, version and usage errors answer before the toolkit starts, so that they need no
  // display. Options unknown here may be Qt's own (-platform, -style ...), which only the
  // application object takes out; such a line is read again after that.
  const TCommandLine early = ParseCommandLine(brimfill::ui::ArgumentsOf(argc, argv));
  if (early.Action == TCommandLine::TAction::Answer ||
      (early.Action == TCommandLine::TAction::Refuse && !early.UnknownOptions)) {
    return Print(ReplyTo(early));
  }

  const QString name = QString::fromLatin1(brimfill::ui::kProgramName);
  QApplication::setApplicationName(name);
  QApplication::setApplicationVersion(QStringLiteral(BRIMFILL_VERSION));
  // The desktop entry's name, by which a desktop finds the window's entry and icon.
  QGuiApplication::setDesktopFileName(name);
  // Without a display the toolkit cannot start: the program then answers on the terminal
  // (a usage error, a missing save) instead of ending in Qt's abort.
  std::optional<brimfill::ui::TToolkitStart> starting(std::in_place, argc, argv);
  QApplication app(argc, argv);
  starting.reset();
  QApplication::setWindowIcon(brimfill::ui::ProgramIcon());
  const TCommandLine line = ParseCommandLine(QApplication::arguments());
  if (line.Action != TCommandLine::TAction::Run) return Print(ReplyTo(line));

  brimfill::ui::QtErrorBox errors;
  brimfill::ui::QtConfirmation confirm;
  brimfill::ui::QtFileChooser asking;
  std::unique_ptr<brimfill::ui::TGivenSave> given;
  if (line.Save) given = std::make_unique<brimfill::ui::TGivenSave>(*line.Save, errors);
  brimfill::ui::FileChooser& chooser = given ? static_cast<brimfill::ui::FileChooser&>(*given)
                                             : asking;
  const brimfill::TCatalogueEnvironment places = brimfill::ProcessCatalogueEnvironment(
      QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
  const int status = brimfill::ui::RunProgram(app, places, chooser, errors, confirm, stamps);
  return given && given->Failed() ? 1 : status;
}
