// The window's model without a window: decoding runs that go on in the event
// loop, the start rules, Stop and Go to, the CSV export and live following,
// against captures built from bytes and a TNC played by a local TCP server.
#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include "archive/archive.h"
#include "live/source.h"
#include "support/capture_builder.h"
#include "telemetry/stamptime.h"
#include "ui/model/archivechoice.h"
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

// A record of `type` whose first channel holds `n` (type 1: channel 11).
Bytes Numbered(int type, int n) {
  Bytes body;
  Put(body, type == 1 ? 47 : 25, {static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)});
  return type == 1 ? Type1(body) : Type2(body);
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

  // The block that brings the run's first records of the charted type shows
  // them, chart included, while the run goes on: no timer stands between the
  // open command and the first chart, for files and an archive range alike.
  void firstBlockShowsTheFirstRecords() {
    // A type-2 record in the first block, in the file's order and in time
    // order alike (an archive's "all" loads in time order): 12,000 minutes
    // after it that run on over the days instead of going round one day.
    Bytes bytes = Minutes(1);
    const QDateTime after(QDate(2026, 12, 13), QTime(8, 2), QTimeZone::utc());
    for (int i = 0; i < 12000; ++i) {
      Bytes body;
      Put(body, 47, {static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8)});
      const std::string stamp =
          after.addSecs(60LL * i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")).toStdString();
      for (const Bytes& part : {Metadata(stamp), Type1(body)}) bytes.insert(bytes.end(), part.begin(), part.end());
    }
    const Bytes last = Type2();
    bytes.insert(bytes.end(), last.begin(), last.end());
    const QString capture = Write("a.kss", bytes);
    const QString db = tmp_->filePath("mission.db");
    {
      const std::unique_ptr<Archive> archive = Archive::Open(db.toStdString(), true);
      Archive::ImportState state;
      std::string error;
      QVERIFY(archive->ImportFile(archive->Station({"QX1KGT", "", {}, {}}), capture.toStdString(),
                                  capture.toStdString(), {}, state, error));
    }
    for (const bool fromArchive : {false, true}) {
      MainViewModel m;
      int blocks = 0, blocksAtChart = -1;
      bool runningAtChart = false;
      connect(&m, &MainViewModel::progressed, this, [&] { ++blocks; });
      connect(&m, &MainViewModel::chartChanged, this, [&] {
        if (blocksAtChart >= 0 || m.Chart().Rows() == 0) return;
        blocksAtChart = blocks;
        runningAtChart = m.Running();
      });
      if (fromArchive) {
        ArchiveLoad load;
        load.target = db.toStdString();
        load.label = QStringLiteral("mission.db, all");
        load.exportBase = db;
        QVERIFY(m.OpenArchive(load));
      } else {
        QVERIFY(m.OpenFiles({capture}));
      }
      QVERIFY(QTest::qWaitFor([&] { return !m.Running(); }, 60000));
      QCOMPARE(blocksAtChart, 0);  // the first block, before its progress was told
      QVERIFY(runningAtChart);
      QCOMPARE(m.SelectedChannel(), 35);
      QCOMPARE(m.Chart().Rows(), std::size_t{2});
      QCOMPARE(m.Records().Type1Count(), std::size_t{12001});
    }
  }

  // The end of every file refreshes the window, so the run's end shows every
  // record read, also when its last file cannot be read or it is stopped.
  void smallFilesShowAllAtTheEnd() {
    MainViewModel m;
    m.SetLocale(QLocale::c());
    const QString a = Write("a.kss", Minutes(3)), b = Write("b.kss", Minutes(4)), c = Write("c.kss", Minutes(5));
    auto shownWhole = [&m](std::size_t type1) {
      QCOMPARE(m.Records().Type1Count(), type1);
      QCOMPARE(m.CountsText(), QStringLiteral("1st: %1  2nd: %2").arg(type1).arg(m.Records().Type2Count()));
      QCOMPARE(m.ScrollMaximum(), static_cast<int>(m.Records().Count(TypeOf(m.SelectedChannel()))));
    };
    QVERIFY(m.OpenFiles({a, b, tmp_->filePath("missing.kss")}));
    QVERIFY(QTest::qWaitFor([&] { return !m.Running(); }, 60000));
    shownWhole(7);
    // Stopped in the second of three: what was read is shown.
    int blocks = 0;
    connect(&m, &MainViewModel::progressed, this, [&] {
      if (++blocks == 2) m.Stop();
    });
    QVERIFY(m.OpenFiles({a, b, c}));
    QVERIFY(QTest::qWaitFor([&] { return !m.Running(); }, 60000));
    shownWhole(7);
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

  // The window never misleads about time: blocks whose records lie apart
  // say their own times (and that they are of another pass), selecting a
  // channel of the other type keeps the aligned moment, and the beacon box
  // shows the beacon of the shown moment, cleared by an empty load.
  void timeStaysTrue() {
    MainViewModel m;
    m.SetLocale(QLocale::c());
    // Type 1: 16:49, 16:50, 16:51. Type 2: 16:49, 21:59. Beacons at 16:49 and 21:59.
    const QString file =
        Write("t.kss", Concat({Metadata("2026-12-13 16:49:00 UTC"), Numbered(1, 1), Beacon("EARLY"), Numbered(2, 10),
                               Metadata("2026-12-13 16:50:00 UTC"), Numbered(1, 2), Metadata("2026-12-13 16:51:00 UTC"),
                               Numbered(1, 3), Metadata("2026-12-13 21:59:00 UTC"), Beacon("LATE"), Numbered(2, 20)}));
    QVERIFY(m.OpenFiles({file}));
    QVERIFY(QTest::qWaitFor([&] { return !m.Running(); }, 10000));
    m.Option1_Click(35);
    m.SetScrollValue(2);  // paired by number: type-1 16:50 beside type-2 21:59
    QCOMPARE(m.BlockTexts()[0], QStringLiteral("type-1: 13 Dec 2026 16:50:00\n5 h 9 min earlier, another pass"));
    QCOMPARE(m.BlockTexts()[1], QStringLiteral("type-2: 13 Dec 2026 21:59:00\n5 h 9 min later, another pass"));
    QCOMPARE(m.BeaconText(), QStringLiteral("LATE"));
    m.SetScrollValue(1);  // both 16:49: nothing to say
    QCOMPARE(m.BlockTexts(), (std::array<QString, 2>{}));
    QCOMPARE(m.BeaconText(), QStringLiteral("EARLY"));
    QCOMPARE(m.BeaconStamp(), QStringLiteral("2026-12-13 16:49:00 UTC"));
    QVERIFY(!m.BeaconIsNewest());

    // Aligned: the other type's channel shows the moment its block showed.
    m.SetAlignByTime(true);
    m.SetScrollValue(2);  // type-2 21:59; type-1 block: #3 (16:51)
    QCOMPARE(m.ShownRecord(1), 3u);
    m.Option1_Click(11);             // what Up/Down and a click do
    QCOMPARE(m.ScrollValue(), 3);    // not record 2
    QCOMPARE(m.ShownRecord(2), 1u);  // 16:49, the latest type-2 at or before 16:51
    m.Option1_Click(35);
    QCOMPARE(m.ScrollValue(), 1);
    QCOMPARE(m.BeaconText(), QStringLiteral("EARLY"));
    m.SetAlignByTime(false);
    m.Option1_Click(11);
    QCOMPARE(m.ScrollValue(), 1);  // not aligned: the record number stays

    // Only type-1 records and a type-2 channel selected: no moment of that
    // type is shown, so the box shows the newest beacon and says so.
    QVERIFY(m.OpenFiles({Write("t1only.kss", Concat({Beacon("ONE"), Numbered(1, 1), Beacon("TWO"), Numbered(1, 2)}))}));
    QVERIFY(QTest::qWaitFor([&] { return !m.Running(); }, 10000));
    m.Option1_Click(35);
    QCOMPARE(m.BeaconText(), QStringLiteral("TWO"));
    QVERIFY(m.BeaconIsNewest());

    // A load that holds nothing: no beacon, no labels left from before.
    m.SetScrollValue(3);
    QVERIFY(m.OpenFiles({Write("empty.kss", Bytes{})}));
    QVERIFY(QTest::qWaitFor([&] { return !m.Running(); }, 10000));
    QCOMPARE(m.BeaconText(), QString());
    QCOMPARE(m.BeaconStamp(), QString());
    QCOMPARE(m.BlockTexts(), (std::array<QString, 2>{}));
  }

  // The archive dialog's counts: frames once each beside their receptions.
  void archivePassCounts() {
    PassSummary p;
    p.startMs = *StampTimeMs("2026-12-13 08:31:07");
    p.endMs = p.startMs + 592000;
    p.frames = 54;
    p.uniqueFrames = 27;
    p.stations = {{"ALPHA", 27}, {"BRAVO", 27}};
    QCOMPARE(PassRowTexts(p, QLocale::c()),
             (QStringList{"2026-12-13 08:31:07", "9 min 52 s", "ALPHA (27), BRAVO (27)", "27", "54"}));
    PassSummary q = p;
    q.frames = q.uniqueFrames = 1000;
    q.stations = {{"ALPHA", 1000}};
    QCOMPARE(PassListSummary("mission.db", {p, q}, QLocale(QLocale::English, QLocale::UnitedStates)),
             QStringLiteral("mission.db: 2 passes, 1,027 frames, 1,054 receptions, 2 stations"));
    QCOMPARE(PassListSummary("mission.db", {}, QLocale::c()),
             QStringLiteral("mission.db: 0 passes, 0 frames, 0 receptions, 0 stations"));
  }

  // Typed times are read as typed, by the one date parser.
  void archiveTypedRange() {
    const std::int64_t ten = *StampTimeMs("2026-12-13 10:00:00");
    struct Case {
      const char *from, *to;
      std::optional<std::int64_t> since, until;
      const char* error;  // a part of it
    } const cases[] = {
        {"2026-12-13 10:00:00", "2026-12-13 11:00:00", ten, ten + 3600999, nullptr},
        {" 2026-12-13T10:00Z ", "2026-12-13 10:00:00.500", ten, ten + 500, nullptr},
        {"2026-12-13", "", ten - 10 * 3600000, std::nullopt, nullptr},  // a date alone: its midnight
        {"", "2026-12-13 10:00", std::nullopt, ten + 999, nullptr},
        {"2026-12-13 10:00:01", "2026-12-13 10:00", std::nullopt, std::nullopt, "later than To"},
        {"13.12.2026 10:00", "", std::nullopt, std::nullopt, "From \"13.12.2026 10:00\" is not a date-time"},
        {"", "2026-13-01", std::nullopt, std::nullopt, "To \"2026-13-01\""},
    };
    for (const Case& c : cases) {
      RangeInput in;
      in.kind = RangeKind::Between;
      in.from = QString::fromLatin1(c.from);
      in.to = QString::fromLatin1(c.to);
      const RangeResult r = ChooseRange(in);
      if (c.error) {
        QVERIFY2(r.error.contains(QLatin1String(c.error)), qPrintable(r.error));
        continue;
      }
      QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
      QCOMPARE(r.range.sinceMs, c.since);
      QCOMPARE(r.range.untilMs, c.until);
    }
    RangeInput in;
    in.kind = RangeKind::Between;
    in.from = QStringLiteral("2026-12-13 10:00:00");
    in.station = std::string("ALPHA");
    in.stationShown = QStringLiteral("ALPHA");
    QCOMPARE(ChooseRange(in).text, QStringLiteral("2026-12-13 10:00:00 \u2013 last UTC, station ALPHA"));
    QCOMPARE(ChooseRange(in).range.station, std::optional<std::string>("ALPHA"));
    PassSummary pass;
    pass.startMs = ten;
    pass.endMs = ten + 600000;
    in = RangeInput{};
    in.kind = RangeKind::LastPass;
    in.pass = &pass;
    QCOMPARE(ChooseRange(in).text, QStringLiteral("last pass (2026-12-13 10:00 UTC)"));
    QCOMPARE(ChooseRange(in).range.untilMs, std::optional<std::int64_t>(ten + 600000));
    in = RangeInput{};
    in.kind = RangeKind::Week;
    in.nowMs = ten;
    QCOMPARE(ChooseRange(in).range.sinceMs, std::optional<std::int64_t>(ten - 7 * 86400000LL));
  }

  // The chosen range is kept between sessions, a station's bytes as they are.
  void archiveRangeRemembered() {
    QSettings settings(tmp_->filePath("k.ini"), QSettings::IniFormat);
    QCOMPARE(LoadArchiveRange(settings).kind, RangeKind::All);  // nothing kept yet
    RememberedRange r;
    r.kind = RangeKind::SelectedPass;
    r.from = QStringLiteral("2026-12-13 10:00:00");
    r.to = QStringLiteral("2026-12-13 11:00");
    r.passStartMs = 1796979600000;
    r.station = std::string("\xff\x01ST", 4);
    SaveArchiveRange(settings, r);
    const RememberedRange back = LoadArchiveRange(settings);
    QCOMPARE(back.kind, r.kind);
    QCOMPARE(back.from, r.from);
    QCOMPARE(back.to, r.to);
    QCOMPARE(back.passStartMs, r.passStartMs);
    QCOMPARE(back.station, r.station);
    r = RememberedRange{};
    r.kind = RangeKind::Week;
    SaveArchiveRange(settings, r);
    QCOMPARE(LoadArchiveRange(settings).station, std::nullopt);
    QCOMPARE(LoadArchiveRange(settings).kind, RangeKind::Week);
  }
};

QTEST_GUILESS_MAIN(ModelTest)
#include "model_test.moc"
