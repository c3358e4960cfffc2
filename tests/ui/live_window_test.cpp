// The window while listening to a TNC (an in-test KISS server on 127.0.0.1):
// records append to those loaded, the window follows the newest record until
// the user browses away and again once they browse back to the last one.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include "archive/archive.h"
#include "support/store_run.h"
#include "ui_fixture.h"

using namespace kestrova;
using namespace kestrova::testing;

class LiveWindowTest : public QObject {
  Q_OBJECT
 private:
  WindowFixture fx;
  TncEnd tnc;
  QTemporaryDir config;
  std::optional<ListenChoice> nextListen;
  std::optional<ListenChoice> lastOffered;

  void Send(const Bytes& bytes) { tnc.Send(bytes); }
  QAction* Action(const char* name) { return fx.Find<QAction>(QString::fromLatin1(name)); }
  QString Counter() { return fx.Find<QLineEdit>(QStringLiteral("Text2"))->text(); }
  QString Status() const { return fx.Status(); }

  // Listens through the menu with `choice` and waits for the TNC to be connected.
  void Listen(ListenChoice choice) {
    nextListen = std::move(choice);
    fx.window->SetListenChooser([this](QWidget*, const ListenChoice& last) {
      lastOffered = last;
      return nextListen;
    });
    Action("MenuFileListen")->trigger();
    QVERIFY(tnc.Accept());
    QTRY_VERIFY(Status().contains(QStringLiteral(" connected")));
  }

 private slots:
  void initTestCase() {
    // QSettings of the test go to a folder of their own.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QVERIFY(tnc.Start());
  }
  void init() {
    fx.Reset();
    fx.Start();
  }
  void cleanup() {
    fx.window.reset();
    tnc.Drop();
  }

  void followsTheNewestRecordUntilTheUserBrowsesAway() {
    fx.Open(QStringList{fx.Write("a.kss", ThreeAndTwo())});
    QCOMPARE(Counter(), QStringLiteral("#1 / 2"));  // channel 35 (type-2) after the open
    const QString source = tnc.Address();
    Listen({source, true, fx.Dir()});
    QCOMPARE(Counter(), QStringLiteral("#2 / 2"));  // listening starts at the newest record
    QVERIFY(!Action("MenuFileOpen")->isEnabled());
    QVERIFY(!Action("MenuFileListen")->isEnabled());
    QVERIFY(Action("MenuFileStopListening")->isEnabled());
    // The CSV export reads the store on a thread of its own: not while it grows.
    QVERIFY(!Action("WriteCSVFile")->isEnabled());
    fx.Model().WriteCsvFile();
    QVERIFY(!fx.Model().Exporting());
    fx.Open(QStringList{fx.Write("b.kss", ThreeAndTwo())});  // refused while listening
    QCOMPARE(fx.Model().Records().Type2Count(), 2u);

    // New records extend those loaded; the window follows.
    Send(Concat({T1(600, 1), T2(300)}));
    QTRY_COMPARE(Counter(), QStringLiteral("#3 / 3"));
    QCOMPARE(fx.Box(35), QStringLiteral("30.0"));
    QVERIFY(Status().startsWith(source + QStringLiteral(" connected — 2 frames, 1 type-1, 1 type-2, last 0 s ago")));
    auto* scroll = fx.Find<QScrollBar>(QStringLiteral("HScroll1"));
    QCOMPARE(scroll->maximum(), 3);
    QCOMPARE(scroll->value(), 3);

    // Browsed away: the shown record stays, the counts still grow.
    scroll->setValue(1);
    QCOMPARE(fx.Box(35), QStringLiteral("21.5"));
    Send(T2(310));
    QTRY_COMPARE(Counter(), QStringLiteral("#1 / 4"));
    QCOMPARE(fx.Box(35), QStringLiteral("21.5"));
    QCOMPARE(scroll->maximum(), 4);

    // Back at the last record: follows again.
    scroll->setValue(4);
    Send(T2(320));
    QTRY_COMPARE(Counter(), QStringLiteral("#5 / 5"));
    QCOMPARE(fx.Box(35), QStringLiteral("32.0"));

    Action("MenuFileStopListening")->trigger();
    QVERIFY(Action("MenuFileOpen")->isEnabled());
    QVERIFY(Action("WriteCSVFile")->isEnabled());
    QVERIFY(!Action("MenuFileStopListening")->isEnabled());
    QVERIFY(Status().startsWith(source + QStringLiteral(" stopped — 4 frames, 1 type-1, 3 type-2")));
    // The recording holds what was received, under its default name.
    const QStringList recordings = QDir(fx.Dir()).entryList({QStringLiteral("kestrova-live-*.kss")});
    QCOMPARE(recordings.size(), 1);
    StoreRun d;
    DecodeObserver o;
    d.Decode(fx.FilePath(recordings[0]).toStdString(), o);
    QCOMPARE(d.Records().Type2Count(), 3u);
    QCOMPARE(d.Records().Stamp(2, 3), fx.Model().Records().Stamp(2, 5));

    // The dialog offers the last choice again.
    tnc.Drop();
    Listen({source, false, fx.Dir()});
    QVERIFY(lastOffered);
    QCOMPARE(lastOffered->source, source);
    QCOMPARE(lastOffered->record, true);
    QCOMPARE(lastOffered->folder, fx.Dir());
  }

