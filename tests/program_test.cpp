// The program entry of `brimfill`: its command line, the save it names, the window icon, and
// the real program answering --help and --version without a display.
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <cstdint>
#include <optional>
#include <string>

#include "fill/fill.h"
#include "testing/fixtures.h"
#include "ui/form1.h"
#include "ui/program.h"
#include "ui/seams.h"

using brimfill::testing::TempDir;
using brimfill::ui::TCommandLine;
using Action = brimfill::ui::TCommandLine::TAction;

Q_DECLARE_METATYPE(brimfill::ui::TCommandLine::TAction)

namespace {

class RecordingErrorBox : public brimfill::ui::ErrorBox {
public:
  void ShowError(QWidget*, const QString& message) override { messages << message; }
  QStringList messages;
};

// No test here changes a save after it is chosen: a confirmation is never asked for.
class Unasked : public brimfill::ui::Confirmation {
public:
  bool Confirm(QWidget*, const QString&, const QString&) override {
    qFatal("a confirmation was asked for");
  }
};

// The message a fill of `path` fails with: what the dialog shows after "Go".
QString FillError(const QString& path) {
  std::int64_t stamp = 0;
  const brimfill::FillOptions options{.SavePath = QFile::encodeName(path).toStdString(),
                                      .NextStamp = stamp};
  try {
    brimfill::FillContainers(options, brimfill::TCatalogue());
  } catch (const std::exception& error) {
    return QString::fromStdString(error.what());
  }
  return QStringLiteral("(the fill did not fail)");
}

// Runs the real brimfill with no display of any kind.
struct Run {
  int status = -1;
  QString out;
  QString err;
};
Run RunHeadless(const QStringList& arguments) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    env.remove(QString::fromLatin1(name));
  }
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(BRIMFILL_DIALOG_BINARY), arguments);
  Run run;
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

const QString kVersionLine = QStringLiteral("brimfill " BRIMFILL_VERSION "\n");

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT

private slots:
  void commandLineIsRead_data();
  void commandLineIsRead();
  void helpNamesTheProgramTheOptionsAndTheSave();

  void givenSaveOpensWithoutAsking();
  void givenSaveThatIsNoFileShowsTheFillsErrorAndEnds_data();
  void givenSaveThatIsNoFileShowsTheFillsErrorAndEnds();

  void windowIconHoldsSmallAndLargeSizes();

  void realProgramAnswersWithoutADisplay_data();
  void realProgramAnswersWithoutADisplay();
};

void ProgramTest::commandLineIsRead_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<Action>("action");
  QTest::addColumn<QString>("save");  // Run: the save, empty for none
  QTest::addColumn<QString>("text");  // Answer: the whole text; Refuse: a part of it
  QTest::addColumn<bool>("unknown");  // Refuse: for an option that may be the toolkit's

  const QString help = brimfill::ui::HelpText();
  const auto row = [](const char* what, QStringList arguments, Action action, QString save,
                      QString text, bool unknown = false) {
    arguments.prepend(QStringLiteral("/some/folder/brimfill"));
    QTest::newRow(what) << arguments << action << save << text << unknown;
  };
  row("nothing: the chooser asks", {}, Action::Run, {}, {});
  row("one save", {"Hero.d2s"}, Action::Run, "Hero.d2s", {});
  row("a save named like an option, after --", {"--", "-v.d2s"}, Action::Run, "-v.d2s", {});
  row("--help", {"--help"}, Action::Answer, {}, help);
  row("-h", {"-h"}, Action::Answer, {}, help);
  row("help before a save", {"--help", "Hero.d2s"}, Action::Answer, {}, help);
  row("--version", {"--version"}, Action::Answer, {}, kVersionLine);
  row("-v", {"-v"}, Action::Answer, {}, kVersionLine);
  row("two saves", {"A.d2s", "B.d2s"}, Action::Refuse, {}, "one save at a time, and 2 were given");
  row("an empty save", {""}, Action::Refuse, {}, "empty SAVE");
  row("an unknown option", {"--bogus"}, Action::Refuse, {}, "Unknown option 'bogus'", true);
  row("Qt's option", {"-platform", "offscreen"}, Action::Refuse, {}, "Unknown option", true);
  row("an option with a value it does not take", {"--version=2"}, Action::Refuse, {},
      "Unexpected value after '--version'");
}

