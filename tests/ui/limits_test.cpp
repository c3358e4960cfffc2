// The window's side of the limits: the value boxes' looks, the chart's
// hover text, the alarm list (rows, browsing, acknowledgement), the pass
// list (rows, choosing, export) and a limits file refused whole.

#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "ui/chart/chartwidget.h"
#include "ui/limits/alarmdock.h"
#include "ui/limits/limitslook.h"
#include "ui/limits/passesdock.h"
#include "ui/model/alarmmodel.h"
#include "ui/model/limitsmonitor.h"
#include "ui/model/passmodel.h"
#include "ui/window/limitspanel.h"
#include "ui_fixture.h"

namespace kestrova {

using testing::WindowFixture;

namespace {

// Channel 11 (type 1: 501, 502, 503): warning above 501.5, critical above
// 502.5; channel 35 (type 2: 21.5, 22.0): warning below 21.8.
const QByteArray Limits = "[Curr 3V3]\nyellow high = 501.5\nred high = 502.5\n\n[35]\nyellow low = 21.8\n";

}  // namespace

class LimitsWindowTest : public QObject {
  Q_OBJECT
  WindowFixture fx;
  QTemporaryDir config;

  // A window with the limits in force and the fixture's capture decoded.
  void StartWithLimits() {
    fx.Start();
    QFile f(fx.FilePath("limits.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(Limits);
    f.close();
    fx.window->Limits().LimitsChooser = [this](QWidget*) { return fx.FilePath("limits.ini"); };
    fx.window->Limits().MenuOpenLimits();
    QVERIFY(fx.window->Limits().Monitor().Limits());
    fx.Open(QStringList{fx.Write("a.kss", testing::ThreeAndTwo())});
  }
  QLineEdit* BoxOf(int ch) { return fx.Find<QLineEdit>(QStringLiteral("Text1_%1").arg(ch)); }

 private slots:
  // No limits file of the user's configuration is found by the search path.
  void initTestCase() { qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); }
  void init() { fx.Reset(); }
  void cleanup() { fx.window.reset(); }

  void BoxesShowTheShownRecordsVerdict() {
    StartWithLimits();
    MainViewModel& m = fx.Model();
    m.Option1_Click(11);
    QVERIFY(fx.window->windowTitle().endsWith(QStringLiteral("limits: limits.ini")));
    struct Case {
      int record;
      const char* severity11;  // channel 11's look
      const char* mark;
      const char* severity35;  // channel 35: record 1 below its limit
    };
    const Case cases[] = {{1, "", "", "warning"}, {2, "warning", "\u25B2", ""}, {3, "critical", "\u25B2", ""}};
    for (const Case& c : cases) {
      m.SetScrollValue(c.record);
      QCOMPARE(BoxOf(11)->property("limitSeverity").toString(), QString(c.severity11));
      QCOMPARE(BoxOf(11)->text(), QString::fromUtf8(c.mark) + QString::number(500 + c.record));
      QCOMPARE(BoxOf(35)->property("limitSeverity").toString(), QString(c.severity35));
    }
    QVERIFY(BoxOf(35)->text().startsWith(QString::fromUtf8("\u25BC")) == false);  // record 3 has no type-2 record
    m.SetScrollValue(1);
    QVERIFY(BoxOf(35)->text().startsWith(QString::fromUtf8("\u25BC")));
    m.SetScrollValue(3);
    const QString tip = WindowFixture::TipText(BoxOf(11)->toolTip());
    QVERIFY2(tip.contains(QStringLiteral("critical: \u25B2 above red high 502.5")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("yellow high 501.5")), qPrintable(tip));
    // A channel without limits looks as it always did.
    QLineEdit* plain = BoxOf(12);
    QVERIFY(plain->styleSheet().isEmpty());
    QVERIFY(plain->toolTip().isEmpty());
    QCOMPARE(plain->palette().color(QPalette::Base), BoxBackground);
    // Back in limits, the selected box is light yellow again.
    m.SetScrollValue(1);
    QVERIFY(BoxOf(11)->styleSheet().isEmpty());
    QCOMPARE(BoxOf(11)->palette().color(QPalette::Base), BoxBackgroundSelected);
    // The looks part in greyscale too: selection, white, warning, critical.
    QVERIFY(qGray(BoxBackgroundSelected.rgb()) - qGray(WarningFill.rgb()) >= 50);
    QVERIFY(qGray(WarningFill.rgb()) - qGray(CriticalFill.rgb()) >= 50);

    // The chart's hover text over record 3 names the limit crossed.
    ChartWidget* chart = fx.window->Chart();
    const QPoint at(static_cast<int>(chart->Viewport().MarkerX(3)), chart->PlotRect().center().y());
    QVERIFY2(chart->ToolTipAt(at).contains(QStringLiteral("above red high 502.5 mA")),
             qPrintable(chart->ToolTipAt(at)));
    const QPoint first(static_cast<int>(chart->Viewport().MarkerX(1)), chart->PlotRect().center().y());
    QVERIFY(!chart->ToolTipAt(first).contains(QStringLiteral("high")));
  }

  void ABadLimitsFileIsRefusedWhole() {
    StartWithLimits();
    QFile f(fx.FilePath("bad.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Curr 3V3]\nyellow high = 400\n[No Such Channel]\nred high = 1\n");
    f.close();
    fx.window->Limits().LimitsChooser = [this](QWidget*) { return fx.FilePath("bad.ini"); };
    fx.window->Limits().MenuOpenLimits();
    QVERIFY(fx.Model().StatusIsFailure());
    QVERIFY2(fx.Status().contains(QStringLiteral("bad.ini:3:")), qPrintable(fx.Status()));
    QVERIFY(fx.Status().contains(QStringLiteral("the limits in force stay")));
    QCOMPARE(*fx.window->Limits().Monitor().For(11)->yellowHigh, 501.5);
    QVERIFY(fx.window->windowTitle().endsWith(QStringLiteral("limits: limits.ini")));
  }

  void AlarmListRowsBrowsingAndAcknowledgement() {
    StartWithLimits();
    AlarmDock* dock = fx.window->Limits().Alarms();
    // Focus moves only in the active window (under a real X server too).
    fx.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fx.window.get()));
    fx.window->findChild<QAction*>(QStringLiteral("ViewAlarms"))->trigger();
    QVERIFY(dock->isVisible());
    QTableView* view = dock->View();
    QTRY_VERIFY(view->hasFocus());
    const QAbstractItemModel* rows = view->model();
    auto text = [&](int row, int column) { return rows->index(row, column).data().toString(); };
    QCOMPARE(rows->rowCount(), 2);
    // In the order they opened: channel 35 at stamp A, channel 11 at stamp B.
    QCOMPARE(text(0, AlarmModel::ChannelColumn), QStringLiteral("35 Temp PA1"));
    QCOMPARE(text(0, AlarmModel::StateColumn), QStringLiteral("back in limits"));
    QCOMPARE(text(1, AlarmModel::ChannelColumn), QStringLiteral("11 Curr 3V3"));
    QCOMPARE(text(1, AlarmModel::SeverityColumn), QString::fromUtf8("\u25B2 critical"));
    QCOMPARE(text(1, AlarmModel::FirstRecordColumn), QStringLiteral("2"));
    QCOMPARE(text(1, AlarmModel::LastRecordColumn), QStringLiteral("3"));
    QCOMPARE(text(1, AlarmModel::RecordsColumn), QStringLiteral("2"));
    QCOMPARE(text(1, AlarmModel::FirstTimeColumn), QString::fromStdString(testing::StampB));
    QCOMPARE(text(1, AlarmModel::StateColumn), QStringLiteral("active"));

    // Enter browses to the episode's first record, keys stay in the list.
    fx.Model().Option1_Click(3);
    view->setCurrentIndex(rows->index(0, 0));
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex().row(), 1);
    QCOMPARE(fx.Model().SelectedChannel(), 3);
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(fx.Model().SelectedChannel(), 11);
    QCOMPARE(fx.Model().ScrollValue(), 2);

