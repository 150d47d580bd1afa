#include "ui/form1.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyle>
#include <QTimer>

#include "fill/backups.h"
#include "fill/restore.h"
#include "model/choices.h"
#include "model/names.h"
#include "model/store.h"
#include "platform/byte_stream.h"
#include "platform/durable_file.h"
#include "save/later_format.h"
#include "platform/environment.h"

namespace brimfill::ui {
namespace {

constexpr int kCharNameMaxWidth = 350;

const QString kDone = QStringLiteral("DONE");
const QString kUndone = QStringLiteral("UNDONE");

QString FamilyOr(const QString& wanted) {
  return QFontDatabase::families().contains(wanted, Qt::CaseInsensitive)
             ? wanted
             : QStringLiteral("Liberation Sans");
}

template <typename Widget>
Widget* Make(QWidget* parent, const char* name, int x, int y, int width, int height) {
  auto* widget = new Widget(parent);
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(x, y, width, height);
  return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y,
                  int width, int height) {
  auto* label = Make<QLabel>(parent, name, x, y, width, height);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setText(text);
  return label;
}

// The width a label needs for its text in its font, overhang of italics included.
int TextWidth(const QLabel* label) {
  const QFontMetrics metrics(label->font());
  const QString text = label->text();
  return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1);
}

// A label grows to show its whole text, as an auto-sized label does: in a font other than
// the one the places were made for, a text may need a few pixels more.
void GrowToText(QLabel* label) {
  label->resize(std::max(label->width(), TextWidth(label)), label->height());
}

template <typename Button>
Button* MakeButton(QWidget* parent, const char* name, const QString& text, int x, int y,
                   int width, int height) {
  auto* button = Make<Button>(parent, name, x, y, width, height);
  button->setText(text);
  return button;
}

// Fills a list without raising any event: a combo box selects its first entry as soon as
// one is added. Then selects `position`; past the end that leaves nothing selected.
void FillList(QComboBox* list, const std::vector<const TBaseItem*>& entries, std::size_t position) {
  const QSignalBlocker blocker(list);
  for (const TBaseItem* entry : entries) {
    list->addItem(QString::fromStdString(DecodeName(entry->Name)),
                  QByteArray::fromStdString(entry->Name));
  }
  list->setCurrentIndex(position < entries.size() ? static_cast<int>(position) : -1);
}

// The raw name bytes of a list's selected entry; nothing when no entry is selected.
std::optional<std::string> SelectedName(const QComboBox* list) {
  const int position = list->currentIndex();
  if (position < 0) return std::nullopt;
  return list->itemData(position).toByteArray().toStdString();
}

QString FromPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// A backup as the dialog names it: its name beside the save, its whole path elsewhere.
QString ShownBackup(const std::string& path, bool elsewhere) {
  return FromPath(elsewhere ? path : BaseName(path));
}

// "Added 36 items; kept 7": how every account of a fill starts.
QString AddedAndKept(const FillAccount& account) {
  const int added = account.Added();
  return QStringLiteral("Added %1 %2; kept %3")
      .arg(added)
      .arg(added == 1 ? QStringLiteral("item") : QStringLiteral("items"))
      .arg(account.Kept());
}

// "Added 36 items; kept 7; dropped 29 from the backpack; backup Hero.d2s.20261216T101500Z.bak":
// the required item when the character goes without it, what was dropped, and where the
// backup is.
QString AccountText(const FillAccount& account) {
  if (account.Unchanged) return QString::fromUtf8(kUnchangedAccount);
  QString text = AddedAndKept(account);
  // The required item only when the character goes without it.
  if (account.Required == RequiredOutcome::NoRoom ||
      account.Required == RequiredOutcome::NotInCatalogue) {
    text += QStringLiteral("; ") + QString::fromStdString(RequiredItemText(account));
  }
  QStringList dropped;
  for (const ContainerAccount* container : account.Containers()) {
    const int n = container->Dropped;
    if (n > 0) dropped << QStringLiteral("%1 from the %2").arg(n).arg(container->Name);
    if (container->Unfilled) {
      text += QStringLiteral("; the %1 not filled: no %2 holds it")
                  .arg(QString::fromUtf8(container->Name),
                       QString::fromStdString(DecodeName(account.RequiredName)));
    }
  }
  if (!dropped.isEmpty()) {
    const QString last = dropped.takeLast();
    text += QStringLiteral("; dropped ") +
            (dropped.isEmpty() ? last : dropped.join(QStringLiteral(", ")) +
                                            QStringLiteral(" and ") + last);
  }
  if (!account.BackupPath.empty()) {
    text += QStringLiteral("; backup ") + ShownBackup(account.BackupPath, account.BackupElsewhere);
  }
  if (!account.ItemTable.empty()) {
    text += QStringLiteral("; item types: ") + QString::fromStdString(account.ItemTable);
  }
  return text;
}

// "; catalogue /home/you/.local/share/brimfill/Brimfill.dat, not the built-in one": the end of
// the account when a catalogue file hides the built-in one, so that a catalogue installed long
// ago is noticed; empty otherwise.
QString CatalogueNote(const TCatalogueChoice& catalogue) {
  if (!catalogue.HidesBuiltIn) return QString();
  return QStringLiteral("; catalogue ") + FromPath(catalogue.Place.Path) +
         QStringLiteral(", not the built-in one");
}

// "Added 36 items; kept 7; dropped 29; Ctrl+Z undoes it": the account short enough for the
// line along the bottom of the window. A fill that wrote nothing has its whole account there.
QString AccountLine(const FillAccount& account, bool undoable) {
  if (!account.Written) return AccountText(account);
  QString line = AddedAndKept(account);
  int dropped = 0;
  for (const ContainerAccount* container : account.Containers()) dropped += container->Dropped;
  if (dropped > 0) line += QStringLiteral("; dropped %1").arg(dropped);
  if (undoable) line += QStringLiteral("; Ctrl+Z undoes it");
  return line;
}

// The words of an error box: a damaged save that has a backup says how the dialog puts it back.
QString ErrorText(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    return QStringLiteral("not enough memory");
  }
  QString text = QString::fromStdString(error.what());
  if (dynamic_cast<const TDamagedSaveError*>(&error) != nullptr) {
    text += QStringLiteral(": use Restore newest backup (right-click the window) to put it back");
  }
  return text;
}

}  // namespace

