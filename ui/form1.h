#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QSpinBox>
#include <QString>
#include <QWidget>

#include "fill/fill.h"
#include "fill/stamp_source.h"
#include "model/catalogue.h"
#include "model/catalogue_place.h"
#include "model/item_types.h"
#include "platform/file_system.h"
#include "ui/seams.h"

class QAction;
class QApplication;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QTimer;

namespace brimfill::ui {

// A pick-only list that also reports that its list is about to drop down.
class TDropDownList : public QComboBox {
  Q_OBJECT
public:
  using QComboBox::QComboBox;
  void showPopup() override;

signals:
  void popupAboutToShow();
};

// A number field that is only stepped: by 1 with its arrows or the up and down cursor keys,
// never past its bounds. A typed character is refused with a beep. Reports losing the focus.
// It has no undo of its own: Ctrl+Z in it is the window's.
class TSpinEdit : public QSpinBox {
  Q_OBJECT
public:
  explicit TSpinEdit(QWidget* parent = nullptr);
  QValidator::State validate(QString& input, int& pos) const override;

signals:
  void exited();

protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};

// The one window of the program: "Load BackPack, Stash and Cube". It owns the state of a
// run: the catalogue, the chosen main and pad entries, the item level, the stamp counter and
// the backup that the last "Go" kept, which Ctrl+Z or the window's menu puts back.
class TForm1 : public QWidget {
  Q_OBJECT
public:
  // `places` says where the catalogue is looked for (FindCatalogue); the catalogue, the fills
  // and the restores go through `files`, a restore only once `confirm` has agreed. `stamps`
  // gives the random stamp starts; the first is drawn here.
  TForm1(TCatalogueEnvironment places, FileChooser& chooser, ErrorBox& errors,
         Confirmation& confirm, FileSystem& files, TStampSource stamps = TStampSource(),
         QWidget* parent = nullptr);
  ~TForm1() override;

  // The first step of showing the dialog: asks for the save file. False when the user
  // cancels; then nothing else runs and the dialog is not to be shown.
  bool ChooseSave();

  const TCatalogue& Catalogue() const { return catalogue_; }
  // The types the lists offer: the save's own when its format has them (the game's item table
  // of a save of 1.07–1.14d or Resurrected), else the catalogue's.
  const TItemTypes& Types() const;
  const TBaseItem* MainBase() const { return main_base_; }
  const TBaseItem* PadBase() const { return pad_base_; }
  std::int64_t NextStamp() const { return next_stamp_; }
  std::uint8_t ItemLevel() const { return item_level_; }
  const QString& SavePath() const { return save_path_; }

public slots:
  // The rest of showing the dialog, once, before it is first drawn: shows the save's name,
  // reads the save's first bytes for its types (the catalogue, loaded then, unless the save's
  // format has its own), fills and preselects the two lists.
  void FormShow();
  void cbMainItemChange();
  void cbPadItemChange();
  void btGoClick();
  void seNLevelExit();
  void RadioButton2Click();
  void RadioButton1Click();
  void Timer1Timer();
  // "Undo last fill" (Ctrl+Z): puts back the backup the last "Go" kept, once confirmed; then
  // "UNDONE" shows. Enabled once per "Go" that wrote the save.
  void UndoLastFill();
  // "Restore newest backup…": puts back the save's newest backup, once confirmed.
  void RestoreNewestBackup();

protected:
  void showEvent(QShowEvent* event) override;

private:
  // The window's controls, made in tab order; its menu (a right-click anywhere in it) and
  // shortcut; the tab order and what each control's signals call.
  void MakeControls();
  void MakeMenu();
  void ConnectControls();
  // Shows an error in the error box; `about`, when given, names the file it is about.
  void ShowError(const std::exception& error, const QString& about = QString());
  void SetCharName(const QString& text);
  // Shows "DONE" or "UNDONE" for two seconds, ending where "DONE" ends.
  void ShowDone(const QString& text);
  // The line along the bottom: `line`, cut to fit, and `whole` as its tooltip.
  void SetAccountLine(const QString& line, const QString& whole);
  // The save's name as shown, and its path as the core takes it.
  QString SaveName() const;
  std::string SavePathBytes() const;
  // Where backups go that the save's folder takes none of.
  static std::string StateFolder();
  // A backup of the save as the dialog names it: its name, or its whole path when it is not
  // beside the save.
  static QString ShownBackupOfSave(const std::string& backup);
  // The save's bytes now; nothing when they cannot be read.
  std::optional<std::vector<std::uint8_t>> ReadSave();
  // A paragraph saying that the save has changed since this window last wrote it, if it has,
  // or that it cannot be read to tell.
  QString ChangeNote(const QString& since);
  // Asks `question`, then puts `backup` back; true when it was put back.
  bool PutBack(const std::string& backup, const QString& question);

  QLabel* StaticText3_;
  QPushButton* btGo_;
  QLabel* CharName_;
  TDropDownList* cbMainItem_;
  TDropDownList* cbPadItem_;
  QLabel* Label1_;
  QCheckBox* cbPad_;
  TSpinEdit* seNLevel_;
  QLabel* Label2_;
  QRadioButton* RadioButton1_;
  QRadioButton* RadioButton2_;
  QLabel* lbdone_;
  QTimer* Timer1_;
  QGroupBox* LMDGroupBox1_;
  QCheckBox* cbInv_;
  QCheckBox* cbStash_;
  QCheckBox* cbCube_;
  QCheckBox* CheckBox4_;
  QLabel* lbAccount_;
  QAction* acUndo_;
  QAction* acRestore_;

  TCatalogueEnvironment places_;
  FileChooser& chooser_;
  ErrorBox& errors_;
  Confirmation& confirm_;
  FileSystem& files_;
  TStampSource stamps_;

  QString save_path_;
  bool shown_ = false;
  TCatalogue catalogue_;
  TCatalogueChoice catalogue_choice_;  // where catalogue_ was read from
  TCatalogueTypes catalogue_types_{catalogue_};
  const TItemTypes* own_types_ = nullptr;  // the save's format's own; nullptr: the catalogue's
  const TBaseItem* main_base_ = nullptr;
  const TBaseItem* pad_base_ = nullptr;
  std::int64_t next_stamp_ = 0;
  std::uint8_t item_level_ = kDefaultItemLevel;
  int done_right_ = 0;       // where "DONE" ends, and "UNDONE" too
  std::string undo_backup_;  // the backup the last "Go" kept, while Ctrl+Z may put it back
  // The bytes this window last put into the save; nothing before its first write.
  std::optional<std::vector<std::uint8_t>> written_;
};

// Asks for the save, then shows the dialog. False when the user cancels: the dialog stays
// hidden and the program is to end without running its event loop.
bool StartDialog(TForm1& form);

// The whole program after the toolkit is up: the dialog, the start-up step, the event loop.
// Returns the exit status: 0 at once on cancel, else the event loop's result.
int RunProgram(QApplication& app, const TCatalogueEnvironment& places, FileChooser& chooser,
               ErrorBox& errors, Confirmation& confirm, TStampSource stamps,
               FileSystem& files = PosixFileSystem());

// The font of the window and its controls: "MS Sans Serif" when installed, else Liberation
// Sans, 11 pixels high. The font of "DONE": "Arial" or Liberation Sans, 21 pixels, bold italic.
QFont WindowFont();
QFont DoneFont();

}  // namespace brimfill::ui
