// The window's archive commands against a SQLite archive built here: opening
// a pass or a range shows the records that opening the capture shows; the
// window's import stores the loaded captures; a file that is no archive gets a
// clear message and changes nothing.
#include "archive/archive.h"

#include <sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <optional>

#include "telemetry/stamptime.h"
#include "ui/archive/archivedialog.h"
#include "ui/model/limitsmonitor.h"
#include "ui/window/limitspanel.h"
#include "ui_fixture.h"

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// Two passes an hour apart: pass one of three type-1 and two type-2 records,
// pass two of two type-1 records and a type-2 record, a beacon and a frame
// of another station between them.
Bytes TwoPasses() {
  return Concat({Metadata("2026-12-13 08:31:07 UTC"), T1(501, 0), T2(215), Metadata("2026-12-13 08:32:00 UTC"),
                 T1(502, 2), T1(503, 9), Beacon("K1 hello"), T2(220), Metadata("2026-12-13 09:40:00 UTC"), T1(601, 1),
                 Type1({}, "QX1OTH"), T2(230), Metadata("2026-12-13 09:41:30 UTC"), T1(602, 2)});
}

// Every record of both types: its body bytes and stamp, in order.
std::vector<std::string> RecordsOf(const RecordStore& store, std::size_t from1 = 1, std::size_t from2 = 1) {
  std::vector<std::string> out;
  for (int type : {1, 2}) {
    const std::size_t len = type == 1 ? Type1BodyLen : Type2BodyLen;
    for (std::size_t i = type == 1 ? from1 : from2; i <= store.Count(type); ++i)
      out.push_back(std::to_string(type) + ':' + std::string(reinterpret_cast<const char*>(store.Body(type, i)), len) +
                    '|' + std::string(store.Stamp(type, i)));
  }
  return out;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

}  // namespace

class ArchiveWindowTest : public QObject {
  Q_OBJECT
  WindowFixture fx;
  QString capture, db;

  // Builds the archive from the capture through the archive's own import.
  void BuildArchive() {
    const std::unique_ptr<Archive> archive = Archive::Open(db.toStdString(), true);
    Archive::ImportState state;
    std::string error;
    QVERIFY(archive->ImportFile(archive->Station({"QX1KGT", "", {}, {}}), capture.toStdString(), capture.toStdString(),
                                {}, state, error));
    QCOMPARE(state.counts.newFrames, 10u);  // eight records, a beacon, another station's frame
  }

