// The program entry of `brimfill`: the window icon.
#include <QIcon>
#include <QtTest>

#include "ui/program.h"

class ProgramTest : public QObject {
  Q_OBJECT

private slots:
  void windowIconHoldsSmallAndLargeSizes();
};

void ProgramTest::windowIconHoldsSmallAndLargeSizes() {
  const QIcon icon = brimfill::ui::ProgramIcon();
  QVERIFY(!icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (const int size : {16, 32, 48, 256}) {
    QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    QVERIFY(!icon.pixmap(size).isNull());
  }
}

QTEST_MAIN(ProgramTest)
#include "program_test.moc"
