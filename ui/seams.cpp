/*
 * Qt implementations of the three seams, each running a modal dialog held on the stack and
 * returning once the user has answered, and the folder the file chooser starts in.
 */
#include "ui/seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace brimfill::ui {

std::optional<QString> QtFileChooser::ChooseSave(const QString& start_folder) {
  QFileDialog dialog(nullptr, QStringLiteral("Open"), start_folder, QString::fromLatin1(kSaveFilter));
  dialog.setObjectName(QStringLiteral("CharDlg"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The chooser may come up before the main window; closing it must not end the program.
  dialog.setAttribute(Qt::WA_QuitOnClose, false);
  // Cancelling or closing gives nothing, as does an accepted dialog with no selection; the chosen
  // file is made absolute.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return QFileInfo(chosen.front()).absoluteFilePath();
}

void QtErrorBox::ShowError(QWidget* parent, const QString& message) {
  // A file's name is shown as it is, never read as markup.
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool QtConfirmation::Confirm(QWidget* parent, const QString& question, const QString& action) {
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question,
                  QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  QPushButton* take = box.addButton(action, QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  // Cancel is both the default and the escape button, so Enter, Esc or closing the box all answer
  // false.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == take;
}

QString SaveStartFolder() {
  const QString wine =
      QDir::homePath() + QStringLiteral("/.wine/drive_c/Program Files/Diablo II/save");
  // Only a folder counts: when the Wine path is missing or is a file, the chooser opens in the
  // home folder.
  return QFileInfo(wine).isDir() ? wine : QDir::homePath();
}

}  // namespace brimfill::ui