void ProgramTest::commandLineIsRead() {
  QFETCH(QStringList, arguments);
  QFETCH(Action, action);
  QFETCH(QString, save);
  QFETCH(QString, text);
  QFETCH(bool, unknown);
  const TCommandLine line = brimfill::ui::ParseCommandLine(arguments);
  QCOMPARE(line.Action, action);
  QCOMPARE(line.UnknownOptions, unknown);
  switch (action) {
    case Action::Run:
      QCOMPARE(line.Save.value_or(QString()), save);
      QCOMPARE(line.Save.has_value(), !save.isEmpty());
      break;
    case Action::Answer:
      QCOMPARE(line.Text, text);
      break;
    case Action::Refuse:
      QVERIFY2(line.Text.startsWith(QStringLiteral("brimfill: ")), qPrintable(line.Text));
      QVERIFY2(line.Text.contains(text), qPrintable(line.Text));
      QVERIFY(line.Text.endsWith(QStringLiteral("Try 'brimfill --help' for more information.\n")));
      break;
  }
}

void ProgramTest::helpNamesTheProgramTheOptionsAndTheSave() {
  const QString help = brimfill::ui::HelpText();
  QVERIFY2(help.startsWith(QStringLiteral("Usage: brimfill [options] [SAVE]\n")), qPrintable(help));
  for (const char* part : {"-h, --help", "-v, --version", "SAVE", "file chooser"}) {
    QVERIFY2(help.contains(QLatin1String(part)), part);
  }
  // Qt's --help-all is not offered: help shows every option there is.
  QVERIFY(!help.contains(QStringLiteral("--help-all")));
  // It fits a terminal of 80 columns.
  for (const QString& line : help.split(QLatin1Char('\n'))) QVERIFY2(line.size() <= 80, qPrintable(line));
}

void ProgramTest::givenSaveOpensWithoutAsking() {
  TempDir dir;
  dir.Write("Hero.d2s", brimfill::testing::SignedSave({brimfill::testing::ImageAt(1, 0, 0, 5)}));
  const QString folder = QString::fromStdString(dir.path());
  const QString old_current = QDir::currentPath();
  QDir::setCurrent(folder);
  RecordingErrorBox errors;
  brimfill::ui::TGivenSave given(QStringLiteral("Hero.d2s"), errors);
  Unasked unasked;
  brimfill::ui::TForm1 form(brimfill::testing::ScratchPlaces(dir.path(), dir.path()), given, errors,
                            unasked, brimfill::PosixFileSystem(), brimfill::TStampSource(7));
  const bool started = brimfill::ui::StartDialog(form);
  QDir::setCurrent(old_current);

  QVERIFY(started);
  QVERIFY(!given.Failed());
  // The path is made absolute, so that the save stays the same whatever the current folder.
  QCOMPARE(form.SavePath(), QString::fromStdString(dir.File("Hero.d2s")));
  QCOMPARE(form.findChild<QLabel*>(QStringLiteral("CharName"))->text(), QStringLiteral("Hero.d2s"));
  // No catalogue file in the scratch places: the built-in catalogue is read, and nothing is
  // reported.
  QCOMPARE(errors.messages, QStringList());
  QCOMPARE(form.Catalogue().BaseItems().size(), std::size_t{721});
}

void ProgramTest::givenSaveThatIsNoFileShowsTheFillsErrorAndEnds_data() {
  QTest::addColumn<QString>("name");  // in a scratch folder holding a folder "Saves"
  QTest::newRow("a missing file") << "Missing.d2s";
  QTest::newRow("a file in a missing folder") << "Nowhere/Missing.d2s";
  QTest::newRow("a folder") << "Saves";
  QTest::newRow("a link to nothing") << "Dangling.d2s";
}

