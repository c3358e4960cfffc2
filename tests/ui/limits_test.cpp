// The window's side of the limits: the value boxes' looks, the chart's
// hover text, the alarm list (rows, browsing, acknowledgement), the pass
// list (rows, choosing, export) and a limits file refused whole.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "ui/chart/chartwidget.h"
#include "ui/limits/alarmdock.h"
#include "ui/limits/alarmindicator.h"
#include "ui/limits/limitslook.h"
#include "ui/limits/passesdock.h"
#include "ui/model/alarmmodel.h"
#include "ui/model/limitsmonitor.h"
#include "ui/model/passmodel.h"
#include "ui/window/limitspanel.h"
#include "ui/window/listplace.h"
#include "ui/window/statusfit.h"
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
    QCOMPARE(text(1, AlarmModel::FirstRecordColumn), QStringLiteral("type-1 #2"));
    QCOMPARE(text(1, AlarmModel::LastRecordColumn), QStringLiteral("type-1 #3"));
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

    // Acknowledged: the episode back in limits stays as cleared (the
    // history, in grey), the active one as acknowledged, with who did it.
    qputenv("USER", "opsA");
    dock->AcknowledgeAll();
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(text(0, AlarmModel::StateColumn), QStringLiteral("cleared (opsA)"));
    QVERIFY(rows->index(0, AlarmModel::ChannelColumn).data(Qt::ForegroundRole).isValid());
    QCOMPARE(text(1, AlarmModel::StateColumn), QStringLiteral("acknowledged (opsA)"));
    QVERIFY(rows->index(1, AlarmModel::StateColumn).data(Qt::ToolTipRole).toString().contains("opsA at "));

    // The same limits read again keep the acknowledgements.
    fx.window->Limits().MenuOpenLimits();
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(text(0, AlarmModel::StateColumn), QStringLiteral("cleared (opsA)"));
    QCOMPARE(text(1, AlarmModel::StateColumn), QStringLiteral("acknowledged (opsA)"));
  }

  // The filter's choices and a column's sort, through the list's own controls.
  void AlarmListFiltersAndSorts() {
    StartWithLimits();
    AlarmDock* dock = fx.window->Limits().Alarms();
    fx.window->Limits().OpenList(dock);
    QTableView* view = dock->View();
    const QAbstractItemModel* rows = view->model();
    auto channels = [&] {
      QStringList out;
      for (int r = 0; r < rows->rowCount(); ++r) out << rows->index(r, AlarmModel::ChannelColumn).data().toString();
      return out.join(',');
    };
    QCOMPARE(channels(), QStringLiteral("35 Temp PA1,11 Curr 3V3"));
    auto check = [&](const char* name) { dock->findChild<QCheckBox*>(QString::fromLatin1(name))->click(); };
    check("AlarmActiveOnly");
    QCOMPARE(channels(), QStringLiteral("11 Curr 3V3"));
    check("AlarmActiveOnly");
    check("AlarmCriticalOnly");
    QCOMPARE(channels(), QStringLiteral("11 Curr 3V3"));
    check("AlarmCriticalOnly");
    auto* channel = dock->findChild<QComboBox*>(QStringLiteral("AlarmChannel"));
    QCOMPARE(channel->count(), 3);  // all, and the two channels with limits
    channel->setCurrentIndex(channel->findData(35));
    QCOMPARE(channels(), QStringLiteral("35 Temp PA1"));
    channel->setCurrentIndex(0);
    // Acknowledged and back in limits: the history, which can be hidden.
    view->setCurrentIndex(rows->index(0, 0));
    dock->AcknowledgeSelected();
    check("AlarmUnacknowledgedOnly");
    QCOMPARE(channels(), QStringLiteral("11 Curr 3V3"));
    check("AlarmUnacknowledgedOnly");
    check("AlarmHideCleared");
    QCOMPARE(channels(), QStringLiteral("11 Curr 3V3"));
    check("AlarmHideCleared");
    // A click on a title sorts by it, numbers as numbers; again reverses.
    QCOMPARE(channels(), QStringLiteral("35 Temp PA1,11 Curr 3V3"));
    QHeaderView* header = view->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(AlarmModel::ChannelColumn) + 5, header->height() / 2));
    QCOMPARE(channels(), QStringLiteral("11 Curr 3V3,35 Temp PA1"));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(AlarmModel::ChannelColumn) + 5, header->height() / 2));
    QCOMPARE(channels(), QStringLiteral("35 Temp PA1,11 Curr 3V3"));
    // Enter on a sorted, filtered row browses to that row's episode.
    view->setCurrentIndex(rows->index(1, 0));
    dock->Open(1);
    QCOMPARE(fx.Model().SelectedChannel(), 11);
  }

  // The indicator says the unacknowledged alarms in text and colour; a
  // click and Ctrl+Shift+A open the list.
  void TheIndicatorSaysTheUnacknowledgedAlarms() {
    fx.Start();
    AlarmIndicator* indicator = fx.window->Limits().Indicator();
    QCOMPARE(indicator->text(), QStringLiteral("No limits"));
    QCOMPARE(fx.window->menuBar()->cornerWidget(Qt::TopRightCorner), indicator);
    fx.window->close();
    fx.Reset();
    StartWithLimits();
    indicator = fx.window->Limits().Indicator();
    QCOMPARE(indicator->text(), QString::fromUtf8("\u25A0 CRITICAL: 2 unacknowledged"));
    QCOMPARE(indicator->Level(), AlarmLevel::Critical);
    QVERIFY(indicator->isVisible());
    AlarmDock* dock = fx.window->Limits().Alarms();
    QVERIFY(!dock->isVisible());
    indicator->click();
    QVERIFY(dock->isVisible());
    dock->close();
    QVERIFY(!fx.Find<QAction>(QStringLiteral("ViewAlarms"))->isChecked());
    QCOMPARE(fx.Find<QAction>(QStringLiteral("ShowAlarmList"))->shortcut(),
             QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    fx.Find<QAction>(QStringLiteral("ShowAlarmList"))->trigger();
    QVERIFY(dock->isVisible());
    QVERIFY(fx.Find<QAction>(QStringLiteral("ViewAlarms"))->isChecked());
    dock->AcknowledgeAll();
    QCOMPARE(indicator->text(), QStringLiteral("No new alarms (1 active)"));
    QCOMPARE(indicator->Level(), AlarmLevel::Quiet);
  }

  // Where a list opens, for the screen and the window it meets.
  void ListsOpenWhereTheyFit() {
    const QRect screen(0, 0, 1920, 1050);
    const QSize list(600, 250);
    ListRoom room;
    room.screen = screen;
    room.list = list;
    room.gridTop = 20;      // below the menu bar
    room.gridBottom = 220;  // the chart's top
    const struct {
      const char* what;
      QRect window;
      int spare;
      bool maximised, otherDocked;
      ListPlace::How how;
      QRect windowAfter, listAt;
    } cases[] = {
        {"room in the window", {100, 100, 1600, 1000}, 300, false, false, ListPlace::Docked, {}, {}},
        {"the other list docked", {100, 100, 673, 900}, 0, false, true, ListPlace::Docked, {}, {}},
        {"the window grows down", {600, 100, 673, 680}, 0, false, false, ListPlace::Grown, {600, 100, 673, 930}, {}},
        {"and moves up at the screen's end",
         {600, 300, 673, 680},
         20,
         false,
         false,
         ListPlace::Grown,
         {600, 140, 673, 910},
         {}},
        {"maximised, too little room: beside",
         {600, 0, 673, 1050},
         10,
         true,
         false,
         ListPlace::Floating,
         {},
         {1273, 0, 600, 1050}},
        {"no room beside: below", {0, 100, 1700, 600}, 0, true, false, ListPlace::Floating, {}, {0, 700, 1700, 250}},
        {"nothing fits: over the channel grid",
         {0, 0, 1920, 1050},
         0,
         true,
         false,
         ListPlace::Floating,
         {},
         {0, 20, 1920, 200}},
    };
    for (const auto& c : cases) {
      room.window = c.window;
      room.spare = c.spare;
      room.maximised = c.maximised;
      room.otherDocked = c.otherDocked;
      const ListPlace p = PlaceList(room);
      QVERIFY2(p.how == c.how, c.what);
      if (c.how == ListPlace::Grown) QVERIFY2(p.window == c.windowAfter, c.what);
      if (c.how == ListPlace::Floating) {
        QVERIFY2(p.list == c.listAt, c.what);
        QVERIFY2(screen.contains(p.list), c.what);
      }
    }
    // A small screen (scale 1.5 on 1920 x 1080): the window moves aside.
    room.screen = QRect(0, 0, 1280, 690);
    room.window = QRect(300, 5, 673, 680);
    room.spare = 0;
    room.maximised = false;
    const ListPlace aside = PlaceList(room);
    QCOMPARE(aside.how, ListPlace::Floating);
    QVERIFY(aside.windowMoved);
    QCOMPARE(aside.window.left(), 0);
    QVERIFY(!aside.list.intersects(aside.window) && room.screen.contains(aside.list));
    QCOMPARE(HalfOf(QRect(0, 0, 600, 250), true), QRect(300, 0, 300, 250));
    QCOMPARE(HalfOf(QRect(0, 0, 300, 680), false), QRect(0, 0, 300, 340));
  }

  // The status line gives the alarm its whole text; the link's part gives way.
  void TheStatusLineNeverCutsTheAlarm() {
    const QFontMetrics fm(QApplication::font());
    const QString link =
        QStringLiteral("127.0.0.1:8001 connected \u2014 1234 frames, 617 type-1, 617 type-2, last 0 s ago");
    const QString alarm =
        QString::fromUtf8("Alarm: Battery Voltage critical \u25BC low at type-1 #1234 2026-12-13 08:31:07");
    const int alarmWidth = fm.horizontalAdvance(alarm);
    for (const int width : {alarmWidth + 400, alarmWidth + 120, alarmWidth + 20, alarmWidth}) {
      const QString shown = FitStatusLine(link, alarm, width, fm);
      QVERIFY2(shown.endsWith(alarm), qPrintable(shown));
      QVERIFY2(fm.horizontalAdvance(shown) <= width, qPrintable(shown));
      QVERIFY2(shown.startsWith(QStringLiteral("127.0")) || shown == alarm, qPrintable(shown));
    }
    QCOMPARE(FitStatusLine(link, alarm, alarmWidth + 20, fm), alarm);  // too little of the link would be left
    QCOMPARE(FitStatusLine(link, alarm, 100000, fm), JoinStatusLine(link, alarm));
    // Only an alarm wider than the whole line is shortened; no alarm: as before.
    QVERIFY(fm.horizontalAdvance(FitStatusLine(link, alarm, alarmWidth / 2, fm)) <= alarmWidth / 2);
    QCOMPARE(FitStatusLine(link, QString(), 100, fm), fm.elidedText(link, Qt::ElideMiddle, 100));
  }

  // The lists never cover the chart or the status line: at the default size
  // (where they open where they fit), in a larger window (docked), both at
  // once, and after the window is made as small as it goes; the View menu's
  // ticks follow what is shown.
  void ListsNeverCoverTheChartOrTheStatusLine() {
    StartWithLimits();
    MainWindow& w = *fx.window;
    QWidget* chart = fx.Find<QWidget>(QStringLiteral("Frame1"));
    QWidget* status = fx.Find<QWidget>(QStringLiteral("Text4"));
    QDockWidget* alarms = w.Limits().Alarms();
    QDockWidget* passes = w.Limits().Passes();
    auto global = [](const QWidget* x) { return QRect(x->mapToGlobal(QPoint(0, 0)), x->size()); };
    auto clear = [&](const char* when) {
      // The client keeps its smallest size: nothing is squeezed under a list.
      QVERIFY2(w.ClientArea()->height() >= 661 && w.ClientArea()->width() >= 673, when);
      for (QDockWidget* d : {alarms, passes}) {
        QAction* tick = fx.Find<QAction>(d == alarms ? QStringLiteral("ViewAlarms") : QStringLiteral("ViewPasses"));
        QVERIFY2(tick->isChecked() == d->isVisible(), when);
        if (!d->isVisible()) continue;
        const QRect list = d->isFloating() ? d->frameGeometry() : global(d);
        QVERIFY2(!list.intersects(global(chart)), when);
        QVERIFY2(!list.intersects(global(status)), when);
        QVERIFY2(global(w.ClientArea()).contains(global(status)), when);
      }
    };
    const QSize original = w.size();
    w.Limits().OpenList(alarms);
    QVERIFY(alarms->isVisible());
    clear("alarms at the default size");
    fx.Find<QAction>(QStringLiteral("ViewPasses"))->trigger();
    QVERIFY(passes->isVisible());
    clear("both at the default size");
    alarms->close();
    passes->close();
    clear("both closed");
    QCOMPARE(w.size(), original);  // a window grown for them goes back

    w.resize(1200, 1100);
    w.Limits().OpenList(passes);
    QVERIFY(!passes->isFloating());
    w.Limits().OpenList(alarms);
    QVERIFY(!alarms->isFloating());
    clear("both docked in a large window");
    w.resize(1, 1);  // as small as it goes
    QVERIFY(alarms->isVisible() && passes->isVisible());
    clear("both docked, the window made small");
    w.resize(900, 900);
    clear("both docked, the window grown again");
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
    QTRY_VERIFY2(fx.Status().contains(QString::fromUtf8("Alarm: Temp PA1 warning \u25BC low at type-2 #3")),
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

    // Open while a run ends: the alarms are counted, the summary names the
    // shown channel.
    fx.Open(QStringList{capture});
    QCOMPARE(text(0, PassModel::AlarmsColumn), QStringLiteral("2"));
    fx.Model().Option1_Click(35);
    QVERIFY(dock->findChild<QLabel*>(QStringLiteral("PassSummary"))->text().endsWith(QStringLiteral("Temp PA1")));
  }
};

}  // namespace kestrova

QTEST_MAIN(kestrova::LimitsWindowTest)
#include "limits_test.moc"
