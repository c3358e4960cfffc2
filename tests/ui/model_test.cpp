// The window's model without a window: decoding runs that go on in the event
// loop, the start rules, Stop and Go to, the CSV export and live following,
// against captures built from bytes and a TNC played by a local TCP server.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "live/source.h"
#include "support/capture_builder.h"
#include "ui/model/exportcontroller.h"
#include "ui/model/mainviewmodel.h"

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// `n` type-1 records a minute apart from 08:0`first` on 13 Dec 2026 (channel
// 11 counts them from `first`), each behind its own metadata record, then one
// type-2 record.
Bytes Minutes(int n, int first = 1) {
  Bytes all;
  for (int i = first; i < first + n; ++i) {
    const int minutes = 8 * 60 + i;
    Bytes body;
    Put(body, 47, {static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8)});
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "2026-12-13 %02d:%02d:00 UTC", minutes / 60 % 24, minutes % 60);
    for (const Bytes& part : {Metadata(stamp), Type1(body)}) all.insert(all.end(), part.begin(), part.end());
  }
  const Bytes last = Type2();
  all.insert(all.end(), last.begin(), last.end());
  return all;
}

// The model's start rules, as one text: "open csv tlm listen goto stop".
QString Rules(const MainViewModel& m) {
  QStringList on;
  if (m.CanOpen()) on << "open";
  if (m.CanExportCsv()) on << "csv";
  if (m.CanExportTlm()) on << "tlm";
  if (m.CanListen()) on << "listen";
  if (m.CanGoTo()) on << "goto";
  if (m.CanStop()) on << "stop";
  if (m.CanStopListening()) on << "unlisten";
  return on.join(' ');
}

}  // namespace