  // The real dialog on `target`, its passes read, `choose` picks in it.
  void UseDialog(const std::function<void(ArchiveDialog&)>& choose) {
    fx.window->SetArchiveChooser([choose](QWidget* parent, const ArchiveTarget& last) -> std::optional<ArchiveChoice> {
      ArchiveDialog dialog(last, parent);
      if (!QTest::qWaitFor([&] { return dialog.PassesRead(); }, 20000)) return std::nullopt;
      choose(dialog);
      if (!dialog.Opened()) return std::nullopt;
      return dialog.Choice();
    });
  }

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  // Esc while the archive does not answer (another program holds it locked,
  // so the load waits for the lock): the run ends at once, without waiting
  // for the reader, and the window loads the range again once the lock is
  // gone.
  void escDuringAWaitingLoadEndsItAtOnce() {
    BuildArchive();
    sqlite3* holder = nullptr;
    QCOMPARE(sqlite3_open(db.toUtf8().constData(), &holder), SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder,
                          "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE station SET locator = 'JO62' "
                          "WHERE id = 1",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    ArchiveLoad load;
    load.target = db.toStdString();
    load.label = QStringLiteral("mission.db, all");
    load.exportBase = db;
    QVERIFY(fx.Model().OpenArchive(load));
    QTest::qWait(300);
    QVERIFY(fx.Model().Running());  // waiting for the lock
    auto* stop = fx.Find<QAction>(QStringLiteral("MenuFileStop"));
    QVERIFY(stop->isEnabled());
    stop->trigger();  // what Esc does
    // The lock's 60 s are far away: only a stop that does not wait for the
    // reader ends the run within this.
    QVERIFY(QTest::qWaitFor([this] { return !fx.Model().Running(); }, 10000));
    QVERIFY(fx.Model().Records().Count(1) == 0);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    QVERIFY(fx.Model().OpenArchive(load));
    QVERIFY(fx.WaitForRun());
    QCOMPARE(RecordsOf(fx.Model().Records()).size(), 8u);
  }
  void init() {
    QSettings().clear();
    fx.Reset();
    fx.Start();
    capture = fx.Write(QStringLiteral("passes.kss"), TwoPasses());
    db = fx.FilePath(QStringLiteral("mission.db"));
  }

  // "All" shows what opening the capture shows; a pass shows its records;
  // title and status line name the archive and the range; Esc-free reload.
  void openShowsTheCapturesRecords() {
    fx.Open(QStringList{capture});
    const std::vector<std::string> fromFile = RecordsOf(fx.Model().Records());
    QCOMPARE(fromFile.size(), 8u);
    const std::vector<std::string> secondPass = RecordsOf(fx.Model().Records(), 4, 3);
    BuildArchive();

    QSettings().setValue(QStringLiteral("archive/target"), db);
    UseDialog([](ArchiveDialog& d) {
      QCOMPARE(d.Passes().size(), 2u);
      QCOMPARE(d.Passes()[1].frames, 4u);
      d.findChild<QRadioButton*>(QStringLiteral("RangeAll"))->setChecked(true);
    });
    fx.window->MenuFileOpenArchive();
    QVERIFY(fx.WaitForRun());
    QVERIFY(RecordsOf(fx.Model().Records()) == fromFile);
    QVERIFY(fx.window->windowTitle().endsWith(QStringLiteral("mission.db, all")));
    // The frame of another station is archived and counted as after the file.
    QCOMPARE(fx.Status(), QStringLiteral("mission.db, all \u2014 1 other frame"));
    QCOMPARE(fx.Box(11), QStringLiteral("501"));  // the records are shown as after a file
    // The file dialog cancelled: the range is loaded again, not a file.
    fx.Open(std::nullopt);
    QVERIFY(RecordsOf(fx.Model().Records()) == fromFile);
    QVERIFY(fx.window->windowTitle().endsWith(QStringLiteral("mission.db, all")));

    // The second pass, chosen in the list: its records only.
    UseDialog([](ArchiveDialog& d) {
      auto* list = d.findChild<QTreeWidget*>(QStringLiteral("ArchivePasses"));
      QCOMPARE(list->topLevelItemCount(), 2);
      list->setCurrentItem(list->topLevelItem(1));
      QVERIFY(d.findChild<QRadioButton*>(QStringLiteral("RangeSelectedPass"))->isChecked());
    });
    fx.window->MenuFileOpenArchive();
    QVERIFY(fx.WaitForRun());
    QVERIFY(RecordsOf(fx.Model().Records()) == secondPass);
    QVERIFY(fx.window->windowTitle().endsWith(QStringLiteral("mission.db, pass 2026-12-13 09:40 UTC")));
    QVERIFY(fx.Model().CurrentFile().endsWith(QStringLiteral("mission.db")));  // exports go beside the archive
  }

  // With the window's limits the pass list counts each pass's alarms
  // (channel 11 above 550: the second pass's two records, one episode);
  // without limits there is no such column.
  void passListShowsAlarmsUnderLimits() {
    BuildArchive();
    const ArchiveTarget target{db, QString()};
    {
      ArchiveDialog plain(target);
      QVERIFY(QTest::qWaitFor([&] { return plain.PassesRead(); }, 20000));
      QVERIFY(
          plain.findChild<QTreeWidget*>(QStringLiteral("ArchivePasses"))->isColumnHidden(ArchiveDialog::AlarmsColumn));
    }
    ChannelLimits high;
    high.channel = 11;
    high.yellowHigh = 550;
    LimitSet limits;
    limits.Set(high);
    ArchiveDialog dialog(target);
    dialog.SetLimits(limits);
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("ArchivePasses"));
    QVERIFY(!list->isColumnHidden(ArchiveDialog::AlarmsColumn));
    QCOMPARE(list->headerItem()->text(ArchiveDialog::AlarmsColumn), QStringLiteral("Alarms"));
    QVERIFY(QTest::qWaitFor([&] { return dialog.PassesRead(); }, 20000));
    QCOMPARE(list->topLevelItemCount(), 2);
    auto counted = [&] {
      for (int i = 0; i < 2; ++i)
        if (list->topLevelItem(i)->text(ArchiveDialog::AlarmsColumn) == QStringLiteral("\u2026")) return false;
      return true;
    };
    QVERIFY(QTest::qWaitFor(counted, 20000));
    QCOMPARE(list->topLevelItem(0)->text(ArchiveDialog::AlarmsColumn), QStringLiteral("0"));
    QCOMPARE(list->topLevelItem(1)->text(ArchiveDialog::AlarmsColumn), QStringLiteral("1"));
  }