  // "Archive into" writes every frame as it arrives, under the station given,
  // and the dialog offers the archive and station again.
  void archivesWhatArrives() {
    const QString db = fx.FilePath("live.db");
    const QString source = tnc.Address();
    Listen({source, false, fx.Dir(), true, db, QStringLiteral("WINDOW")});
    Send(ThreeAndTwo());
    // The five telemetry frames, each once, with the stamps they arrived with.
    auto archived = [&] {
      std::vector<std::string> stamps;
      try {
        FrameRange range;
        range.station = "WINDOW";
        Archive::Open(db.toStdString(), false)->Replay(range, [&](const ArchivedFrame& f) {
          stamps.emplace_back(f.stamp);
          return true;
        });
      } catch (const ArchiveError&) {
      }
      return stamps;
    };
    QTRY_COMPARE_WITH_TIMEOUT(archived().size(), std::size_t{5}, 10000);
    QCOMPARE(QString::fromStdString(archived().front()), QString::fromStdString(StampA));
    QCOMPARE(QString::fromStdString(archived().back()), QString::fromStdString(StampB));
    Action("MenuFileStopListening")->trigger();

    tnc.Drop();
    Listen({source, false, fx.Dir()});
    QVERIFY(lastOffered);
    QVERIFY(lastOffered->archive);
    QCOMPARE(lastOffered->archiveTarget, db);
    QCOMPARE(lastOffered->station, QStringLiteral("WINDOW"));
  }

  // A password typed into the archive's URI serves this session only.
  void rememberedArchiveHasNoPassword() {
    QSettings settings(fx.FilePath("listen.ini"), QSettings::IniFormat);
    ListenChoice choice{QStringLiteral("localhost:8001"),
                        false,
                        fx.Dir(),
                        true,
                        QStringLiteral("postgresql://kestrova:s3c#ret@db.example/mission"),
                        QStringLiteral("ST")};
    SaveListenChoice(settings, choice);
    settings.sync();
    QFile stored(fx.FilePath("listen.ini"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(!stored.readAll().contains("s3c"));
    QCOMPARE(LoadListenChoice(settings).archiveTarget, QStringLiteral("postgresql://kestrova@db.example/mission"));
    // One an earlier release stored (its masking stopped at the "#") is not offered.
    settings.setValue(QStringLiteral("listen/archiveTarget"),
                      QStringLiteral("postgresql://kestrova:s3c#ret@db.example/mission"));
    QCOMPARE(LoadListenChoice(settings).archiveTarget, QStringLiteral("postgresql://kestrova@db.example/mission"));
  }

  // "Forward to" sends the satellite's frames to each server; one that
  // cannot be reached keeps them in the spool beside the recording, and
  // the link panel says so in red. A token in a URL is not remembered.
  void forwardingShowsInTheLinkPanel() {
    fx.Reset();
    const QByteArray conf("STATION=WINDOW\nLATITUDE=49.73145N\nLONGITUDE=8.95564E\nNORAD_ID=99999\n");
    fx.Start(&conf);
    QTcpServer closed;  // a port where nothing listens any more
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString url = QStringLiteral("http://:T0KEN@127.0.0.1:%1/telemetry").arg(port);
    Listen({tnc.Address(), true, fx.Dir(), false, {}, {}, url});
    Send(ThreeAndTwo());
    const QLabel* forwarding = fx.Find<QLabel>(QStringLiteral("LinkForwarding"));
    QTRY_VERIFY_WITH_TIMEOUT(forwarding->text().contains(QStringLiteral("5 waiting in the spool")), 10000);
    QTRY_VERIFY(forwarding->text().contains(QStringLiteral("not reachable")));
    QVERIFY(!forwarding->text().contains(QStringLiteral("T0KEN")));
    QCOMPARE(forwarding->palette().color(QPalette::WindowText), QColor(192, 0, 0));
    Action("MenuFileStopListening")->trigger();
    QSettings settings;
    QCOMPARE(LoadListenChoice(settings).forwardTo, QStringLiteral("http://127.0.0.1:%1/telemetry").arg(port));
    QDir dir(fx.Dir());
    QCOMPARE(dir.entryList({QStringLiteral("*.spool")}).size(), 1);  // beside the recording
  }

  void dialogTakesOnlyASourceThatReadsAsOne() {
    ListenDialog dialog({QStringLiteral("localhost:8001"), true, fx.Dir()});
    QVERIFY(dialog.FolderEdit()->isEnabled());
    dialog.RecordCheck()->setChecked(false);
    QVERIFY(!dialog.FolderEdit()->isEnabled());  // no folder without recording
    dialog.SourceEdit()->setText(QStringLiteral("localhost"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    bool explained = false;  // the dialog stays open and says what a source looks like
    for (const QLabel* label : dialog.findChildren<QLabel*>())
      explained = explained || (label->isVisibleTo(&dialog) && label->text().contains(QStringLiteral("HOST:PORT")));
    QVERIFY(explained);
    dialog.SourceEdit()->setText(QStringLiteral(" serial:/dev/ttyUSB0:9600 "));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Choice().source, QStringLiteral("serial:/dev/ttyUSB0:9600"));
    QCOMPARE(dialog.Choice().record, false);
  }

  void recordingThatFailsTurnsTheStatusLineRed() {
    const QLineEdit* status = fx.Find<QLineEdit>(QStringLiteral("Text4"));
    const QColor normal = status->palette().color(QPalette::Text);
    Listen({tnc.Address(), true, fx.FilePath("missing/folder")});
    Send(T1(700, 0));
    QTRY_COMPARE(fx.Model().Records().Type1Count(), 1u);  // decoding goes on
    QTRY_VERIFY(Status().contains(QStringLiteral("recording failed")));
    QVERIFY(status->palette().color(QPalette::Text) != normal);
  }
};

QTEST_MAIN(LiveWindowTest)
#include "live_window_test.moc"
