// The main window driven through its main paths: open, end-of-file refresh,
// selection, browsing, chart style, About box, and the open command's cases.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "ui/chart/chartwidget.h"
#include "ui/window/aboutbox.h"
#include "ui_fixture.h"

using namespace kestrova;
using namespace kestrova::testing;

// Each private slot is a Qt Test case, and init() runs before every one of them, so each test
// starts with a fresh program folder and a newly shown window.
class WindowTest : public QObject {
  Q_OBJECT
 private:
  WindowFixture fx;

  // Reads the Base colour of channel `ch`'s value box, which the tests use to tell grey (before
  // any selection), white (unselected) and pale yellow (selected) apart.
  QColor Background(int ch) {
    return fx.Find<QLineEdit>(QStringLiteral("Text1_%1").arg(ch))->palette().color(QPalette::Base);
  }

 private slots:
  void init() {
    // Reset drops any window left over from the previous test before making a new temporary
    // folder, so no state passes between tests.
    fx.Reset();
    // Started with no conf.ini, so every test sees the window's built-in defaults.
    fx.Start();
  }

  void startState() {
    QCOMPARE(fx.window->windowTitle(), QStringLiteral("Kestrova Telemetry Decoder (QX1KGT)"));
    QCOMPARE(fx.window->ClientArea()->size(), QSize(673, 661));
    QCOMPARE(fx.window->minimumSize(), fx.window->size());  // resizable, never smaller
    // Every control of the grid exists under its name; hidden controls have no widget.
    for (int ch = 0; ch < 40; ++ch) {
      // Channel 4 has no radio button, value box or unit label at all; channels 2, 3 and 34 keep
      // their button and box but have no unit label.
      const bool placed = ch != 4;
      QCOMPARE(fx.Find(QStringLiteral("Option1_%1").arg(ch)) != nullptr, placed);
      QCOMPARE(fx.Find(QStringLiteral("Text1_%1").arg(ch)) != nullptr, placed);
      QCOMPARE(fx.Find(QStringLiteral("Label2_%1").arg(ch)) != nullptr, placed && ch != 2 && ch != 3 && ch != 34);
    }
    for (const char* name :
         {"Label1", "Text6", "Label5", "Frame1", "MSChart1", "Check1", "Command1", "Text4", "Text2", "HScroll1",
          "Line1", "MnuFile", "MenuFileOpen", "MenuFileExit", "MnuSettings", "WriteCSVFile", "WriteTLMFile", "MnuInfo"})
      QVERIFY2(fx.window->findChild<QObject*>(QString::fromLatin1(name)), name);
    QCOMPARE(fx.Find<QRadioButton>("Option1_12")->text(), QStringLiteral("Curr 5V"));
    QCOMPARE(fx.Find<QLabel>("Label2_12")->text(), QStringLiteral("mA"));
    QCOMPARE(fx.Find<QLabel>("Label2_8")->text(), QStringLiteral("°/S"));
    // Before the first selection: grey boxes, nothing selected, "B" set.
    QCOMPARE(Background(12), QColor(240, 240, 240));
    QVERIFY(!fx.Model().HasSelection());
    for (auto* o : fx.window->findChildren<QRadioButton*>()) QVERIFY(!o->isChecked());
    QVERIFY(fx.Find<QCheckBox>("Check1")->isChecked());
    // Before any file is opened the scroll bar's maximum is 32767 with value 1; an open then
    // narrows the maximum to the selected type's record count.
    QCOMPARE(fx.Find<QScrollBar>("HScroll1")->maximum(), 32767);
    QCOMPARE(fx.Find<QScrollBar>("HScroll1")->value(), 1);
    QVERIFY(fx.Find<QLineEdit>("Text2")->text().isEmpty());
    // Channels 18, 19, 20 and 27 start with grey text while channel 21 is black, so these grey
    // colours are set per channel.
    for (int ch : {18, 19, 20, 27})
      QCOMPARE(fx.Find<QLineEdit>(QStringLiteral("Text1_%1").arg(ch))->palette().color(QPalette::Text),
               QColor(128, 128, 128));
    QCOMPARE(fx.Find<QLineEdit>("Text1_21")->palette().color(QPalette::Text), QColor(Qt::black));
  }

