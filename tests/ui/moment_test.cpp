// The window shows one moment in time: "Align by time" (files and a live
// pass), files opened out of time order on the time axis and in Go to, the
// date on the axes, every beacon listed, and the frames that were not the
// satellite's telemetry counted in the status line.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "present/aligntexts.h"
#include "ui/chart/chartwidget.h"
#include "ui/window/gotodialog.h"
#include "ui_fixture.h"

using namespace kestrova;
using namespace kestrova::testing;

namespace {

std::string At(int hour, int minute, int second = 0) {
  return QStringLiteral("2026-12-13 %1:%2:%3 UTC")
      .arg(hour, 2, 10, QLatin1Char('0'))
      .arg(minute, 2, 10, QLatin1Char('0'))
      .arg(second, 2, 10, QLatin1Char('0'))
      .toStdString();
}

// `n` type-1 records a minute apart from hour:00, channel 11 from `first`.
Bytes Pass(int hour, int n, int first) {
  Bytes all;
  for (int i = 0; i < n; ++i)
    for (const Bytes& part : {Metadata(At(hour, i)), T1(first + i, 0)}) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

class MomentTest : public QObject {
  Q_OBJECT
 private:
  WindowFixture fx;
  QTemporaryDir config;
  QTcpServer server;

  QAction* Action(const char* name) const { return fx.Find<QAction>(QString::fromLatin1(name)); }
  QLabel* BlockLabel(int type) const { return fx.Find<QLabel>(QStringLiteral("BlockLabel%1").arg(type)); }
  ChartWidget* Chart() const { return fx.window->Chart(); }
  void Align(bool on) {
    QAction* align = Action("ViewAlignByTime");
    QVERIFY(align && align->isCheckable());
    align->setChecked(on);
  }

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());  // QSettings of the test
    QVERIFY(server.listen(QHostAddress::LocalHost));
  }
  void init() {
    fx.Reset();
    fx.Start();
  }
  void cleanup() { fx.window.reset(); }

  // Each block shows its own type's latest record at or before the shown
  // record's time and names its time and age; off, both blocks show the
  // same record number as before.
  void alignByTimeInAFile() {
    fx.Open(QStringList{fx.Write(
        "p.kss",
        Concat({Metadata(At(14, 24, 58)), T2(215), Metadata(At(14, 25, 0)), T1(501, 0), Metadata(At(14, 25, 1)),
                T1(502, 0), Metadata(At(14, 25, 5)), T2(220), Metadata(At(14, 25, 10)), T1(503, 0)}))});
    fx.Model().Option1_Click(11);
    fx.Model().SetScrollValue(3);
    QCOMPARE(fx.Box(11), QStringLiteral("503"));
    QCOMPARE(fx.Box(35), QString());  // paired by number: there is no type-2 record 3
    QVERIFY(!BlockLabel(1)->isVisible());
    Align(true);
    QCOMPARE(fx.Box(35), QStringLiteral("22.0"));
    QCOMPARE(BlockLabel(2)->text(), QStringLiteral("type-2 from 14:25:05, 5 s earlier"));
    QCOMPARE(BlockLabel(1)->text(), QStringLiteral("type-1 from 14:25:10, 5 s later"));
    QVERIFY(BlockLabel(1)->isVisible() && BlockLabel(2)->isVisible());
    fx.Model().SetScrollValue(1);
    QCOMPARE(fx.Box(11), QStringLiteral("501"));
    QCOMPARE(fx.Box(35), QStringLiteral("21.5"));
    QCOMPARE(BlockLabel(2)->text(), QStringLiteral("type-2 from 14:24:58, 2 s earlier"));
    // A type-2 channel: the type-1 block follows the type-2 record's time.
    fx.Model().Option1_Click(35);
    fx.Model().SetScrollValue(2);
    QCOMPARE(fx.Box(11), QStringLiteral("502"));
    QCOMPARE(BlockLabel(1)->text(), QStringLiteral("type-1 from 14:25:01, 4 s earlier"));
    Align(false);
    QCOMPARE(fx.Box(11), QStringLiteral("502"));  // record 2 of each type again
    QVERIFY(!BlockLabel(1)->isVisible() && !BlockLabel(2)->isVisible());
  }

