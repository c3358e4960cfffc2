// A decoding run's account: where it is, and what the status line says at
// its end.

#include "ui/model/runreport.h"

#include <QTest>

namespace kestrova {

class RunReportTest : public QObject {
  Q_OBJECT

 private slots:
  // The place is the file's base name, with its index and the run's count only when the run has
  // more than one file; an archive range given to Start replaces it. TitleSuffix makes the same
  // choice for the window title.
  void PlaceNamesTheFileOfSeveralOrTheArchiveRange() {
    RunReport report;
    // nullopt means no archive range: the run reads 12 files by name.
    report.Start(12, std::nullopt);
    report.BeginFile(QStringLiteral("/data/pass02.kss"), 2, 0);
    QCOMPARE(report.PlaceText(), QStringLiteral("pass02.kss (2 of 12)"));
    QCOMPARE(*report.ProgressText(45, 100), QStringLiteral("pass02.kss (2 of 12): 45%"));
    // 459 of 1000 is 45.9%, which must count as 45 for this call to return nothing, so the
    // percentage is cut, not rounded.
    QVERIFY(!report.ProgressText(459, 1000));  // the same percentage is not shown again
    report.Start(1, std::nullopt);
    report.BeginFile(QStringLiteral("/data/pass02.kss"), 1, 0);
    QCOMPARE(report.PlaceText(), QStringLiteral("pass02.kss"));
    // With a count of 0 and a range, the range string also goes in as the file's name, and no "(1
    // of …)" is added.
    report.Start(0, QStringLiteral("mission.db, 13 Dec"));
    report.BeginFile(QStringLiteral("mission.db, 13 Dec"), 1, 0);
    QCOMPARE(report.PlaceText(), QStringLiteral("mission.db, 13 Dec"));
    QCOMPARE(RunReport::TitleSuffix({}, QStringLiteral("mission.db, 13 Dec")),
             QString::fromUtf8(" \u2014 mission.db, 13 Dec"));
    // One file gives its base name after an em dash, two or more give a count, and neither files
    // nor a range gives an empty suffix.
    QCOMPARE(RunReport::TitleSuffix({"/data/a.kss"}, std::nullopt), QString::fromUtf8(" \u2014 a.kss"));
    QCOMPARE(RunReport::TitleSuffix({"/data/a.kss", "/data/b.kss"}, std::nullopt),
             QString::fromUtf8(" \u2014 2 files"));
    QCOMPARE(RunReport::TitleSuffix({}, std::nullopt), QString());
  }

  // Each row is one run of three files a, b and c; the flags say how b and c end, and "others"
  // goes straight to EndStatus.
  void EndStatus_data() {
    QTest::addColumn<bool>("failed");       // b.kss cannot be read
    QTest::addColumn<bool>("empty");        // c.kss holds no frame
    QTest::addColumn<bool>("stopped");      // stopped during c.kss
    QTest::addColumn<QString>("others");    // frames not the satellite's
    QTest::addColumn<QString>("expected");  // "=" keeps the line as it is
    QTest::addColumn<bool>("failure");
    const QString others = QStringLiteral("3 other frames");
    // With nothing to add, EndStatus returns no status.
    QTest::newRow("all read") << false << false << false << QString() << QStringLiteral("=") << false;
    QTest::newRow("others only: after the last name")
        << false << false << false << others << QString::fromUtf8("c.kss \u2014 3 other frames") << false;
    QTest::newRow("a file without frames")
        << false << true << false << QString() << QStringLiteral("c.kss: 0 frames") << false;
    QTest::newRow("notes and others") << false << true << false << others
                                      << QStringLiteral("c.kss: 0 frames; 3 other frames") << false;
    QTest::newRow("stopped: no note") << false << true << true << QString()
                                      << QStringLiteral("stopped after c.kss (3 of 3)") << false;
    // Only this row sets failure: the read error leads the line, before the notes.
    QTest::newRow("a failure first") << true << true << false << others
                                     << QStringLiteral("b.kss: cannot read; c.kss: 0 frames; 3 other frames") << true;
  }

  // BeginFile takes a name, the file's index and the run's frame total before it; EndOfFile takes
  // the total after it and returns the text to show, or none.
  void EndStatus() {
    QFETCH(bool, failed);
    QFETCH(bool, empty);
    QFETCH(bool, stopped);
    QFETCH(QString, others);
    QFETCH(QString, expected);
    QFETCH(bool, failure);
    RunReport report;
    report.Start(3, std::nullopt);
    report.BeginFile(QStringLiteral("a.kss"), 1, 0);
    report.FramesListed(2);
    // a.kss takes the total from 0 to 2, so it ends normally and its name is shown.
    QCOMPARE(*report.EndOfFile(2, false, QLocale::c()), QStringLiteral("a.kss"));
    report.BeginFile(QStringLiteral("b.kss"), 2, 2);
    if (failed) {
      QCOMPARE(report.FileFailed("b.kss", "cannot read"), QStringLiteral("b.kss: cannot read"));
      QVERIFY(!report.EndOfFile(2, false, QLocale::c()));  // the failure stays shown
    } else {
      report.FramesListed(1);
      report.EndOfFile(3, false, QLocale::c());
    }
    // A failed b adds no frames, so c starts at 2 instead of 3.
    const std::size_t before = failed ? 2 : 3;
    report.BeginFile(QStringLiteral("c.kss"), 3, before);
    if (!empty) report.FramesListed(1);
    // An empty c ends at the total it began with, which yields the "c.kss: 0 frames" note.
    QCOMPARE(*report.EndOfFile(empty ? before : before + 1, stopped, QLocale::c()), QStringLiteral("c.kss"));
    // "c.kss" is the status line's present text, which the "others only" row extends after the
    // name.
    const std::optional<RunReport::Status> status = report.EndStatus(stopped, others, QStringLiteral("c.kss"));
    if (expected == QLatin1String("=")) {
      QVERIFY(!status);
      return;
    }
    QVERIFY(status);
    QCOMPARE(status->text, expected);
    QCOMPARE(status->failure, failure);
  }
};

}  // namespace kestrova

QTEST_GUILESS_MAIN(kestrova::RunReportTest)
#include "runreport_test.moc"
