#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace brimfill::ui {

// Asks the user for the one save file of a run.
class FileChooser {
public:
  virtual ~FileChooser() = default;

  // Runs the file-open dialog modally, starting in `start_folder`. The chosen file's full
  // path, or nothing when the user cancels. It comes up before the main window does.
  virtual std::optional<QString> ChooseSave(const QString& start_folder) = 0;
};

// Shows an error that ended a handler; returns when the user has dismissed it.
class ErrorBox {
public:
  virtual ~ErrorBox() = default;
  virtual void ShowError(QWidget* parent, const QString& message) = 0;
};

// The real ones: Qt's own file dialog (never a native one) and the standard critical box, which
// shows its message as plain text.
class QtFileChooser : public FileChooser {
public:
  std::optional<QString> ChooseSave(const QString& start_folder) override;
};

class QtErrorBox : public ErrorBox {
public:
  void ShowError(QWidget* parent, const QString& message) override;
};

// The file type list of the file-open dialog.
inline constexpr const char* kSaveFilter = "Diablo 2 Saved Characters (*.d2s)";

// Where the file-open dialog starts: the Diablo II save folder of the default Wine prefix
// when it exists, else the home folder.
QString SaveStartFolder();

}  // namespace brimfill::ui
