// The dialog on the offscreen platform: controls, start-up, lists, handlers and fills,
// driven through scripted file chooser and error box seams (and once through the real
// file dialog).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fill/fill.h"
#include "fill/save_file.h"
#include "model/item.h"
#include "save/later_format.h"
#include "testing/failing_file_system.h"
#include "testing/fixtures.h"
#include "testing/later_fixtures.h"
#include "ui/form1.h"
#include "ui/seams.h"

using brimfill::TBaseItem;
using brimfill::ui::TForm1;
using brimfill::TItem;
using brimfill::TSaveFile;
using brimfill::TStampSource;
using brimfill::kBackpack;
using brimfill::kCube;
using brimfill::kStash;
using brimfill::testing::Bytes;
using brimfill::testing::ImageAt;
using brimfill::testing::ItemsOf;
using brimfill::testing::StampOf;
using brimfill::testing::TempDir;
using brimfill::ui::Confirmation;
using brimfill::ui::ErrorBox;
using brimfill::ui::FileChooser;
using brimfill::ui::StartDialog;

namespace {

// Stands in for the save chooser. Each call is counted and its start folder recorded, then the
// optional hook runs, and the call returns `answer`. An empty `answer` acts as a cancelled choice,
// which the cancel tests rely on.
class ScriptedChooser : public FileChooser {
public:
  std::optional<QString> ChooseSave(const QString& start_folder) override {
    ++calls;
    asked_in = start_folder;
    // The hook runs before the answer is returned, so a test can look at the form at the moment it
    // asks, for instance whether the window is already visible.
    if (on_ask) on_ask();
    return answer;
  }

  // Scene sets this to the save it wrote. Tests that pick another file, or cancel, overwrite it
  // before Start.
  std::optional<QString> answer;
  std::function<void()> on_ask;
  // Only the latest start folder is kept. The start-folder test reads it after a single Start.
  QString asked_in;
  // The cancel test checks this is 1, so the form asks exactly once per start.
  int calls = 0;
};

// Collects each error text instead of showing a box. Tests then compare the exact messages and
// count how many errors a step added.
class RecordingErrorBox : public ErrorBox {
public:
  void ShowError(QWidget*, const QString& message) override { messages << message; }
  QStringList messages;
};

// Answers every confirmation with `answer`, and keeps what was asked.
class ScriptedConfirmation : public Confirmation {
public:
  bool Confirm(QWidget*, const QString& question, const QString& action) override {
    questions << question;
    actions << action;
    // Runs while the question is notionally open, like the chooser's hook, before the scripted
    // answer goes back.
    if (on_ask) on_ask();
    return answer;
  }

  // Defaults to accepting. Tests of a declined undo set it to false before triggering.
  bool answer = true;
  std::function<void()> on_ask;
  QStringList questions;
  QStringList actions;
};

// Turns entries into catalogue file bytes. Scene writes them as Brimfill.dat, and one test writes
// them into other folders on the lookup path.
Bytes CatalogueBytes(const std::vector<TBaseItem>& entries) {
  return brimfill::CatalogueFileBytes(entries);
}

// `big` 2×2 entries "Big000" … and `pads` 1×1 entries "Pad000" …, written in reverse order so
// that the lists must sort them. The main list holds Big… then Pad…; the pad list Pad….
Bytes ManyNames(int big, int pads) {
  std::vector<TBaseItem> entries;
  // Pads get codes 400 + i, written from the highest down, so the file order is the reverse of the
  // sorted one. For example, pads = 3 writes Pad002 (402), Pad001 (401), Pad000 (400).
  for (int i = pads - 1; i >= 0; --i) {
    entries.emplace_back(400 + i, QStringLiteral("Pad%1").arg(i, 3, 10, QLatin1Char('0')).toStdString(),
                         0, 1, 1);
  }
  // Big entries get codes 1 + i, so Big241 has code 242; that is the code tests count after a Go
  // with the preselected main type. Their 2×2 size keeps them out of the pad list.
  for (int i = big - 1; i >= 0; --i) {
    entries.emplace_back(1 + i, QStringLiteral("Big%1").arg(i, 3, 10, QLatin1Char('0')).toStdString(),
                         0, 2, 2);
  }
  return CatalogueBytes(entries);
}

// A save with one item outside the containers.
Bytes DefaultSave() { return brimfill::testing::SignedSave({ImageAt(1, 0, 0, 5)}); }

// An entry's code; −1 for none.
int CodeOf(const TBaseItem* entry) { return entry ? entry->Code : -1; }

// Reads the level as the 8 bits from bit 56 of the item's data. The level test compares it with
// the value stepped in the spin box.
int LevelOf(const TItem& item) { return static_cast<int>(item.GetBits(56, 8)); }

// The stamps of the items of one type code, in written order.
QList<qint64> StampsOf(const std::string& path, int code) {
  // Collected in the order the items were written, so comparing with a fixed list checks both
  // which stamps were used and their order.
  QList<qint64> stamps;
  for (const TItem& item : ItemsOf(path)) {
    // Items of other codes are skipped. A stamp test therefore sees only the placed items of the
    // picked type.
    if (item.TypeCode() == code) stamps << StampOf(item);
  }
  return stamps;
}

// Reads the save back from disk and counts one type code. This is how the fill tests check what a
// Go actually wrote, rather than what the form reports.
int CountOf(const std::string& path, int code) {
  int n = 0;
  // Adds 1 per matching item and 0 otherwise, so an empty save counts 0.
  for (const TItem& item : ItemsOf(path)) n += item.TypeCode() == code ? 1 : 0;
  return n;
}

// Gives the shown entries in list order, so a comparison also checks the sorting and filtering the
// form applied.
QStringList Texts(const QComboBox* list) {
  QStringList texts;
  // A list with no entries yields an empty QStringList.
  for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
  return texts;
}

// One run of the dialog in a scratch program folder holding "Brimfill.dat" (unless none is
// given) and the save "Hero.d2s".
struct Scene {
  // Without a catalogue no Brimfill.dat is written, and the program must find one elsewhere or use
  // its built-in one. The chooser is then scripted to answer with the save just written.
  explicit Scene(const std::optional<Bytes>& catalogue, const Bytes& save_bytes = DefaultSave()) {
    // The catalogue goes into the scene's folder, which the form treats as the program's folder.
    if (catalogue) dir.Write("Brimfill.dat", *catalogue);
    // Write returns the full path of the file it made, which becomes the scene's save.
    save = dir.Write("Hero.d2s", save_bytes);
    chooser.answer = QString::fromStdString(save);
  }

  // The catalogue lookup: the program in the scene's folder, no catalogue of the machine's.
  // `variables` are set over the scratch ones.
  brimfill::TCatalogueEnvironment Places() const {
    // The scene's folder is passed for both places ScratchPlaces takes. The catalogue lookup test
    // places its files relative to that same folder.
    brimfill::TCatalogueEnvironment places =
        brimfill::testing::ScratchPlaces(dir.path(), dir.path());
    // Each variable set by a test replaces any value of that name from the scratch set. Unset
    // names keep the scratch values.
    for (const auto& [name, value] : variables) places.Variables[name] = value;
    return places;
  }

  bool Start(std::uint32_t seed = 7) {
    // Every Start builds a new form and replaces any earlier one. The seed fixes the stamp source,
    // so the stamp test can predict the draws with its own TStampSource of the same seed.
    form = std::make_unique<TForm1>(Places(), chooser, errors, confirm, *files, TStampSource(seed));
    // Returns StartDialog's result: false when the chooser gives no save, true once the window is
    // up.
    return StartDialog(*form);
  }

  // Finds a child of the form by its object name and casts it to the requested type. A missing
  // name or a wrong type gives null.
  template <typename Widget>
  Widget* Get(const char* name) const {
    // Looks through all descendants, not only direct children, so controls inside the group box
    // are found too.
    return form->findChild<Widget*>(QLatin1String(name));
  }

  // Shortcuts to the controls by object name: the two type lists, the DONE label, its timer, Go,
  // the account line and the two window actions.
  QComboBox* Main() const { return Get<QComboBox>("cbMainItem"); }
  QComboBox* Pad() const { return Get<QComboBox>("cbPadItem"); }
  QLabel* Done() const { return Get<QLabel>("lbdone"); }
  QTimer* Timer() const { return form->findChild<QTimer*>(QStringLiteral("Timer1")); }
  // click() fires Go without moving the focus. The level test depends on that difference from a
  // mouse click.
  void Go() const { Get<QPushButton>("btGo")->click(); }
  QLabel* Line() const { return Get<QLabel>("lbAccount"); }
  QAction* Undo() const { return form->findChild<QAction*>(QStringLiteral("acUndo")); }
  QAction* Restore() const { return form->findChild<QAction*>(QStringLiteral("acRestoreNewest")); }
  // Ctrl+Z as a player presses it, where the focus is.
  void PressUndo() const {
    // The key goes to whichever widget has the focus, so the shortcut is tested through Qt's focus
    // and shortcut handling rather than by triggering the action directly.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  }
  // The names of the save's backups beside it.
  std::vector<std::string> Backups() const {
    // Only names of the form Hero.d2s.*.bak count, so another save's backups in the same folder
    // are not counted.
    std::vector<std::string> names;
    for (const std::string& name : dir.Names()) {
      if (name.starts_with("Hero.d2s.") && name.ends_with(".bak")) names.push_back(name);
    }
    return names;
  }

  // The scratch folder holding the catalogue, the save and any backups written beside the save.
  TempDir dir;
  // Extra variables for Places, set before Start. The catalogue tests point BRIMFILL_CATALOGUE and
  // XDG_DATA_HOME at files here.
  std::map<std::string, std::string> variables;
  ScriptedChooser chooser;
  RecordingErrorBox errors;
  ScriptedConfirmation confirm;
  // The real file system by default. Tests swap in a FailingFileSystem before Start, because Start
  // hands this one to the new form.
  brimfill::FileSystem* files = &brimfill::PosixFileSystem();
  // Full path of the save written by the constructor. Tests read it back to see what Go or an undo
  // left on disk.
  std::string save;
  // Declared after the seams, so it is destroyed before them. Tests may also set it directly to
  // build a form without StartDialog.
  std::unique_ptr<TForm1> form;
};

// Sets HOME for the life of the object.
class HomeAt {
public:
  // Keeps HOME's previous value, then points HOME at the scratch folder. The chooser's start
  // folder and the file dialog then see only the scratch home within the object's scope.
  explicit HomeAt(const QString& home) : old_(qgetenv("HOME")) { qputenv("HOME", home.toLocal8Bit()); }
  // Puts the saved value back when the object goes out of scope, so later tests see the original
  // HOME.
  ~HomeAt() { qputenv("HOME", old_); }

private:
  QByteArray old_;
};

}  // namespace

// Each private slot is one Qt Test case; a slot with a _data twin runs once per row added there.
// Every case builds its own Scene, so cases share only the scratch settings folder and the
// variables initTestCase sets.
class MainDialogTest : public QObject {
  Q_OBJECT

  // Qt's own file dialog keeps its history and view in the user's Qt settings file when it
  // closes. The tests keep that file in a scratch folder of their own, so that they neither
  // change the user's settings nor depend on them (nor leave a folder behind after faking HOME).
  std::unique_ptr<TempDir> settings_;

private slots:
  // Runs once before every other case, so the variables it sets hold for the whole run.
  void initTestCase();
  void windowIsAFixedPlainWindowCentredOnTheScreen();
  void controlsHaveTheirTextPlaceAndDefaults_data();
  void controlsHaveTheirTextPlaceAndDefaults();
  void fontsHaveTheirPixelSizes();
  void tabMovesThroughTheControlsInOrder();

  void cancellingTheChooserEndsWithoutReadingTheCatalogue();
  void programRunsTheEventLoopUntilTheWindowCloses();
  void listsAreFilledBeforeTheWindowIsFirstDrawn();
  void chooserStartsInTheWineSaveFolderWhenItExists_data();
  void chooserStartsInTheWineSaveFolderWhenItExists();
  void charNameShowsTheFileNameCutAt350Pixels_data();
  void charNameShowsTheFileNameCutAt350Pixels();
  void catalogueIsReadFromTheProgramFolderOnly();
  void catalogueComesFromTheFirstPlaceWithOne_data();
  void catalogueComesFromTheFirstPlaceWithOne();
  void aMissingCatalogueOfTheVariableIsNeverReplaced();
  void aCatalogueThatFailsLeavesBothListsEmpty();
  void withNoCatalogueFileTheBuiltInOneIsRead();

