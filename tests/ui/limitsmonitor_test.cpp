// The limits monitor without widgets: alarms raised when a value crosses a
// limit, cleared when it comes back, acknowledged by whom; limits that wait
// for a run's end; a limits file refused whole; an archived pass's alarms
// counted by the same rule.

#include "ui/model/limitsmonitor.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "archive/archive.h"
#include "limits/limitsfile.h"
#include "support/capture_builder.h"
#include "tools/capturewriter.h"
#include "ui/model/passalarms.h"

namespace kestrova {

namespace {

// Battery Voltage (channel 21, type 1, mV): warning below 7900, critical
// below 7800.
LimitSet BatteryLimits() {
  ChannelLimits l;
  l.channel = 21;
  l.yellowLow = 7900;
  l.redLow = 7800;
  LimitSet limits;
  limits.Set(l);
  return limits;
}

// A type-1 record a minute after the one before.
void AddBattery(RecordStore& store, int millivolts) {
  gen::Type1Raw r;
  r.batteryVoltage = static_cast<std::int16_t>(millivolts);
  const auto n = static_cast<std::int64_t>(store.Type1Count());
  store.AddType1(gen::EncodeType1(r).data(), gen::StampText(1797148800 + 60 * n, 0));
}

std::string StampOf(std::size_t record) {
  return gen::StampText(1797148800 + 60 * static_cast<std::int64_t>(record - 1), 0);
}

// A type-1 record whose channel 11 reads `value`.
testing::Bytes Channel11(int value) {
  testing::Bytes body;
  testing::Put(body, 47, {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)});
  return testing::Type1(body);
}

}  // namespace

class LimitsMonitorTest : public QObject {
  Q_OBJECT

 private slots:
  // Live reception: each refresh judges the records that arrived since.
  void AnAlarmOpensOnCrossingWorsensAndClearsBackInLimits() {
    RecordStore store;
    LimitsMonitor monitor(store);
    monitor.SetLimits(BatteryLimits(), QStringLiteral("battery.ini"));
    QSignalSpy opened(&monitor, &LimitsMonitor::alarmsOpened);
    QSignalSpy critical(&monitor, &LimitsMonitor::criticalOpened);
    auto arrive = [&](int mv) {
      AddBattery(store, mv);
      monitor.Update();
    };

    arrive(8000);
    QVERIFY(monitor.Episodes().empty());
    arrive(7850);  // below yellow: a warning opens at record 2
    QCOMPARE(monitor.Episodes().size(), std::size_t{1});
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened[0][0].toString(), QString::fromUtf8("Alarm: Battery Voltage warning \u25BC low at type-1 #2 ") +
                                          QString::fromStdString(StampOf(2)));
    arrive(7700);  // below red: the same episode, now critical; no new alarm
    arrive(7950);  // back in limits
    QCOMPARE(opened.count(), 1);
    QCOMPARE(monitor.Episodes().size(), std::size_t{1});
    const AlarmEpisode& e = monitor.Episodes()[0];
    QCOMPARE(e.channel, 21);
    QCOMPARE(e.severity, Severity::Critical);
    QCOMPARE(e.firstRecord, std::size_t{2});
    QCOMPARE(e.lastRecord, std::size_t{3});
    QCOMPARE(e.worstValue, 7700.0);
    QCOMPARE(e.State(), AlarmState::BackInLimits);

    // Each record's verdict as the value boxes and the chart read it.
    QCOMPARE(monitor.VerdictAt(21, 1).severity, Severity::None);
    QCOMPARE(monitor.VerdictAt(21, 3).severity, Severity::Critical);
    QVERIFY(!monitor.VerdictAt(21, 3).high);
    QCOMPARE(monitor.VerdictAt(21, 5).severity, Severity::None);  // no such record
    QCOMPARE(monitor.Severities(21), (std::vector<std::uint8_t>{0, 1, 2, 0}));
    QVERIFY(monitor.Severities(22).empty());  // no limits for the channel

