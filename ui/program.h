#pragma once

#include <QIcon>

namespace brimfill::ui {

// The window icon: the project's icon at every size the build rendered.
QIcon ProgramIcon();

}  // namespace brimfill::ui