  void onlyNamesBeginningWithALetterAreOffered();
  void preselectionsLeaveShortListsWithNothingSelected_data();
  void preselectionsLeaveShortListsWithNothingSelected();
  void sharedNamesResolveToTheFirstEntryOfTheirList();
  void aLaterSaveOffersItsItemTableNotTheCatalogue_data();
  void aLaterSaveOffersItsItemTableNotTheCatalogue();
  void goFillsALaterSaveWithTheTypePicked();
  void goFillsEveryRealLaterSaveThatWalks_data();
  void goFillsEveryRealLaterSaveThatWalks();
  void padsOnlyWithAPadNameSelectedAndPadWithChecked_data();
  void padsOnlyWithAPadNameSelectedAndPadWithChecked();
  void openingThePadListTakesItsSelection();

  void stampModesAndSuccessiveFills();
  void secondGoWithinTwoSecondsDoesNotRestartTheTimer();
  void doneTellsTheAccountOfTheFill();
  void doneNamesWhatWasDropped();
  void fileCallsGoThroughTheFileSystemGiven();
  void aRefusedOrFailedFillShowsTheErrorAndLeavesTheDialogUsable_data();
  void aRefusedOrFailedFillShowsTheErrorAndLeavesTheDialogUsable();
  void enterInAControlDoesNotPressGo_data();
  void enterInAControlDoesNotPressGo();

  void accountLineHoldsTheAccountUntilTheNextGo();
  void undoPutsBackTheBackupOfTheLastGoOnce();
  void undoIsOfferedOnlyAfterAGoThatWroteTheSave();
  void undoSaysWhenTheSaveChangedSinceTheFill();
  void restoreNewestBackupPutsBackTheNewestOne();
  void aFailedUndoLeavesTheSaveAndTheUndo();
  void aDamagedSavePointsToRestoreNewestBackup();

  void levelSteppedJustBeforeGoHoldsForThatGo();
  void levelFieldTakesOnlySteps_data();
  void levelFieldTakesOnlySteps();

  void realChooserPicksTheSaveThatIsThenFilled();
  void realChooserCancelled();
  void realErrorBoxShowsNamesAsTheyAre();
  void realConfirmationTakesOnlyItsActionButton();
};

void MainDialogTest::initTestCase() {
  settings_ = std::make_unique<TempDir>();
  // Set before any form or file dialog exists. Qt's settings written by the file dialog then land
  // in the scratch folder.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settings_->path()));
  // A backup that a save's folder cannot take goes here, not to the user's own state folder.
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString(settings_->path()));
}

void MainDialogTest::windowIsAFixedPlainWindowCentredOnTheScreen() {
  // One 2×2 and one 1×1 entry are enough for the window and layout checks, which need no
  // preselection.
  Scene scene(ManyNames(1, 1));
  QVERIFY(scene.Start());
  TForm1& form = *scene.form;
  QCOMPARE(form.windowTitle(), QStringLiteral("Load BackPack, Stash and Cube"));
  QVERIFY(form.isWindow());
  QVERIFY(!form.inherits("QDialog"));  // no Esc-to-close, no default button
  // Equal size, minimum and maximum pin the window at 385×161, so it cannot be resized.
  QCOMPARE(form.size(), QSize(385, 161));
  QCOMPARE(form.minimumSize(), QSize(385, 161));
  QCOMPARE(form.maximumSize(), QSize(385, 161));
  const Qt::WindowFlags flags = form.windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  // Each text stays clear of the control it labels, whatever the font needs.
  const std::pair<const char*, const char*> beside[] = {
      {"StaticText3", "CharName"}, {"Label1", "cbMainItem"}, {"cbPad", "cbPadItem"}, {"Label2", "seNLevel"}};
  for (const auto& [label, control] : beside) {
    // right() is the last pixel column inside the label, so right() < x means the label ends
    // before its control begins.
    QVERIFY2(scene.Get<QWidget>(label)->geometry().right() < scene.Get<QWidget>(control)->x(), label);
  }
  // Compares against the available area of the primary screen, the area a window can be centred
  // in.
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  // The centres may differ by at most two pixels in x and y together.
  QVERIFY2((form.geometry().center() - centre).manhattanLength() <= 2,
           qPrintable(QStringLiteral("window centre %1,%2").arg(form.geometry().center().x())
                          .arg(form.geometry().center().y())));
}

void MainDialogTest::controlsHaveTheirTextPlaceAndDefaults_data() {
  // Each row's tag is the widget's object name, and the test looks the widget up by that tag.
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QRect>("place");
  // One of "", "checked", "unchecked", "checked disabled" or "hidden". Checked state is tested by
  // prefix, enabled state by substring, hidden by equality.
  QTest::addColumn<QString>("state");
  QTest::addColumn<int>("shown_width");  // a label's width in Liberation Sans; 0: the place's
  // The last argument defaults to 0, which the test never reads for non-labels: their geometry
  // must equal the place exactly.
  const auto row = [](const char* name, const char* kind, const char* text, QRect place,
                      const char* state, int shown_width = 0) {
    QTest::newRow(name) << kind << text << place << state << shown_width;
  };
  // A label grows to its text where the font needs more room than the place gives.
  row("StaticText3", "QLabel", "Character", {8, 16, 50, 17}, "", 50);
  // Non-label rows give an exact geometry, whatever the font.
  row("btGo", "QPushButton", "Go", {296, 128, 75, 25}, "");
  row("cbMainItem", "QComboBox", "", {64, 46, 145, 21}, "");
  row("cbPadItem", "QComboBox", "", {80, 70, 129, 21}, "");
  row("cbPad", "QCheckBox", "Pad with", {8, 72, 65, 17}, "unchecked");
  // The spin box's text is its shown value: 91, the maximum, at start.
  row("seNLevel", "QSpinBox", "91", {88, 107, 41, 22}, "");
  row("RadioButton1", "QRadioButton", "Random", {136, 104, 73, 17}, "checked");
  row("RadioButton2", "QRadioButton", "From Zero", {136, 120, 73, 17}, "unchecked");
  row("LMDGroupBox1", "QGroupBox", "Save Items", {216, 8, 161, 89}, "");
  row("cbInv", "QCheckBox", "Backpack", {8, 32, 97, 17}, "checked");
  row("cbStash", "QCheckBox", "Stash", {8, 48, 97, 17}, "checked");
  row("cbCube", "QCheckBox", "Cube", {8, 64, 97, 17}, "checked");
  row("CheckBox4", "QCheckBox", "Equipped", {8, 16, 97, 17}, "checked disabled");
  row("CharName", "QLabel", "CharName", {64, 16, 50, 13}, "", 54);
  row("Label1", "QLabel", "Load With", {8, 48, 49, 13}, "", 50);
  row("Label2", "QLabel", "Item Max Level", {8, 112, 72, 13}, "", 75);
  row("lbdone", "QLabel", "DONE", {312, 104, 60, 24}, "hidden", 62);
  // The account line starts with no text. It spans 282 pixels, the width the cut-off test later
  // measures text against.
  row("lbAccount", "QLabel", "", {8, 138, 282, 20}, "", 282);
}

void MainDialogTest::controlsHaveTheirTextPlaceAndDefaults() {
  QFETCH(QString, kind);
  QFETCH(QString, text);
  QFETCH(QRect, place);
  QFETCH(QString, state);
  QFETCH(int, shown_width);
  // Before the save is chosen: the controls as made.
  Scene scene(std::nullopt);
  // Built without StartDialog, so no save is chosen, the lists stay empty, and the form keeps its
  // own default stamp source.
  scene.form = std::make_unique<TForm1>(scene.Places(), scene.chooser,
                                        scene.errors, scene.confirm, *scene.files);
  // The row tag is the object name, so one data table drives the lookup of every control.
  QWidget* widget = scene.form->findChild<QWidget*>(QLatin1String(QTest::currentDataTag()));
  QVERIFY(widget != nullptr);
  QVERIFY(widget->inherits(kind.toLatin1().constData()));
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // Exact label widths were measured in this font only. In any other font the label must start
    // in its place and be at least as wide as it.
    if (QFontInfo(label->font()).family() == QLatin1String("Liberation Sans")) {
      QCOMPARE(label->geometry(), QRect(place.topLeft(), QSize(shown_width, place.height())));
    } else {
      QCOMPARE(label->geometry().topLeft(), place.topLeft());
      QVERIFY(label->geometry().width() >= place.width());
    }
    // However wide a label grows, it must still end inside the window.
    QVERIFY(label->geometry().right() < scene.form->width());
  } else {
    QCOMPARE(widget->geometry(), place);
  }
  if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
    QCOMPARE(spin->text(), text);
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 91);
  } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    QCOMPARE(box->title(), text);
  } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
    QCOMPARE(list->count(), 0);
    QVERIFY(!list->isEditable());
  } else {
    QCOMPARE(widget->property("text").toString(), text);
  }
  // Only checkable buttons are compared; "checked disabled" counts as checked because the prefix
  // matches.
  if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
    QCOMPARE(button->isChecked(), state.startsWith(QLatin1String("checked")));
  }
  QCOMPARE(widget->isEnabled(), !state.contains(QLatin1String("disabled")));
  // isHidden reads the widget's own hidden flag, which holds even though the window is never shown
  // in this test.
  QCOMPARE(widget->isHidden(), state == QLatin1String("hidden"));
  // Labels must never take the focus, so Tab skips them.
  if (kind == QLatin1String("QLabel")) QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
}

void MainDialogTest::fontsHaveTheirPixelSizes() {
  Scene scene(ManyNames(1, 1));
  QVERIFY(scene.Start());
  // Either family passes, so the test holds on a system that substitutes the second for the first.
  const QStringList window_families = {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")};
  // Controls of each kind are sampled. Each must be 11 pixels high in one of the two families.
  for (const char* name : {"StaticText3", "btGo", "cbMainItem", "cbPad", "seNLevel", "CharName",
                           "RadioButton2", "LMDGroupBox1", "cbCube", "Label2"}) {
    const QFontInfo info(scene.Get<QWidget>(name)->font());
    QVERIFY2(window_families.contains(info.family()), qPrintable(name + (": " + info.family())));
    QCOMPARE(info.pixelSize(), 11);
  }
  const QFontInfo done(scene.Done()->font());
  // The DONE label has its own larger font, with the same fallback allowed.
  QVERIFY2(done.family() == QStringLiteral("Arial") || done.family() == QStringLiteral("Liberation Sans"),
           qPrintable(done.family()));
  QCOMPARE(done.pixelSize(), 21);
  QVERIFY(done.bold());
  QVERIFY(done.italic());
}

void MainDialogTest::tabMovesThroughTheControlsInOrder() {
  Scene scene(ManyNames(1, 1));
  QVERIFY(scene.Start());
  // Keyboard focus and key events need an active window, even on the offscreen platform.
  scene.form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(scene.form.get()));
  // Starting from Go, ten Tabs go round once. The last entry checks that the chain wraps back to
  // the main list.
  scene.Get<QWidget>("btGo")->setFocus();
  QStringList order;
  // Records the object name of the focused widget after each Tab.
  for (int i = 0; i < 10; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order << QApplication::focusWidget()->objectName();
  }
  // Qt's Tab visits the selected radio button of a group only; the disabled box is skipped.
  QCOMPARE(order, QStringList({"cbMainItem", "cbPadItem", "cbPad", "seNLevel", "RadioButton1",
                               "cbInv", "cbStash", "cbCube", "btGo", "cbMainItem"}));
}

void MainDialogTest::cancellingTheChooserEndsWithoutReadingTheCatalogue() {
  // A large catalogue shows that cancelling skips reading it, since one that had been read would
  // fill the main list.
  Scene scene(ManyNames(300, 80));
  scene.chooser.answer = std::nullopt;
  bool visible_when_asked = true;
  // Records visibility while the chooser is asked. The window must not be shown before a save is
  // chosen.
  scene.chooser.on_ask = [&] { visible_when_asked = scene.form->isVisible(); };
  QVERIFY(!scene.Start());
  QCOMPARE(scene.chooser.calls, 1);
  QVERIFY(!visible_when_asked);
  QVERIFY(!scene.form->isVisible());
  // An empty base item table shows the catalogue was never read, not merely left unlisted.
  QVERIFY(scene.form->Catalogue().BaseItems().empty());
  QCOMPARE(scene.Main()->count(), 0);
  QVERIFY(scene.errors.messages.isEmpty());

  // The program returns at once, without entering its event loop.
  bool loop_ran = false;
  QTimer probe;  // a local timer: it must not outlive this test if the loop never runs
  probe.setSingleShot(true);
  // A zero-length timer fires only when an event loop handles events, so loop_ran stays false if
  // RunProgram returns without entering one.
  connect(&probe, &QTimer::timeout, qApp, [&] { loop_ran = true; });
  probe.start(0);
  // The guard quits any loop after five seconds, so a loop that never ends fails the test instead
  // of hanging it. Still active afterwards means it never fired.
  QTimer guard;
  guard.setSingleShot(true);
  connect(&guard, &QTimer::timeout, qApp, &QCoreApplication::quit);
  guard.start(5000);
  // A fresh chooser with no answer cancels. RunProgram must then return 0 at once, having asked
  // once.
  ScriptedChooser cancelling;
  const int status = brimfill::ui::RunProgram(*qApp, scene.Places(),
                                              cancelling, scene.errors, scene.confirm, TStampSource(1));
  QCOMPARE(status, 0);
  QCOMPARE(cancelling.calls, 1);
  QVERIFY(!loop_ran);
  QVERIFY(guard.isActive());
}