    arrive(7850);  // a second crossing is a new alarm
    QCOMPARE(opened.count(), 2);
    QCOMPARE(monitor.Episodes().size(), std::size_t{2});
    QCOMPARE(monitor.Episodes()[1].State(), AlarmState::Active);
    // The sound is for a critical alarm opening, not for one turning critical.
    QCOMPARE(critical.count(), 0);
    arrive(8000);
    arrive(7700);
    QCOMPARE(critical.count(), 1);
  }

  // An acknowledged alarm still active stays listed with who acknowledged
  // it; one back in limits stays as cleared (the history); limits put in
  // force again keep the acknowledgements, and the pass list counts every
  // alarm.
  void AcknowledgementsAreKeptAcrossLimitsReadAgain() {
    RecordStore store;
    for (const int mv : {7850, 8000, 7850}) AddBattery(store, mv);
    LimitsMonitor monitor(store);
    monitor.SetLimits(BatteryLimits(), QStringLiteral("battery.ini"));  // after the run: every record judged
    QCOMPARE(monitor.Episodes().size(), std::size_t{2});
    QCOMPARE(monitor.Episodes()[0].State(), AlarmState::BackInLimits);
    QCOMPARE(monitor.Episodes()[1].State(), AlarmState::Active);

    qputenv("USER", "opsA");
    QSignalSpy changed(&monitor, &LimitsMonitor::episodesChanged);
    monitor.Acknowledge(1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(monitor.Episodes().size(), std::size_t{2});
    QCOMPARE(monitor.Episodes()[1].State(), AlarmState::Acknowledged);
    QCOMPARE(monitor.Episodes()[1].acknowledged->who, std::string("opsA"));
    qputenv("USER", "opsB");
    monitor.AcknowledgeAll();
    QCOMPARE(monitor.Episodes().size(), std::size_t{2});
    QCOMPARE(monitor.Episodes()[0].State(), AlarmState::Cleared);
    QCOMPARE(monitor.Episodes()[0].acknowledged->who, std::string("opsB"));
    QCOMPARE(monitor.Episodes()[1].acknowledged->who, std::string("opsA"));  // the first acknowledgement stays

    monitor.SetLimits(BatteryLimits(), QStringLiteral("battery.ini"));
    QCOMPARE(monitor.Episodes().size(), std::size_t{2});
    QCOMPARE(monitor.Episodes()[0].State(), AlarmState::Cleared);
    QCOMPARE(monitor.Episodes()[1].acknowledged->who, std::string("opsA"));
    QCOMPARE(monitor.Passes().Passes().size(), std::size_t{1});
    QCOMPARE(monitor.AlarmsPerPass(), std::vector<std::size_t>{2});
  }

  // Limits put in force while a run fills the store judge nothing until the
  // run ends; a store started over starts the alarms over.
  void LimitsWaitForTheRunsEnd() {
    RecordStore store;
    LimitsMonitor monitor(store);
    monitor.SetRunning(true);
    monitor.Restart();
    AddBattery(store, 7700);
    monitor.SetLimits(BatteryLimits(), QStringLiteral("battery.ini"));
    QVERIFY(monitor.Episodes().empty());
    monitor.SetRunning(false);
    monitor.Update();
    QCOMPARE(monitor.Episodes().size(), std::size_t{1});
    QCOMPARE(monitor.Episodes()[0].severity, Severity::Critical);

    store.Reset();
    monitor.Update();
    QVERIFY(monitor.Episodes().empty());
    AddBattery(store, 7850);
    monitor.Update();
    QCOMPARE(monitor.Episodes().size(), std::size_t{1});
    QCOMPARE(monitor.Episodes()[0].severity, Severity::Warning);
  }

  // A file with an error is refused whole: the limits in force stay.
  void ABadLimitsFileLeavesTheLimitsInForce() {
    QTemporaryDir dir;
    auto write = [&](const char* name, const QByteArray& text) {
      QFile f(dir.filePath(QString::fromLatin1(name)));
      if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", name);
      f.write(text);
      return f.fileName();
    };
    RecordStore store;
    LimitsMonitor monitor(store);
    QSignalSpy changed(&monitor, &LimitsMonitor::limitsChanged);
    QVERIFY(!monitor.Limits());
    QCOMPARE(monitor.TitleSuffix(), QString());

    const QString good = write("good.ini", "[Battery Voltage]\nyellow low = 7900\n");
    QCOMPARE(monitor.Load(good), QString());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(monitor.TitleSuffix(), QString::fromUtf8(" \u2014 limits: good.ini"));
    QVERIFY(monitor.LimitsText(21).startsWith(QStringLiteral("Limits: yellow low 7900 mV")));

    const QString bad = write("bad.ini", "[Battery Voltage]\nred low = 7800\nyellow lo = 7900\n");
    const QString error = monitor.Load(bad);
    QVERIFY2(error.contains(QStringLiteral("bad.ini:3: ")), qPrintable(error));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(monitor.LimitsPath(), good);
    QCOMPARE(*monitor.For(21)->yellowLow, 7900.0);
    QVERIFY(!monitor.For(21)->redLow);
  }

  // An archive of two passes an hour apart, channel 11 above its limit in
  // the second only (two records in a row: one episode): 0 and 1 alarms,
  // as the window's pass list counts them after opening each pass.
  void AnArchivedPassCountsItsAlarms() {
    using namespace testing;
    QTemporaryDir dir;
    const std::string capture = dir.filePath(QStringLiteral("passes.kss")).toStdString();
    const std::string db = dir.filePath(QStringLiteral("mission.db")).toStdString();
    WriteFile(capture, Concat({Metadata("2026-12-13 08:31:07 UTC"), Channel11(501), Channel11(540),
                               Metadata("2026-12-13 09:40:00 UTC"), Channel11(601), Channel11(602), Channel11(500)}));
    {
      const std::unique_ptr<Archive> archive = Archive::Open(db, true);
      Archive::ImportState state;
      std::string error;
      QVERIFY(archive->ImportFile(archive->Station({"QX1KGT", "", {}, {}}), capture, capture, {}, state, error));
    }
    const LimitsParse limits = ParseLimits("[11]\nyellow high = 550\n");
    QVERIFY(limits.limits);
    const std::unique_ptr<Archive> archive = Archive::Open(db, false);
    const std::vector<PassSummary> passes = archive->Passes(FrameRange{});
    QCOMPARE(passes.size(), 2u);
    QCOMPARE(ArchivedPassAlarms(*archive, passes[0], *limits.limits), 0u);
    QCOMPARE(ArchivedPassAlarms(*archive, passes[1], *limits.limits), 1u);
  }
};

}  // namespace kestrova

QTEST_GUILESS_MAIN(kestrova::LimitsMonitorTest)
#include "limitsmonitor_test.moc"