    // Acknowledged: the episode back in limits leaves, the active one stays
    // with who acknowledged it.
    qputenv("USER", "opsA");
    dock->AcknowledgeAll();
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(text(0, AlarmModel::ChannelColumn), QStringLiteral("11 Curr 3V3"));
    QCOMPARE(text(0, AlarmModel::StateColumn), QStringLiteral("acknowledged (opsA)"));
    QVERIFY(rows->index(0, AlarmModel::StateColumn).data(Qt::ToolTipRole).toString().contains("opsA at "));

    // The same limits read again keep the acknowledgement.
    fx.window->Limits().MenuOpenLimits();
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(text(0, AlarmModel::StateColumn), QStringLiteral("acknowledged (opsA)"));
  }

  void ANewAlarmWhileListeningShowsInTheStatusLine() {
    StartWithLimits();
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QVERIFY(fx.window->Listen(QStringLiteral("127.0.0.1:%1").arg(server.serverPort())));
    QVERIFY(server.waitForNewConnection(10000));
    std::unique_ptr<QTcpSocket> tnc(server.nextPendingConnection());
    QTRY_VERIFY(fx.Status().contains(QStringLiteral(" connected")));
    auto send = [&](const testing::Bytes& bytes) {
      tnc->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
      tnc->flush();
    };
    // Temp PA1 went back in limits at record 2; 10.0 C opens a new episode.
    send(testing::T2(100));
    QTRY_VERIFY2(fx.Status().contains(QString::fromUtf8("Alarm: Temp PA1 warning \u25BC low at #3")),
                 qPrintable(fx.Status()));
    QCOMPARE(fx.window->Limits().Alarms()->Model()->rowCount(), 3);
    // Later refreshes keep it on the line.
    send(testing::T1(501, 1));
    QTRY_COMPARE(fx.Model().Records().Type1Count(), std::size_t{4});
    QVERIFY(fx.Status().contains(QStringLiteral("Alarm: Temp PA1")));
    fx.window->MenuFileStopListening();
  }