void MainDialogTest::programRunsTheEventLoopUntilTheWindowCloses() {
  Scene scene(ManyNames(300, 80));
  QPointer<TForm1> seen;
  QTimer closer;
  closer.setSingleShot(true);
  // Runs 100 ms into RunProgram's loop: it finds the visible form among the top-level widgets and
  // closes it.
  connect(&closer, &QTimer::timeout, qApp, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* form = qobject_cast<TForm1*>(w); form && form->isVisible()) seen = form;
    }
    if (seen) seen->close();
  });
  // Short enough that the close ends the loop long before the guard's five seconds.
  closer.start(100);
  QTimer guard;
  guard.setSingleShot(true);
  connect(&guard, &QTimer::timeout, qApp, &QCoreApplication::quit);
  // If the close never ends the loop, the guard does, and the check below then fails.
  guard.start(5000);
  const int status = brimfill::ui::RunProgram(*qApp, scene.Places(),
                                              scene.chooser, scene.errors, scene.confirm, TStampSource(1));
  QCOMPARE(status, 0);
  QVERIFY(guard.isActive());  // ended by the close, not by the guard
  QVERIFY(seen.isNull());     // the dialog lived inside the program run
}

void MainDialogTest::listsAreFilledBeforeTheWindowIsFirstDrawn() {
  Scene scene(ManyNames(300, 80));
  int main_count_at_first_paint = -1;
  // Event filter that runs its hook on the first paint event only, then clears the hook so later
  // paints change nothing.
  struct FirstPaint : QObject {
    std::function<void()> seen;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint && seen) {
        seen();
        seen = nullptr;
      }
      // Returns false so the event still reaches the form and painting goes on.
      return false;
    }
  } filter;
  // Built directly, rather than through Start, so the filter is in place before StartDialog shows
  // and paints the window.
  scene.form = std::make_unique<TForm1>(scene.Places(), scene.chooser,
                                        scene.errors, scene.confirm, *scene.files);
  // Captures the main list's size at the first paint. -1 means no paint has been seen yet.
  filter.seen = [&] { main_count_at_first_paint = scene.Main()->count(); };
  scene.form->installEventFilter(&filter);
  QVERIFY(StartDialog(*scene.form));
  QVERIFY(QTest::qWaitForWindowExposed(scene.form.get()));
  QTRY_VERIFY(main_count_at_first_paint != -1);
  // 380 = 300 Big names + 80 Pad names: the main list holds every entry, so it was already full
  // when first drawn.
  QCOMPARE(main_count_at_first_paint, 380);
  QCOMPARE(scene.Get<QLabel>("CharName")->text(), QStringLiteral("Hero.d2s"));
}

void MainDialogTest::chooserStartsInTheWineSaveFolderWhenItExists_data() {
  QTest::addColumn<bool>("wine");
  QTest::newRow("wine save folder") << true;
  QTest::newRow("no wine prefix") << false;
}

void MainDialogTest::chooserStartsInTheWineSaveFolderWhenItExists() {
  QFETCH(bool, wine);
  TempDir home;
  // The start folder expected when it exists: this fixed path under the scratch home. Without it,
  // the chooser starts in the home itself.
  const QString wine_save = QString::fromStdString(home.path()) +
                            QStringLiteral("/.wine/drive_c/Program Files/Diablo II/save");
  if (wine) QVERIFY(QDir().mkpath(wine_save));
  // HOME is faked before the Scene and its form exist, so the form works out the folder from the
  // scratch home.
  const HomeAt at(QString::fromStdString(home.path()));
  Scene scene(ManyNames(1, 1));
  QVERIFY(scene.Start());
  QCOMPARE(scene.chooser.asked_in, wine ? wine_save : QString::fromStdString(home.path()));
}

void MainDialogTest::charNameShowsTheFileNameCutAt350Pixels_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("shown_width");  // in Liberation Sans
  // Widths are those of the label in the named font. A short name keeps its own width.
  QTest::newRow("short") << "Hero.d2s" << 46;
  // Angle brackets and an entity must appear literally, since the label takes plain text.
  QTest::newRow("with spaces and markup") << "My <b>Hero<b> &amp; Co.d2s" << 153;
  // Seventy W's make the name wider than 350 pixels, so the label stops at 350 and the end of the
  // name is cut.
  QTest::newRow("longer than the label may grow") << QString(70, QLatin1Char('W')) + ".d2s" << 350;
}

void MainDialogTest::charNameShowsTheFileNameCutAt350Pixels() {
  QFETCH(QString, file);
  QFETCH(int, shown_width);
  Scene scene(ManyNames(1, 1));
  // The save for this row goes into saves/ under the scene folder, and the chooser answers with
  // its path.
  QVERIFY(QDir().mkpath(QString::fromStdString(scene.dir.File("saves"))));
  const std::string path = scene.dir.Write("saves/" + file.toStdString(), DefaultSave());
  scene.chooser.answer = QString::fromStdString(path);
  QVERIFY(scene.Start());
  auto* name = scene.Get<QLabel>("CharName");
  QCOMPARE(name->text(), file);
  // Plain text format keeps the markup in the file name from being rendered.
  QCOMPARE(name->textFormat(), Qt::PlainText);
  if (QFontInfo(name->font()).family() == QLatin1String("Liberation Sans")) {
    QCOMPARE(name->geometry(), QRect(64, 16, shown_width, 13));
  } else {
    // Without the measuring font, only the 350-pixel cap is checked.
    QVERIFY(name->width() <= 350);
  }
  QVERIFY(name->alignment().testFlag(Qt::AlignLeft));  // the end is what is cut off
}

void MainDialogTest::catalogueIsReadFromTheProgramFolderOnly() {
  // The only catalogue the dialog should read is the one in the program folder.
  Scene scene(CatalogueBytes({TBaseItem(10, "FromProgramFolder", 0, 1, 1)}));
  TempDir elsewhere;
  // A decoy catalogue beside the chosen save, in a folder that is also made the working directory
  // below.
  elsewhere.Write("Brimfill.dat", CatalogueBytes({TBaseItem(11, "FromSaveFolder", 0, 1, 1)}));
  scene.chooser.answer = QString::fromStdString(elsewhere.Write("Hero.d2s", DefaultSave()));
  const QString cwd = QDir::currentPath();
  // With the working directory on the decoy's folder, a lookup relative to the current directory
  // would find the decoy.
  QDir::setCurrent(QString::fromStdString(elsewhere.path()));
  const bool started = scene.Start();
  // The old directory is restored before any check, since a failing QVERIFY returns at once and
  // would leave it changed.
  QDir::setCurrent(cwd);
  QVERIFY(started);
  QCOMPARE(Texts(scene.Main()), QStringList({"FromProgramFolder"}));
}

void MainDialogTest::catalogueComesFromTheFirstPlaceWithOne_data() {
  // Where the catalogue read is, relative to the scene's folder (which is also the program's
  // folder), and a variable set for the row (its value relative too). A catalogue later in
  // the order, in XDG_DATA_DIRS, is there in every row but the last.
  QTest::addColumn<QString>("place");
  QTest::addColumn<QString>("variable");
  QTest::addColumn<QString>("value");
  QTest::newRow("beside the program") << "Brimfill.dat" << "" << "";
  QTest::newRow("the default data home") << "home/.local/share/brimfill/Brimfill.dat" << "" << "";
  QTest::newRow("XDG_DATA_HOME") << "data/brimfill/Brimfill.dat" << "XDG_DATA_HOME" << "data";
  QTest::newRow("BRIMFILL_CATALOGUE") << "chosen.dat" << "BRIMFILL_CATALOGUE" << "chosen.dat";
  QTest::newRow("XDG_DATA_DIRS") << "share/brimfill/Brimfill.dat" << "" << "";
}

void MainDialogTest::catalogueComesFromTheFirstPlaceWithOne() {
  QFETCH(QString, place);
  QFETCH(QString, variable);
  QFETCH(QString, value);
  Scene scene(std::nullopt);
  // Writes a one-entry catalogue named `name` at a path relative to the scene folder, creating any
  // folders on the way.
  const auto write = [&](const QString& where, const char* name) {
    const std::filesystem::path path = scene.dir.File(where.toStdString());
    std::filesystem::create_directories(path.parent_path());
    brimfill::testing::WriteFile(path.string(), CatalogueBytes({TBaseItem(10, name, 0, 1, 1)}));
  };
  // The catalogue the row expects to be read.
  write(place, "Chosen");
  const QString later = QStringLiteral("share/brimfill/Brimfill.dat");
  // Every row except the last also gets a "Later" catalogue in share/, so reading places in the
  // wrong order would show "Later".
  if (place != later) write(later, "Later");
  // For the variable row, a catalogue beside the program is also written, so the variable must win
  // over the program folder.
  if (variable == QStringLiteral("BRIMFILL_CATALOGUE")) {
    write(QStringLiteral("Brimfill.dat"), "BesideProgram");
  }
  if (!variable.isEmpty()) {
    // Values become absolute paths under the scene folder, for example data becomes <scene>/data.
    scene.variables[variable.toStdString()] = scene.dir.File(value.toStdString());
  }
  QVERIFY(scene.Start());
  QCOMPARE(scene.errors.messages, QStringList());
  QCOMPARE(Texts(scene.Main()), QStringList({"Chosen"}));
}

void MainDialogTest::aMissingCatalogueOfTheVariableIsNeverReplaced() {
  // A valid catalogue beside the program that must not stand in for the missing one.
  Scene scene(CatalogueBytes({TBaseItem(10, "BesideProgram", 0, 1, 1)}));
  const std::string missing = scene.dir.File("missing.dat");
  // The variable names a file that was never written.
  scene.variables["BRIMFILL_CATALOGUE"] = missing;
  QVERIFY(scene.Start());
  // One error naming the missing path, and an empty list: the program-folder catalogue was not
  // used in its place.
  QCOMPARE(scene.errors.messages,
           QStringList({QString::fromStdString("Cannot open file " + missing)}));
  QCOMPARE(scene.Main()->count(), 0);
}

void MainDialogTest::aCatalogueThatFailsLeavesBothListsEmpty() {
  // Catalogue bytes the reader reports an error for, with a save holding one item in container 0.
  Scene scene(Bytes{0x05, 0x00, 0x00, 0x00, 0x01}, brimfill::testing::SignedSave({ImageAt(0, 0, 0, 5)}));
  QVERIFY(scene.Start());
  QCOMPARE(scene.errors.messages.size(), 1);
  const QString catalogue = QString::fromStdString(scene.dir.File("Brimfill.dat"));
  // The error must name the catalogue's full path.
  QVERIFY2(scene.errors.messages[0].contains(catalogue), qPrintable(scene.errors.messages[0]));
  // A failed catalogue does not stop the dialog: the window still shows, with the character's
  // name.
  QVERIFY(scene.form->isVisible());
  QCOMPARE(scene.Get<QLabel>("CharName")->text(), QStringLiteral("Hero.d2s"));
  for (QComboBox* list : {scene.Main(), scene.Pad()}) {
    QCOMPARE(list->count(), 0);
    QCOMPARE(list->currentIndex(), -1);
  }
  // With both lists empty, neither selection resolves to an entry.
  QVERIFY(scene.form->MainBase() == nullptr);
  QVERIFY(scene.form->PadBase() == nullptr);

  // "Go" still runs the fill with the check boxes: it makes nothing, drops the backpack item.
  scene.Get<QCheckBox>("cbInv")->setChecked(false);
  scene.Go();
  // Go adds no second error, even with no type chosen.
  QCOMPARE(scene.errors.messages.size(), 1);
  QVERIFY(scene.Done()->isVisible());
  // Go made nothing, and with the backpack unchecked the one item in the save was dropped, leaving
  // the save empty.
  QVERIFY(ItemsOf(scene.save).empty());
}

