// The chart in the window, driven as an operator drives it: wheel, drag,
// click, hover, keys, the "T" check box and the context menu.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>

#include "chart_fixture.h"
#include "ui/chart/chartwidget.h"
#include "ui_fixture.h"

using namespace kestrova;
using namespace kestrova::testing;

class ChartWindowTest : public QObject {
  Q_OBJECT
  WindowFixture fx;
  ChartWidget* chart = nullptr;

  // The archive open with channel 11 selected.
  void OpenArchive() {
    fx.Open(QStringList{fx.Write("archive.kss", TwoPasses(true))});
    QTest::mouseClick(fx.Find<QRadioButton>("Option1_11"), Qt::LeftButton, {}, QPoint(5, 8));
    QCOMPARE(chart->Content().Rows(), std::size_t{2000});
  }
  QPoint PlotPoint(double fraction) const {
    const QRect plot = chart->PlotRect();
    return QPoint(plot.left() + static_cast<int>(fraction * plot.width()), plot.center().y());
  }

 private slots:
  void init() { chart = StartWithChart(fx); }
  void cleanup() { fx.window.reset(); }

  // The wheel zooms around the pointer, "+" and "-" step, Esc and a
  // double-click show every record again; the caption says what is shown.
  void zoom() {
    OpenArchive();
    QVERIFY(!chart->Zoomed());
    QVERIFY(chart->Caption().isEmpty());
    const QPoint at = PlotPoint(0.75);
    const std::size_t under = chart->RecordAt(at);
    Wheel(chart, at, 3);
    QVERIFY(chart->Zoomed());
    const std::size_t shown = chart->ShownEnd() - chart->ShownFirst();
    QVERIFY(shown < 2000 && shown > 900);
    QVERIFY(std::abs(static_cast<long>(chart->RecordAt(at)) - static_cast<long>(under)) <= 2);
    QLocale grouped = QLocale::c();
    grouped.setNumberOptions(QLocale::DefaultNumberOptions);
    QCOMPARE(chart->Caption(), QStringLiteral("records %1\u2013%2 of 2,000")
                                   .arg(grouped.toString(static_cast<qulonglong>(chart->ShownFirst() + 1)),
                                        grouped.toString(static_cast<qulonglong>(chart->ShownEnd()))));
    chart->setFocus();
    QTest::keyClick(chart, Qt::Key_Plus);
    QVERIFY(chart->ShownEnd() - chart->ShownFirst() < shown);
    QTest::keyClick(chart, Qt::Key_Minus);
    QTest::keyClick(chart, Qt::Key_Minus);
    QVERIFY(chart->ShownEnd() - chart->ShownFirst() > shown);
    QTest::keyClick(chart, Qt::Key_Escape);
    QVERIFY(!chart->Zoomed());
    for (int i = 0; i < 60; ++i) Wheel(chart, at, 1);  // as far as it goes: a few records
    QVERIFY(chart->ShownEnd() - chart->ShownFirst() >= 4);
    QVERIFY(chart->ShownEnd() - chart->ShownFirst() <= 5);
    QTest::mouseDClick(chart, Qt::LeftButton, {}, at);
    QVERIFY(!chart->Zoomed());
    Wheel(chart, at, -3);  // zooming out of the whole range stays there
    QVERIFY(!chart->Zoomed());
    // Zoomed labels follow the label rule on the shown rows.
    Wheel(chart, PlotPoint(0.1), 12);
    chart->grab();
    const auto rows = LabelRows(chart->ShownFirst(), chart->ShownEnd());
    for (std::size_t r : chart->PaintedLabels()) QVERIFY(std::find(rows.begin(), rows.end(), r) != rows.end());
  }

