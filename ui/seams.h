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

// Asks the user to confirm a change to the save before it is made.
class Confirmation {
public:
  virtual ~Confirmation() = default;

  // Shows `question` with a button `action` (e.g. "Put back") and one to cancel, which is the
  // default. True when the user takes `action`; returns once the user has answered.
  virtual bool Confirm(QWidget* parent, const QString& question, const QString& action) = 0;
};

// The real ones: Qt's own file dialog (never a native one), the standard critical box and a
// question box, both of which show their message as plain text.
class QtFileChooser : public FileChooser {
public:
  std::optional<QString> ChooseSave(const QString& start_folder) override;
};

class QtErrorBox : public ErrorBox {
public:
  void ShowError(QWidget* parent, const QString& message) override;
};

class QtConfirmation : public Confirmation {
public:
  bool Confirm(QWidget* parent, const QString& question, const QString& action) override;
};

// The file type list of the file-open dialog.
inline constexpr const char* kSaveFilter = "Diablo 2 Saved Characters (*.d2s)";

// Where the file-open dialog starts: the Diablo II save folder of the default Wine prefix
// when it exists, else the home folder.
QString SaveStartFolder();

}  // namespace brimfill::ui