void MainDialogTest::withNoCatalogueFileTheBuiltInOneIsRead() {
  // One item of code 281 in container 0; the built-in table is read because no Brimfill.dat
  // exists.
  Scene scene(std::nullopt, brimfill::testing::SignedSave({ImageAt(0, 0, 0, 281)}));
  QVERIFY(scene.Start());
  QCOMPARE(scene.errors.messages, QStringList());
  // The preselected entries of the built-in lists, with their codes checked just below.
  QCOMPARE(scene.Main()->currentText(), QStringLiteral("Perfect Skull"));
  QCOMPARE(scene.Pad()->currentText(), QStringLiteral("Scalp"));
  QCOMPARE(CodeOf(scene.form->MainBase()), 360);
  QCOMPARE(CodeOf(scene.form->PadBase()), 300);
  scene.Go();
  QCOMPARE(scene.errors.messages, QStringList());
  // The kept Ring, the Horadric Cube and Perfect Skulls in every other cell.
  QCOMPARE(CountOf(scene.save, 281), 1);
  QCOMPARE(CountOf(scene.save, 308), 1);
  // 40 + 24 + 12 cells, less 1 for the kept item of code 281 and 4 for the item of code 308, gives
  // 71.
  QCOMPARE(CountOf(scene.save, 360), 40 + 24 + 12 - 1 - 4);
  // The account mentions a catalogue only when one on disk hides the built-in table, as the next
  // tests show.
  QVERIFY2(!scene.Done()->toolTip().contains(QStringLiteral("catalogue")),
           qPrintable(scene.Done()->toolTip()));
}

void MainDialogTest::onlyNamesBeginningWithALetterAreOffered() {
  // Among these entries, one name starts with a digit, one is empty and one starts with a byte
  // that is not a letter. Only "axe", the 3×2 "Axe" and the name with an accented byte remain.
  Scene scene(CatalogueBytes({TBaseItem(1, "axe", 0, 1, 1), TBaseItem(2, "2-Handed", 0, 1, 1),
                              TBaseItem(3, "", 0, 1, 1), TBaseItem(4, "\x80uro", 0, 1, 1),
                              TBaseItem(5, "Axe", 0, 3, 2), TBaseItem(6, "Caf\xE9", 0, 1, 1)}));
  QVERIFY(scene.Start());
  // "Axe" is sorted before "axe", and the accented byte is shown as its character.
  QCOMPARE(Texts(scene.Main()), QStringList({"Axe", "axe", QStringLiteral("Caf\u00E9")}));
  // The 3×2 "Axe" is left out of the pad list, which takes 1×1 entries only.
  QCOMPARE(Texts(scene.Pad()), QStringList({"axe", QStringLiteral("Caf\u00E9")}));
  // The catalogue itself still holds all six entries; filtering applies only to what the lists
  // show.
  QCOMPARE(scene.form->Catalogue().BaseItems().size(), std::size_t{6});

  // The handlers match the raw bytes kept with each entry, not the shown text.
  scene.Main()->setCurrentIndex(2);
  // Index 2 of the main list is the accented name, which maps back to code 6 through its stored
  // bytes.
  QCOMPARE(CodeOf(scene.form->MainBase()), 6);
  scene.Pad()->setCurrentIndex(1);
  QCOMPARE(CodeOf(scene.form->PadBase()), 6);
  scene.Main()->setCurrentIndex(0);
  // Index 0 is "Axe", code 5, not the lower-case "axe" of code 1.
  QCOMPARE(CodeOf(scene.form->MainBase()), 5);
}

void MainDialogTest::preselectionsLeaveShortListsWithNothingSelected_data() {
  QTest::addColumn<int>("big");
  QTest::addColumn<int>("pads");
  QTest::addColumn<QString>("main");  // empty: nothing selected
  QTest::addColumn<QString>("pad");
  // Main index 241 of Big000…Big249 is Big241; pad index 71 is Pad071.
  QTest::newRow("both long enough") << 250 << 72 << "Big241" << "Pad071";
  // 170 Big names + 72 Pad names make exactly 242, so index 241 falls on the pads: 241 − 170 = 71,
  // which is Pad071.
  QTest::newRow("exactly 242 and 72") << 170 << 72 << "Pad071" << "Pad071";
  // 169 + 72 = 241 names, so there is no index 241 and nothing is preselected in the main list.
  QTest::newRow("241 main names") << 169 << 72 << "" << "Pad071";
  // 71 pad names leave no index 71 in the pad list.
  QTest::newRow("71 pad names") << 250 << 71 << "Big241" << "";
  // No Big names and one pad: both lists are too short for either preselection.
  QTest::newRow("one of each") << 0 << 1 << "" << "";
}

void MainDialogTest::preselectionsLeaveShortListsWithNothingSelected() {
  QFETCH(int, big);
  QFETCH(int, pads);
  QFETCH(QString, main);
  QFETCH(QString, pad);
  Scene scene(ManyNames(big, pads));
  QVERIFY(scene.Start());
  // The main list shows every entry, the pad list only the 1×1 ones.
  QCOMPARE(scene.Main()->count(), big + pads);
  QCOMPARE(scene.Pad()->count(), pads);
  // Preselection is by fixed index, 241 and 71, not by name; -1 means none.
  QCOMPARE(scene.Main()->currentIndex(), main.isEmpty() ? -1 : 241);
  QCOMPARE(scene.Pad()->currentIndex(), pad.isEmpty() ? -1 : 71);
  QCOMPARE(scene.Main()->currentText(), main);
  QCOMPARE(scene.Pad()->currentText(), pad);
  const TBaseItem* main_base = scene.form->MainBase();
  const TBaseItem* pad_base = scene.form->PadBase();
  // The resolved entry must agree with the shown text; no entry means an empty string.
  QCOMPARE(main_base ? QString::fromStdString(main_base->Name) : QString(), main);
  QCOMPARE(pad_base ? QString::fromStdString(pad_base->Name) : QString(), pad);
}

void MainDialogTest::sharedNamesResolveToTheFirstEntryOfTheirList() {
  // Two entries share a name: code 1 is 2×2, code 2 is 1×1.
  Scene scene(CatalogueBytes({TBaseItem(1, "Gem", 0, 2, 2), TBaseItem(2, "Gem", 0, 1, 1)}));
  QVERIFY(scene.Start());
  QCOMPARE(Texts(scene.Main()), QStringList({"Gem", "Gem"}));
  QCOMPARE(Texts(scene.Pad()), QStringList({"Gem"}));
  // Either position gives code 1, the first entry of that name in the catalogue.
  for (int position : {1, 0}) {
    scene.Main()->setCurrentIndex(position);
    QCOMPARE(CodeOf(scene.form->MainBase()), 1);
  }
  // A pad is always 1×1: the larger entry of the same name never pads.
  scene.Pad()->setCurrentIndex(0);
  QCOMPARE(CodeOf(scene.form->PadBase()), 2);
}

void MainDialogTest::padsOnlyWithAPadNameSelectedAndPadWithChecked_data() {
  QTest::addColumn<int>("pads");
  QTest::addColumn<int>("pick");  // −1: leave the preselection
  QTest::addColumn<bool>("checked");
  QTest::addColumn<int>("pad_code");  // 0: no pad items
  // Pad071, the preselection, has code 400 + 71 = 471.
  QTest::newRow("preselected, checked") << 72 << -1 << true << 471;
  // Picking index 0 gives Pad000, code 400.
  QTest::newRow("first name picked, checked") << 72 << 0 << true << 400;
  QTest::newRow("first name picked, unchecked") << 72 << 0 << false << 0;
  // With 71 pads nothing is preselected, so even when checked no pads are made.
  QTest::newRow("short list, nothing picked, checked") << 71 << -1 << true << 0;
  QTest::newRow("short list, first name picked, checked") << 71 << 0 << true << 400;
}

void MainDialogTest::padsOnlyWithAPadNameSelectedAndPadWithChecked() {
  QFETCH(int, pads);
  QFETCH(int, pick);
  QFETCH(bool, checked);
  QFETCH(int, pad_code);
  // Big241 (2×2) fills all but the cube's last column: four cells for pads.
  Scene scene(ManyNames(250, pads));
  QVERIFY(scene.Start());
  if (pick >= 0) scene.Pad()->setCurrentIndex(pick);
  scene.Get<QCheckBox>("cbPad")->setChecked(checked);
  scene.Go();
  QVERIFY(scene.errors.messages.isEmpty());
  // 10 items of code 242 in the backpack's 40 cells, 6 in the stash's 24 and 2 in the cube,
  // leaving four cube cells for pads.
  QCOMPARE(CountOf(scene.save, 242), 10 + 6 + 2);
  int pad_items = 0;
  // Codes 400 and up are pads in ManyNames, so this counts every pad item whatever its code.
  for (const TItem& item : ItemsOf(scene.save)) pad_items += item.TypeCode() >= 400 ? 1 : 0;
  QCOMPARE(pad_items, pad_code == 0 ? 0 : 4);
  // All four free cells hold the expected pad type.
  if (pad_code != 0) QCOMPARE(CountOf(scene.save, pad_code), 4);
}

void MainDialogTest::openingThePadListTakesItsSelection() {
  Scene scene(ManyNames(1, 5));
  QVERIFY(scene.Start());
  QVERIFY(scene.form->PadBase() == nullptr);
  {
    // QSignalBlocker suppresses the change signal, so the form's handler does not see the new
    // index while the blocker is in scope.
    const QSignalBlocker quiet(scene.Pad());
    scene.Pad()->setCurrentIndex(3);
  }
  // Opening and closing the popup makes the form read the current entry, even though no change
  // signal came.
  scene.Pad()->showPopup();
  scene.Pad()->hidePopup();
  QVERIFY(scene.form->PadBase() != nullptr);
  // Index 3 of the sorted pad list is Pad003.
  QCOMPARE(QString::fromStdString(scene.form->PadBase()->Name), QStringLiteral("Pad003"));
}

void MainDialogTest::stampModesAndSuccessiveFills() {
  // A 4×5 chest: two fit the backpack, one the stash, none the cube.
  Scene scene(CatalogueBytes({TBaseItem(100, "Chest", 0, 4, 5)}));
  // Seed 42 here and in `draws` below gives the same sequence of random starts.
  QVERIFY(scene.Start(42));
  TStampSource draws(42);
  // The first draw is the stamp Random mode starts with; the second is the one expected when
  // Random is picked again later.
  const std::int64_t first_draw = draws.NextStart();
  const std::int64_t second_draw = draws.NextStart();
  QCOMPARE(scene.form->NextStamp(), first_draw);

  auto* random = scene.Get<QRadioButton>("RadioButton1");
  auto* from_zero = scene.Get<QRadioButton>("RadioButton2");
  // Clicking the already selected Random button must not draw again.
  QTest::mouseClick(random, Qt::LeftButton);  // already selected: no new draw
  QCOMPARE(scene.form->NextStamp(), first_draw);

  scene.Main()->setCurrentIndex(0);
  QTest::mouseClick(from_zero, Qt::LeftButton);
  // From Zero starts the stamps at -1.
  QCOMPARE(scene.form->NextStamp(), std::int64_t{-1});
  scene.Go();
  // Backpack −1, 0 (1 finds no place), stash 2 (3 does not fit), cube 4 does not fit.
  QCOMPARE(StampsOf(scene.save, 100), QList<qint64>({-1, 0, 2}));
  // Each placement try takes a stamp, whether or not it places: −1, 0 placed; 1 not placed; 2
  // placed; 3 and 4 not placed, so the next is 5.
  QCOMPARE(scene.form->NextStamp(), std::int64_t{5});

  // The next "Go" goes on from there, with the containers emptied this time.
  for (const char* box : {"cbInv", "cbStash", "cbCube"}) scene.Get<QCheckBox>(box)->setChecked(false);
  scene.Go();
  // Same pattern from 5: 5 and 6 in the backpack, 7 finds no place, 8 in the stash, 9 and 10 do
  // not fit, so the next is 11.
  QCOMPARE(StampsOf(scene.save, 100), QList<qint64>({5, 6, 8}));
  QCOMPARE(scene.form->NextStamp(), std::int64_t{11});

  QTest::mouseClick(from_zero, Qt::LeftButton);  // already selected: changes nothing
  // Re-clicking the selected From Zero button must not reset the count to -1.
  QCOMPARE(scene.form->NextStamp(), std::int64_t{11});
  QTest::mouseClick(random, Qt::LeftButton);
  // Switching back to Random takes the second draw of the seeded source, not the first again.
  QCOMPARE(scene.form->NextStamp(), second_draw);
  QTest::mouseClick(from_zero, Qt::LeftButton);
  // Switching to From Zero again resets to -1.
  QCOMPARE(scene.form->NextStamp(), std::int64_t{-1});
}

void MainDialogTest::secondGoWithinTwoSecondsDoesNotRestartTheTimer() {
  Scene scene(ManyNames(250, 72));
  QVERIFY(scene.Start());
  QVERIFY(!scene.Done()->isVisible());
  // DONE is hidden and its timer stopped until the first Go.
  QVERIFY(!scene.Timer()->isActive());
  scene.Go();
  QElapsedTimer since_first;
  since_first.start();
  QVERIFY(scene.Done()->isVisible());
  QVERIFY(scene.Timer()->isActive());
  // Waits 800 ms, so about 1200 ms of the first two seconds remain.
  QTest::qWait(800);
  scene.Go();
  QVERIFY(scene.Done()->isVisible());
  // At most 1300 ms left shows the timer kept running from the first Go rather than restarting for
  // two full seconds.
  QVERIFY2(scene.Timer()->remainingTime() <= 1300,
           qPrintable(QString::number(scene.Timer()->remainingTime())));
  QTRY_VERIFY_WITH_TIMEOUT(!scene.Done()->isVisible(), 3000);
  // DONE hid within 2600 ms of the first Go: on the first timer's schedule, not two seconds after
  // the second Go.
  QVERIFY2(since_first.elapsed() < 2600, qPrintable(QString::number(since_first.elapsed())));
  QVERIFY(!scene.Timer()->isActive());
}