  // At the window's default size the labels lie beside the boxes, inside
  // the window, and hold the longest label in two lines at most.
  void blockLabelsFitTheWindow() {
    Align(true);
    const QString longest = AlignedBlockText(2, 1, 0, 86400000 + 23 * 3600000 + 59 * 60000 + 59000);
    const QRect client = fx.window->ClientArea()->rect();
    for (int type : {1, 2}) {
      QLabel* label = BlockLabel(type);
      QVERIFY(client.contains(label->geometry()));
      const QRect need = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1000),
                                                           Qt::TextWordWrap | Qt::AlignRight, longest);
      QVERIFY2(need.height() <= label->height() && need.width() <= label->width(), qPrintable(longest));
      for (QLineEdit* box : fx.window->findChildren<QLineEdit*>())
        if (box->objectName().startsWith(QStringLiteral("Text1_")))
          QVERIFY2(!box->geometry().intersects(label->geometry()), qPrintable(box->objectName()));
    }
  }

  // The choice is remembered like the window's size.
  void alignIsRemembered() {
    fx.window->RememberGeometry();
    Align(true);
    fx.window->close();
    fx.Reset();
    fx.Start();
    QVERIFY(!Action("ViewAlignByTime")->isChecked());  // tests do not restore by themselves
    fx.window->RememberGeometry();
    QVERIFY(Action("ViewAlignByTime")->isChecked());
    QVERIFY(fx.Model().AlignByTime());
    Align(false);
    fx.window->close();
  }

  // While a live pass is followed both blocks show the newest record of
  // their type, also when only the other type's records arrive; the status
  // line counts the frames that were not the satellite's.
  void alignWhileFollowingALivePass() {
    QVERIFY(fx.window->Listen(QStringLiteral("127.0.0.1:%1").arg(server.serverPort())));
    QVERIFY(server.waitForNewConnection(10000));
    std::unique_ptr<QTcpSocket> tnc(server.nextPendingConnection());
    auto send = [&](const Bytes& bytes) {
      tnc->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
      tnc->flush();
    };
    send(Concat({T1(501, 0), T2(215)}));
    QTRY_COMPARE(fx.Model().Records().Type2Count(), 1u);
    fx.Model().Option1_Click(11);
    Align(true);
    send(Concat({T2(216), T2(217), T1(502, 0), T2(218)}));
    QTRY_COMPARE(fx.Box(35), QStringLiteral("21.8"));
    QCOMPARE(fx.Box(11), QStringLiteral("502"));
    send(Concat({T2(230), Type1({}, "DL1ABC")}));  // no type-1 record
    QTRY_COMPARE(fx.Box(35), QStringLiteral("23.0"));
    QCOMPARE(fx.Box(11), QStringLiteral("502"));
    QTRY_VERIFY2(fx.Status().contains(QStringLiteral(", 1 other frame")), qPrintable(fx.Status()));
    fx.Model().StopListening();
  }

  // Files opened out of time order: on the time axis every record at its
  // own time; the caption and Go to say that stamps go back; Go to a time
  // finds the record nearest at or after it over all records.
  void filesOutOfTimeOrder() {
    const QString late = fx.Write("pass03.kss", Pass(14, 10, 100));
    const QString early = fx.Write("pass01.kss", Pass(10, 10, 0));
    fx.Open(QStringList{late, early});
    fx.Model().Option1_Click(11);
    auto* time = fx.Find<QCheckBox>(QStringLiteral("Check2"));
    time->click();
    QVERIFY(Chart()->TimeAxis());
    Chart()->grab();
    const QRect plot = Chart()->PlotRect();
    QCOMPARE(Chart()->RecordAt(QPoint(plot.left() + 1, plot.center().y())), std::size_t{11});  // 10:00, read last
    QCOMPARE(Chart()->RecordAt(QPoint(plot.right(), plot.center().y())), std::size_t{10});
    QVERIFY2(Chart()->Caption().contains(QStringLiteral("stamps go back in time at 1 place")),
             qPrintable(Chart()->Caption()));
    QVERIFY2(Chart()->Caption().startsWith(QStringLiteral("20 of 20 records")), qPrintable(Chart()->Caption()));

    fx.window->MenuFileGoTo();
    GoToDialog* go = fx.window->GoToBox();
    QVERIFY(go->Note().startsWith(QStringLiteral("Stamps go back in time at 1 place")));
    go->Input()->setText(QStringLiteral("2026-12-13 10:04:30"));
    go->accept();
    QCOMPARE(go->Message(), QString());
    QCOMPARE(fx.Model().ScrollValue(), 16);  // 10:05 of the file read second
    QCOMPARE(fx.Box(11), QStringLiteral("5"));
    go->close();
    // The record axis, and the CSV, stay in file order.
    time->click();
    QCOMPARE(Chart()->RecordAt(QPoint(plot.left() + 1, plot.center().y())), std::size_t{1});

    // In time order: no note.
    fx.Open(QStringList{early, late});
    fx.window->MenuFileGoTo();
    QCOMPARE(fx.window->GoToBox()->Note(), QString());
    fx.window->GoToBox()->close();
  }

  // The first label of either axis carries the date, also zoomed into one
  // pass; repeated row labels are left out; the line breaks between passes
  // on the record axis too.
  void axesCarryTheDate() {
    Bytes capture = Pass(10, 10, 50);
    const Bytes later = Pass(13, 10, 50);
    capture.insert(capture.end(), later.begin(), later.end());
    fx.Open(QStringList{fx.Write("two.kss", capture)});
    fx.Model().Option1_Click(11);
    ChartWidget* chart = Chart();
    auto* bars = fx.Find<QCheckBox>(QStringLiteral("Check1"));
    bars->setChecked(false);
    chart->ZoomAt(0.5, chart->PlotRect().left() + 1);  // the first pass, zoomed
    QVERIFY(chart->Zoomed());
    chart->grab();
    QCOMPARE(chart->PaintedLabelTexts().value(0), QStringLiteral("13 Dec 2026 10:00"));
    chart->ShowAll();
    const QImage image = chart->grab().toImage();
    // Between record 10 (10:09) and record 11 (13:00): no line. All values
    // are 50..59, so the line would cross the middle of the gap.
    const QRect plot = chart->PlotRect();
    const double x = plot.left() + plot.width() * 10.0 / 20.0;
    int blue = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
      const QColor c = image.pixelColor(static_cast<int>(x), y);
      if (c.blue() > c.red() + 60) ++blue;
    }
    QCOMPARE(blue, 0);
    const QStringList& texts = chart->PaintedLabelTexts();
    for (qsizetype k = 1; k < texts.size(); ++k) QVERIFY2(texts[k] != texts[k - 1], qPrintable(texts[k]));
    QCOMPARE(texts.value(0), QStringLiteral("13 Dec 2026 10:00"));

    fx.Find<QCheckBox>(QStringLiteral("Check2"))->click();
    chart->grab();
    QVERIFY(chart->PaintedLabelTexts().value(0).startsWith(QStringLiteral("13 Dec 2026")));
    // Zoomed into a few minutes: the date stays on the first label.
    for (int k = 0; k < 8; ++k) chart->ZoomAt(0.5, chart->PlotRect().left() + 1);
    chart->grab();
    QVERIFY2(chart->PaintedLabelTexts().value(0).startsWith(QStringLiteral("13 Dec 2026 10:")),
             qPrintable(chart->PaintedLabelTexts().value(0)));
  }

  // A live pass of one minute: its label once, not once per record.
  void repeatedLabelsAreLeftOut() {
    Bytes capture;
    for (int i = 0; i < 30; ++i)
      for (const Bytes& part : {Metadata(At(16, 47, i)), T1(i, 0)})
        capture.insert(capture.end(), part.begin(), part.end());
    fx.Open(QStringList{fx.Write("live.kss", capture)});
    fx.Model().Option1_Click(11);
    Chart()->grab();
    QCOMPARE(Chart()->PaintedLabelTexts(), QStringList{QStringLiteral("13 Dec 2026 16:47")});
  }

  // Every beacon received is listed, also several in one block of the file;
  // after the run the status line counts the frames that were not the
  // satellite's telemetry.
  void everyBeaconAndOtherFrames() {
    Bytes cut = T1(9, 0);
    cut.pop_back();  // cut off by the end of the file
    fx.Open(QStringList{
        fx.Write("b.kss", Concat({Metadata(At(8, 0)), Beacon("K1 SUN"), T1(1, 0), Beacon("K1 ECLIPSE"),
                                  Type1({}, "DL1ABC"), Metadata(At(8, 1)), Beacon("K1 SUN"), T1(2, 0), cut}))});
    QVERIFY2(fx.Status().endsWith(QStringLiteral("b.kss \u2014 2 other frames")), qPrintable(fx.Status()));
    fx.window->MenuViewBeacons();
    auto* table = fx.window->findChild<QTableWidget*>(QStringLiteral("BeaconsTable"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("K1 SUN"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("K1 ECLIPSE"));
    QCOMPARE(table->item(2, 0)->text(), QString::fromStdString(At(8, 1)));
  }
};

QTEST_MAIN(MomentTest)
#include "moment_test.moc"