void TDropDownList::showPopup() {
  emit popupAboutToShow();
  QComboBox::showPopup();
}

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::NoContextMenu);
  setAcceptDrops(false);
  setWrapping(false);
}

QValidator::State TSpinEdit::validate(QString& input, int& /*pos*/) const {
  // Only the text of the current value stands: nothing typed, pasted or dropped gets in.
  return input == textFromValue(value()) ? QValidator::Acceptable : QValidator::Invalid;
}

bool TSpinEdit::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
      // Not taken here, so that the window's shortcut gets it.
      event->ignore();
      return true;
    }
  }
  return QSpinBox::event(event);
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      // One step whatever the modifiers; stepBy stops at the bounds.
      stepBy(event->key() == Qt::Key_Up ? 1 : -1);
      event->accept();
      return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      event->accept();
      return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      QApplication::beep();
      event->accept();
      return;
    default:
      break;
  }
  if (!event->text().isEmpty() && event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab &&
      event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter &&
      event->key() != Qt::Key_Escape) {
    QApplication::beep();
    event->accept();
    return;
  }
  QSpinBox::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  QSpinBox::focusOutEvent(event);
  emit exited();
}

void TSpinEdit::wheelEvent(QWheelEvent* event) { event->ignore(); }

QFont WindowFont() {
  QFont font(FamilyOr(QStringLiteral("MS Sans Serif")));
  font.setPixelSize(11);
  return font;
}

QFont DoneFont() {
  QFont font(FamilyOr(QStringLiteral("Arial")));
  font.setPixelSize(21);
  font.setBold(true);
  font.setItalic(true);
  return font;
}

