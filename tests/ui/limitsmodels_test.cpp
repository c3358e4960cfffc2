// The alarm and pass lists' models: rows and texts as a view reads them.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "limits/alarms.h"
#include "limits/passstats.h"
#include "telemetry/passgroups.h"
#include "tools/capturewriter.h"
#include "ui/model/alarmmodel.h"
#include "ui/model/passmodel.h"

namespace kestrova {

// Each test drives AlarmModel or PassModel with no view, under a QAbstractItemModelTester that
// fails the QtTest run on any inconsistent row, index or signal.
class LimitsModelsTest : public QObject {
  Q_OBJECT

 private slots:
  void AlarmRowsReadTheEpisodes() {
    // A hundred thousand episodes check the row count and the last row's EpisodeRole at scale;
    // even rows are channel 21 low warnings, odd rows channel 35 high criticals.
    std::vector<AlarmEpisode> episodes(100000);
    for (std::size_t i = 0; i < episodes.size(); ++i) {
      AlarmEpisode& e = episodes[i];
      e.channel = i % 2 ? 35 : 21;
      e.severity = i % 2 ? Severity::Critical : Severity::Warning;
      e.worstHigh = i % 2 == 1;
      e.firstRecord = i + 1;
      e.lastRecord = i + 3;
      e.count = 3;
      e.worstValue = i % 2 ? 61.5 : 7000;
      // The expected text below holds U+00B0, so the stamp's bytes are read as Windows-1252, not
      // UTF-8.
      e.firstStamp = "2026-12-13 08:31:07.123 UTC \xB0";  // Windows-1252 degree sign
      // Every third episode is inactive: row 0 reads "back in limits", row 2 "active", and row 1,
      // though active, is acknowledged below.
      e.active = i % 3 != 0;
    }
    episodes[1].acknowledged = Acknowledgement{"ops", 0};
    AlarmModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetEpisodes(&episodes);
    QCOMPARE(model.rowCount(), 100000);
    auto text = [&](int row, int column) { return model.index(row, column).data().toString(); };
    QCOMPARE(text(0, AlarmModel::ChannelColumn), QString("21 Battery Voltage"));
    QCOMPARE(text(0, AlarmModel::SeverityColumn), QString::fromUtf8("\u25BC warning"));
    QCOMPARE(text(1, AlarmModel::SeverityColumn), QString::fromUtf8("\u25B2 critical"));
    QCOMPARE(text(0, AlarmModel::FirstTimeColumn), QString::fromUtf8("2026-12-13 08:31:07.123 UTC \u00B0"));
    QCOMPARE(text(1, AlarmModel::WorstValueColumn), QLocale().toString(61.5, 'g', 10) + " C");
    QCOMPARE(text(0, AlarmModel::StateColumn), QString("back in limits"));
    QCOMPARE(text(1, AlarmModel::StateColumn), QString("acknowledged (ops)"));
    QCOMPARE(text(2, AlarmModel::StateColumn), QString("active"));
    // EpisodeRole gives the row's index into the episode vector, here 99999 for the last row.
    QCOMPARE(model.index(99999, 0).data(AlarmModel::EpisodeRole).toInt(), 99999);
    QVERIFY(model.index(0, AlarmModel::SeverityColumn).data(Qt::BackgroundRole).isValid());
    QCOMPARE(model.headerData(AlarmModel::RecordsColumn, Qt::Horizontal).toString(), QString("Records"));
    // A null vector empties the model instead of leaving stale rows.
    model.SetEpisodes(nullptr);
    QCOMPARE(model.rowCount(), 0);
  }

  void PassRowsShowTimesCountsAndTheChosenChannel() {
    RecordStore store;
    gen::Type1Raw r;
    for (int i = 0; i < 4; ++i) {
      r.batteryVoltage = static_cast<std::int16_t>(7000 + 100 * i);
      // Stamps at +0 and +90 s form pass 0 (08:00:00 to 08:01:30), +7202 and +7203 s a second
      // pass; voltages run 7000, 7100, 7200, 7300.
      store.AddType1(gen::EncodeType1(r).data(), gen::StampText(1797148800 + (i < 2 ? i * 90 : 7200 + i), 0));
    }
    // The lone type-2 record five hours on makes a third pass with no type-1 record.
    store.AddType2(gen::EncodeType2({}).data(), gen::StampText(1797148800 + 3600 * 5, 0));
    const PassList passes = GroupIntoPasses(store);
    LimitSet limits;
    ChannelLimits l;
    l.channel = 21;
    // 7000 and 7100 fall below 7150: two violations in pass 0, and as consecutive records one
    // episode, so one alarm.
    l.yellowLow = 7150;
    limits.Set(l);
    const std::vector<PassStats> stats = PassStatistics(store, passes, limits);
    const std::vector<std::size_t> alarms = AlarmsPerPass(passes, AlarmEpisodes(store, limits));

    PassModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetPasses(&passes, &stats, &alarms);
    QCOMPARE(model.rowCount(), 3);
    auto text = [&](int row, int column) { return model.index(row, column).data().toString(); };
    QCOMPARE(text(0, PassModel::StartColumn), QString("2026-12-13 08:00:00"));
    QCOMPARE(text(0, PassModel::EndColumn), QString("2026-12-13 08:01:30"));
    QCOMPARE(text(0, PassModel::DurationColumn), QString("01:30"));
    QCOMPARE(text(0, PassModel::Type1Column), QString("2"));
    QCOMPARE(text(2, PassModel::Type2Column), QString("1"));
    QCOMPARE(text(0, PassModel::AlarmsColumn), QString("1"));
    // The min and max headers name the chosen channel, so SetChannel must signal a header change
    // exactly once.
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    model.SetChannel(21);
    QCOMPARE(header.count(), 1);
    QCOMPARE(model.headerData(PassModel::MinColumn, Qt::Horizontal).toString(), QString("Battery Voltage min"));
    QCOMPARE(text(0, PassModel::MinColumn), QLocale().toString(7000.0, 'g', 10));
    QCOMPARE(text(0, PassModel::MaxColumn), QLocale().toString(7100.0, 'g', 10));
    QCOMPARE(text(0, PassModel::ViolationsColumn), QString("2"));
    // Pass 2 holds only a type-2 record, so channel 21 has no minimum there.
    QCOMPARE(text(2, PassModel::MinColumn), QString());  // no type-1 record in that pass
  }
};

}  // namespace kestrova

QTEST_MAIN(kestrova::LimitsModelsTest)
#include "limitsmodels_test.moc"