void ProgramTest::givenSaveThatIsNoFileShowsTheFillsErrorAndEnds() {
  QFETCH(QString, name);
  TempDir dir;
  const QString folder = QString::fromStdString(dir.path());
  QVERIFY(QDir(folder).mkdir(QStringLiteral("Saves")));
  QVERIFY(QFile::link(folder + QStringLiteral("/Gone.d2s"), folder + QStringLiteral("/Dangling.d2s")));
  const QString path = folder + QLatin1Char('/') + name;

  RecordingErrorBox errors;
  brimfill::ui::TGivenSave given(path, errors);
  Unasked unasked;
  brimfill::ui::TForm1 form(brimfill::testing::ScratchPlaces(dir.path(), dir.path()), given, errors,
                            unasked, brimfill::PosixFileSystem(), brimfill::TStampSource(7));
  QVERIFY(!brimfill::ui::StartDialog(form));
  QVERIFY(given.Failed());
  QVERIFY(!form.isVisible());
  // The box names the save, as the dialog's other error boxes do.
  QCOMPARE(errors.messages,
           QStringList{QFileInfo(path).fileName() + QStringLiteral(": ") + FillError(path)});
}

void ProgramTest::windowIconHoldsSmallAndLargeSizes() {
  const QIcon icon = brimfill::ui::ProgramIcon();
  QVERIFY(!icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (const int size : {16, 32, 48, 256}) {
    QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    QVERIFY(!icon.pixmap(size).isNull());
  }
}

void ProgramTest::realProgramAnswersWithoutADisplay_data() {
  // "{dir}" stands for a scratch folder holding Hero.d2s.
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("out");
  QTest::addColumn<QString>("err");     // the whole of stderr; with the toolkit, a part of it
  QTest::addColumn<bool>("toolkit");    // the toolkit starts, and may warn of its set-up
  const QStringList offscreen{"-platform", "offscreen"};
  const auto row = [](const char* what, const QStringList& arguments, int status,
                      const QString& out, const QString& err, bool toolkit = false) {
    QTest::newRow(what) << arguments << status << out << err << toolkit;
  };
  const QString try_help = QStringLiteral("Try 'brimfill --help' for more information.\n");
  row("--help", {"--help"}, 0, brimfill::ui::HelpText(), {});
  row("--version", {"--version"}, 0, kVersionLine, {});
  row("two saves", {"A.d2s", "B.d2s"}, 2, {},
      "brimfill: one save at a time, and 2 were given\n" + try_help);
  row("a value for --version", {"--version=2"}, 2, {},
      "brimfill: Unexpected value after '--version'.\n" + try_help);
  // An option unknown here may be the toolkit's own, so the toolkit is started first; without a
  // display it cannot start, and the line is refused all the same.
  row("an unknown option", {"--bogus"}, 2, {}, "brimfill: Unknown option 'bogus'.\n" + try_help);
  row("a missing save", {"{dir}/Missing.d2s"}, 1, {},
      "brimfill: {dir}/Missing.d2s: File not found\n");
  row("a save in a missing folder", {"{dir}/Nowhere/Hero.d2s"}, 1, {},
      "brimfill: {dir}/Nowhere/Hero.d2s: Invalid filename\n");
  row("a save", {"{dir}/Hero.d2s"}, 1, {},
      "brimfill: the dialog needs a display, and none could be opened; brimfill-cli fills a save "
      "without one\n",
      true);
  // The toolkit takes out its own options before it finds that it has no display.
  row("a platform that needs a display, then --version", {"-platform", "xcb", "--version"}, 0,
      kVersionLine, {});
  // Qt's own options are taken out by the toolkit, which needs a platform, before the line is
  // read again.
  row("Qt's options, then --version", offscreen + QStringList{"--version"}, 0, kVersionLine, {},
      true);
  row("Qt's options, then an unknown one", offscreen + QStringList{"--bogus"}, 2, {},
      "brimfill: Unknown option 'bogus'", true);
}

void ProgramTest::realProgramAnswersWithoutADisplay() {
  QFETCH(QStringList, arguments);
  QFETCH(int, status);
  QFETCH(QString, out);
  QFETCH(QString, err);
  QFETCH(bool, toolkit);
  TempDir dir;
  dir.Write("Hero.d2s", brimfill::testing::SignedSave({brimfill::testing::ImageAt(1, 0, 0, 5)}));
  const QString folder = QString::fromStdString(dir.path());
  arguments.replaceInStrings(QStringLiteral("{dir}"), folder);
  err.replace(QStringLiteral("{dir}"), folder);
  const Run run = RunHeadless(arguments);
  if (toolkit) {
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
  } else {
    QCOMPARE(run.err, err);
  }
  QCOMPARE(run.out, out);
  QCOMPARE(run.status, status);
}

QTEST_MAIN(ProgramTest)
#include "program_test.moc"