TForm1::TForm1(TCatalogueEnvironment places, FileChooser& chooser, ErrorBox& errors,
               Confirmation& confirm, FileSystem& files, TStampSource stamps, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      places_(std::move(places)),
      chooser_(chooser),
      errors_(errors),
      confirm_(confirm),
      files_(files),
      stamps_(stamps),
      next_stamp_(stamps_.NextStart()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Load BackPack, Stash and Cube"));
  setFont(WindowFont());
  setFixedSize(385, 161);

  MakeControls();
  MakeMenu();
  ConnectControls();
  // Centred on the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen->availableGeometry()));
  }
}

void TForm1::MakeControls() {
  // Made in tab order, so that the focus chain follows it.
  StaticText3_ = MakeLabel(this, "StaticText3", QStringLiteral("Character"), 8, 16, 50, 17);
  btGo_ = MakeButton<QPushButton>(this, "btGo", QStringLiteral("Go"), 296, 128, 75, 25);
  btGo_->setFocusPolicy(Qt::StrongFocus);  // a click takes the focus
  btGo_->setAutoDefault(false);            // Enter in a control never presses "Go"
  CharName_ = MakeLabel(this, "CharName", QStringLiteral("CharName"), 64, 16, 50, 13);
  cbMainItem_ = Make<TDropDownList>(this, "cbMainItem", 64, 46, 145, 21);
  cbPadItem_ = Make<TDropDownList>(this, "cbPadItem", 80, 70, 129, 21);
  Label1_ = MakeLabel(this, "Label1", QStringLiteral("Load With"), 8, 48, 49, 13);
  Label1_->setBuddy(cbMainItem_);
  cbPad_ = MakeButton<QCheckBox>(this, "cbPad", QStringLiteral("Pad with"), 8, 72, 65, 17);
  seNLevel_ = Make<TSpinEdit>(this, "seNLevel", 88, 107, 41, 22);
  seNLevel_->setRange(kMinItemLevel, kMaxItemLevel);
  seNLevel_->setValue(kDefaultItemLevel);
  Label2_ = MakeLabel(this, "Label2", QStringLiteral("Item Max Level"), 8, 112, 72, 13);
  Label2_->setBuddy(seNLevel_);
  RadioButton1_ = MakeButton<QRadioButton>(this, "RadioButton1", QStringLiteral("Random"), 136, 104, 73, 17);
  RadioButton1_->setChecked(true);
  RadioButton2_ = MakeButton<QRadioButton>(this, "RadioButton2", QStringLiteral("From Zero"), 136, 120, 73, 17);
  lbdone_ = MakeLabel(this, "lbdone", QStringLiteral("DONE"), 312, 104, 60, 24);
  lbdone_->setFont(DoneFont());
  lbdone_->hide();
  for (QLabel* label : {StaticText3_, Label1_, Label2_, lbdone_}) GrowToText(label);
  done_right_ = lbdone_->x() + lbdone_->width();
  SetCharName(CharName_->text());
  Timer1_ = new QTimer(this);
  Timer1_->setObjectName(QStringLiteral("Timer1"));
  Timer1_->setInterval(2000);
  LMDGroupBox1_ = Make<QGroupBox>(this, "LMDGroupBox1", 216, 8, 161, 89);
  LMDGroupBox1_->setTitle(QStringLiteral("Save Items"));
  cbInv_ = MakeButton<QCheckBox>(LMDGroupBox1_, "cbInv", QStringLiteral("Backpack"), 8, 32, 97, 17);
  cbStash_ = MakeButton<QCheckBox>(LMDGroupBox1_, "cbStash", QStringLiteral("Stash"), 8, 48, 97, 17);
  cbCube_ = MakeButton<QCheckBox>(LMDGroupBox1_, "cbCube", QStringLiteral("Cube"), 8, 64, 97, 17);
  CheckBox4_ = MakeButton<QCheckBox>(LMDGroupBox1_, "CheckBox4", QStringLiteral("Equipped"), 8, 16, 97, 17);
  for (QCheckBox* box : {cbInv_, cbStash_, cbCube_, CheckBox4_}) box->setChecked(true);
  CheckBox4_->setEnabled(false);
  // The account of the last "Go" or restore, in the free strip along the bottom.
  lbAccount_ = MakeLabel(this, "lbAccount", QString(), 8, 138, 282, 20);
  lbAccount_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TForm1::MakeMenu() {
  acUndo_ = new QAction(QStringLiteral("Undo last fill"), this);
  acUndo_->setObjectName(QStringLiteral("acUndo"));
  acUndo_->setShortcut(QKeySequence::Undo);
  acUndo_->setShortcutVisibleInContextMenu(true);
  acUndo_->setEnabled(false);
  acRestore_ = new QAction(QStringLiteral("Restore newest backup\u2026"), this);
  acRestore_->setObjectName(QStringLiteral("acRestoreNewest"));
  addAction(acUndo_);
  addAction(acRestore_);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TForm1::ConnectControls() {
  QWidget* const chain[] = {btGo_, cbMainItem_, cbPadItem_, cbPad_, seNLevel_, RadioButton1_,
                            RadioButton2_, cbInv_, cbStash_, cbCube_, CheckBox4_};
  for (std::size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);

  connect(btGo_, &QPushButton::clicked, this, &TForm1::btGoClick);
  connect(cbMainItem_, &QComboBox::currentIndexChanged, this, &TForm1::cbMainItemChange);
  connect(cbPadItem_, &QComboBox::currentIndexChanged, this, &TForm1::cbPadItemChange);
  connect(cbPadItem_, &QComboBox::activated, this, &TForm1::cbPadItemChange);
  connect(cbPadItem_, &TDropDownList::popupAboutToShow, this, &TForm1::cbPadItemChange);
  connect(seNLevel_, &TSpinEdit::exited, this, &TForm1::seNLevelExit);
  // Only a change of the selected button counts; clicking the selected one again does not.
  connect(RadioButton1_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton1Click();
  });
  connect(RadioButton2_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton2Click();
  });
  connect(Timer1_, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(acUndo_, &QAction::triggered, this, &TForm1::UndoLastFill);
  connect(acRestore_, &QAction::triggered, this, &TForm1::RestoreNewestBackup);
}

TForm1::~TForm1() {
  // The controls go away after this class's part of the window: hiding them then takes the
  // focus from the level field, whose exit must no longer reach the dialog.
  disconnect(seNLevel_, nullptr, this, nullptr);
}

bool TForm1::ChooseSave() {
  const std::optional<QString> chosen = chooser_.ChooseSave(SaveStartFolder());
  if (!chosen) return false;
  save_path_ = *chosen;
  return true;
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Runs before the window is drawn for the first time.
  if (!shown_ && !save_path_.isEmpty()) {
    shown_ = true;
    FormShow();
  }
}

void TForm1::FormShow() {
  SetCharName(save_path_.mid(save_path_.lastIndexOf(QLatin1Char('/')) + 1));
  // A save of 1.07–1.14d or Resurrected brings the types of its version and character; a save
  // that cannot be read yet gets the catalogue's lists, and "Go" tells why it cannot be filled.
  const std::optional<std::vector<std::uint8_t>> head =
      ReadFileHead(files_, SavePathBytes(), kTableTypesHead);
  own_types_ = head ? TableTypesOf(*head) : nullptr;
  if (own_types_ == nullptr) {
    try {
      // BRIMFILL_CATALOGUE when set, else the first place of the lookup that has one, else the
      // built-in catalogue.
      catalogue_choice_ = FindCatalogue(std::string(), places_);
      LoadChosenCatalogue(catalogue_, catalogue_choice_, files_);
    } catch (const std::exception& error) {
      ShowError(error);
      return;
    }
  }
  FillList(cbMainItem_, Types().MainList(), kMainPreselected);
  FillList(cbPadItem_, Types().PadList(), kPadPreselected);
  cbMainItemChange();
  cbPadItemChange();
}

const TItemTypes& TForm1::Types() const {
  return own_types_ != nullptr ? *own_types_ : catalogue_types_;
}

void TForm1::cbMainItemChange() {
  const std::optional<std::string> name = SelectedName(cbMainItem_);
  if (name) main_base_ = Types().MainNamed(*name);
}

void TForm1::cbPadItemChange() {
  // The first 1×1 entry of the name: a larger entry that shares it never pads.
  const std::optional<std::string> name = SelectedName(cbPadItem_);
  if (name) pad_base_ = Types().PadNamed(*name);
}

void TForm1::btGoClick() {
  // A click on "Go" takes the focus, so the level field's exit runs first; a click that
  // left the focus where it was gets the same effect here.
  if (focusWidget() == seNLevel_) {
    btGo_->setFocus(Qt::MouseFocusReason);
    seNLevelExit();
  }
  FillOptions options{.SavePath = SavePathBytes(),
                      .KeepBackpack = cbInv_->isChecked(),
                      .KeepStash = cbStash_->isChecked(),
                      .KeepCube = cbCube_->isChecked(),
                      .MainBase = main_base_,
                      .PadBase = pad_base_,
                      .PadEnabled = cbPadItem_->currentIndex() >= 0 && cbPad_->isChecked(),
                      .ItemLevel = item_level_,
                      .NextStamp = next_stamp_,
                      // Every fill can be undone: the previous bytes are kept, as a player
                      // of the dialog has no option to ask for them.
                      .Backup = true,
                      .BackupFolder = StateFolder()};
  // Each "Go" has its own account and its own undo.
  SetAccountLine(QString(), QString());
  undo_backup_.clear();
  acUndo_->setEnabled(false);
  FillAccount account;
  try {
    account = FillContainers(options, catalogue_, files_);
  } catch (const std::exception& error) {
    // The refusal or failure names the save it is about, as the command line's does.
    ShowError(error, CharName_->text());
    return;
  }
  if (account.Written) written_ = ReadSave();
  if (account.Written && !account.BackupPath.empty()) {
    undo_backup_ = account.BackupPath;
    acUndo_->setEnabled(true);
  }
  const QString whole = AccountText(account) + CatalogueNote(catalogue_choice_);
  lbdone_->setToolTip(whole);
  SetAccountLine(AccountLine(account, acUndo_->isEnabled()), whole);
  ShowDone(kDone);
}

void TForm1::UndoLastFill() {
  if (undo_backup_.empty()) return;
  const QString question =
      QStringLiteral("Put back %1, the backup the last fill kept, in place of %2?")
          .arg(ShownBackupOfSave(undo_backup_), SaveName()) +
      ChangeNote(QStringLiteral("that fill"));
  if (PutBack(undo_backup_, question)) ShowDone(kUndone);
}

void TForm1::RestoreNewestBackup() {
  const std::string state = StateFolder();
  const std::vector<TBackup> backups =
      ListBackups(files_, SavePathBytes(), state, std::time(nullptr)).Own;
  if (backups.empty()) {
    errors_.ShowError(this, SaveName() + QStringLiteral(": no backup of it was found to put back"));
    return;
  }
  const std::string& newest = backups.front().Path;
  const QString question =
      QStringLiteral("Put back the newest backup of %1, %2, in place of the save?")
          .arg(SaveName(), ShownBackupOfSave(newest)) +
      ChangeNote(QStringLiteral("this window last wrote it"));
  PutBack(newest, question);
}

bool TForm1::PutBack(const std::string& backup, const QString& question) {
  const QString kept =
      QStringLiteral("\n\nWhat %1 holds now is kept as a new backup first.").arg(SaveName());
  if (!confirm_.Confirm(this, question + kept, QStringLiteral("Put back"))) return false;
  TRestoreAccount account;
  try {
    account = RestoreSave(files_, SavePathBytes(), backup, StateFolder(), std::time(nullptr));
  } catch (const std::exception& error) {
    ShowError(error, SaveName());
    return false;
  }
  // The save no longer holds what the last fill wrote: there is nothing left to undo.
  undo_backup_.clear();
  acUndo_->setEnabled(false);
  written_ = ReadSave();
  const QString put_back = QStringLiteral("Put back ") + ShownBackupOfSave(account.From);
  QString whole = put_back;
  if (!account.InPlaceReason.empty()) {
    whole += QStringLiteral(" in place (%1)").arg(QString::fromStdString(account.InPlaceReason));
  }
  whole += QStringLiteral("; backup ") + ShownBackup(account.Backup, account.BackupElsewhere);
  SetAccountLine(put_back, whole);
  return true;
}

void TForm1::seNLevelExit() { item_level_ = static_cast<std::uint8_t>(seNLevel_->value()); }

void TForm1::RadioButton2Click() { next_stamp_ = kStampFromZero; }

void TForm1::RadioButton1Click() { next_stamp_ = stamps_.NextStart(); }

void TForm1::Timer1Timer() {
  Timer1_->stop();
  lbdone_->hide();
}

void TForm1::ShowDone(const QString& text) {
  lbdone_->setText(text);
  const int width = std::max(TextWidth(lbdone_), 60);
  lbdone_->setGeometry(done_right_ - width, lbdone_->y(), width, lbdone_->height());
  lbdone_->show();
  // A second "Go" while "DONE" shows leaves the timer's next tick where it was.
  if (!Timer1_->isActive()) Timer1_->start();
}

void TForm1::SetAccountLine(const QString& line, const QString& whole) {
  const QFontMetrics metrics(lbAccount_->font());
  lbAccount_->setText(metrics.elidedText(line, Qt::ElideRight, lbAccount_->width()));
  lbAccount_->setToolTip(whole);
}

QString TForm1::SaveName() const { return CharName_->text(); }

std::string TForm1::SavePathBytes() const { return QFile::encodeName(save_path_).toStdString(); }

std::string TForm1::StateFolder() { return BackupStateFolder(ProcessVariables()); }

QString TForm1::ShownBackupOfSave(const std::string& backup) {
  // A backup of the save is beside it or, where its folder takes no file, in the state folder.
  const std::string state = StateFolder();
  return ShownBackup(backup, !state.empty() && ParentFolder(backup) == state);
}

std::optional<std::vector<std::uint8_t>> TForm1::ReadSave() {
  std::string target;
  int fd = -1;
  if (files_.Resolve(SavePathBytes(), &target) != 0 ||
      files_.Open(target, OpenMode::ReadOnly, &fd) != 0) {
    return std::nullopt;
  }
  ScopedFd file(files_, fd);
  FileInfo info;
  std::vector<std::uint8_t> bytes;
  if (files_.Stat(fd, &info) != 0 || ReadAll(files_, fd, info.Size, &bytes) != 0) {
    return std::nullopt;
  }
  return bytes;
}

QString TForm1::ChangeNote(const QString& since) {
  if (!written_) return QString();
  const std::optional<std::vector<std::uint8_t>> now = ReadSave();
  if (now == written_) return QString();
  if (!now) {
    return QStringLiteral("\n\n%1 cannot be read now to tell whether it has changed since %2.")
        .arg(SaveName(), since);
  }
  return QStringLiteral("\n\n%1 has changed since %2, perhaps saved by the game: putting the "
                        "backup back undoes those changes too.")
      .arg(SaveName(), since);
}

void TForm1::ShowError(const std::exception& error, const QString& about) {
  const QString what = ErrorText(error);
  errors_.ShowError(this, about.isEmpty() ? what : about + QStringLiteral(": ") + what);
}

void TForm1::SetCharName(const QString& text) {
  CharName_->setText(text);
  // The label grows with its text up to 350 pixels; a longer text is cut off at the right.
  CharName_->resize(std::min(TextWidth(CharName_), kCharNameMaxWidth), CharName_->height());
}

bool StartDialog(TForm1& form) {
  if (!form.ChooseSave()) return false;
  form.show();
  return true;
}

int RunProgram(QApplication& app, const TCatalogueEnvironment& places, FileChooser& chooser,
               ErrorBox& errors, Confirmation& confirm, TStampSource stamps, FileSystem& files) {
  TForm1 form(places, chooser, errors, confirm, files, stamps);
  if (!StartDialog(form)) return 0;
  return app.exec();
}

}  // namespace brimfill::ui
