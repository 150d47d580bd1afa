// brimfill: the desktop dialog. It reads no command line, environment or settings.
#include <QApplication>

#include "fill/stamp_source.h"
#include "ui/form1.h"
#include "ui/seams.h"

int main(int argc, char** argv) {
  // Before any window: the stamp generator is seeded once from the clock.
  brimfill::TStampSource stamps;
  QApplication app(argc, argv);
  brimfill::ui::QtFileChooser chooser;
  brimfill::ui::QtErrorBox errors;
  return brimfill::ui::RunProgram(app, QCoreApplication::applicationDirPath(), chooser, errors,
                                  stamps);
}