void MainDialogTest::aLaterSaveOffersItsItemTableNotTheCatalogue_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("version");
  QTest::addColumn<bool>("expansion");
  // A later-format save for a classic character, of version 96.
  QTest::newRow("a classic character of 1.10") << "1.07-1.14d/classic.d2s" << 96 << false;
  // A later-format save of version 99 for an expansion character.
  QTest::newRow("Resurrected 2.5") << "resurrected/Wilhelm-99.d2s" << 99 << true;
}

// The dialog knows the save before it fills its lists: those of a later save are its item
// table's for its version and character, whatever catalogue there is, preselected as always.
void MainDialogTest::aLaterSaveOffersItsItemTableNotTheCatalogue() {
  QFETCH(QString, file);
  QFETCH(int, version);
  QFETCH(bool, expansion);
  // The large catalogue is present to show it is ignored for a later save.
  Scene scene(ManyNames(300, 80), brimfill::testing::RealSave(file.toStdString()));
  QVERIFY(scene.Start());
  QCOMPARE(scene.errors.messages, QStringList());
  // The expected lists come from the table for the save's version and expansion flag. The version
  // must be one FindLaterVersion knows, since its result is dereferenced.
  const brimfill::TTableTypes& table = brimfill::TTableTypes::Of(
      *brimfill::FindLaterVersion(static_cast<std::uint32_t>(version)), expansion);
  QStringList mains, pads;
  for (const TBaseItem* e : table.MainList()) mains << QString::fromStdString(e->Name);
  for (const TBaseItem* e : table.PadList()) pads << QString::fromStdString(e->Name);
  QCOMPARE(Texts(scene.Main()), mains);
  QCOMPARE(Texts(scene.Pad()), pads);
  // No catalogue name appears, so the lists come from the table alone.
  QVERIFY(!mains.contains(QStringLiteral("Big000")));
  // An expansion-only name appears only for the expansion character.
  QCOMPARE(mains.contains(QStringLiteral("El Rune")), expansion);
  QVERIFY(mains.contains(QStringLiteral("Healing Potion (hp3)")));
  // A classic character has fewer than 72 types to pad with: nothing is preselected then.
  const bool padded = pads.size() > 71;
  QCOMPARE(padded, expansion);
  // The main preselection is still index 241, whatever table the list came from.
  QCOMPARE(scene.Main()->currentIndex(), 241);
  QCOMPARE(scene.Pad()->currentIndex(), padded ? 71 : -1);
  // Compared by pointer: the form resolves to the very entry in the table.
  QCOMPARE(scene.form->MainBase(), table.MainList()[241]);
  if (padded) QCOMPARE(scene.form->PadBase(), table.PadList()[71]);
}

void MainDialogTest::goFillsALaterSaveWithTheTypePicked() {
  const Bytes original = brimfill::testing::RealSave("resurrected/Amazon-97.d2s");
  Scene scene(std::nullopt, original);
  QVERIFY(scene.Start());
  // Picks by shown name, since the table's order is not fixed by the test.
  scene.Main()->setCurrentIndex(scene.Main()->findText(QStringLiteral("Perfect Amethyst")));
  // Unchecking pads makes every free cell hold the picked type.
  scene.Get<QCheckBox>("cbPad")->setChecked(false);
  scene.Go();
  QCOMPARE(scene.errors.messages, QStringList());
  const brimfill::TLaterSave filled =
      brimfill::ParseLaterSave(brimfill::testing::ReadFile(scene.save));
  // The filled save must parse back; the refusal text explains any failure.
  QVERIFY2(filled.Read(), filled.Refusal.c_str());
  // The Horadric Cube and every free cell: 40 − 2 kept − 4, 100 and 12.
  QCOMPARE(int{filled.Count}, 8 + 1 + 34 + 100 + 12);
  // The last item written is of the picked type.
  QCOMPARE(std::string(filled.Items.back().Code()), std::string("gpv"));
  const QString tip = scene.Done()->toolTip();
  // 155 items less the 8 kept gives 147 added.
  QVERIFY2(tip.startsWith(QStringLiteral("Added 147 items; kept 8; backup Hero.d2s.")), qPrintable(tip));
  QVERIFY2(tip.endsWith(QStringLiteral(
               "; item types: the game's item table for an expansion character of Resurrected "
               "1.0–1.1")),
           qPrintable(tip));
  QVERIFY(scene.Done()->isVisible());
  QCOMPARE(scene.Done()->text(), QStringLiteral("DONE"));

  // The undo puts the character back as it was.
  scene.confirm.answer = true;
  // The confirmation answers yes, so the backup from the Go is put back.
  scene.Undo()->trigger();
  // The save is byte for byte the original again.
  QVERIFY(brimfill::testing::ReadFile(scene.save) == original);
  QCOMPARE(scene.Done()->text(), QStringLiteral("UNDONE"));
  // Filled again it is full, and a second "Go" writes nothing.
  scene.Go();
  const Bytes full = brimfill::testing::ReadFile(scene.save);
  // The second fill rewrites the save, proving the undo left room to fill.
  QVERIFY(full != original);
  scene.Go();
  // A Go that would change nothing writes nothing and starts its account with the unchanged text.
  QVERIFY2(scene.Done()->toolTip().startsWith(QLatin1String(brimfill::kUnchangedAccount)),
           qPrintable(scene.Done()->toolTip()));
  QVERIFY(brimfill::testing::ReadFile(scene.save) == full);
  QVERIFY(scene.errors.messages.isEmpty());
}

void MainDialogTest::goFillsEveryRealLaterSaveThatWalks_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("main");
  // Classic- and later-era saves, each of which the program must walk both before and after
  // filling.
  for (const char* file :
       {"1.07-1.14d/d2v107.d2s", "1.07-1.14d/d2v108.d2s", "1.07-1.14d/d2v109b.d2s",
        "1.07-1.14d/d2v109d.d2s", "1.07-1.14d/d2v110f.d2s", "1.07-1.14d/d2v111b.d2s",
        "1.07-1.14d/d2v112a.d2s", "1.07-1.14d/d2v113c.d2s", "1.07-1.14d/classic.d2s",
        "1.07-1.14d/ear.d2s", "1.07-1.14d/golem.d2s", "1.07-1.14d/nomerc.d2s",
        "1.07-1.14d/sets.d2s", "resurrected/Amazon-97.d2s", "resurrected/Agelatus-98.d2s",
        "resurrected/Wilhelm-99.d2s", "resurrected/Barbarian-99.d2s"}) {
    // Every save is filled twice in separate rows, once with a simple type and once with an
    // armour.
    for (const char* main : {"Perfect Amethyst", "Cap"}) {
      // Row names join the file and the type, so a failure names both.
      QTest::newRow((std::string(file) + " " + main).c_str()) << file << main;
    }
  }
}

// Every real character that walks is filled from the dialog with a simple type and with an
// armour, the result walks, and a second "Go" finds the containers full.
void MainDialogTest::goFillsEveryRealLaterSaveThatWalks() {
  QFETCH(QString, file);
  QFETCH(QString, main);
  const Bytes original = brimfill::testing::RealSave(file.toStdString());
  Scene scene(std::nullopt, original);
  QVERIFY(scene.Start());
  // Fails here if the save's table lacks the type.
  const int picked = scene.Main()->findText(main);
  QVERIFY(picked >= 0);
  scene.Main()->setCurrentIndex(picked);
  scene.Go();
  QCOMPARE(scene.errors.messages, QStringList());
  QCOMPARE(scene.Done()->text(), QStringLiteral("DONE"));
  const Bytes filled = brimfill::testing::ReadFile(scene.save);
  const brimfill::TLaterSave walked = brimfill::ParseLaterSave(filled);
  QVERIFY2(walked.Read(), walked.Refusal.c_str());
  // An empty string from IntegrityProblem means the filled save passes its checks.
  QCOMPARE(brimfill::IntegrityProblem(walked), std::string());
  // More items than before shows the fill added some.
  QVERIFY(walked.Count > brimfill::ParseLaterSave(original).Count);
  // The second Go must find the containers full and leave the bytes unchanged.
  scene.Go();
  QVERIFY2(scene.Done()->toolTip().startsWith(QLatin1String(brimfill::kUnchangedAccount)),
           qPrintable(scene.Done()->toolTip()));
  QVERIFY(brimfill::testing::ReadFile(scene.save) == filled);
}

void MainDialogTest::doneTellsTheAccountOfTheFill() {
  // One ring in container 0 and two other items in containers 1 and 2; the catalogue knows only
  // the ring's code.
  Scene scene(CatalogueBytes({TBaseItem(7, "Ring", 0, 1, 1)}),
              brimfill::testing::SignedSave(
                  {ImageAt(1, 0, 0, 5), ImageAt(0, 0, 0, 7), ImageAt(2, 0, 0, 5)}));
  QVERIFY(scene.Start());
  // Ring is the only name, at index 0.
  scene.Main()->setCurrentIndex(0);
  scene.Go();
  // 39 + 24 + 12 free cells; the backpack ring and the two items outside stay. The save's
  // previous bytes are kept beside it.
  const std::vector<std::string> names = scene.dir.Names();
  // The first .bak among the folder's names is the backup this Go wrote.
  const auto backup = std::find_if(names.begin(), names.end(),
                                   [](const std::string& n) { return n.ends_with(".bak"); });
  QVERIFY(backup != names.end());
  // The catalogue has no entry of the required code, which the character then goes without;
  // the catalogue beside the program hides the built-in one, and the account names it.
  const QString note = QStringLiteral("; catalogue ") +
                       QString::fromStdString(scene.dir.File("Brimfill.dat")) +
                       QStringLiteral(", not the built-in one");
  // 39 + 24 + 12 = 75 rings added; three items kept. Code 308 could not be added because the
  // catalogue lacks it.
  QCOMPARE(scene.Done()->toolTip(),
           QStringLiteral("Added 75 items; kept 3; required item (code 308): not added: the "
                          "catalogue has no entry of code 308; backup ") +
               QString::fromStdString(*backup) + note);
  // The backup holds the save exactly as it was before the fill.
  QCOMPARE(brimfill::testing::ReadFile(scene.dir.File(*backup)),
           brimfill::testing::SignedSave(
               {ImageAt(1, 0, 0, 5), ImageAt(0, 0, 0, 7), ImageAt(2, 0, 0, 5)}));
  // Full now: a second "Go" would write the same bytes, so it writes nothing and says so.
  scene.Go();
  QCOMPARE(scene.Done()->toolTip(),
           QStringLiteral("nothing changed: the fill would write the bytes the save already holds") +
               note);
  // No new backup and no other new file: the folder listing is unchanged.
  QCOMPARE(scene.dir.Names(), names);
}

void MainDialogTest::doneNamesWhatWasDropped() {
  // Two rings in the backpack, one in the cube and one in the stash.
  const Bytes save = brimfill::testing::SignedSave(
      {ImageAt(kBackpack, 0, 0, 7), ImageAt(kBackpack, 0, 1, 7), ImageAt(kCube, 0, 0, 7),
       ImageAt(kStash, 0, 0, 7)});
  // Each case names the boxes to clear and the part of the account that must appear.
  struct Case {
    std::vector<const char*> cleared;
    QString dropped;
  };
  // The account lists containers in the order backpack, stash, cube, joined with commas and a
  // final "and".
  const Case cases[] = {
      {{"cbInv"}, QStringLiteral("; dropped 2 from the backpack; backup ")},
      {{"cbInv", "cbCube"},
       QStringLiteral("; dropped 2 from the backpack and 1 from the cube; backup ")},
      {{"cbInv", "cbStash", "cbCube"},
       QStringLiteral("; dropped 2 from the backpack, 1 from the stash and 1 from the cube; "
                      "backup ")},
  };
  for (const Case& c : cases) {
    // A fresh scene per case, since each Go changes the save.
    Scene scene(CatalogueBytes({TBaseItem(7, "Ring", 0, 1, 1)}), save);
    QVERIFY(scene.Start());
    scene.Main()->setCurrentIndex(0);
    for (const char* box : c.cleared) scene.Get<QCheckBox>(box)->setChecked(false);
    scene.Go();
    const QString tip = scene.Done()->toolTip();
    QVERIFY2(tip.contains(c.dropped), qPrintable(tip));
    // The account still ends with the backup's name and the catalogue note.
    QVERIFY2(tip.endsWith(QStringLiteral(".bak; catalogue ") +
                          QString::fromStdString(scene.dir.File("Brimfill.dat")) +
                          QStringLiteral(", not the built-in one")),
             qPrintable(tip));
  }
}

