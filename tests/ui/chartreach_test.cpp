// The chart's reach: several channels stacked on one axis, the chart's keys
// from every control, zooming by a dragged range or to a pass, and the
// chart's hover, empty space and saved picture.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>

#include "chart_fixture.h"
#include "ui/chart/chartpaint.h"
#include "ui/chart/chartwidget.h"
#include "ui/window/gotodialog.h"
#include "ui_fixture.h"

using namespace kestrova;
using namespace kestrova::testing;

class ChartReachTest : public QObject {
  Q_OBJECT
  WindowFixture fx;
  ChartWidget* chart = nullptr;

  QRadioButton* Option(int ch) const { return fx.Find<QRadioButton>(QStringLiteral("Option1_%1").arg(ch)); }
  void OpenPasses() {
    fx.Open(QStringList{fx.Write("passes.kss", TwoPasses(false))});
    QTest::mouseClick(Option(11), Qt::LeftButton, {}, QPoint(5, 8));
    QCOMPARE(chart->Content().Rows(), std::size_t{2000});
  }
  QPoint PlotPoint(double fraction, double height = 0.5) const {
    const QRect plot = chart->PlotRect();
    return QPoint(plot.left() + static_cast<int>(fraction * plot.width()),
                  plot.top() + static_cast<int>(height * plot.height()));
  }
  void CtrlClick(int ch) { QTest::mouseClick(Option(ch), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 8)); }
  std::size_t Shown() const { return chart->ShownEnd() - chart->ShownFirst(); }

 private slots:
  void init() { chart = StartWithChart(fx); }
  void cleanup() { fx.window.reset(); }

  // Ctrl+click charts further channels of the same type as strips under the
  // selected one, sharing the view; the buttons carry the strips' colours;
  // a plain click charts one channel again, and the single chart looks as
  // before.
  void stackedStrips() {
    OpenPasses();
    const QImage single = chart->grab().toImage();
    QCOMPARE(chart->StripCount(), std::size_t{1});
    QVERIFY(!fx.Find<QFrame>("ChartMarker_11") || !fx.Find<QFrame>("ChartMarker_11")->isVisible());

    CtrlClick(12);
    CtrlClick(3);
    QCOMPARE(fx.Model().ChartChannels(), (std::vector<int>{11, 12, 3}));
    QVERIFY(Option(11)->isChecked() && !Option(12)->isChecked());  // the selection stays
    QCOMPARE(chart->StripCount(), std::size_t{3});
    QCOMPARE(chart->StripContent(2).channel, 3);
    // Strips one over the other inside the plot, none overlapping.
    for (std::size_t i = 0; i < 3; ++i) {
      QVERIFY(chart->PlotRect().contains(chart->StripRect(i)));
      if (i) QVERIFY(chart->StripRect(i).top() > chart->StripRect(i - 1).bottom());
    }
    // Markers in the strips' colours, none the selected box's yellow.
    for (int ch : {11, 12, 3}) {
      auto* marker = fx.Find<QFrame>(QStringLiteral("ChartMarker_%1").arg(ch));
      QVERIFY(marker && marker->isVisible());
      QVERIFY(marker->palette().color(QPalette::Window) != BoxBackgroundSelected);
    }
    QCOMPARE(fx.Find<QFrame>("ChartMarker_12")->palette().color(QPalette::Window), StripColour(1));
    // Hover names every strip's value; a column of many records its ranges.
    Wheel(chart, PlotPoint(0.0), 30);
    QCOMPARE(Hover(chart, PlotPoint(0.01, 0.9)).section(QLatin1Char('\n'), 1),
             QStringLiteral("Curr 3V3 (mA): 100\nCurr 5V (mA): 0.0\nSat Mode: Beacon"));
    chart->ShowAll();
    const QString columns = Hover(chart, PlotPoint(0.0, 0.1));
    QVERIFY2(columns.contains(QStringLiteral("\nCurr 3V3 (mA): 100 \u2013 1")), qPrintable(columns));
    // Zoom and pan move every strip alike: one view.
    Wheel(chart, PlotPoint(0.5, 0.9), 5);
    QVERIFY(chart->Zoomed());
    // Another type does not share the record axis; at most four strips.
    CtrlClick(35);
    QCOMPARE(fx.Model().ChartChannels().size(), std::size_t{3});
    QVERIFY2(fx.Status().contains(QStringLiteral("type-2")), qPrintable(fx.Status()));
    CtrlClick(13);
    CtrlClick(14);
    QCOMPARE(fx.Model().ChartChannels(), (std::vector<int>{11, 12, 3, 13}));
    QVERIFY(fx.Status().contains(QStringLiteral("at most 4")));
    QVERIFY(chart->Zoomed());  // adding a strip keeps the view
    // Ctrl+click on a charted channel takes it off; on the selected one, the
    // next strip's channel becomes the selected.
    CtrlClick(12);
    QCOMPARE(fx.Model().ChartChannels(), (std::vector<int>{11, 3, 13}));
    CtrlClick(11);
    QCOMPARE(fx.Model().ChartChannels(), (std::vector<int>{3, 13}));
    QVERIFY(Option(3)->isChecked());
    // A plain click: one channel, and the chart as it was.
    QTest::mouseClick(Option(11), Qt::LeftButton, {}, QPoint(5, 8));
    QCOMPARE(fx.Model().ChartChannels(), (std::vector<int>{11}));
    QCOMPARE(chart->StripCount(), std::size_t{1});
    QVERIFY(!fx.Find<QFrame>("ChartMarker_3")->isVisible());
    QCOMPARE(chart->grab().toImage(), single);
  }

  // The channel buttons' context menu adds and removes.
  void channelMenu() {
    OpenPasses();
    auto menuOf = [&](int ch) {
      emit Option(ch)->customContextMenuRequested(QPoint(5, 8));
      return Option(ch)->findChild<QMenu*>(QStringLiteral("ChannelMenu"));
    };
    QMenu* menu = menuOf(12);
    QVERIFY(menu);
    auto* remove = menu->findChild<QAction*>(QStringLiteral("ChannelRemoveFromChart"));
    QVERIFY(!remove->isEnabled());
    menu->findChild<QAction*>(QStringLiteral("ChannelAddToChart"))->trigger();
    delete menu;
    QCOMPARE(fx.Model().ChartChannels(), (std::vector<int>{11, 12}));
    menu = menuOf(12);
    QVERIFY(!menu->findChild<QAction*>(QStringLiteral("ChannelAddToChart"))->isEnabled());
    menu->findChild<QAction*>(QStringLiteral("ChannelRemoveFromChart"))->trigger();
    delete menu;
    QCOMPARE(fx.Model().ChartChannels(), (std::vector<int>{11}));
    menu = menuOf(35);  // the other type
    QVERIFY(!menu->findChild<QAction*>(QStringLiteral("ChannelAddToChart"))->isEnabled());
    delete menu;
  }

  // Stacking without a mouse: Shift+F10 (or the Menu key) opens the chart's
  // menu, "Add a strip" lists the type's channels; a channel button's menu
  // opens the same way. The chart shows when it has the focus; + and -
  // halve and double the span.
  void keyboardOnly() {
    OpenPasses();
    fx.window->activateWindow();
    chart->setFocus();
    QTRY_VERIFY(chart->hasFocus());
    const QColor frame = chart->grab().toImage().pixelColor(0, chart->height() / 2);
    QCOMPARE(frame, chart->palette().color(QPalette::Highlight));
    QTest::keyClick(chart, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = chart->findChild<QMenu*>(QStringLiteral("ChartMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_D);  // "A&dd a strip"
    auto* add = menu->findChild<QMenu*>(QStringLiteral("ChartAddStrip"));
    QTRY_VERIFY(add && add->isVisible());
    QTest::keyClick(add, Qt::Key_Down);
    QTest::keyClick(add, Qt::Key_Return);
    QTRY_COMPARE(fx.Model().ChartChannels().size(), std::size_t{2});
    QCOMPARE(chart->StripCount(), std::size_t{2});
    QTRY_VERIFY(!menu->isVisible());

    Option(11)->setFocus();
    QTest::keyClick(Option(11), Qt::Key_Menu);
    QMenu* channelMenu = Option(11)->findChild<QMenu*>(QStringLiteral("ChannelMenu"));
    QVERIFY(channelMenu);
    QTRY_VERIFY(channelMenu->isVisible());
    QCOMPARE(channelMenu->activeAction()->objectName(), QStringLiteral("ChannelRemoveFromChart"));
    QTest::keyClick(channelMenu, Qt::Key_Return);
    QTRY_COMPARE(fx.Model().ChartChannels().size(), std::size_t{1});

    chart->ShowAll();
    chart->setFocus();
    QTest::keyClick(chart, Qt::Key_Plus);
    QCOMPARE(Shown(), std::size_t{1000});
    QTest::keyClick(chart, Qt::Key_Plus);
    QCOMPARE(Shown(), std::size_t{500});
    QTest::keyClick(chart, Qt::Key_Minus);
    QCOMPARE(Shown(), std::size_t{1000});
  }

  // +, -, T, B, P and Shift+Left/Right work wherever the focus is, but
  // typing in a text field keeps its keys.
  void keysFromEveryControl() {
    OpenPasses();
    for (const char* name : {"Option1_11", "Text1_12", "Check1"}) {
      auto* focus = fx.Find<QWidget>(name);
      focus->setFocus();
      QVERIFY(!chart->hasFocus());
      chart->ShowAll();
      QTest::keyClick(focus, Qt::Key_Plus);
      QVERIFY2(chart->Zoomed(), name);
      const std::size_t shown = Shown(), first = chart->ShownFirst();
      QTest::keyClick(focus, Qt::Key_Minus);
      QVERIFY2(Shown() > shown, name);
      QTest::keyClick(focus, Qt::Key_Plus);
      QTest::keyClick(focus, Qt::Key_Right, Qt::ShiftModifier);
      QVERIFY2(chart->ShownFirst() > first, name);
      QCOMPARE(fx.Model().ScrollValue(), 1);  // panning is no browsing
      QTest::keyClick(focus, Qt::Key_T);
      QVERIFY2(chart->TimeAxis(), name);
      QVERIFY(fx.Find<QCheckBox>("Check2")->isChecked());
      QTest::keyClick(focus, Qt::Key_T);
      QVERIFY(!chart->TimeAxis());
      QTest::keyClick(focus, Qt::Key_B);
      QVERIFY2(!chart->Content().bars, name);
      QTest::keyClick(focus, Qt::Key_B);
      QVERIFY(chart->Content().bars);
    }
    // The Go to dialog's text field takes the same keys as text.
    fx.window->MenuFileGoTo();
    auto* edit = fx.window->GoToBox()->findChild<QLineEdit*>();
    QVERIFY(edit);
    edit->setFocus();
    chart->ShowAll();
    QTest::keyClicks(edit, QStringLiteral("+-TBP"));
    QCOMPARE(edit->text(), QStringLiteral("+-TBP"));
    QVERIFY(!chart->Zoomed());
    QVERIFY(chart->Content().bars);
    fx.window->GoToBox()->reject();
  }

  // P: the shown record's pass (a gap over ten minutes starts a new one),
  // on either axis.
  void zoomToPass() {
    OpenPasses();
    fx.Find<QWidget>("Option1_11")->setFocus();
    fx.Model().SetScrollValue(1500);
    QTest::keyClick(fx.Find<QWidget>("Option1_11"), Qt::Key_P);
    QCOMPARE(chart->ShownFirst(), std::size_t{1000});
    QCOMPARE(chart->ShownEnd(), std::size_t{2000});
    chart->ShowAll();
    chart->SetTimeAxis(true);
    fx.Model().SetScrollValue(10);
    QTest::keyClick(fx.Find<QWidget>("Option1_11"), Qt::Key_P);
    QCOMPARE(chart->ShownFirst(), std::size_t{0});
    QCOMPARE(chart->ShownEnd(), std::size_t{1000});
    QCOMPARE(fx.Model().ScrollValue(), 10);
  }

  // Dragging with Shift or the right button zooms to the dragged range; the
  // range shows while dragging.
  void dragToZoom() {
    OpenPasses();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
      chart->ShowAll();
      const Qt::KeyboardModifiers mods = button == Qt::LeftButton ? Qt::ShiftModifier : Qt::NoModifier;
      const QImage before = chart->grab().toImage();
      QTest::mousePress(chart, button, mods, PlotPoint(0.25));
      QTest::mouseMove(chart, PlotPoint(0.5));
      QVERIFY(chart->grab().toImage() != before);  // the range being dragged
      QTest::mouseRelease(chart, button, mods, PlotPoint(0.5));
      QVERIFY(chart->Zoomed());
      QVERIFY2(chart->ShownFirst() >= 495 && chart->ShownFirst() <= 505,
               qPrintable(QString::number(chart->ShownFirst())));
      QVERIFY2(chart->ShownEnd() >= 995 && chart->ShownEnd() <= 1005, qPrintable(QString::number(chart->ShownEnd())));
      QCOMPARE(fx.Model().ScrollValue(), 1);
    }
  }

  // The click that gives the chart the focus does not browse; the next does.
  void focusClickKeepsRecord() {
    OpenPasses();
    // Focus moves only in the active window (under a real X server too).
    fx.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fx.window.get()));
    Option(11)->setFocus();
    QVERIFY(!chart->hasFocus());
    // A real click: focus first, then the press.
    QTest::mouseClick(chart, Qt::LeftButton, {}, PlotPoint(0.5));
    QVERIFY(chart->hasFocus());
    QCOMPARE(fx.Model().ScrollValue(), 1);
    QTest::mouseClick(chart, Qt::LeftButton, {}, PlotPoint(0.5));
    QVERIFY(fx.Model().ScrollValue() > 900);
  }

  // A hover text goes when the view moves under it; empty space in the plot
  // shows none.
  void hoverFollowsView() {
    OpenPasses();
    QVERIFY(!Hover(chart, PlotPoint(0.3)).isEmpty());
    Wheel(chart, PlotPoint(0.3), 2);
    QTRY_VERIFY(!QToolTip::isVisible());
    QVERIFY(!Hover(chart, PlotPoint(0.3)).isEmpty());
    chart->PanBy(40);
    QTRY_VERIFY(!QToolTip::isVisible());
    // The three hours between the passes on the time axis hold no record.
    chart->ShowAll();
    chart->SetTimeAxis(true);
    QCOMPARE(chart->RecordAt(PlotPoint(0.5)), std::size_t{0});
    QCOMPARE(Hover(chart, PlotPoint(0.5)), QString());
  }

  // "Save chart as PNG…" offers <capture>-<channel>.png, adds ".png" to a
  // name without one, and the picture has a title line.
  void savedPicture() {
    OpenPasses();
    CtrlClick(12);
    QString offered;
    const QString typed = fx.FilePath(QStringLiteral("mine"));
    chart->SavePathChooser = [&](QWidget*, const QString& suggested) {
      offered = suggested;
      return typed;
    };
    chart->SaveChartAs();
    QCOMPARE(offered, QStringLiteral("passes-Curr_3V3+Curr_5V.png"));
    QVERIFY(QFile::exists(typed + QStringLiteral(".png")));
    QVERIFY(!QFile::exists(typed));
    const QImage saved(typed + QStringLiteral(".png"));
    QVERIFY(saved.height() > chart->height() * chart->devicePixelRatioF());
    QCOMPARE(chart->PictureTitle(), QStringLiteral("Curr 3V3 (mA), Curr 5V (mA) \u2014 records 1\u20132,000 of 2,000"));
    chart->SetTimeAxis(true);
    QCOMPARE(chart->PictureTitle(), QStringLiteral("Curr 3V3 (mA), Curr 5V (mA) \u2014 13 Dec 2026 23:00:00 \u2013 "
                                                   "14 Dec 2026 04:46:35 UTC"));
  }
};

QTEST_MAIN(ChartReachTest)
#include "chartreach_test.moc"
