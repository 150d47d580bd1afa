#include "ui/program.h"

#include <QDir>

namespace brimfill::ui {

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