void MainDialogTest::fileCallsGoThroughTheFileSystemGiven() {
  // The scene whose catalogue read is made to fail.
  Scene scene(ManyNames(250, 72));
  const QString catalogue = QString::fromStdString(scene.dir.File("Brimfill.dat"));
  // The save's first bytes are read before the catalogue, which a save of a later version
  // does not need.
  int catalogue_call = 0;
  {
    // A separate scene, with a logging file system, finds the call number that opens the
    // catalogue, so the failure can be aimed at that call without a fixed count.
    Scene counted(ManyNames(250, 72));
    brimfill::testing::FailingFileSystem counting;
    counted.files = &counting;
    QVERIFY(counted.Start());
    const std::vector<std::string>& log = counting.log();
    // The first call opens the save read-only, before anything touches the catalogue.
    QCOMPARE(QString::fromStdString(log.at(0)), QStringLiteral("open ro ") +
                                                    QString::fromStdString(counted.save));
    const std::string opened = "open ro " + counted.dir.File("Brimfill.dat");
    // A 1-based call number. If the open never occurs, std::find yields the end and the number is
    // one past the log, which the next check rejects.
    catalogue_call = static_cast<int>(std::find(log.begin(), log.end(), opened) - log.begin()) + 1;
    QVERIFY(catalogue_call <= static_cast<int>(log.size()));
  }
  brimfill::testing::FailingFileSystem files;
  files.FailNth(catalogue_call, EIO);  // the catalogue's first call
  scene.files = &files;
  QVERIFY(scene.Start());
  // Opening the catalogue fails, and the error names it.
  QCOMPARE(scene.errors.messages, QStringList({"Cannot open file " + catalogue}));
  QCOMPARE(scene.Main()->count(), 0);

  // The fill goes through the same file system: with no types chosen it keeps the save's item.
  const int before = files.calls();
  scene.Go();
  QCOMPARE(scene.errors.messages.size(), 1);
  // Go made calls through the same file system object.
  QVERIFY(files.calls() > before);
  bool opened_save = false;
  for (const std::string& call : files.log()) {
    // The save is opened inside its folder, by its name.
    opened_save = opened_save || call == "open rw " + brimfill::BaseName(scene.save);
  }
  QVERIFY(opened_save);
  // The save's one item, of code 5, is still there.
  QCOMPARE(CountOf(scene.save, 5), 1);
}

void MainDialogTest::aRefusedOrFailedFillShowsTheErrorAndLeavesTheDialogUsable_data() {
  QTest::addColumn<QByteArray>("save");  // empty: the save is gone when "Go" is clicked
  // Text the error must contain; the empty row checks only the save-name prefix.
  QTest::addColumn<QString>("message_part");
  // Turns the save bytes into a QByteArray so rows can carry them.
  const auto bytes = [](const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
  };
  // Forty zero bytes in place of a save's signature.
  QTest::newRow("no save signature")
      << bytes(brimfill::testing::RawSave(Bytes(40, 0), {ImageAt(1, 0, 0, 5)}))
      << "not a save file";
  // A signed save marked with a version the program rejects.
  QTest::newRow("an unknown version")
      << bytes(brimfill::testing::SignedSave({ImageAt(1, 0, 0, 5)}, {.version = 105}))
      << "file version 105, which Brimfill does not know";
  // A count of three items where only one is written, so reading item 2 fails.
  QTest::newRow("count beyond the items")
      << bytes(brimfill::testing::SignedSave({ImageAt(1, 0, 0, 5)}, {.count = 3}))
      << "cannot read the item list: item 2";
  // An empty array marks the row where the save is deleted just before Go.
  QTest::newRow("save removed") << QByteArray() << "";
}

void MainDialogTest::aRefusedOrFailedFillShowsTheErrorAndLeavesTheDialogUsable() {
  QFETCH(QByteArray, save);
  QFETCH(QString, message_part);
  Scene scene(ManyNames(250, 72), Bytes(save.begin(), save.end()));
  QVERIFY(scene.Start());
  // Saved so the test can check that a refused fill leaves the next stamp unchanged.
  const std::int64_t stamp = scene.form->NextStamp();
  if (save.isEmpty()) std::filesystem::remove(scene.save);
  scene.Go();
  QCOMPARE(scene.errors.messages.size(), 1);
  QVERIFY2(scene.errors.messages[0].contains(message_part), qPrintable(scene.errors.messages[0]));
  // The error names the save it is about.
  const QString name = QFileInfo(QString::fromStdString(scene.save)).fileName();
  // The message starts with the save's file name and ": ".
  QVERIFY2(scene.errors.messages[0].startsWith(name + QStringLiteral(": ")),
           qPrintable(scene.errors.messages[0]));
  // Only where a file exists is "nothing was changed" expected and the bytes compared.
  if (!save.isEmpty()) {
    QVERIFY(scene.errors.messages[0].contains(QLatin1String("nothing was changed")));
    const Bytes now = brimfill::testing::ReadFile(scene.save);
    QVERIFY(now == Bytes(save.begin(), save.end()));
    QCOMPARE(scene.form->NextStamp(), stamp);  // a refusal takes no stamp
  }
  QVERIFY(!scene.Done()->isVisible());
  // A failed Go shows no DONE and starts no timer.
  QVERIFY(!scene.Timer()->isActive());

  // The dialog carries on: with a good save in place the next "Go" fills it.
  brimfill::testing::WriteFile(scene.save, DefaultSave());
  scene.Go();
  // The successful Go adds no error to the one already recorded.
  QCOMPARE(scene.errors.messages.size(), 1);
  QVERIFY(scene.Done()->isVisible());
  // 18 items of Big241's code 242, as in the fill with preselections.
  QCOMPARE(CountOf(scene.save, 242), 18);
}

void MainDialogTest::enterInAControlDoesNotPressGo_data() {
  QTest::addColumn<int>("key");
  // Each control is tried with both the main Return key and the keypad Enter.
  for (const char* name : {"btGo", "seNLevel", "cbPad", "RadioButton1", "cbInv"}) {
    // Row tags are "<name> Return" or "<name> Enter"; the test recovers the name from the tag.
    QTest::newRow((std::string(name) + " Return").c_str()) << int(Qt::Key_Return);
    QTest::newRow((std::string(name) + " Enter").c_str()) << int(Qt::Key_Enter);
  }
}

void MainDialogTest::enterInAControlDoesNotPressGo() {
  QFETCH(int, key);
  const QString tag = QString::fromLatin1(QTest::currentDataTag());
  // The object name is the tag up to its first space.
  const QString name = tag.left(tag.indexOf(QLatin1Char(' ')));
  Scene scene(ManyNames(250, 72));
  QVERIFY(scene.Start());
  scene.form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(scene.form.get()));
  QWidget* widget = scene.form->findChild<QWidget*>(name);
  widget->setFocus();
  // The key must reach the control with the focus.
  QCOMPARE(QApplication::focusWidget(), widget);
  const Bytes before = brimfill::testing::ReadFile(scene.save);
  QTest::keyClick(widget, static_cast<Qt::Key>(key));
  QVERIFY(!scene.Done()->isVisible());
  // Neither DONE shown nor the save rewritten: Enter did not act as Go.
  QVERIFY(brimfill::testing::ReadFile(scene.save) == before);
}

// The controls of the window that `widget` overlaps, by name.
static QStringList Overlapped(const TForm1& form, const QWidget* widget) {
  QStringList names;
  // Direct children only, so the check compares the window's top-level controls; hidden ones are
  // ignored.
  for (const QWidget* other : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (other != widget && !other->isHidden() && other->geometry().intersects(widget->geometry())) {
      names << other->objectName();
    }
  }
  return names;
}

// A save with the backpack ring and two items outside; "Ring" is the one 1×1 type.
static Bytes RingSave(int outside = 2) {
  // A ring in the backpack plus `outside` items outside the containers. Different counts give
  // different bytes, which the backup tests use to tell files apart.
  std::vector<brimfill::ItemImage> items = {ImageAt(kBackpack, 0, 0, 7)};
  for (int i = 0; i < outside; ++i) items.push_back(ImageAt(1, 0, 0, 5));
  return brimfill::testing::SignedSave(items);
}

// A catalogue whose only entry is the 1×1 Ring of code 7.
static Bytes RingCatalogue() { return CatalogueBytes({TBaseItem(7, "Ring", 0, 1, 1)}); }

void MainDialogTest::accountLineHoldsTheAccountUntilTheNextGo() {
  Scene scene(RingCatalogue(), RingSave());
  QVERIFY(scene.Start());
  QLabel* line = scene.Line();
  QVERIFY(line->text().isEmpty());
  scene.Main()->setCurrentIndex(0);
  // With the backpack unchecked, its ring is dropped.
  scene.Get<QCheckBox>("cbInv")->setChecked(false);
  scene.Go();
  // 40 + 24 + 12 = 76 rings added; the two outside items are kept. The line is a short form of the
  // tooltip.
  QCOMPARE(line->text(), QStringLiteral("Added 76 items; kept 2; dropped 1; Ctrl+Z undoes it"));
  QCOMPARE(line->toolTip(), scene.Done()->toolTip());
  QVERIFY2(line->toolTip().startsWith(QStringLiteral("Added 76 items; kept 2; required item "
                                                     "(code 308): not added: the catalogue has no "
                                                     "entry of code 308; dropped 1 from the "
                                                     "backpack; backup Hero.d2s.")),
           qPrintable(line->toolTip()));
  // The account line overlaps no other visible control.
  QCOMPARE(Overlapped(*scene.form, line), QStringList());
  // "DONE" goes after its two seconds; the line stays.
  scene.form->Timer1Timer();
  QVERIFY(!scene.Done()->isVisible());
  QVERIFY(line->isVisible());
  QCOMPARE(line->text(), QStringLiteral("Added 76 items; kept 2; dropped 1; Ctrl+Z undoes it"));
  // Showing the account line did not resize the window.
  QCOMPARE(scene.form->size(), QSize(385, 161));

  // The next "Go" replaces it; one that fails leaves it empty.
  std::filesystem::remove(scene.save);
  scene.Go();
  QCOMPARE(scene.errors.messages.size(), 1);
  QVERIFY(line->text().isEmpty());
  QVERIFY(line->toolTip().isEmpty());

  // A line longer than the strip is cut at its end; the tooltip holds all of it.
  Scene crowded(RingCatalogue(), RingSave());
  // A 40-character name makes the account line too long for its strip.
  const std::string name(40, 'W');
  crowded.chooser.answer = QString::fromStdString(crowded.dir.Write(name + ".d2s", RingSave()));
  QVERIFY(crowded.Start());
  crowded.Main()->setCurrentIndex(0);
  crowded.Go();
  // The undo's account, "Put back" plus the long backup name, is what gets cut.
  crowded.Undo()->trigger();
  const QString text = crowded.Line()->text();
  // The cut text ends in an ellipsis character.
  QVERIFY2(text.startsWith(QStringLiteral("Put back WWW")) && text.endsWith(QChar(0x2026)),
           qPrintable(text));
  // 282 pixels is the account line's width.
  QVERIFY(QFontMetrics(crowded.Line()->font()).horizontalAdvance(text) <= 282);
  QVERIFY2(crowded.Line()->toolTip().startsWith(QString::fromStdString("Put back " + name + ".d2s.")),
           qPrintable(crowded.Line()->toolTip()));
}

