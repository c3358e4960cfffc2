// The window with many records and many files: the stamp label and counter,
// browsing keys, "Go to", a run's progress, stop and user selection, and
// what the status line and title say after a run.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "ui/chart/chartwidget.h"
#include "ui/window/gotodialog.h"
#include "ui_fixture.h"

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// `n` type-1 records (channel 11 = 1 .. n), each preceded by the stamp
// 2026-12-13 08:00 plus its number in minutes, and two type-2 records.
Bytes Minutes(int n) {
  std::vector<Bytes> parts;
  for (int i = 1; i <= n; ++i) {
    const int minutes = 8 * 60 + i;
    parts.push_back(Metadata(QStringLiteral("2026-12-13 %1:%2:00 UTC")
                                 .arg(minutes / 60 % 24, 2, 10, QLatin1Char('0'))
                                 .arg(minutes % 60, 2, 10, QLatin1Char('0'))
                                 .toStdString()));
    parts.push_back(T1(i, 0));
  }
  parts.push_back(T2(100));
  parts.push_back(T2(200));
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

class BrowseTest : public QObject {
  Q_OBJECT
 private:
  WindowFixture fx;

  QString Stamp() { return fx.Find<QLabel>("Label5")->text(); }
  QString Counter() { return fx.Find<QLineEdit>("Text2")->text(); }
  QLineEdit* StatusLine() { return fx.Find<QLineEdit>("Text4"); }
  QAction* Action(const char* name) { return fx.window->findChild<QAction*>(QString::fromLatin1(name)); }
  void Click(int ch) {
    QTest::mouseClick(fx.Find<QRadioButton>(QStringLiteral("Option1_%1").arg(ch)), Qt::LeftButton, {}, QPoint(5, 8));
  }

 private slots:
  void init() {
    fx.Reset();
    fx.Start();
  }

  // The stamp label shows record h of the selected channel's type after
  // every selection, not only after browsing.
  void stampFollowsSelectedType() {
    const Bytes bytes = Concat({Metadata(StampA), T1(501, 0), T1(502, 0), Metadata(StampB), T2(215), T2(220)});
    fx.Open(QStringList{fx.Write("pass1.kss", bytes)});
    fx.Model().SetScrollValue(2);
    QCOMPARE(Stamp(), QString::fromStdString(StampB));  // type-2 record 2
    Click(12);
    QCOMPARE(Stamp(), QString::fromStdString(StampA));  // type-1 record 2
    Click(37);
    QCOMPARE(Stamp(), QString::fromStdString(StampB));

    // Only type-1 records: empty for channel 35, the stamp once a type-1 channel is chosen.
    fx.Open(QStringList{fx.Write("t1only.kss", Concat({Metadata(StampA), T1(501, 0)}))});
    QCOMPARE(Stamp(), QString());
    Click(12);
    QCOMPARE(Stamp(), QString::fromStdString(StampA));
  }

  // The counter has room for ten million records in its own font, left of
  // the scroll bar and clear of the status line.
  void counterHoldsTenMillion() {
    auto* counter = fx.Find<QLineEdit>("Text2");
    const QString widest = QStringLiteral("#10000000 / 10000000");
    QVERIFY2(counter->fontMetrics().horizontalAdvance(widest) <= counter->width() - 7,
             qPrintable(QString::number(counter->width())));
    QVERIFY(StatusLine()->geometry().right() < counter->geometry().left());
    QVERIFY(counter->geometry().right() < fx.Find<QScrollBar>("HScroll1")->geometry().left());
    QCOMPARE(fx.Find<QScrollBar>("HScroll1")->geometry(), QRect(576, 632, 89, 25));
  }

  void keysBrowseFromEveryControl_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("value box") << QStringLiteral("Text1_12");
    QTest::newRow("option button") << QStringLiteral("Option1_11");
    QTest::newRow("scroll bar") << QStringLiteral("HScroll1");
    QTest::newRow("chart") << QStringLiteral("MSChart1");
    QTest::newRow("window") << QString();
  }
  void keysBrowseFromEveryControl() {
    QFETCH(QString, focus);
    fx.Open(QStringList{fx.Write("many.kss", Minutes(250))});
    fx.Model().Option1_Click(11);
    QWidget* target = focus.isEmpty() ? static_cast<QWidget*>(fx.window.get()) : fx.Find<QWidget>(focus);
    QVERIFY(target);
    const std::pair<Qt::Key, int> steps[] = {{Qt::Key_Right, 2},      {Qt::Key_PageDown, 102}, {Qt::Key_PageDown, 202},
                                             {Qt::Key_PageDown, 250}, {Qt::Key_Left, 249},     {Qt::Key_PageUp, 149},
                                             {Qt::Key_Home, 1},       {Qt::Key_Left, 1},       {Qt::Key_End, 250}};
    for (const auto& [key, expected] : steps) {
      QTest::keyClick(target, key);
      QCOMPARE(fx.Model().ScrollValue(), expected);
    }
    QCOMPARE(fx.Box(11), QStringLiteral("250"));
    QCOMPARE(Counter(), QStringLiteral("#250 / 250"));
    QCOMPARE(fx.Find<QScrollBar>("HScroll1")->value(), 250);
  }

  void keysLeaveBeaconBoxAlone() {
    fx.Open(QStringList{fx.Write("many.kss", Minutes(20))});
    fx.Model().Option1_Click(11);
    auto* beacon = fx.Find<QLineEdit>("Text6");
    fx.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fx.window.get()));
    beacon->setFocus();
    QVERIFY(beacon->hasFocus());
    beacon->setText(QStringLiteral("abc"));
    QTest::keyClick(beacon, Qt::Key_Home);
    QTest::keyClick(beacon, Qt::Key_Right);
    QTest::keyClick(beacon, Qt::Key_PageDown);
    QCOMPARE(fx.Model().ScrollValue(), 1);
    QCOMPARE(beacon->cursorPosition(), 1);
  }

  // The scroll bar takes the focus and then shows a frame.
  void scrollBarShowsFocus() {
    auto* scroll = fx.Find<QScrollBar>("HScroll1");
    QCOMPARE(scroll->focusPolicy(), Qt::StrongFocus);
    fx.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fx.window.get()));
    fx.Find<QWidget>("Text1_12")->setFocus();
    const QImage plain = scroll->grab().toImage();
    scroll->setFocus();
    QVERIFY(scroll->hasFocus());
    QVERIFY(scroll->grab().toImage() != plain);
  }

  void goTo_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("record");      // where it goes; 0: it stays
    QTest::addColumn<QString>("reason");  // start of the reason it did not go
    QTest::newRow("number") << 11 << "17" << 17 << QString();
    QTest::newRow("number with #") << 11 << " #40 " << 40 << QString();
    QTest::newRow("last") << 11 << "250" << 250 << QString();
    QTest::newRow("type-2 number") << 35 << "2" << 2 << QString();
    QTest::newRow("beyond") << 11 << "251" << 0 << "There is no type-1 record 251: the type-1 records are 1 to 250";
    QTest::newRow("zero") << 11 << "0" << 0 << "There is no type-1 record 0";
    QTest::newRow("date-time") << 11 << "2026-12-13 09:00" << 60 << QString();
    QTest::newRow("between records") << 11 << "2026-12-13 09:00:30" << 61 << QString();
    QTest::newRow("ISO with seconds") << 11 << "2026-12-13T10:15:00Z" << 135 << QString();
    QTest::newRow("before all") << 11 << "2026-01-01 00:00" << 1 << QString();
    QTest::newRow("time of shown day") << 11 << "08:31" << 31 << QString();
    QTest::newRow("after all") << 11 << "2026-12-14 00:00" << 0 << "No type-1 record is stamped at or after";
    QTest::newRow("garbage") << 11 << "soon" << 0 << "\"soon\" is neither a record number nor a date-time";
    QTest::newRow("31 February") << 11 << "2026-02-31 08:00" << 0 << "\"2026-02-31 08:00\" is neither";
    QTest::newRow("25:00") << 11 << "25:00" << 0 << "\"25:00\" is neither";
    QTest::newRow("empty") << 11 << "  " << 0 << "Type a record number or a date-time";
  }
  void goTo() {
    QFETCH(int, channel);
    QFETCH(QString, input);
    QFETCH(int, record);
    QFETCH(QString, reason);
    fx.Open(QStringList{fx.Write("many.kss", Minutes(250))});
    fx.Model().Option1_Click(channel);
    fx.Model().SetScrollValue(5);
    const QString said = fx.Model().GoTo(input);
    QVERIFY2(reason.isEmpty() ? said.isEmpty() : said.startsWith(reason), qPrintable(said));
    QCOMPARE(fx.Model().ScrollValue(), record ? record : (channel == 35 ? 2 : 5));
    if (record && channel == 11) QCOMPARE(fx.Box(11), QString::number(record));
  }

  // Stamps out of order are searched in time order; unreadable ones are skipped, and a
  // store without one readable stamp or without records says so.
  void goToTimeWithoutOrderOrTime() {
    const Bytes mixed = Concat({Metadata("2026-12-13 10:00"), T1(1, 0), Metadata("not a time"), T1(2, 0),
                                Metadata("2026-12-13 08:00"), T1(3, 0), Metadata("2026-12-13 09:00"), T1(4, 0)});
    fx.Open(QStringList{fx.Write("mixed.kss", mixed)});
    fx.Model().Option1_Click(11);
    QCOMPARE(fx.Model().GoTo(QStringLiteral("2026-12-13 08:30")), QString());
    QCOMPARE(fx.Model().ScrollValue(), 4);  // 09:00: the nearest at or after 08:30 over all records
    QCOMPARE(fx.Model().GoTo(QStringLiteral("2026-12-13 08:00")), QString());
    QCOMPARE(fx.Model().ScrollValue(), 3);
    fx.Model().SetScrollValue(2);  // its stamp holds no date
    QVERIFY(
        fx.Model().GoTo(QStringLiteral("08:30")).startsWith(QStringLiteral("The shown record's stamp holds no date")));

    fx.Open(QStringList{fx.Write("nostamp.kss", Concat({Metadata("pass 7"), T1(1, 0), T1(2, 0)}))});
    fx.Model().Option1_Click(11);
    QCOMPARE(fx.Model().GoTo(QStringLiteral("2026-12-13 08:30")),
             QStringLiteral("No type-1 record has a stamp that reads as a date-time."));
    QCOMPARE(fx.Model().GoTo(QStringLiteral("2")), QString());

    fx.Open(QStringList{fx.Write("empty.kss", Bytes{})});
    QCOMPARE(fx.Model().GoTo(QStringLiteral("1")), QStringLiteral("There are no type-2 records to go to."));
  }

  // Ctrl+G opens the dialog; a wrong entry keeps it open with the reason.
  void goToDialog() {
    fx.Open(QStringList{fx.Write("many.kss", Minutes(250))});
    fx.Model().Option1_Click(11);
    QAction* goTo = Action("MenuFileGoTo");
    QCOMPARE(goTo->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
    QVERIFY(fx.window->findChild<QMenu*>("MnuFile")->actions().contains(goTo));
    goTo->trigger();
    GoToDialog* dialog = fx.window->GoToBox();
    QVERIFY(dialog && dialog->isVisible());
    QTest::keyClicks(dialog->Input(), QStringLiteral("999"));
    QTest::keyClick(dialog->Input(), Qt::Key_Return);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->Message().startsWith(QStringLiteral("There is no type-1 record 999")));
    QTest::keyClicks(dialog->Input(), QStringLiteral("2026-12-13 12:00"));  // replaces the selected text
    QTest::keyClick(dialog->Input(), Qt::Key_Return);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(fx.Model().ScrollValue(), 240);
    QCOMPARE(Counter(), QStringLiteral("#240 / 250"));
    goTo->trigger();  // opens again with no old message
    QVERIFY(dialog->isVisible() && dialog->Message().isEmpty());
    QTest::keyClick(dialog->Input(), Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
  }

  // A channel chosen during a run stays chosen; without one, channel 35.
  void runKeepsUsersChannel() {
    const QString a = fx.Write("a.kss", ThreeAndTwo());
    const QString b = fx.Write("b.kss", ThreeAndTwo());
    int blocks = 0;
    auto choose = connect(&fx.Model(), &MainViewModel::progressed, this, [&] {
      if (blocks++ == 0) Click(12);
    });
    fx.Open(QStringList{a, b});
    disconnect(choose);
    QCOMPARE(fx.Model().SelectedChannel(), 12);
    QVERIFY(fx.Find<QRadioButton>("Option1_12")->isChecked());
    QCOMPARE(fx.window->Chart()->Content().channel, 12);
    QCOMPARE(Counter(), QStringLiteral("#1 / 6"));
    // The next run, untouched, refreshes to channel 35 again.
    fx.Open(QStringList{a, b});
    QCOMPARE(fx.Model().SelectedChannel(), 35);
  }

  // Progress names the file and its place in the run; Stop keeps what was
  // decoded and gives the window back.
  void progressAndStop() {
    const QString a = fx.Write("pass01.kss", ThreeAndTwo());
    const QString b = fx.Write("pass02.kss", ThreeAndTwo());
    const QString c = fx.Write("pass03.kss", ThreeAndTwo());
    QAction* stop = Action("MenuFileStop");
    QCOMPARE(stop->shortcut(), QKeySequence(Qt::Key_Escape));
    QVERIFY(!stop->isEnabled());
    QStringList statuses;
    connect(&fx.Model(), &MainViewModel::textsChanged, this, [&] {
      if (statuses.isEmpty() || statuses.back() != fx.Model().StatusText()) statuses << fx.Model().StatusText();
    });
    int blocks = 0;
    connect(&fx.Model(), &MainViewModel::progressed, this, [&] {
      if (++blocks != 2) return;
      QVERIFY(stop->isEnabled());
      QTest::qSleep(30);  // long enough for the run to report its progress
      stop->trigger();
    });
    fx.Open(QStringList{a, b, c});
    QVERIFY2(statuses.contains(QStringLiteral("pass02.kss (2 of 3): 100%")), qPrintable(statuses.join(" | ")));
    QCOMPARE(StatusLine()->text(), QStringLiteral("stopped after pass02.kss (2 of 3)"));
    QCOMPARE(fx.Model().CountsText(), QStringLiteral("1st: 6  2nd: 4"));
    QCOMPARE(fx.Model().SelectedChannel(), 35);
    QVERIFY(!fx.Model().Running());
    QVERIFY(!stop->isEnabled());
    for (const char* name : {"MenuFileOpen", "WriteCSVFile", "WriteTLMFile", "MenuFileGoTo"})
      QVERIFY2(Action(name)->isEnabled(), name);
    QVERIFY(fx.Find<QWidget>("Command1")->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // The next run goes through all files again.
    fx.Open(std::nullopt);
    QCOMPARE(fx.Model().CountsText(), QStringLiteral("1st: 9  2nd: 6"));
    QCOMPARE(StatusLine()->text(), c);
  }

  // Files without a Kestrova-1 frame are named after the run, numbers in the
  // window's locale; the title names the file or the number of files.
  void runSaysWhatWasFound() {
    fx.Model().SetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString notes = fx.Write("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    std::vector<Bytes> others;
    for (int i = 0; i < 1200; ++i) others.push_back(Type2({}, "QX9ABC"));
    Bytes other;
    for (const Bytes& f : others) other.insert(other.end(), f.begin(), f.end());
    const QString pass3 = fx.Write("pass3.kss", other);
    fx.Open(QStringList{notes});
    QCOMPARE(StatusLine()->text(), QStringLiteral("notes.txt: 0 frames"));
    QCOMPARE(fx.Model().CountsText(), QStringLiteral("1st: 0  2nd: 0"));
    QCOMPARE(fx.window->windowTitle(), QStringLiteral("Kestrova Telemetry Decoder (QX1KGT) \u2014 notes.txt"));
    const QString good = fx.Write("good.kss", ThreeAndTwo());
    fx.Open(QStringList{notes, good, pass3});
    QCOMPARE(fx.Status(), QStringLiteral("notes.txt: 0 frames; pass3.kss: 1,200 frames, 0 from QX7ZRV; "
                                         "1,200 other frames"));
    QCOMPARE(fx.Model().CountsText(), QStringLiteral("1st: 3  2nd: 2"));
    QCOMPARE(fx.window->windowTitle(), QStringLiteral("Kestrova Telemetry Decoder (QX1KGT) \u2014 3 files"));
    QCOMPARE(StatusLine()->palette().color(QPalette::Text), QColor(128, 128, 128));
  }

  // Failures in dark red, news in grey; a long path loses its middle and
  // the tooltip holds it whole.
  void statusColourAndElision() {
    const QString missing = fx.FilePath("missing.kss");
    fx.Open(QStringList{missing});
    QVERIFY(fx.Model().StatusText().startsWith(missing));
    QCOMPARE(StatusLine()->palette().color(QPalette::Text), QColor(160, 0, 0));

    const QString deep = fx.Dir() + QStringLiteral("/archive/2026/december/thirteenth/ground station two/raw");
    QVERIFY(QDir().mkpath(deep));
    const QString path = fx.Write("archive/2026/december/thirteenth/ground station two/raw/pass1.kss", ThreeAndTwo());
    fx.Open(QStringList{path});
    QCOMPARE(fx.Model().StatusText(), path);
    QCOMPARE(StatusLine()->palette().color(QPalette::Text), QColor(128, 128, 128));
    const QString shown = StatusLine()->text();
    QVERIFY2(
        shown.contains(QChar(0x2026)) && shown.endsWith(QStringLiteral("/pass1.kss")) && shown.startsWith(path.left(4)),
        qPrintable(shown));
    QVERIFY(StatusLine()->fontMetrics().horizontalAdvance(shown) <= StatusLine()->width());
    QCOMPARE(WindowFixture::TipText(StatusLine()->toolTip()), path);
    fx.Open(QStringList{fx.Write("short.kss", ThreeAndTwo())});
    QCOMPARE(StatusLine()->toolTip(), QString());
  }
};

QTEST_MAIN(BrowseTest)
#include "browse_test.moc"