  void PassListRowsChoosingAndExport() {
    StartWithLimits();
    PassesDock* dock = fx.window->Limits().Passes();
    fx.Model().Option1_Click(11);
    fx.Model().SetScrollValue(3);
    fx.window->findChild<QAction*>(QStringLiteral("ViewPasses"))->trigger();
    QVERIFY(dock->isVisible());
    const QAbstractItemModel* rows = dock->View()->model();
    auto text = [&](int row, int column) { return rows->index(row, column).data().toString(); };
    QCOMPARE(rows->rowCount(), 1);  // 7 minutes between the stamps: one pass
    QCOMPARE(text(0, PassModel::Type1Column), QStringLiteral("3"));
    QCOMPARE(text(0, PassModel::Type2Column), QStringLiteral("2"));
    QCOMPARE(text(0, PassModel::AlarmsColumn), QStringLiteral("2"));
    QCOMPARE(text(0, PassModel::MinColumn), QStringLiteral("501"));
    QCOMPARE(text(0, PassModel::MaxColumn), QStringLiteral("503"));
    QCOMPARE(text(0, PassModel::ViolationsColumn), QStringLiteral("2"));
    // Another channel: its statistics.
    fx.Model().Option1_Click(35);
    QCOMPARE(rows->headerData(PassModel::MinColumn, Qt::Horizontal).toString(), QStringLiteral("Temp PA1 min"));
    QCOMPARE(text(0, PassModel::ViolationsColumn), QStringLiteral("1"));

    // Choosing the pass browses to its first record.
    fx.Model().Option1_Click(11);
    fx.Model().SetScrollValue(3);
    dock->View()->selectRow(0);
    QCOMPARE(fx.Model().ScrollValue(), 1);

    // Export: CSV written whole; never over an input.
    bool ok = false;
    const QString out = fx.FilePath("passes.csv");
    dock->Export(out, &ok);
    QVERIFY(ok);
    QFile csv(out);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QVERIFY(lines[0].startsWith("pass;start;end"));
    QVERIFY(lines[1].startsWith("1;"));
    const QString capture = fx.FilePath("a.kss");
    const QByteArray before = [&] {
      QFile in(capture);
      in.open(QIODevice::ReadOnly);
      return in.readAll();
    }();
    const QString refused = dock->Export(capture, &ok);
    QVERIFY(!ok);
    QVERIFY2(!refused.isEmpty(), qPrintable(refused));
    QFile in(capture);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), before);
  }
};

}  // namespace kestrova

QTEST_MAIN(kestrova::LimitsWindowTest)
#include "limits_test.moc"
