// Keys, help, the beacon box and list, and "Export range…".
#include <QAction>
#include <QFile>
#include <QHash>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include "files/table.h"
#include "ui/chart/chartwidget.h"
#include "ui/window/aboutbox.h"
#include "ui/window/keytable.h"
#include "ui/window/shortcutsdialog.h"
#include "ui_fixture.h"

using namespace kestrova;
using namespace kestrova::testing;

namespace {

QString Stamp(int minute) {
  return QStringLiteral("2026-12-13 %1:%2:00 UTC")
      .arg(8 + minute / 60, 2, 10, QLatin1Char('0'))
      .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// `n` minutes, each with a type-1 and a type-2 record.
Bytes Minutes(int n) {
  Bytes all;
  for (int i = 0; i < n; ++i)
    for (const Bytes& part : {Metadata(Stamp(i).toStdString()), T1(i, 0), T2(i)})
      all.insert(all.end(), part.begin(), part.end());
  return all;
}

QList<QByteArray> Lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QList<QByteArray> lines = f.readAll().split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  return lines;
}

}  // namespace

class ReachTest : public QObject {
  Q_OBJECT
 private:
  WindowFixture fx;
  void Activate() {
    fx.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fx.window.get()));
  }
  void Trigger(const char* action) { fx.window->findChild<QAction*>(QString::fromLatin1(action))->trigger(); }

  // The letter after a single '&', lower-cased; null for none.
  static QChar Mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != QLatin1Char('&')) continue;
      if (text[i + 1] == QLatin1Char('&')) {
        ++i;
        continue;
      }
      return text[i + 1].toLower();
    }
    return {};
  }
  static void CheckMnemonics(const QList<QAction*>& actions, const QString& where) {
    QHash<QChar, QString> taken;
    for (QAction* a : actions) {
      if (a->isSeparator()) continue;
      const QChar letter = Mnemonic(a->text());
      QVERIFY2(!letter.isNull(), qPrintable(where + ": \"" + a->text() + "\" has no underlined letter"));
      QVERIFY2(!taken.contains(letter),
               qPrintable(where + ": \"" + a->text() + "\" and \"" + taken.value(letter) + "\" share a letter"));
      taken.insert(letter, a->text());
      const bool listOfChannels = a->menu() && a->menu()->objectName().startsWith(QStringLiteral("Chart")) &&
                                  a->menu()->objectName().endsWith(QStringLiteral("Strip"));
      if (a->menu() && !listOfChannels) CheckMnemonics(a->menu()->actions(), where + " > " + a->text());
    }
  }

 private slots:
  void init() {
    fx.Reset();
    fx.Start();
  }

  // Up and Down walk the channels in the grid's order from the scroll bar, a
  // channel button or the chart; in the beacon box Ctrl is needed.
  void upDownSelectChannels() {
    fx.Open(QStringList{fx.Write("pass.kss", ThreeAndTwo())});
    Activate();
    auto* scroll = fx.Find<QScrollBar>("HScroll1");
    scroll->setFocus();
    fx.Model().Option1_Click(11);
    QTest::keyClick(scroll, Qt::Key_Down);
    QCOMPARE(fx.Model().SelectedChannel(), 12);
    QCOMPARE(scroll->value(), 1);  // the scroll bar did not take the key
    QTest::keyClick(fx.window->Chart(), Qt::Key_Down);
    QCOMPARE(fx.Model().SelectedChannel(), 26);
    QTest::keyClick(fx.Find<QWidget>("Option1_26"), Qt::Key_Up);
    QCOMPARE(fx.Model().SelectedChannel(), 12);
    fx.Model().Option1_Click(3);  // the first of the grid stays on Up
    QTest::keyClick(scroll, Qt::Key_Up);
    QCOMPARE(fx.Model().SelectedChannel(), 3);
    fx.Model().Option1_Click(36);  // the last stays on Down
    QTest::keyClick(scroll, Qt::Key_Down);
    QCOMPARE(fx.Model().SelectedChannel(), 36);

    auto* beacon = fx.Find<QLineEdit>("Text6");
    beacon->setFocus();
    QTest::keyClick(beacon, Qt::Key_Up);
    QCOMPARE(fx.Model().SelectedChannel(), 36);
    QTest::keyClick(beacon, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(fx.Model().SelectedChannel(), 35);
  }

  // Every menu and command has an Alt mnemonic; the key table's commands
  // carry its keys; F1 lists every key; Esc closes the About box.
  // Every item of every menu has its own underlined letter: the menu bar,
  // each menu and submenu, the chart's menu and a channel's menu (lists of
  // channels excepted).
  void mnemonicsKeysAndHelp() {
    CheckMnemonics(fx.window->menuBar()->actions(), QStringLiteral("menu bar"));
    fx.Open(QStringList{fx.Write("minutes.kss", Minutes(5))});
    auto* chart = fx.window->findChild<ChartWidget*>();
    std::unique_ptr<QMenu> chartMenu(chart->MakeContextMenu(nullptr));
    QVERIFY(chartMenu->findChild<QMenu*>(QStringLiteral("ChartAddStrip")));
    CheckMnemonics(chartMenu->actions(), QStringLiteral("chart menu"));
    auto* option = fx.window->findChild<QWidget*>(QStringLiteral("Option1_11"));
    emit option->customContextMenuRequested(QPoint(5, 8));
    std::unique_ptr<QMenu> channelMenu(option->findChild<QMenu*>(QStringLiteral("ChannelMenu")));
    QVERIFY(channelMenu);
    CheckMnemonics(channelMenu->actions(), QStringLiteral("channel menu"));
    channelMenu.reset();  // it was opened: the keys below are the window's again
    if (QTest::currentTestFailed()) return;
    for (const KeyEntry& k : KeyTable()) {
      if (!k.action) continue;
      auto* action = fx.window->findChild<QAction*>(QString::fromLatin1(k.action));
      QVERIFY2(action, k.action);
      QCOMPARE(action->shortcut(), QKeySequence(QString::fromLatin1(k.keys)));
    }
    QCOMPARE(fx.window->findChild<QAction*>("MenuFileOpen")->shortcut(), QKeySequence(QKeySequence::Open));

    Activate();
    QTest::keyClick(fx.window.get(), Qt::Key_F1);
    auto* keys = fx.window->findChild<ShortcutsDialog*>();
    QVERIFY(keys);
    QTRY_VERIFY(keys->isVisible());
    QCOMPARE(keys->Table()->rowCount(), static_cast<int>(KeyTable().size()));
    QStringList listed;
    for (int row = 0; row < keys->Table()->rowCount(); ++row) listed << keys->Table()->item(row, 0)->text();
    for (const char* key : {"Ctrl+G", "F1", "Up / Down", "Left / Right", "Home / End", "+ / -"})
      QVERIFY2(listed.contains(QString::fromLatin1(key)), key);
    QTest::keyClick(keys, Qt::Key_Escape);
    QVERIFY(!keys->isVisible());

    fx.window->MnuInfo();
    AboutBox* about = fx.window->About();
    QVERIFY(about->isVisible());
    QTest::keyClick(about, Qt::Key_Escape);
    QVERIFY(!about->isVisible());
  }

  // The beacon box shows what was received and cannot be changed; the
  // beacon list shows every change with its stamp, as plain text.
  void beaconsReadOnlyAndListed() {
    const QString a = fx.Write("a.kss", Concat({Metadata(StampA), Beacon("<b>K1</b> SUN"), T1(1, 0)}));
    const QString b = fx.Write("b.kss", Concat({Metadata(StampB), Beacon("K1 ECLIPSE"), T1(2, 0)}));
    fx.Open(QStringList{a, b});
    auto* box = fx.Find<QLineEdit>("Text6");
    QVERIFY(box->isReadOnly());
    Activate();
    box->setFocus();
    QTest::keyClicks(box, "xyz");
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QStringLiteral("K1 ECLIPSE"));
    QCOMPARE(fx.Model().BeaconText(), QStringLiteral("K1 ECLIPSE"));

    Trigger("ViewBeacons");
    auto* table = fx.window->findChild<QTableWidget*>("BeaconsTable");
    QVERIFY(table && table->isVisible());
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QString::fromStdString(StampA));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("<b>K1</b> SUN"));
    QCOMPARE(table->item(1, 0)->text(), QString::fromStdString(StampB));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("K1 ECLIPSE"));
    fx.Open(QStringList{b});  // a new run: a new list
    QCOMPARE(table->rowCount(), 1);
  }

  // "Export range…" writes the chart's zoomed range of the selected type and
  // the other type's records of the same times; or all records.
  void exportRange() {
    const QString capture = fx.Write("pass1.kss", Minutes(40));
    fx.Open(QStringList{capture});
    fx.Model().Option1_Click(11);
    ExportRangeOffer offered;
    ExportRangeChoice choice{false, fx.FilePath("all")};
    fx.window->SetRangeChooser([&](QWidget*, const ExportRangeOffer& offer) {
      offered = offer;
      return std::optional<ExportRangeChoice>(choice);
    });
    Trigger("ExportRange");
    QCOMPARE(offered.base, fx.FilePath("pass1"));
    QVERIFY(offered.shownText.isEmpty());  // not zoomed
    QCOMPARE(Lines(fx.FilePath("all-type1.csv")).size(), 41);
    QCOMPARE(Lines(fx.FilePath("all-type2.csv")).size(), 41);
    QCOMPARE(Lines(fx.FilePath("all-type1.csv"))[0], TableHeader(1).chopped(1));
    QCOMPARE(fx.Status(), QStringLiteral("all-type1.csv: 40 records, all-type2.csv: 40 records written"));

    ChartWidget* chart = fx.window->Chart();
    chart->ZoomAt(0.25, chart->PlotRect().center().x());
    QVERIFY(chart->Zoomed());
    const std::size_t first = chart->ShownFirst(), end = chart->ShownEnd();
    choice = {true, fx.FilePath("zoom.csv")};  // ".csv" typed: the tables' endings come once
    Trigger("ExportRange");
    QVERIFY(offered.shownText.contains(QStringLiteral("type-1 records %1\u2013%2").arg(first + 1).arg(end)));
    const QList<QByteArray> t1 = Lines(fx.FilePath("zoom-type1.csv")), t2 = Lines(fx.FilePath("zoom-type2.csv"));
    QCOMPARE(static_cast<std::size_t>(t1.size() - 1), end - first);
    QCOMPARE(t2.size(), t1.size());  // one type-2 record in each minute
    QVERIFY(t1[1].startsWith(Stamp(static_cast<int>(first)).left(16).toLatin1() + ":00.000,"));
    QVERIFY(t2[1].startsWith(Stamp(static_cast<int>(first)).left(16).toLatin1() + ":00.000,"));

    // An input of the run is never written over.
    choice = {false, fx.FilePath("pass1.kss-x")};
    QFile::copy(capture, fx.FilePath("pass1.kss-x-type1.csv"));
    fx.Open(QStringList{capture, fx.FilePath("pass1.kss-x-type1.csv")});
    Trigger("ExportRange");
    QVERIFY(fx.Model().StatusIsFailure());
    QCOMPARE(QFileInfo(fx.FilePath("pass1.kss-x-type1.csv")).size(), QFileInfo(capture).size());
  }
};

QTEST_MAIN(ReachTest)
#include "reach_test.moc"