  // Dragging to the left brings later records into view; Shift+Left earlier.
  void pan() {
    OpenArchive();
    Wheel(chart, PlotPoint(0.5), 8);
    const std::size_t first = chart->ShownFirst(), shown = chart->ShownEnd() - first;
    QTest::mousePress(chart, Qt::LeftButton, {}, PlotPoint(0.6));
    QTest::mouseMove(chart, PlotPoint(0.4));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, PlotPoint(0.4));
    QVERIFY(chart->ShownFirst() > first);
    QCOMPARE(chart->ShownEnd() - chart->ShownFirst(), shown);
    QCOMPARE(fx.Model().ScrollValue(), 1);  // a drag is no click
    const std::size_t moved = chart->ShownFirst();
    chart->setFocus();
    QTest::keyClick(chart, Qt::Key_Left, Qt::ShiftModifier);
    QVERIFY(chart->ShownFirst() < moved);
    // Never beyond the records.
    for (int i = 0; i < 50; ++i) chart->PanBy(-500);
    QCOMPARE(chart->ShownEnd(), std::size_t{2000});
  }

  // A click browses to the record under it; browsing moves the marker and
  // scrolls a zoomed chart to keep it in view.
  void clickAndMarker() {
    OpenArchive();
    QCOMPARE(chart->Marker(), std::size_t{1});
    Wheel(chart, PlotPoint(0.0), 20);  // the first records, a few pixels each
    const std::size_t target = chart->ShownFirst() + 3;
    const QRect plot = chart->PlotRect();
    const double x = XOfRecord(chart->ShownFirst(), chart->ShownEnd(), plot.left(), plot.width(), target);
    chart->setFocus();  // a click that only gives the chart the focus does not browse
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(static_cast<int>(x), plot.center().y()));
    QCOMPARE(fx.Model().ScrollValue(), static_cast<int>(target));
    QCOMPARE(fx.Find<QLineEdit>("Text2")->text(), QStringLiteral("#%1 / 2000").arg(target));
    QCOMPARE(fx.Box(11), QString::number(100 + (target - 1) % 50));
    QCOMPARE(chart->Marker(), target);
    // Browsing far away: the zoomed chart follows.
    fx.Model().SetScrollValue(1800);
    QCOMPARE(chart->Marker(), std::size_t{1800});
    QVERIFY(chart->ShownFirst() < 1800 && 1800 <= chart->ShownEnd());
    // The same on the time axis.
    fx.Find<QCheckBox>("Check2")->click();
    QVERIFY(chart->TimeAxis());
    Wheel(chart, PlotPoint(0.5), 10);
    fx.Model().SetScrollValue(20);
    QVERIFY(chart->ShownFirst() < 20 && 20 <= chart->ShownEnd());
  }

  // Hover: one record's number, Stamp and value in its display form with its
  // unit; a column of many records: their count, first and last Stamp,
  // minimum and maximum.
  void hover() {
    fx.Open(QStringList{fx.Write("pass1.kss", ThreeAndTwo())});
    QTest::mouseClick(fx.Find<QRadioButton>("Option1_3"), Qt::LeftButton, {}, QPoint(5, 8));
    QCOMPARE(Hover(chart, PlotPoint(0.5)), QString::fromStdString("#2  " + StampB + "\nBeacon"));
    QTest::mouseClick(fx.Find<QRadioButton>("Option1_11"), Qt::LeftButton, {}, QPoint(5, 8));
    QCOMPARE(Hover(chart, PlotPoint(0.1)), QString::fromStdString("#1  " + StampA + "\n501 mA"));
    // Outside the plot: the chart's own tooltip.
    QCOMPARE(Hover(chart, QPoint(2, 2)), QStringLiteral("graphical value"));

    OpenArchive();
    const QString text = Hover(chart, PlotPoint(0.0));
    QVERIFY2(text.startsWith(QStringLiteral("#1\u2013#")), qPrintable(text));
    // A column: when its records were received, and the values with their unit.
    QVERIFY2(text.contains(
                 QRegularExpression(QStringLiteral(" records\n2026-[^\n]* \u2013 2026-[^\n]*\nmin 100 mA\nmax 10"))),
             qPrintable(text));
  }

  // "T": records placed by their Stamps, records without a time left out
  // and counted, labels with the date across midnight; the context menu
  // offers the same choice.
  void timeAxis() {
    auto* t = fx.Find<QCheckBox>("Check2");
    QVERIFY(t);
    QCOMPARE(t->text(), QStringLiteral("T"));
    QVERIFY(!t->isChecked());
    OpenArchive();
    QVERIFY(t->isEnabled());
    t->click();
    QVERIFY(chart->TimeAxis());
    QCOMPARE(chart->Caption(), QStringLiteral("records 1\u20132,000 of 2,000; 20 without a time left out"));
    chart->grab();
    QVERIFY(!chart->PaintedLabelTexts().isEmpty());
    for (const QString& label : chart->PaintedLabelTexts())
      QVERIFY2(label.startsWith(QStringLiteral("13 Dec")) || label.startsWith(QStringLiteral("14 Dec")),
               qPrintable(label));
    // The three hours between the passes hold no record.
    const QRect plot = chart->PlotRect();
    QCOMPARE(chart->RecordAt(PlotPoint(0.5)), std::size_t{0});
    QVERIFY(chart->RecordAt(QPoint(plot.left() + 1, plot.center().y())) != 0);
    // The menu shows the same state and switches it back.
    std::unique_ptr<QMenu> menu(chart->MakeContextMenu(nullptr));
    auto* action = menu->findChild<QAction*>(QStringLiteral("ChartTimeAxis"));
    QVERIFY(action->isEnabled() && action->isChecked());
    action->trigger();
    QVERIFY(!chart->TimeAxis());
    QVERIFY(!t->isChecked());
    // The "B" check box refills the chart and keeps the time axis.
    t->click();
    fx.Find<QCheckBox>("Check1")->click();
    QVERIFY(chart->TimeAxis());
    QVERIFY(!chart->Content().bars);
    // Keyboard: "T" in the chart.
    chart->setFocus();
    QTest::keyClick(chart, Qt::Key_T);
    QVERIFY(!chart->TimeAxis() && !t->isChecked());
  }

  // No Stamp reads as a time: "T" is off and disabled, and says why.
  void timeAxisUnavailable() {
    fx.Open(QStringList{fx.Write("nostamps.kss", Concat({T1(1, 0), T1(2, 0), Metadata("no fix"), T1(3, 0)}))});
    QTest::mouseClick(fx.Find<QRadioButton>("Option1_11"), Qt::LeftButton, {}, QPoint(5, 8));
    auto* t = fx.Find<QCheckBox>("Check2");
    QVERIFY(!t->isEnabled());
    QVERIFY(t->toolTip().contains(QStringLiteral("no Stamp")));
    chart->SetTimeAxis(true);
    QVERIFY(!chart->TimeAxis());
    std::unique_ptr<QMenu> menu(chart->MakeContextMenu(nullptr));
    QVERIFY(!menu->findChild<QAction*>(QStringLiteral("ChartTimeAxis"))->isEnabled());
    // A capture with times turns it on again.
    OpenArchive();
    QVERIFY(t->isEnabled());
  }

  // Row and time labels stay inside the chart and clear of the "B" and "T"
  // check boxes over its corner, whether the whole run, its end zoomed in
  // or the time axis is shown.
  void labelsClearOfCornerControls() {
    // One record a minute, so that every row label differs.
    Bytes minutes;
    for (int i = 0; i < 212; ++i) {
      const QDateTime t = QDateTime::fromSecsSinceEpoch(1797150660LL + i * 60, Qt::UTC);
      const Bytes meta = Metadata(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString() + " UTC");
      const Bytes rec = T1(i % 7, 2);
      minutes.insert(minutes.end(), meta.begin(), meta.end());
      minutes.insert(minutes.end(), rec.begin(), rec.end());
    }
    fx.Open(QStringList{fx.Write("minutes.kss", minutes)});
    QTest::mouseClick(fx.Find<QRadioButton>("Option1_11"), Qt::LeftButton, {}, QPoint(5, 8));
    QList<QRect> corner;
    for (const char* name : {"Check1", "Check2"}) {
      auto* box = fx.Find<QCheckBox>(name);
      corner << QRect(chart->mapFrom(box->parentWidget(), box->geometry().topLeft()), box->size());
    }
    const auto check = [&](const char* state) {
      chart->grab();
      QVERIFY2(!chart->PaintedLabelRects().empty(), state);
      for (const QRect& r : chart->PaintedLabelRects()) {
        QVERIFY2(chart->rect().contains(r), state);
        for (const QRect& c : corner) QVERIFY2(!r.intersects(c), state);
      }
    };
    check("whole");
    chart->setFocus();
    QTest::keyClick(chart, Qt::Key_End);
    for (int i = 0; i < 3; ++i) Wheel(chart, PlotPoint(1.0), 1);
    check("end zoomed in");
    QTest::keyClick(chart, Qt::Key_Escape);
    fx.Find<QCheckBox>("Check2")->click();
    check("time axis");
  }

  // Dates and modes on the value axis.
  void valueAxisForms() {
    fx.Open(QStringList{fx.Write("pass1.kss", ThreeAndTwo())});
    QTest::mouseClick(fx.Find<QRadioButton>("Option1_3"), Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(chart->PlotRect().left() > 60);  // room for the mode names
  }

  // Save writes a PNG atomically (a failed save leaves the old file), Copy
  // puts the picture on the clipboard.
  void saveAndCopy() {
    OpenArchive();
    const QString path = fx.FilePath(QStringLiteral("chart.png"));
    chart->SavePathChooser = [&](QWidget*, const QString&) { return path; };
    std::unique_ptr<QMenu> menu(chart->MakeContextMenu(nullptr));
    menu->findChild<QAction*>(QStringLiteral("ChartSave"))->trigger();
    QCOMPARE(fx.Status(), path + QStringLiteral(" has been written"));
    QImage saved(path);
    QCOMPARE(saved.width(), chart->width() * chart->devicePixelRatioF());  // and a title line over the chart
    const QString bad = fx.FilePath(QStringLiteral("missing/chart.png"));
    chart->SavePathChooser = [&](QWidget*, const QString&) { return bad; };
    chart->SaveChartAs();
    QVERIFY(fx.Status().startsWith(bad + QStringLiteral(": ")));
    QVERIFY(!QFile::exists(bad));
    chart->SavePathChooser = [](QWidget*, const QString&) { return QString(); };  // cancelled
    chart->SaveChartAs();
    QVERIFY(fx.Status().startsWith(bad));
    menu->findChild<QAction*>(QStringLiteral("ChartCopy"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->image().size(), saved.size());
  }
};

QTEST_MAIN(ChartWindowTest)
#include "chartwindow_test.moc"
