// The window's model without a window: decoding runs that go on in the event
// loop, the start rules, Stop and Go to, against captures built from bytes
// and a TNC played by a local TCP server.
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "live/source.h"
#include "support/capture_builder.h"
#include "ui/mainviewmodel.h"

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// `n` type-1 records a minute apart from 08:01 on 13 Dec 2026 (channel 11
// counts them), each behind its own metadata record, then one type-2 record.
Bytes Minutes(int n) {
  Bytes all;
  for (int i = 1; i <= n; ++i) {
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
};

QTEST_GUILESS_MAIN(ModelTest)
#include "model_test.moc"