  // File -> "Open archive..." hands the window's limits to the dialog: its
  // pass list has the Alarms column once limits are in force.
  void openArchiveGetsTheWindowsLimits() {
    BuildArchive();
    QSettings().setValue(QStringLiteral("archive/target"), db);
    auto alarmsColumnShown = [this] {
      std::optional<bool> shown;
      QTimer::singleShot(0, this, [&shown] {
        auto* dialog = qobject_cast<ArchiveDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        shown = !dialog->findChild<QTreeWidget*>(QStringLiteral("ArchivePasses"))
                     ->isColumnHidden(ArchiveDialog::AlarmsColumn);
        dialog->reject();
      });
      fx.window->MenuFileOpenArchive();
      return shown;
    };
    QCOMPARE(alarmsColumnShown(), std::optional<bool>(false));
    QFile limits(fx.FilePath(QStringLiteral("limits.ini")));
    QVERIFY(limits.open(QIODevice::WriteOnly));
    limits.write("[11]\nyellow high = 550\n");
    limits.close();
    fx.window->Limits().LimitsChooser = [this](QWidget*) { return fx.FilePath(QStringLiteral("limits.ini")); };
    fx.window->Limits().MenuOpenLimits();
    QVERIFY(fx.window->Limits().Monitor().Limits());
    QCOMPARE(alarmsColumnShown(), std::optional<bool>(true));
  }

