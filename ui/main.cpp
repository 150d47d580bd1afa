// brimfill: the desktop dialog. It reads no command line, environment or settings.
#include <QApplication>

#include "fill/fill.h"
#include "ui/Main.h"
#include "ui/program.h"
#include "ui/seams.h"

int main(int argc, char** argv) {
  // Before any window: the stamp generator is seeded once from the clock.
  brimfill::TStampSource stamps;
  // The desktop entry's name, by which a desktop finds the window's entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("brimfill"));
  QApplication app(argc, argv);
  QApplication::setWindowIcon(brimfill::ui::ProgramIcon());
  brimfill::ui::QtFileChooser chooser;
  brimfill::ui::QtErrorBox errors;
  return brimfill::ui::RunProgram(app, QCoreApplication::applicationDirPath(), chooser, errors,
                                  stamps);
}
