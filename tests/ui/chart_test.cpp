// The chart's fill rules and its painting at small and large row counts.
#include <QTest>

#include "ui/chartfill.h"
#include "ui/chartwidget.h"

using namespace kestrova;

class ChartTest : public QObject {
  Q_OBJECT
 private slots:
  void axis_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("every");
    QTest::newRow("0") << 0 << true << 1;
    QTest::newRow("40") << 40 << true << 1;
    QTest::newRow("41") << 41 << false << 1;
    QTest::newRow("60 (tie to even)") << 60 << false << 2;
    QTest::newRow("100 (tie to even)") << 100 << false << 2;
    QTest::newRow("120") << 120 << false << 3;
    QTest::newRow("140 (tie to even)") << 140 << false << 4;
    QTest::newRow("1000000") << 1000000 << false << 25000;
  }
  void axis() {
    QFETCH(int, rows);
    QFETCH(bool, automatic);
    QFETCH(int, every);
    const ChartAxis a = ChartAxisFor(static_cast<std::size_t>(rows));
    QCOMPARE(a.automatic, automatic);
    if (!automatic) QCOMPARE(a.every, static_cast<std::size_t>(every));
  }

  void labels_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("stamp");
    QTest::addColumn<QString>("label");
    QTest::newRow("type-1 time") << 12 << QByteArray("2015-12-12 10:23:45 UTC") << "10:23";
    QTest::newRow("type-1 empty stamp") << 12 << QByteArray() << "7";
    QTest::newRow("type-1 10 chars") << 0 << QByteArray("2015-12-12") << "";
    QTest::newRow("type-1 13 chars") << 0 << QByteArray("2015-12-12 10") << "10";
    QTest::newRow("type-2 time") << 35 << QByteArray("2015-12-12 10:23:45.123 UTC") << "10:23";
    QTest::newRow("type-2 UTC at 14th char") << 35 << QByteArray("0123456789abcUTC") << "01234";
    QTest::newRow("type-2 UTC too early") << 35 << QByteArray("0123456789abUTC") << "7";
    QTest::newRow("type-2 no UTC") << 39 << QByteArray("2015-12-12 10:23:45") << "7";
    QTest::newRow("type-2 empty stamp") << 33 << QByteArray() << "7";
    QTest::newRow("Windows-1252") << 12 << QByteArray("2015-12-12 \xB0" "12:") << "°12:";
  }
  void labels() {
    QFETCH(int, channel);
    QFETCH(QByteArray, stamp);
    QFETCH(QString, label);
    QCOMPARE(ChartRowLabelFromStamp(channel, std::string_view(stamp.constData(), stamp.size()), 7), label);
  }

  // A fill copies the values, labels come from the store while it holds the
  // rows, and a reset store never makes the chart read freed records.
  void fillOwnsItsValues() {
    RecordStore store;
    std::uint8_t body[Type2BodyLen] = {};
    for (int i = 0; i < 3; ++i) {
      body[6] = static_cast<std::uint8_t>(100 + i);  // channel 35: (100 + i) / 10
      store.AddType2(body, "2015-12-12 10:2" + std::to_string(i) + ":00.000 UTC");
    }
    const ChartContent c = ChartFill(store, 35, false);
    QCOMPARE(c.Rows(), std::size_t{3});
    QCOMPARE((*c.values)[2], 10.2);
    QCOMPARE(c.Label(3), QStringLiteral("10:22"));
    QCOMPARE(c.axis.automatic, true);
    QCOMPARE(c.bars, false);
    store.Reset();
    QCOMPARE((*c.values)[2], 10.2);
    QCOMPARE(c.Label(3), QStringLiteral("3"));
  }

  void paintsManyRowsWithFewLabels() {
    RecordStore store;
    std::uint8_t body[Type1BodyLen] = {};
    const std::size_t n = 200000;
    for (std::size_t i = 0; i < n; ++i) {
      body[28] = static_cast<std::uint8_t>(i);  // channel 11
      store.AddType1(body, "2015-12-12 10:23:45");
    }
    for (bool bars : {true, false}) {
      ChartWidget chart;
      chart.resize(641, 289);
      chart.SetContent(ChartFill(store, 11, bars));
      chart.grab();  // paints
      const auto& painted = chart.PaintedLabels();
      QVERIFY(!painted.empty() && painted.size() <= 40);
      QCOMPARE(painted.front(), std::size_t{1});
      for (std::size_t i : painted) QCOMPARE((i - 1) % chart.Content().axis.every, std::size_t{0});
    }
  }

  void overlappingLabelsAreSkipped() {
    RecordStore store;
    std::uint8_t body[Type1BodyLen] = {};
    for (int i = 0; i < 40; ++i) store.AddType1(body, "2015-12-12 10:23:45");
    ChartWidget chart;
    chart.resize(200, 120);
    chart.SetContent(ChartFill(store, 0, true));
    chart.grab();
    const auto& painted = chart.PaintedLabels();
    QVERIFY(painted.size() > 1 && painted.size() < 40);
    chart.Clear();
    chart.grab();
    QVERIFY(chart.PaintedLabels().empty());
  }
};

QTEST_MAIN(ChartTest)
#include "chart_test.moc"