  // The pass list counts each frame once beside its receptions (two
  // stations heard every frame); From and To are taken as typed; the range
  // chosen is there again next time.
  void dialogCountsTypedTimesAndRemembers() {
    BuildArchive();
    {
      const std::unique_ptr<Archive> archive = Archive::Open(db.toStdString(), true);
      Archive::ImportState state;
      std::string error;
      QVERIFY(archive->ImportFile(archive->Station({"QX2ABC", "", {}, {}}), capture.toStdString(),
                                  capture.toStdString(), {}, state, error));
    }
    auto typeInto = [](QLineEdit* edit, const QString& text) {
      edit->setFocus();
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_Backspace);
      QTest::keyClicks(edit, text);
    };
    {
      ArchiveDialog d(ArchiveTarget{db, {}});
      QVERIFY(QTest::qWaitFor([&] { return d.PassesRead(); }, 20000));
      auto* list = d.findChild<QTreeWidget*>(QStringLiteral("ArchivePasses"));
      QCOMPARE(list->headerItem()->text(3), QStringLiteral("Frames"));
      QCOMPARE(list->headerItem()->text(4), QStringLiteral("Receptions"));
      QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("6"));
      QCOMPARE(list->topLevelItem(0)->text(4), QStringLiteral("12"));
      QCOMPARE(list->topLevelItem(1)->text(3), QStringLiteral("4"));
      QVERIFY2(d.StatusText().endsWith(QStringLiteral(": 2 passes, 10 frames, 20 receptions, 2 stations")),
               qPrintable(d.StatusText()));
      auto* from = d.findChild<QLineEdit*>(QStringLiteral("RangeFrom"));
      auto* to = d.findChild<QLineEdit*>(QStringLiteral("RangeTo"));
      auto* open = d.findChild<QPushButton*>(QStringLiteral("ArchiveOpen"));
      typeInto(from, QStringLiteral("2026-12-13 25:00:00"));
      QVERIFY(d.findChild<QRadioButton*>(QStringLiteral("RangeBetween"))->isChecked());
      QVERIFY(!open->isEnabled());
      QVERIFY2(d.StatusText().contains(QStringLiteral("is not a date-time")), qPrintable(d.StatusText()));
      typeInto(from, QStringLiteral("2026-12-13 09:00:00"));
      typeInto(to, QStringLiteral("2026-12-13 10:00:00"));
      QVERIFY(open->isEnabled());
      QVERIFY(d.StatusText().endsWith(QStringLiteral("20 receptions, 2 stations")));
      const ArchiveChoice c = d.Choice();
      QCOMPARE(c.range.sinceMs, StampTimeMs("2026-12-13 09:00:00"));
      QCOMPARE(c.range.untilMs, std::optional<std::int64_t>(*StampTimeMs("2026-12-13 10:00:00") + 999));
      QCOMPARE(c.rangeText, QStringLiteral("2026-12-13 09:00:00 \u2013 2026-12-13 10:00:00 UTC"));
      d.accept();
    }
    ArchiveDialog again(ArchiveTarget{db, {}});
    QVERIFY(QTest::qWaitFor([&] { return again.PassesRead(); }, 20000));
    QVERIFY(again.findChild<QRadioButton*>(QStringLiteral("RangeBetween"))->isChecked());
    QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("RangeFrom"))->text(), QStringLiteral("2026-12-13 09:00:00"));
    QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("RangeTo"))->text(), QStringLiteral("2026-12-13 10:00:00"));
  }

  // Import from the window: the loaded captures, the station from conf.ini;
  // counts in the status line; a second import adds nothing.
  void importStoresTheLoadedCaptures() {
    fx.Reset();
    const QByteArray conf = "STATION=QX1KGT\nLOCATOR=JO62qm\n";
    fx.Start(&conf);
    capture = fx.Write(QStringLiteral("passes.kss"), TwoPasses());
    db = fx.FilePath(QStringLiteral("new.db"));
    auto* import = fx.Find<QAction>(QStringLiteral("MenuFileImportArchive"));
    QVERIFY(!import->isEnabled());  // nothing loaded yet
    fx.Open(QStringList{capture});
    QVERIFY(import->isEnabled());
    QString offered;
    fx.window->SetImportChooser([&](QWidget*, const ArchiveTarget&, const QString& station,
                                    const QStringList& files) -> std::optional<ArchiveImportChoice> {
      offered = station;
      if (files != QStringList{capture}) return std::nullopt;
      return ArchiveImportChoice{{db, QString()}, station};
    });
    for (const char* expected : {"new.db: 10 new frames, 0 duplicates, 10 receptions",
                                 "new.db: 0 new frames, 0 duplicates, 0 receptions, 10 already archived"}) {
      fx.window->MenuFileImportArchive();
      QVERIFY(QTest::qWaitFor([&] { return !fx.window->Importing(); }, 20000));
      QCOMPARE(fx.Status(), QString::fromLatin1(expected));
      QVERIFY(!fx.Model().StatusIsFailure());
    }
    QCOMPARE(offered, QStringLiteral("QX1KGT"));
    const std::unique_ptr<Archive> archive = Archive::Open(db.toStdString(), false);
    const std::vector<PassSummary> passes = archive->Passes({});
    QCOMPARE(passes.size(), 2u);
    QCOMPARE(passes[0].stations.front().first, std::string("QX1KGT"));
  }

  // A file that is no archive: the dialog says so and offers no Open; the
  // import says so; the file and the records shown stay as they were.
  void notAnArchiveChangesNothing() {
    fx.Open(QStringList{capture});
    const std::vector<std::string> shown = RecordsOf(fx.Model().Records());
    const std::string text(200, 'x');  // longer than a SQLite header, and no database
    const QString bad = fx.Write(QStringLiteral("notes.db"), Bytes(text.begin(), text.end()));
    const QByteArray before = ReadAll(bad);
    QString said;
    fx.window->SetArchiveChooser([&](QWidget* parent, const ArchiveTarget&) -> std::optional<ArchiveChoice> {
      ArchiveDialog dialog({bad, QString()}, parent);
      if (!QTest::qWaitFor([&] { return dialog.PassesRead(); }, 20000)) return std::nullopt;
      said = dialog.StatusText();
      if (dialog.findChild<QPushButton*>(QStringLiteral("ArchiveOpen"))->isEnabled()) return dialog.Choice();
      return std::nullopt;
    });
    fx.window->MenuFileOpenArchive();
    QVERIFY(fx.WaitForRun());
    QVERIFY2(said.contains(QStringLiteral("notes.db: not a Kestrova archive")), qPrintable(said));
    QVERIFY(RecordsOf(fx.Model().Records()) == shown);

    fx.window->SetImportChooser([&](QWidget*, const ArchiveTarget&, const QString&, const QStringList&) {
      return std::optional<ArchiveImportChoice>(ArchiveImportChoice{{bad, QString()}, QStringLiteral("QX1KGT")});
    });
    fx.window->MenuFileImportArchive();
    QVERIFY(QTest::qWaitFor([&] { return !fx.window->Importing(); }, 20000));
    QVERIFY(fx.Model().StatusIsFailure());
    QVERIFY2(fx.Status().contains(QStringLiteral("not a Kestrova archive")), qPrintable(fx.Status()));
    QCOMPARE(ReadAll(bad), before);
    QVERIFY(RecordsOf(fx.Model().Records()) == shown);
  }

  // A password typed into a URI moves into the masked box; messages and the
  // settings never hold it.
  void passwordStaysHidden() {
    ArchiveDialog dialog({}, fx.window.get());
    auto* target = dialog.findChild<QLineEdit*>(QStringLiteral("ArchiveTarget"));
    auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("ArchivePassword"));
    target->setText(QStringLiteral("PostgreSQL://ops:s3#cr?et@127.0.0.1:1/kestrova"));
    emit target->editingFinished();
    QCOMPARE(target->text(), QStringLiteral("postgresql://ops@127.0.0.1:1/kestrova"));
    QCOMPARE(password->text(), QStringLiteral("s3#cr?et"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    dialog.Read();  // nothing listens on port 1
    QVERIFY(QTest::qWaitFor([&] { return dialog.PassesRead(); }, 20000));
    QVERIFY(!dialog.Opened());
    QVERIFY2(dialog.StatusText().contains(QStringLiteral("cannot connect")), qPrintable(dialog.StatusText()));
    QVERIFY(!dialog.StatusText().contains(QStringLiteral("cr?et")));
    // Whatever the target, the settings keep no password.
    QSettings settings;
    const std::pair<QString, QString> stored[] = {
        {QStringLiteral("postgresql://ops:s3cret@db/k?sslmode=require&password=s3cret"),
         QStringLiteral("postgresql://ops@db/k?sslmode=require")},
        {QStringLiteral("postgresql://ops:s3#cr?et@db/k"), QStringLiteral("postgresql://ops@db/k")},
        {QStringLiteral("POSTGRES://ops:s3cret@db/k"), QStringLiteral("postgres://ops@db/k")},
        {QStringLiteral("host=db password='s3 cret' dbname=k"), QStringLiteral("dbname=k host=db")},
        {QStringLiteral("postgresql://ops:s3%zzcret@db/k"), QString()},
    };
    for (const auto& [typed, kept] : stored) {
      SaveArchiveTarget(settings, typed);
      QCOMPARE(settings.value(QStringLiteral("archive/target")).toString(), kept);
    }
    // A title or status line shows a target masked.
    const ArchiveTarget odd{QStringLiteral("host=db password='s3 cret'"), QString()};
    QCOMPARE(odd.Shown(), QStringLiteral("password=*** host=db"));
  }
};

QTEST_MAIN(ArchiveWindowTest)
#include "archive_test.moc"