void MainDialogTest::undoPutsBackTheBackupOfTheLastGoOnce() {
  const Bytes original = RingSave();
  Scene scene(RingCatalogue(), original);
  QVERIFY(scene.Start());
  scene.form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(scene.form.get()));
  // Where DONE sits, to compare against UNDONE and the next DONE.
  const QRect done_place = scene.Done()->geometry();
  scene.Main()->setCurrentIndex(0);
  scene.Go();
  const Bytes filled = brimfill::testing::ReadFile(scene.save);
  // The Go wrote exactly one backup.
  QCOMPARE(scene.Backups().size(), std::size_t{1});
  const QString backup = QString::fromStdString(scene.Backups().front());

  // Ctrl+Z works wherever the focus is; the level field, which takes only steps, has no undo
  // of its own. Declined, it changes nothing and stays on offer.
  scene.confirm.answer = false;
  for (const char* name : {"btGo", "cbMainItem", "cbPadItem", "cbPad", "seNLevel", "RadioButton1",
                           "cbInv"}) {
    scene.Get<QWidget>(name)->setFocus();
    // The number of questions before the key, so each press must add exactly one.
    const qsizetype asked = scene.confirm.questions.size();
    scene.PressUndo();
    QVERIFY2(scene.confirm.questions.size() == asked + 1, name);
    QVERIFY(brimfill::testing::ReadFile(scene.save) == filled);
    QVERIFY(scene.Undo()->isEnabled());
  }
  // Pressing the shortcut in the level field left its value at 91.
  QCOMPARE(scene.Get<QSpinBox>("seNLevel")->value(), 91);
  scene.confirm.questions.clear();
  scene.confirm.actions.clear();
  scene.confirm.answer = true;
  scene.PressUndo();
  // The question names the backup and the save, and says the current bytes are kept first.
  QCOMPARE(scene.confirm.questions,
           QStringList({"Put back " + backup + ", the backup the last fill kept, in place of "
                        "Hero.d2s?\n\nWhat Hero.d2s holds now is kept as a new backup first."}));
  // The confirmation's action button reads "Put back".
  QCOMPARE(scene.confirm.actions, QStringList({"Put back"}));
  QVERIFY(brimfill::testing::ReadFile(scene.save) == original);
  QVERIFY(scene.errors.messages.isEmpty());

  // "UNDONE" ends where "DONE" ends, clear of every other control.
  QVERIFY(scene.Done()->isVisible());
  QCOMPARE(scene.Done()->text(), QStringLiteral("UNDONE"));
  // UNDONE keeps DONE's right edge and top, so the longer word grows to the left.
  QCOMPARE(scene.Done()->geometry().right(), done_place.right());
  QCOMPARE(scene.Done()->geometry().top(), done_place.top());
  // The word fits the label at its font.
  QVERIFY(QFontMetrics(scene.Done()->font()).boundingRect(QStringLiteral("UNDONE")).width() <=
          scene.Done()->width());
  QCOMPARE(Overlapped(*scene.form, scene.Done()), QStringList());

  // The bytes it replaced are kept, so that the undo can be undone in its turn.
  QCOMPARE(scene.Backups().size(), std::size_t{2});
  const QString line = scene.Line()->text();
  QCOMPARE(line, "Put back " + backup);
  const QString tip = scene.Line()->toolTip();
  QVERIFY2(tip.startsWith("Put back " + backup + "; backup Hero.d2s."), qPrintable(tip));
  // 9 is the length of "; backup ", so the rest of the tip is the new backup's name.
  const std::string kept = tip.mid(tip.indexOf(QStringLiteral("; backup ")) + 9).toStdString();
  // The new backup holds the filled bytes the undo replaced.
  QVERIFY(brimfill::testing::ReadFile(scene.dir.File(kept)) == filled);

  // Once per "Go": a second Ctrl+Z asks nothing and changes nothing.
  QVERIFY(!scene.Undo()->isEnabled());
  scene.PressUndo();
  // Still only the one question from the accepted undo.
  QCOMPARE(scene.confirm.questions.size(), 1);
  QVERIFY(brimfill::testing::ReadFile(scene.save) == original);

  // The next "Go" shows "DONE" in its place again, and can be undone again.
  scene.Go();
  QCOMPARE(scene.Done()->text(), QStringLiteral("DONE"));
  // DONE returns to its original geometry.
  QCOMPARE(scene.Done()->geometry(), done_place);
  QVERIFY(scene.Undo()->isEnabled());
}

void MainDialogTest::undoIsOfferedOnlyAfterAGoThatWroteTheSave() {
  Scene scene(RingCatalogue(), RingSave());
  QVERIFY(scene.Start());
  // Both entries are in the window's menu, in this order; undo has the standard shortcut.
  QCOMPARE(scene.form->contextMenuPolicy(), Qt::ActionsContextMenu);
  // The order is undo first, then restore.
  QCOMPARE(scene.form->actions(), QList<QAction*>({scene.Undo(), scene.Restore()}));
  QCOMPARE(scene.Undo()->text(), QStringLiteral("Undo last fill"));
  QCOMPARE(scene.Restore()->text(), QStringLiteral("Restore newest backup\u2026"));
  QCOMPARE(scene.Undo()->shortcut(), QKeySequence(QKeySequence::Undo));
  QVERIFY(scene.Undo()->isShortcutVisibleInContextMenu());
  // Restore is on offer from the start; undo needs a Go that wrote the save.
  QVERIFY(scene.Restore()->isEnabled());

  QVERIFY(!scene.Undo()->isEnabled());
  scene.Main()->setCurrentIndex(0);
  scene.Go();
  QVERIFY(scene.Undo()->isEnabled());
  // Declined: nothing changes, and the undo is still there.
  const Bytes filled = brimfill::testing::ReadFile(scene.save);
  scene.confirm.answer = false;
  scene.Undo()->trigger();
  QCOMPARE(scene.confirm.questions.size(), 1);
  QVERIFY(brimfill::testing::ReadFile(scene.save) == filled);
  QVERIFY(scene.Undo()->isEnabled());
  // A declined undo leaves DONE either hidden already or still reading DONE, never UNDONE.
  QVERIFY(!scene.Done()->isVisible() || scene.Done()->text() == QStringLiteral("DONE"));

  // A "Go" that fails wrote nothing: it leaves nothing to undo.
  brimfill::testing::WriteFile(scene.save, Bytes(40, 0));
  scene.Go();
  QCOMPARE(scene.errors.messages.size(), 1);
  // The failed Go took away the earlier undo.
  QVERIFY(!scene.Undo()->isEnabled());
  scene.Undo()->trigger();
  // Triggering a disabled action asks nothing.
  QCOMPARE(scene.confirm.questions.size(), 1);
}

void MainDialogTest::undoSaysWhenTheSaveChangedSinceTheFill() {
  const Bytes original = RingSave();
  Scene scene(RingCatalogue(), original);
  QVERIFY(scene.Start());
  scene.Main()->setCurrentIndex(0);
  scene.Go();
  // The game saves the character meanwhile.
  const Bytes played = RingSave(3);
  // Stands for the game writing the save after the fill.
  brimfill::testing::WriteFile(scene.save, played);
  // The confirmation answers yes by default.
  scene.Undo()->trigger();
  QCOMPARE(scene.confirm.questions.size(), 1);
  QVERIFY2(scene.confirm.questions[0].contains(QStringLiteral(
               "\n\nHero.d2s has changed since that fill, perhaps saved by the game: putting the "
               "backup back undoes those changes too.\n\nWhat Hero.d2s holds now is kept as a new "
               "backup first.")),
           qPrintable(scene.confirm.questions[0]));
  // The save is back to the original before the fill.
  QVERIFY(brimfill::testing::ReadFile(scene.save) == original);
  // What the game wrote is in the newest backup.
  bool kept = false;
  for (const std::string& name : scene.Backups()) {
    kept = kept || brimfill::testing::ReadFile(scene.dir.File(name)) == played;
  }
  // The played bytes must be in one of the backups, since the undo keeps the current save first.
  QVERIFY(kept);
}

void MainDialogTest::restoreNewestBackupPutsBackTheNewestOne() {
  // Three items outside mark the bytes of the newest backup.
  const Bytes newest = RingSave(4);
  Scene scene(RingCatalogue(), RingSave());
  // Two backups of Hero.d2s with different timestamp names, and one of another save, which must be
  // ignored.
  scene.dir.Write("Hero.d2s.20251215T090000Z.bak", RingSave(5));
  scene.dir.Write("Hero.d2s.20251216T101500Z.bak", newest);
  scene.dir.Write("Other.d2s.20251217T000000Z.bak", RingSave(6));
  QVERIFY(scene.Start());
  // It needs no "Go" of this run; with none, there is nothing to say about changes.
  scene.Restore()->trigger();
  QCOMPARE(scene.confirm.questions,
           QStringList({"Put back the newest backup of Hero.d2s, Hero.d2s.20251216T101500Z.bak, in "
                        "place of the save?\n\nWhat Hero.d2s holds now is kept as a new backup "
                        "first."}));
  // The save now holds the bytes of the backup named later.
  QVERIFY(brimfill::testing::ReadFile(scene.save) == newest);
  QCOMPARE(scene.Line()->text(), QStringLiteral("Put back Hero.d2s.20251216T101500Z.bak"));
  // A restore sets the account line but not DONE.
  QVERIFY(!scene.Done()->isVisible());
  QVERIFY(scene.errors.messages.isEmpty());

  // After a "Go", a restore puts back what the fill replaced, and undo has nothing left.
  scene.Main()->setCurrentIndex(0);
  scene.Go();
  scene.Restore()->trigger();
  QCOMPARE(scene.confirm.questions.size(), 2);
  // The fill's backup held the newest backup's bytes, so a restore brings them back.
  QVERIFY(brimfill::testing::ReadFile(scene.save) == newest);
  // After a restore the fill's undo is gone.
  QVERIFY(!scene.Undo()->isEnabled());

  // A save without backups says so, and asks nothing.
  Scene lone(RingCatalogue(), RingSave());
  QVERIFY(lone.Start());
  lone.Restore()->trigger();
  QCOMPARE(lone.errors.messages,
           QStringList({QStringLiteral("Hero.d2s: no backup of it was found to put back")}));
  QVERIFY(lone.confirm.questions.isEmpty());
}

void MainDialogTest::aFailedUndoLeavesTheSaveAndTheUndo() {
  const Bytes original = RingSave();
  // Every file call of the undo, from the confirmation's check on, fails in turn.
  const auto undo_with = [&](int fail, Scene& scene, brimfill::testing::FailingFileSystem& files) {
    // Set before Start so the form uses this file system.
    scene.files = &files;
    if (!scene.Start()) return -1;
    scene.Main()->setCurrentIndex(0);
    scene.Go();
    const int before = files.calls();
    // Counts from the first call after the Go; 0 fails nothing and only measures the undo's calls.
    if (fail > 0) files.FailNth(before + fail, EIO);
    scene.Undo()->trigger();
    // The number of calls the undo made.
    return files.calls() - before;
  };
  int calls = 0;
  {
    Scene scene(RingCatalogue(), original);
    brimfill::testing::FailingFileSystem files;
    // A baseline run with no failure counts the undo's calls and checks that it succeeds.
    calls = undo_with(0, scene, files);
    QVERIFY(brimfill::testing::ReadFile(scene.save) == original);
  }
  // More than 10 calls, so the loop covers a real sequence of steps.
  QVERIFY(calls > 10);
  // One fresh scene per call number, so each run fails at exactly one place.
  for (int n = 1; n <= calls; ++n) {
    Scene scene(RingCatalogue(), original);
    brimfill::testing::FailingFileSystem files;
    undo_with(n, scene, files);
    // A label naming the failing call and its kind, for failure messages.
    const QString at = QStringLiteral("call %1 of %2 (%3)").arg(n).arg(calls)
                           .arg(QString::fromStdString(files.failed_kind()));
    const Bytes now = brimfill::testing::ReadFile(scene.save);
    for (const std::string& name : scene.dir.Names()) {
      // No temporary file is left behind, whichever call failed.
      QVERIFY2(!name.ends_with(".tmp"), qPrintable(at + QStringLiteral(": ") + QString::fromStdString(name)));
    }
    if (scene.errors.messages.isEmpty()) {
      // A failed read of the save only changes what the question says.
      QVERIFY2(now == original, qPrintable(at));
      QCOMPARE(scene.Done()->text(), QStringLiteral("UNDONE"));
      continue;
    }
    // A failure shows one error, naming the save.
    QCOMPARE(scene.errors.messages.size(), 1);
    QVERIFY2(scene.errors.messages[0].startsWith(QStringLiteral("Hero.d2s: ")),
             qPrintable(at + QStringLiteral(": ") + scene.errors.messages[0]));
    // A failed undo leaves DONE in place of UNDONE.
    QCOMPARE(scene.Done()->text(), QStringLiteral("DONE"));
    if (now == original) {
      // Put back, but not confirmed on disk: the message says so.
      QVERIFY2(!scene.errors.messages[0].contains(QStringLiteral("nothing was changed")),
               qPrintable(at + QStringLiteral(": ") + scene.errors.messages[0]));
    } else {
      // Nothing changed: the fill's bytes are still there, and so is the undo.
      QVERIFY2(scene.Undo()->isEnabled(), qPrintable(at));
    }
  }
}