class ModelTest : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> tmp_;
  QString Write(const QString& name, const Bytes& bytes) {
    const QString path = tmp_->filePath(name);
    WriteFile(path.toStdString(), bytes);
    return path;
  }

 private slots:
  void init() { tmp_ = std::make_unique<QTemporaryDir>(); }

  // OpenFiles returns at once; the run reads one block per turn of the event
  // loop, so events queued meanwhile run between blocks, and nothing may
  // start until it ends. Then channel 35 is shown and the counts are final.
  void runGoesOnInTheEventLoop() {
    MainViewModel m;
    m.SetLocale(QLocale::c());
    const Bytes big = Minutes(12000);  // several 256 KiB blocks
    QVERIFY(big.size() > 3 * Decoder::BlockSize);
    const QString a = Write("a.kss", big), b = Write("b.kss", Minutes(3));
    QCOMPARE(Rules(m), QStringLiteral("open csv tlm listen goto"));
    int blocks = 0, blocksAtTimer = -1;
    connect(&m, &MainViewModel::progressed, this, [&] {
      if (blocks++ == 0) QTimer::singleShot(0, this, [&] { blocksAtTimer = blocks; });
    });
    QVERIFY(m.OpenFiles({a, b}));
    QVERIFY(m.Running());
    QCOMPARE(Rules(m), QStringLiteral("stop"));
    QVERIFY(!m.OpenFiles({b}));  // no second run inside the first
    QVERIFY(QTest::qWaitFor([&] { return !m.Running(); }, 60000));
    QVERIFY2(blocksAtTimer >= 1 && blocksAtTimer < blocks, qPrintable(QString::number(blocksAtTimer)));
    QCOMPARE(m.Records().Type1Count(), std::size_t{12003});
    QCOMPARE(m.CountsText(), QStringLiteral("1st: 12003  2nd: 2"));
    QCOMPARE(m.SelectedChannel(), 35);
    QCOMPARE(m.CurrentFile(), b);
    QCOMPARE(Rules(m), QStringLiteral("open csv tlm listen goto"));
    // Go to a time: the first record at or after it, of both files.
    m.Option1_Click(11);
    QCOMPARE(m.GoTo(QStringLiteral("2026-12-13 08:02:30")), QString());
    QCOMPARE(m.ScrollValue(), 3);
    QCOMPARE(m.ValueTexts()[11], QStringLiteral("3"));
    QVERIFY(m.GoTo(QStringLiteral("12004")).startsWith(QStringLiteral("There is no type-1 record 12004")));
  }

  // Stop ends the run after the current block: the records so far stay and
  // the status line says where it stopped; the next run reads all again.
  void stopKeepsWhatWasRead() {
    MainViewModel m;
    m.SetLocale(QLocale::c());
    const QString a = Write("a.kss", Minutes(12000)), b = Write("b.kss", Minutes(3));
    connect(&m, &MainViewModel::progressed, this, [&] { m.Stop(); });
    QVERIFY(m.OpenFiles({a, b}));
    QVERIFY(QTest::qWaitFor([&] { return !m.Running(); }, 60000));
    QCOMPARE(m.StatusText(), QStringLiteral("stopped after a.kss (1 of 2)"));
    QVERIFY(m.Records().Type1Count() > 0 && m.Records().Type1Count() < 12000);
    QCOMPARE(m.CurrentFile(), a);
  }

  // While listening nothing else may start, an open included; afterwards
  // everything may again.
  void listeningBlocksOpenAndExport() {
    QTcpServer tnc;
    QVERIFY(tnc.listen(QHostAddress::LocalHost));
    MainViewModel m;
    const std::optional<LiveSource> source = ParseSource(QStringLiteral("127.0.0.1:%1").arg(tnc.serverPort()));
    QVERIFY(source);
    QVERIFY(m.StartListening(*source, QString()));
    QCOMPARE(Rules(m), QStringLiteral("tlm goto unlisten"));
    QVERIFY(!m.OpenFiles({Write("a.kss", Minutes(2))}));
    QVERIFY(!m.Running());
    QVERIFY(!m.StartListening(*source, QString()));
    m.StopListening();
    QCOMPARE(Rules(m), QStringLiteral("open csv tlm listen goto"));
  }

  // The CSV export holds the start rules until its thread has ended: no run
  // and no listening may add to the store it reads.
  void exportHoldsTheStartRules() {
    QTcpServer tnc;
    QVERIFY(tnc.listen(QHostAddress::LocalHost));
    MainViewModel m;
    m.SetLocale(QLocale::c());
    const QString a = Write("a.kss", Minutes(3000));
    QVERIFY(m.OpenFiles({a}));
    QVERIFY(QTest::qWaitFor([&] { return !m.Running(); }, 60000));
    QSignalSpy exporting(&m, &MainViewModel::exportingChanged);
    m.WriteCsvFile();
    QVERIFY(m.Exporting());  // returned before the file was written
    QCOMPARE(Rules(m), QStringLiteral("tlm goto"));
    QVERIFY(!m.OpenFiles({a}));
    QVERIFY(!m.Running());
    QVERIFY(!m.StartListening(*ParseSource(QStringLiteral("127.0.0.1:%1").arg(tnc.serverPort())), QString()));
    QVERIFY(!m.Listening());
    QVERIFY(QTest::qWaitFor([&] { return !m.Exporting(); }, 60000));
    QCOMPARE(exporting.size(), 2);
    QCOMPARE(exporting.at(1).at(0).toBool(), false);
    QVERIFY2(m.StatusText().endsWith(QStringLiteral("a.csv has been written")), qPrintable(m.StatusText()));
    QVERIFY(!m.StatusIsFailure());
    QVERIFY(QFileInfo(tmp_->filePath("a.csv")).size() > 0);
    QCOMPARE(Rules(m), QStringLiteral("open csv tlm listen goto"));
  }

  // The export controller reports its start, its progress and its result
  // as status texts, a failure as such, and the lock ends after the result.
  void exportReportsAFailure() {
    MainViewModel m;
    QVERIFY(m.OpenFiles({Write("a.kss", Minutes(3))}));
    QVERIFY(QTest::qWaitFor([&] { return !m.Running(); }, 60000));
    ExportController exporter;
    QStringList events;
    connect(&exporter, &ExportController::status, this,
            [&](const QString& text, bool failure) { events << (failure ? "failed: " : "") + text; });
    connect(&exporter, &ExportController::exportingChanged, this,
            [&](bool on) { events << (on ? QStringLiteral("locked") : QStringLiteral("unlocked")); });
    const QString path = tmp_->filePath("missing/a.csv");
    exporter.Start(m.Records(), QLocale::c(), path);
    QVERIFY(exporter.Exporting());
    QVERIFY(QTest::qWaitFor([&] { return !exporter.Exporting(); }, 60000));
    QCOMPARE(events.front(), QStringLiteral("locked"));
    QCOMPARE(events.at(1), QStringLiteral("a.csv: 0%"));
    QCOMPARE(events.back(), QStringLiteral("unlocked"));
    QVERIFY2(events.at(events.size() - 2).startsWith(QStringLiteral("failed: ")), qPrintable(events.join('|')));
    QVERIFY(!QFileInfo::exists(path));
  }

  // Live records: the model follows the newest record of the selected type,
  // stops following when the user browses away (the shown record stays while
  // more arrive), and follows again from the last record.
  void followingStopsWhenBrowsingAway() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    MainViewModel m;
    m.SetLocale(QLocale::c());
    QVERIFY(m.StartListening(*ParseSource(QStringLiteral("127.0.0.1:%1").arg(server.serverPort())), QString()));
    QVERIFY(server.waitForNewConnection(10000));
    std::unique_ptr<QTcpSocket> tnc(server.nextPendingConnection());
    const auto send = [&](const Bytes& bytes) {
      tnc->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
      tnc->flush();
    };
    const auto shows = [&](const char* counter, const char* value) {
      return QTest::qWaitFor(
          [&] { return m.CounterText() == QLatin1String(counter) && m.ValueTexts()[11] == QLatin1String(value); },
          10000);
    };
    m.Option1_Click(11);
    QVERIFY(m.Following());
    send(Minutes(3));
    QVERIFY2(shows("#3 / 3", "3"), qPrintable(m.CounterText()));
    m.SetScrollValue(1);  // browsed away
    QVERIFY(!m.Following());
    send(Minutes(2, 4));
    QVERIFY2(shows("#1 / 5", "1"), qPrintable(m.CounterText()));
    QCOMPARE(m.CountsText(), QStringLiteral("1st: 5  2nd: 2"));
    m.BrowseBy(1);  // not yet the last record
    QVERIFY(!m.Following());
    m.BrowseToLast();
    QVERIFY(m.Following());
    QCOMPARE(m.ValueTexts()[11], QStringLiteral("5"));
    send(Minutes(1, 6));
    QVERIFY2(shows("#6 / 6", "6"), qPrintable(m.CounterText()));
    m.StopListening();
    QVERIFY(!m.Listening());
    QVERIFY(m.Live() != nullptr);  // the link panel still reads the last session
  }
};

QTEST_GUILESS_MAIN(ModelTest)
#include "model_test.moc"