  // Every caption, unit and the longest value texts fit their controls.
  void textsFit() {
    for (auto* o : fx.window->findChildren<QRadioButton*>()) {
      QStyleOptionButton opt;
      opt.initFrom(o);
      // A radio button's text starts after its indicator and the spacing next to it, so both
      // metrics are added to the text width before it is compared with the button width.
      const int indicator = o->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &opt, o) +
                            o->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &opt, o);
      QVERIFY2(o->fontMetrics().horizontalAdvance(o->text()) + indicator <= o->width(), qPrintable(o->text()));
    }
    for (auto* l : fx.window->findChildren<QLabel*>())
      QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(), qPrintable(l->text()));
  }

  // The widest values each box can get are shown whole, if need be in a
  // smaller font.
  void widestValuesFit() {
    Bytes body;
    Put(body, 19, {0xFF, 0xFF, 0xFF});                             // Errors OBC 16777215
    Put(body, 23, {0xFE, 0xFF, 0xFF, 0xFF});                       // RTC in 2106
    Put(body, 27, {0x01});                                         // Postlaunched_Depl
    Put(body, 29, {0x00, 0x00, 0x80});                             // Magnetometer X -83.88608 -> -84
    Put(body, 49, {0xFF, 0xFF});                                   // Curr 5V 6553.5
    for (int p = 63; p <= 87; p += 2) Put(body, p, {0x00, 0x80});  // -32768, -3276.8
    fx.Open(QStringList{fx.Write("wide.kss", Type1(body))});
    // Channels 0 to 32 are the type-1 boxes; channel 4 is skipped because it has no box.
    for (int ch = 0; ch < 33; ++ch) {
      if (ch == 4) continue;
      auto* box = fx.Find<QLineEdit>(QStringLiteral("Text1_%1").arg(ch));
      QVERIFY(!box->text().isEmpty());
      // Each value must fit within the box width less 7 pixels, not just within the raw width.
      QVERIFY2(box->fontMetrics().horizontalAdvance(box->text()) <= box->width() - 7,
               qPrintable(QStringLiteral("%1: %2").arg(ch).arg(box->text())));
    }
    QCOMPARE(fx.Find<QLineEdit>("Text1_0")->text(), QStringLiteral("16777215"));
  }

  void openRefreshesWindow() {
    const QString path = fx.Write("pass1.kss", ThreeAndTwo());
    // The file holds three type-1 records and two type-2 records. The first selection goes to
    // channel 35, a type-2 channel, so the counter reads "#1 / 2" and the scroll maximum is 2.
    fx.Open(QStringList{path});
    MainViewModel& m = fx.Model();
    QCOMPARE(m.CountsText(), QStringLiteral("1st: 3  2nd: 2"));
    QCOMPARE(m.SelectedChannel(), 35);
    QVERIFY(fx.Find<QRadioButton>("Option1_35")->isChecked());
    QCOMPARE(fx.Find<QGroupBox>("Frame1")->title(), QStringLiteral("Temp PA1 (C)"));
    QCOMPARE(Background(35), QColor(255, 255, 192));
    // After a file is opened, unselected boxes turn white instead of the grey seen before any
    // selection.
    QCOMPARE(Background(12), QColor(255, 255, 255));
    QCOMPARE(fx.Find<QLineEdit>("Text2")->text(), QStringLiteral("#1 / 2"));
    QCOMPARE(fx.Find<QScrollBar>("HScroll1")->maximum(), 2);
    QVERIFY(fx.Find<QScrollBar>("HScroll1")->isEnabled());
    QCOMPARE(fx.Box(11), QStringLiteral("501"));
    QCOMPARE(fx.Box(3), QStringLiteral("Postlaunched"));
    QCOMPARE(fx.Box(35), QStringLiteral("21.5"));
    QCOMPARE(fx.Find<QLabel>("Label5")->text(), QString::fromStdString(StampA));
    QCOMPARE(fx.Status(), path);
    QCOMPARE(m.FileList(), QStringList{path});
    QCOMPARE(m.CurrentFile(), path);
    QCOMPARE(fx.window->Chart()->Content().channel, 35);
    QCOMPARE(fx.window->Chart()->Content().Rows(), std::size_t{2});
    // Hidden state made on demand: 7 frames listed, 3 hex lines.
    QCOMPARE(m.FrameLengthList(), (QStringList{"29", "89", "35", "25", "89", "89", "35"}));
    // The hex listing ends in CRLF, so splitting it gives three text lines and an empty fourth
    // piece.
    const QStringList hex = m.HexListing().split(QStringLiteral("\r\n"));
    QCOMPARE(hex.size(), 4);
    QVERIFY(hex[0].startsWith(QStringLiteral("89: ")));
    QVERIFY(hex[3].isEmpty());
  }

  // The frame-length list keeps at most its cap of entries, over runs; the
  // status line says when frames were left out.
  void frameLengthListStopsAtItsCap() {
    MainViewModel& m = fx.Model();
    // With a cap of 10, the first run lists all 7 frames. The second run of the same file adds
    // only its first 3 frames (29, 89, 35) to reach 10, because the list is kept across runs.
    m.SetFrameLengthCap(10);
    const QString path = fx.Write("pass1.kss", ThreeAndTwo());  // 7 frames
    fx.Open(QStringList{path});
    QCOMPARE(m.FrameLengthList().size(), 7);
    QCOMPARE(m.StatusText(), path);
    fx.Open(QStringList{path});
    QCOMPARE(m.FrameLengthList(), (QStringList{"29", "89", "35", "25", "89", "89", "35", "29", "89", "35"}));
    QCOMPARE(m.StatusText(), path + QStringLiteral(" (frame-length list full: frames after the first 10 not listed)"));
    // The counts are still 3 and 2 after the second run, not 6 and 4, so each run starts its
    // record counts over even though the frame-length list carries on.
    QCOMPARE(m.CountsText(), QStringLiteral("1st: 3  2nd: 2"));  // decoding itself goes on
  }

  void selectAndBrowse() {
    fx.Open(QStringList{fx.Write("pass1.kss", ThreeAndTwo())});
    // The click lands at (5, 8), inside the button's indicator area, so it selects the button the
    // way a user's click would.
    QTest::mouseClick(fx.Find<QRadioButton>("Option1_3"), Qt::LeftButton, {}, QPoint(5, 8));
    QCOMPARE(fx.Model().SelectedChannel(), 3);
    QCOMPARE(fx.Find<QGroupBox>("Frame1")->title(), QStringLiteral("Sat Mode"));
    QCOMPARE(Background(3), QColor(255, 255, 192));
    QCOMPARE(Background(35), QColor(255, 255, 255));
    QVERIFY(!fx.Find<QRadioButton>("Option1_35")->isChecked());
    QCOMPARE(fx.Find<QLineEdit>("Text2")->text(), QStringLiteral("#1 / 3"));
    // Channel 3 is a type-1 channel, so the range becomes the three type-1 records.
    QCOMPARE(fx.Find<QScrollBar>("HScroll1")->maximum(), 3);

    // Browsing: both types from the same index; a type with fewer records
    // shows empty boxes; a mode outside 0 to 7 shows its number.
    auto* scroll = fx.Find<QScrollBar>("HScroll1");
    // Index 2 is the second record of each type: T1(502, 2) gives 502 and "Beacon", and T2(220)
    // gives 22.0.
    scroll->setValue(2);
    QCOMPARE(fx.Box(11), QStringLiteral("502"));
    QCOMPARE(fx.Box(3), QStringLiteral("Beacon"));
    QCOMPARE(fx.Box(35), QStringLiteral("22.0"));
    QCOMPARE(fx.Find<QLineEdit>("Text2")->text(), QStringLiteral("#2 / 3"));
    // At index 3 only type-1 has a record. Both type-2 boxes, 35 and 34, go empty, and mode 9 is
    // shown as its bare number.
    scroll->setValue(3);
    QCOMPARE(fx.Box(11), QStringLiteral("503"));
    QCOMPARE(fx.Box(3), QStringLiteral("9"));
    QCOMPARE(fx.Box(35), QString());
    QCOMPARE(fx.Box(34), QString());
    // The stamp label follows the selected channel's type.
    QCOMPARE(fx.Find<QLabel>("Label5")->text(), QString::fromStdString(StampB));

    // Selecting a type-2 channel at index 3 of 2 records moves to the last one.
    QTest::mouseClick(fx.Find<QRadioButton>("Option1_36"), Qt::LeftButton, {}, QPoint(5, 8));
    // The index is held at 3 of 2 records, so the position is clamped to the new maximum of 2.
    QCOMPARE(fx.Find<QLineEdit>("Text2")->text(), QStringLiteral("#2 / 2"));
    QCOMPARE(scroll->maximum(), 2);
    QCOMPARE(fx.Box(35), QStringLiteral("22.0"));
    QCOMPARE(fx.Find<QGroupBox>("Frame1")->title(), QStringLiteral("Temp PA2 (C)"));
  }

  void typeWithoutRecordsDisablesScrolling() {
    // The file has two type-1 records, no type-2 records and no metadata record.
    fx.Open(QStringList{fx.Write("t1only.kss", Concat({T1(501, 0), T1(502, 1)}))});
    // The default selection is still type-2 channel 35. It has no records, so the counter reads
    // "#0 / 0", the scroll bar is disabled and the stamp label is empty.
    QCOMPARE(fx.Model().SelectedChannel(), 35);
    QVERIFY(!fx.Find<QScrollBar>("HScroll1")->isEnabled());
    QCOMPARE(fx.Find<QLineEdit>("Text2")->text(), QStringLiteral("#0 / 0"));
    QCOMPARE(fx.Find<QLabel>("Label5")->text(), QString());
    QCOMPARE(fx.Box(11), QStringLiteral("501"));
    // Calling the model directly acts the same as clicking the button: moving to a type-1 channel
    // with two records turns scrolling back on.
    fx.Model().Option1_Click(11);
    QVERIFY(fx.Find<QScrollBar>("HScroll1")->isEnabled());
    QCOMPARE(fx.Find<QLineEdit>("Text2")->text(), QStringLiteral("#1 / 2"));
  }

  void barAndLine() {
    fx.Open(QStringList{fx.Write("pass1.kss", ThreeAndTwo())});
    auto* check = fx.Find<QCheckBox>("Check1");
    // The chart is grabbed before the toggle so that the painted images before and after can be
    // compared.
    const QImage bars = fx.window->Chart()->grab().toImage();
    check->click();
    QCOMPARE(fx.window->Chart()->Content().bars, false);
    QCOMPARE(fx.window->Chart()->Content().channel, 35);
    QVERIFY(fx.window->Chart()->grab().toImage() != bars);  // the line is painted, not the bars
    check->click();
    QCOMPARE(fx.window->Chart()->Content().bars, true);
    QCOMPARE(fx.window->Chart()->Content().Rows(), std::size_t{2});
  }

  void aboutBoxIsSingle() {
    auto* info = fx.window->findChild<QAction*>("MnuInfo");
    info->trigger();
    AboutBox* first = fx.window->About();
    QVERIFY(first && first->isVisible());
    // A second trigger shows the same box again rather than making a new one, and the top-level
    // widget count checks that no extra box exists anywhere.
    info->trigger();
    QCOMPARE(fx.window->About(), first);
    const QWidgetList tops = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(tops.begin(), tops.end(), [](QWidget* w) { return qobject_cast<AboutBox*>(w); }), 1);
    QCOMPARE(first->windowTitle(), QStringLiteral("Info"));
    QVERIFY(first->parentWidget() == nullptr);  // keeps the program running on its own
    QCOMPARE(first->findChild<QLabel*>("Label2")->text(), QStringLiteral("Version 1.0    (12 December 2015)"));
    QCOMPARE(first->findChild<QLabel*>("Label8")->text(), QStringLiteral("QX1KGT"));
    QVERIFY(first->findChild<QLabel*>("Label11")->text().startsWith(QStringLiteral("THE SOFTWARE IS PROVIDED")));
    QVERIFY(!first->findChild<QLabel*>("Image1")->pixmap().isNull());
    for (auto* l : first->findChildren<QLabel*>())
      if (!l->wordWrap() && l->pixmap().isNull())
        QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(), qPrintable(l->text()));
    for (const char* name : {"Label4", "Label5"})
      QCOMPARE(first->findChild<QLabel*>(name)->textInteractionFlags(), Qt::NoTextInteraction);
  }

  void cancelDecodesPreviousListAgain() {
    // First open cancelled: nothing decoded.
    fx.Open(std::nullopt);
    QCOMPARE(fx.Model().Records().Type1Count(), std::size_t{0});
    QVERIFY(fx.Model().CurrentFile().isEmpty());
    QVERIFY(fx.Box(11).isEmpty());

    const QString a = fx.Write("a.kss", ThreeAndTwo());
    const QString b = fx.Write("b.kss", Concat({T1(601, 0), T1(602, 0), T1(603, 0), T1(604, 0)}));
    fx.Open(QStringList{a, b});
    // File a adds 3 type-1 records and file b adds 4, giving 7; only a holds type-2 records.
    QCOMPARE(fx.Model().CountsText(), QStringLiteral("1st: 7  2nd: 2"));
    QCOMPARE(fx.Model().CurrentFile(), b);
    fx.Model().Option1_Click(11);
    // Index 4 counts past a's three records to the first record of b, which is 601, showing
    // records are numbered across files in the order they were chosen.
    fx.Model().SetScrollValue(4);
    QCOMPARE(fx.Box(11), QStringLiteral("601"));  // records in file order

    // Cancelling after a successful open decodes the previous file list again, so the counts and
    // the chart rows stay the same.
    fx.Open(std::nullopt);
    QCOMPARE(fx.Model().FileList(), (QStringList{a, b}));
    QCOMPARE(fx.Model().CountsText(), QStringLiteral("1st: 7  2nd: 2"));
    QCOMPARE(fx.window->Chart()->Content().Rows(), std::size_t{2});

    // A smaller run afterwards: the chart never shows rows of the old run.
    fx.Open(QStringList{fx.Write("c.kss", Concat({T2(100)}))});
    QCOMPARE(fx.window->Chart()->Content().Rows(), std::size_t{1});
    // grab() forces a paint. PaintedLabels then records which row labels were drawn, and every one
    // must be row 1 of the one-record run.
    fx.window->Chart()->grab();
    for (std::size_t row : fx.window->Chart()->PaintedLabels()) QCOMPARE(row, std::size_t{1});
  }

  void unreadableFileIsNamedAndRunGoesOn() {
    // This path is never written, so opening it fails.
    const QString missing = fx.FilePath("missing.kss");
    const QString good = fx.Write("good.kss", ThreeAndTwo());
    // The missing file comes first, yet the good file after it is still decoded, and the status
    // line names the missing file along with the system's error text.
    fx.Open(QStringList{missing, good});
    QCOMPARE(fx.Model().CountsText(), QStringLiteral("1st: 3  2nd: 2"));
    const QString status = fx.Status();
    QVERIFY2(status.contains(missing) && status.contains(QStringLiteral("No such file")), qPrintable(status));
  }

  void runKeepsWindowUsableAndExitAbandonsIt() {
    const QString a = fx.Write("a.kss", ThreeAndTwo());
    const QString b = fx.Write("b.kss", ThreeAndTwo());
    bool exited = false;
    // The real exit is replaced with a flag, so triggering Exit during the run can be observed
    // without closing the test program.
    fx.window->ExitProgram = [&exited] { exited = true; };
    int checks = 0;
    connect(&fx.Model(), &MainViewModel::progressed, this, [&] {
      // Only the first progress signal, sent while the first file is being read, runs the checks
      // below; later signals are only counted.
      if (checks++) return;
      QVERIFY(!fx.window->findChild<QAction*>("MenuFileOpen")->isEnabled());
      QVERIFY(!fx.window->findChild<QAction*>("WriteCSVFile")->isEnabled());
      QVERIFY(!fx.window->findChild<QAction*>("WriteTLMFile")->isEnabled());
      QVERIFY(!fx.Find<QWidget>("Command1")->isEnabled());
      QVERIFY(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
      // This call is made while a run is going on and must not start a second run inside the
      // first.
      fx.window->MenuFileOpen();     // no second run inside the first
      fx.Model().Option1_Click(11);  // selection stays usable
      QCOMPARE(fx.Model().SelectedChannel(), 11);
      fx.window->findChild<QAction*>("MenuFileExit")->trigger();
    });
    fx.Open(QStringList{a, b});
    QVERIFY(exited);
    // Exiting during the run stops it after file a, so b is never read and only one progress
    // signal arrives.
    QCOMPARE(checks, 1);  // the second file was never read
    QCOMPARE(fx.Model().CurrentFile(), a);
    QVERIFY(!fx.Model().Running());
    // Once the stopped run has ended, the wait cursor is removed and the menu commands are enabled
    // again.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(fx.window->findChild<QAction*>("MenuFileOpen")->isEnabled());
  }

  void dropOpensFiles() {
    const QString a = fx.Write("a.kss", ThreeAndTwo());
    const QString b = fx.Write("b.kss", Concat({T1(601, 0)}));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(fx.window.get(), &enter);
    // The window must accept the drag-enter event for a drop to be delivered to it afterwards.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(fx.window.get(), &drop);
    // The run started by the drop goes on in the event loop, so QTRY_COMPARE waits for the counts:
    // 3 + 1 type-1 records and 2 type-2 records.
    QTRY_COMPARE(fx.Model().CountsText(), QStringLiteral("1st: 4  2nd: 2"));
    QCOMPARE(fx.Model().FileList(), (QStringList{a, b}));
  }
};

// QTEST_MAIN makes a QApplication and runs every private slot of WindowTest, with init() called
// before each one.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