void MainDialogTest::aDamagedSavePointsToRestoreNewestBackup() {
  const Bytes good = RingSave();
  // A save whose count exceeds its items, with a good backup beside it.
  Scene scene(RingCatalogue(), brimfill::testing::SignedSave({ImageAt(1, 0, 0, 5)}, {.count = 3}));
  scene.dir.Write("Hero.d2s.20251216-101500.bak", good);
  QVERIFY(scene.Start());
  scene.Main()->setCurrentIndex(0);
  scene.Go();
  // Go refuses the damaged save and shows one error.
  QCOMPARE(scene.errors.messages.size(), 1);
  const QString message = scene.errors.messages[0];
  QVERIFY2(message.startsWith(QStringLiteral("Hero.d2s: cannot read the item list: ")),
           qPrintable(message));
  QVERIFY2(message.endsWith(QStringLiteral("; nothing was changed; a backup of it exists: use "
                                           "Restore newest backup (right-click the window) to put "
                                           "it back")),
           qPrintable(message));
  // The message points to the window's menu, not to a command-line tool.
  QVERIFY(!message.contains(QStringLiteral("brimfill-cli")));
  // Doing what it says puts the backup back, and the save fills again.
  scene.Restore()->trigger();
  // Restore puts the good backup back.
  QVERIFY(brimfill::testing::ReadFile(scene.save) == good);
  scene.Go();
  QCOMPARE(scene.errors.messages.size(), 1);
  // 76 rings fill the restored save; no new error was added.
  QCOMPARE(CountOf(scene.save, 7), 76);
}

void MainDialogTest::levelSteppedJustBeforeGoHoldsForThatGo() {
  Scene scene(ManyNames(250, 72));
  QVERIFY(scene.Start());
  scene.form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(scene.form.get()));
  auto* level = scene.Get<QSpinBox>("seNLevel");
  // Clicking the down arrow steps the value and puts the focus into the field.
  QTest::mouseClick(level, Qt::LeftButton, {}, QPoint(level->width() - 4, level->height() - 4));
  // One click on the lower arrow steps 91 to 90 and focuses the field.
  QCOMPARE(level->value(), 90);
  QCOMPARE(QApplication::focusWidget(), level);
  QTest::keyClick(level, Qt::Key_Down);
  QTest::keyClick(level, Qt::Key_Down);
  // Two Down keys take it to 88.
  QCOMPARE(level->value(), 88);
  QCOMPARE(int(scene.form->ItemLevel()), 91);  // follows only when the focus leaves

  // A mouse click on Go takes the focus, so the level is read before the fill.
  QTest::mouseClick(scene.Get<QPushButton>("btGo"), Qt::LeftButton);
  QCOMPARE(int(scene.form->ItemLevel()), 88);
  QVERIFY(scene.Done()->isVisible());
  int main_items = 0;
  for (const TItem& item : ItemsOf(scene.save)) {
    if (item.TypeCode() != 242) continue;
    ++main_items;
    // Every item of code 242 carries level 88.
    QCOMPARE(LevelOf(item), 88);
  }
  // 18 items of Big241's code, as in the other full fills.
  QCOMPARE(main_items, 18);

  // A click on "Go" that does not move the focus (a programmatic one) takes the level too.
  level->setFocus();
  // The level goes from 88 to 89 with the focus still in the field.
  QTest::keyClick(level, Qt::Key_Up);
  scene.Go();
  // The form read the level even though a click() leaves the focus in the field.
  QCOMPARE(int(scene.form->ItemLevel()), 89);
}

void MainDialogTest::levelFieldTakesOnlySteps_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<QTestEventList>("keys");
  QTest::addColumn<int>("value");
  // Builds a key list from key and modifier pairs.
  const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
    QTestEventList events;
    for (const auto& [key, modifiers] : list) events.addKeyClick(key, modifiers);
    return events;
  };
  // A typed digit is refused: 91 stays.
  QTestEventList digits;
  digits.addKeyClicks(QStringLiteral("5"));
  QTest::newRow("a digit is refused") << 91 << digits << 91;
  QTestEventList select_and_type;
  select_and_type.addKeyClick(Qt::Key_A, Qt::ControlModifier);
  select_and_type.addKeyClicks(QStringLiteral("12"));
  // Select-all and typing change nothing.
  QTest::newRow("typing over the selection") << 40 << select_and_type << 40;
  QTest::newRow("backspace and delete") << 40 << keys({{Qt::Key_End, {}}, {Qt::Key_Backspace, {}},
                                                       {Qt::Key_Home, {}}, {Qt::Key_Delete, {}}})
                                        << 40;
  // Up at 91 stays at 91, the maximum.
  QTest::newRow("up at the top") << 91 << keys({{Qt::Key_Up, {}}}) << 91;
  // Down at 1 stays at 1, the minimum.
  QTest::newRow("down at the bottom") << 1 << keys({{Qt::Key_Down, {}}, {Qt::Key_Down, {}}}) << 1;
  // Up, Up, Down from 40 gives 41.
  QTest::newRow("steps of one") << 40 << keys({{Qt::Key_Up, {}}, {Qt::Key_Up, {}}, {Qt::Key_Down, {}}})
                                << 41;
  QTest::newRow("control does not make a step of ten")
      << 40 << keys({{Qt::Key_Down, Qt::ControlModifier}}) << 39;
  // Page keys do not step.
  QTest::newRow("page keys do not step") << 40 << keys({{Qt::Key_PageDown, {}}, {Qt::Key_PageUp, {}},
                                                        {Qt::Key_PageUp, {}}})
                                         << 40;
}

void MainDialogTest::levelFieldTakesOnlySteps() {
  QFETCH(int, start);
  QFETCH(QTestEventList, keys);
  QFETCH(int, value);
  Scene scene(ManyNames(1, 1));
  QVERIFY(scene.Start());
  scene.form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(scene.form.get()));
  auto* level = scene.Get<QSpinBox>("seNLevel");
  level->setValue(start);
  level->setFocus();
  keys.simulate(level);
  QCOMPARE(level->value(), value);
  // The shown text matches the value, so no half-typed digits linger.
  QCOMPARE(level->text(), QString::number(value));
  // Moving the focus away hands the value to the form.
  scene.Get<QWidget>("btGo")->setFocus();
  QCOMPARE(int(scene.form->ItemLevel()), value);
}

// Drives Qt's own file dialog once it is up: `act` gets it and the file name field.
static void WhenTheChooserIsUp(std::function<void(QFileDialog*, QLineEdit*)> act) {
  // The real file dialog runs its own loop inside StartDialog, so a timer on the application polls
  // for it meanwhile.
  auto* poll = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  // The shared counter lets the lambda count attempts across timeouts.
  QObject::connect(poll, &QTimer::timeout, qApp, [poll, tries, act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      // Skips every top-level widget that is not a visible file dialog.
      if (!dialog || !dialog->isVisible()) continue;
      poll->stop();
      // Stops and deletes the timer before acting, so it never fires again.
      poll->deleteLater();
      act(dialog, dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")));
      return;
    }
    // After 100 polls of 50 ms, about five seconds, it gives up.
    if (++*tries > 100) {  // never came up: give up rather than hang
      poll->stop();
      poll->deleteLater();
    }
  });
  // Polls every 50 ms.
  poll->start(50);
}

void MainDialogTest::realChooserPicksTheSaveThatIsThenFilled() {
  TempDir home;
  const QString wine_save = QString::fromStdString(home.path()) +
                            QStringLiteral("/.wine/drive_c/Program Files/Diablo II/save");
  QVERIFY(QDir().mkpath(wine_save));
  const HomeAt at(QString::fromStdString(home.path()));
  Scene scene(ManyNames(250, 72));
  // The save is written into the folder the chooser starts in.
  const std::string save = (wine_save + QStringLiteral("/Hero.d2s")).toStdString();
  brimfill::testing::WriteFile(save, DefaultSave());

  brimfill::ui::QtFileChooser real;
  bool checked = false;
  WhenTheChooserIsUp([&](QFileDialog* dialog, QLineEdit* name) {
    // Rejects the dialog if it is still up when the lambda returns, so a failed check cannot leave
    // StartDialog waiting.
    const auto never_hang = qScopeGuard([&] {
      if (dialog->isVisible()) dialog->reject();
    });
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(dialog->objectName(), QStringLiteral("CharDlg"));
    QCOMPARE(dialog->nameFilters(), QStringList({QStringLiteral("Diablo 2 Saved Characters (*.d2s)")}));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    // The dialog starts in the expected folder, compared by canonical path.
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(wine_save).canonicalPath());
    QVERIFY(name != nullptr);
    // The file name field starts empty.
    QVERIFY(name->text().isEmpty());  // no file name filled in beforehand
    // Once the start folder is listed, type the save's name there, as a user does. (Typing a
    // whole path races with the dialog reading each folder of it as the "/"s come in.)
    auto* files = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    QVERIFY(files != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return files->model()->rowCount(files->rootIndex()) > 0; }, 5000));
    QTest::keyClicks(name, QStringLiteral("Hero.d2s"));
    // The completer may have opened its list while typing; the Open button accepts either way.
    if (name->completer() != nullptr) name->completer()->popup()->hide();
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(buttons != nullptr);
    // Open is the accept button of the dialog's button box.
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    QVERIFY(open != nullptr && open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
    // A click on Open closes the dialog; the field's text is shown if it does not.
    QVERIFY2(!dialog->isVisible(), qPrintable(name->text()));
    checked = true;
  });
  auto form = std::make_unique<TForm1>(scene.Places(), real,
                                       scene.errors, scene.confirm, *scene.files, TStampSource(3));
  // StartDialog blocks in the file dialog until the poll drives it.
  QVERIFY(StartDialog(*form));
  QVERIFY(checked);
  // Compared by canonical path, since the dialog may return the path in another form.
  QCOMPARE(QFileInfo(form->SavePath()).canonicalFilePath(),
           QFileInfo(QString::fromStdString(save)).canonicalFilePath());
  QCOMPARE(form->findChild<QLabel*>(QStringLiteral("CharName"))->text(), QStringLiteral("Hero.d2s"));
  QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btGo")), Qt::LeftButton);
  QVERIFY(scene.errors.messages.isEmpty());
  // Go fills the chosen save with 18 items of code 242 and keeps the item of code 5.
  QCOMPARE(CountOf(save, 242), 18);
  QCOMPARE(CountOf(save, 5), 1);
}

void MainDialogTest::realChooserCancelled() {
  Scene scene(ManyNames(250, 72));
  brimfill::ui::QtFileChooser real;
  bool seen = false;
  WhenTheChooserIsUp([&](QFileDialog* dialog, QLineEdit*) {
    seen = true;
    // Rejecting closes the dialog with no file.
    dialog->reject();
  });
  TForm1 form(scene.Places(), real, scene.errors, scene.confirm, *scene.files);
  // The real chooser's cancel also makes StartDialog return false.
  QVERIFY(!StartDialog(form));
  QVERIFY(seen);
  QVERIFY(!form.isVisible());
  // As with the scripted chooser, no catalogue is read.
  QVERIFY(form.Catalogue().BaseItems().empty());
}

// Drives the first message box that comes up: `act` gets it.
static void WhenABoxIsUp(std::function<void(QMessageBox*)> act) {
  auto* poll = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  // The same polling as for the file dialog, for a visible message box.
  QObject::connect(poll, &QTimer::timeout, qApp, [poll, tries, act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      poll->stop();
      poll->deleteLater();
      act(box);
      return;
    }
    if (++*tries > 100) {  // never came up: give up rather than hang
      poll->stop();
      poll->deleteLater();
    }
  });
  // Polls every 20 ms, giving up after about two seconds.
  poll->start(20);
}

void MainDialogTest::realErrorBoxShowsNamesAsTheyAre() {
  // A save's name is never read as markup.
  const QString message = QStringLiteral("My <b>Hero</b> &amp; Co.d2s: File not found");
  QString shown;
  WhenABoxIsUp([&](QMessageBox* box) {
    // A box not in plain text format records a marker, so the comparison fails.
    shown = box->textFormat() == Qt::PlainText ? box->text() : QStringLiteral("(not plain)");
    box->accept();
  });
  // The call blocks until the poll accepts the box.
  brimfill::ui::QtErrorBox().ShowError(nullptr, message);
  QCOMPARE(shown, message);
}

void MainDialogTest::realConfirmationTakesOnlyItsActionButton() {
  const QString message = QStringLiteral("Put back My <b>Hero</b>.d2s.20251216-101500.bak?");
  // It defaults to cancelling: Enter and Esc both decline.
  brimfill::ui::QtConfirmation confirm;
  // Return takes the default button and Escape the cancel button; both must decline.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    QString default_button;
    WhenABoxIsUp([&](QMessageBox* box) {
      QCOMPARE(box->textFormat(), Qt::PlainText);
      // Records the default button's text, empty if there is none.
      default_button = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
      QTest::keyClick(box, key);
    });
    // The confirmation returns false after either key.
    QVERIFY(!confirm.Confirm(nullptr, message, QStringLiteral("Put back")));
    // The default button is not the action button.
    QVERIFY2(!default_button.contains(QStringLiteral("Put back")), qPrintable(default_button));
  }
  WhenABoxIsUp([&](QMessageBox* box) {
    // Clicks the button whose text is the action.
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == QStringLiteral("Put back")) button->click();
    }
  });
  // Only the action button makes the confirmation return true.
  QVERIFY(confirm.Confirm(nullptr, message, QStringLiteral("Put back")));
}

// QTEST_MAIN creates the application and runs every private slot in declaration order.
QTEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
