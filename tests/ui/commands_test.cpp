// The window's file commands: the two exports, the settings file and the
// snapshot with stand-in converters.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "files/report.h"
#include "support/files_and_programs.h"
#include "ui/window/snapshot.h"
#include "ui_fixture.h"

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// A stand-in nconvert in `folder`: records its arguments one per line and,
// when `ok`, writes the PNG next to the BMP (its last argument) and exits 0.
void WriteConverter(const QString& folder, bool ok) {
  const QString path = folder + QStringLiteral("/nconvert");
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  // Both scripts record every argument, one per line, in args.txt beside themselves. The working
  // one loops to leave $last at the final argument, writes a PNG named after it with .bmp swapped
  // for .png, and deletes the BMP. The failing one exits 3 so that the window sees a non-zero exit
  // code.
  const QByteArray script = ok ? "#!/bin/sh\n"
                                 "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                                 "for last; do :; done\n"
                                 "printf 'PNG' > \"${last%.bmp}.png\"\n"
                                 "rm -f \"$last\"\n"
                               : "#!/bin/sh\n"
                                 "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                                 "exit 3\n";
  f.write(script);
  f.close();
  // Without the execute bits the script could not be started through PATH.
  f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

}  // namespace

// Each test starts the window itself through fx.Start, some with a settings file, and several
// tests replace PATH.
class CommandsTest : public QObject {
  Q_OBJECT
 private:
  WindowFixture fx;
  // Read once when the object is built, before any test changes PATH, so that cleanup can restore
  // the real search path.
  QByteArray savedPath = qgetenv("PATH");

  // The status line's whole text: a text too long for it is in its tooltip.
  QString Status() const { return fx.Status(); }
  // Runs a command just as its menu entry would, looking the action up by its object name.
  void Trigger(const char* action) { fx.window->findChild<QAction*>(QString::fromLatin1(action))->trigger(); }

 private slots:
  void init() { fx.Reset(); }
  void cleanup() { qputenv("PATH", savedPath); }

  // With nothing open, both exports only report it and leave the folder empty.
  void exportsWithoutInputFile() {
    fx.Start();
    Trigger("WriteCSVFile");
    QCOMPARE(Status(), QStringLiteral("no input file"));
    Trigger("WriteTLMFile");
    QCOMPARE(Status(), QStringLiteral("no input file"));
    QCOMPARE(QDir(fx.Dir()).entryList(QDir::Files), QStringList{});
  }

  void exportsBesideInput() {
    fx.Start();
    const QString input = fx.Write("pass1.kss", ThreeAndTwo());
    fx.Open(QStringList{input});
    const QString csv = fx.FilePath("pass1.csv");
    Trigger("WriteCSVFile");
    // QTRY because the CSV is written in the background, as csvExportLeavesWindowFree shows; this
    // polls until the final status appears.
    QTRY_COMPARE(Status(), csv + QStringLiteral(" has been written"));
    const QList<QByteArray> lines = ReadAll(csv).split('\n');
    // Three records from ThreeAndTwo, one line each after the header; the trailing line break
    // leaves an empty fifth element.
    QCOMPARE(lines.size(), 5);  // header, 3 records, nothing after the last CR LF
    QVERIFY(lines[0].startsWith("Errors OBC;SS256;RTC;"));
    // Field 11 holds channel 11's value, written with two decimals.
    QCOMPARE(lines[1].split(';').at(11), QByteArray("501.00"));

    // The report holds the texts on screen: browse to record 2 first.
    fx.Model().Option1_Click(11);
    // The TLM report copies the texts on screen, so channel 11 and record 2 must be shown before
    // the export runs. It has finished by the time the trigger returns, since its status is
    // compared at once.
    fx.Model().SetScrollValue(2);
    const QString tlm = fx.FilePath("pass1.tlm");
    Trigger("WriteTLMFile");
    QCOMPARE(Status(), tlm + QStringLiteral(" has been written"));
    const QList<QByteArray> report = ReadAll(tlm).split('\n');
    // Each side of a pair line pads the name to 32 and the value to 10 characters; the two sides
    // are joined by " |  ", and every line ends in a CR ahead of the LF that was split on.
    QCOMPARE(report.size(), 24);
    // Pair line of channels 10 and 11, and of 34 and 35.
    QCOMPARE(report[3 + 5], (PadRight("Gyroscope Z", 32) + PadRight("0", 10) + PadRight("°/s", 10) + " |  " +
                             PadRight("Curr 3V3", 32) + PadRight("502", 10) + PadRight("mA", 8))
                                    .toLatin1() +
                                "\r");
    // Offset 88 is 32+10+10+4+32, the value column of the right-hand channel, 35 here.
    QCOMPARE(report[3 + 17].mid(88, 10), QByteArray("22.0      "));  // channel 35 of type-2 record 2
  }

  void exportFailureIsReported() {
    fx.Start();
    const QString input = fx.Write("pass1.kss", ThreeAndTwo());
    fx.Open(QStringList{input});
    // A folder where the CSV should go: it cannot be written.
    QVERIFY(QDir(fx.Dir()).mkdir("pass1.csv"));
    Trigger("WriteCSVFile");
    const QString csv = fx.FilePath("pass1.csv");
    // The status is read only once the export has stopped; a failure shows the path without "has
    // been written" and turns the status text dark red.
    QTRY_VERIFY(!fx.Model().Exporting());
    QVERIFY2(Status().startsWith(csv) && !Status().contains(QStringLiteral("has been written")), qPrintable(Status()));
    QCOMPARE(fx.Find<QLineEdit>("Text4")->palette().color(QPalette::Text), QColor(160, 0, 0));
  }

  // The CSV is written while the window goes on; no run starts meanwhile,
  // and the records are the same once it has ended.
  void csvExportLeavesWindowFree() {
    fx.Start();
    Bytes many;
    // 3000 copies of ThreeAndTwo give 9000 type-1 records, enough for the export to be still
    // running when checked.
    for (int i = 0; i < 3000; ++i) {
      const Bytes part = ThreeAndTwo();
      many.insert(many.end(), part.begin(), part.end());
    }
    const QString input = fx.Write("pass1.kss", many);
    fx.Open(QStringList{input});
    QSignalSpy exporting(&fx.Model(), &MainViewModel::exportingChanged);
    Trigger("WriteCSVFile");
    // Exporting is already true as Trigger returns, and the status starts at 0%.
    QVERIFY(fx.Model().Exporting());  // returned before the file was written
    QCOMPARE(Status(), QStringLiteral("pass1.csv: 0%"));
    QStringList statuses;
    // Connected after the trigger, so only the progress texts that follow are collected.
    connect(&fx.Model(), &MainViewModel::textsChanged, this, [&] { statuses << fx.Model().StatusText(); });
    // While the CSV is written, Open and a second CSV export are disabled, but the TLM export
    // stays available.
    QVERIFY(!fx.window->findChild<QAction*>("MenuFileOpen")->isEnabled());
    QVERIFY(!fx.window->findChild<QAction*>("WriteCSVFile")->isEnabled());
    QVERIFY(fx.window->findChild<QAction*>("WriteTLMFile")->isEnabled());
    // Both ways of opening are refused during the export: the count stays at the 9000 records of
    // the first file.
    fx.window->OpenFiles({fx.Write("other.kss", ThreeAndTwo())});  // refused while exporting
    fx.Open(QStringList{fx.Write("other.kss", ThreeAndTwo())});
    QCOMPARE(fx.Model().Records().Type1Count(), std::size_t{9000});
    QTRY_VERIFY(!fx.Model().Exporting());
    // Two changes: one on start and one on end.
    QCOMPARE(exporting.count(), 2);
    QVERIFY2(statuses.filter(QRegularExpression(QStringLiteral("^pass1\\.csv: [1-9][0-9]?%$"))).size() >= 1,
             qPrintable(statuses.join(QStringLiteral(" | "))));
    QCOMPARE(Status(), fx.FilePath("pass1.csv") + QStringLiteral(" has been written"));
    // 9001 line breaks: the header plus one per record.
    QCOMPARE(ReadAll(fx.FilePath("pass1.csv")).count('\n'), 9001);
    QVERIFY(fx.window->findChild<QAction*>("MenuFileOpen")->isEnabled());
    QVERIFY(fx.window->findChild<QAction*>("WriteCSVFile")->isEnabled());
  }

  // An export whose name is that of a file of the run (here the first of
  // two, through the export name rule) is refused; the file stays.
  void exportRefusesAnInputOfTheRun() {
    fx.Start();
    // The export name rule, applied to the first file of the run, gives pass1.csv, which is that
    // very input.
    const QString first = fx.Write("pass1.csv", ThreeAndTwo());
    const QString second = fx.Write("pass1.kss", ThreeAndTwo());
    fx.Open(QStringList{first, second});
    const QByteArray capture = ReadAll(first);
    Trigger("WriteCSVFile");
    QCOMPARE(Status(), first + QStringLiteral(": is an input of this run, not overwritten"));
    QCOMPARE(ReadAll(first), capture);

    const QString tlm = fx.Write("only.tlm", ThreeAndTwo());
    fx.Open(QStringList{tlm});
    Trigger("WriteTLMFile");
    QCOMPARE(Status(), tlm + QStringLiteral(": is an input of this run, not overwritten"));
    // only.tlm still holds the ThreeAndTwo bytes that first was written with, so the refused TLM
    // export changed nothing.
    QCOMPARE(ReadAll(tlm), ReadAll(first));
  }

  // Radio data in the window: the beacon box shows control characters as
  // symbols, the status line shows a name's as \xNN.
  void controlCharactersAreShown() {
    fx.Start();
    // The file name holds an ESC sequence, and the beacon text holds CR, ESC and BEL.
    const QString input =
        fx.Write(QStringLiteral("a\x1B[2Jb.kss"), Concat({Beacon("hi\r1st: 9\x1B]0;x\x07"), T1(501, 0)}));
    fx.Open(QStringList{input});
    // CR, ESC and BEL become the Unicode control pictures U+240D, U+241B and U+2407.
    QCOMPARE(fx.Find<QLineEdit>("Text6")->text(), QString::fromUtf8("hi\u240D1st: 9\u241B]0;x\u2407"));
    QCOMPARE(Status(), fx.FilePath(QStringLiteral("a\\x1B[2Jb.kss")));
  }

  // The rows show that keys and yes/no values ignore case, spaces around '=' and CR LF endings are
  // accepted, lines starting with '#' are skipped, and a later key overrides an earlier one. The
  // default image path is the program folder.
  void settingsFile_data() {
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<bool>("buttonShown");
    QTest::addColumn<QString>("imagePathSuffix");  // relative to the program folder
    QTest::newRow("no file") << QByteArray() << true << QStringLiteral("/");
    QTest::newRow("screenshot = no") << QByteArray("screenshot = no\n") << false << QStringLiteral("/");
    QTest::newRow("SCREENSHOT=Yes") << QByteArray("SCREENSHOT=Yes\r\n") << true << QStringLiteral("/");
    QTest::newRow("comment") << QByteArray("# IMAGE_PATH=/x/\nscreenshot=no\nScreenShot=YES\n") << true
                             << QStringLiteral("/");
    QTest::newRow("image path keeps case")
        << QByteArray("image_path = {dir}/Pics/\n") << true << QStringLiteral("/Pics/");
  }
  void settingsFile() {
    QFETCH(QByteArray, conf);
    QFETCH(bool, buttonShown);
    QFETCH(QString, imagePathSuffix);
    conf.replace("{dir}", fx.Dir().toUtf8());
    // An empty row means that no settings file is written at all, not an empty one.
    fx.Start(conf.isEmpty() ? nullptr : &conf);
    QCOMPARE(fx.Find<QPushButton>("Command1")->isVisible(), buttonShown);
    QCOMPARE(fx.window->CurrentSettings().ImagePath, fx.Dir() + imagePathSuffix);
  }

  // The BMP name is the image folder, "kestrova_", and the file name with only its last suffix
  // removed; dots in folder names do not count, and no open file gives "kestrova_.bmp".
  void snapshotNames_data() {
    QTest::addColumn<QString>("currentFile");
    QTest::addColumn<QString>("bmp");
    QTest::newRow("kss") << "/data/pass1.kss"
                         << "/img/kestrova_pass1.bmp";
    QTest::newRow("txt") << "/data/pass1.txt"
                         << "/img/kestrova_pass1.bmp";
    QTest::newRow("two dots") << "/data.old/pass1.v2.kss"
                              << "/img/kestrova_pass1.v2.bmp";
    QTest::newRow("kss in folder") << "/kss/kss.kss"
                                   << "/img/kestrova_kss.bmp";
    QTest::newRow("none") << ""
                          << "/img/kestrova_.bmp";
  }
  void snapshotNames() {
    QFETCH(QString, currentFile);
    QFETCH(QString, bmp);
    QCOMPARE(SnapshotBmpPath("/img/", currentFile), bmp);
    // The PNG name swaps the last four characters, ".bmp", for ".png".
    QCOMPARE(SnapshotPngPath(bmp), bmp.chopped(4) + ".png");
  }

  void snapshotConverts() {
    // A space, a semicolon and a '$' in the folder check that the BMP path reaches the converter
    // as one unchanged argument.
    const QString pics = fx.Dir() + "/my pics;$x/";
    QVERIFY(QDir().mkpath(pics));
    QByteArray conf = "IMAGE_PATH=" + pics.toUtf8() + "\n";
    fx.Start(&conf);
    const QString bin = fx.FilePath("bin");
    QDir().mkpath(bin);
    WriteConverter(bin, true);
    qputenv("PATH", bin.toUtf8() + ":" + savedPath);
    fx.Open(QStringList{fx.Write("pass1.kss", ThreeAndTwo())});

    fx.Find<QPushButton>("Command1")->click();
    const QString bmp = pics + "kestrova_pass1.bmp";
    QVERIFY(fx.Find<QCheckBox>("Check1")->isVisible());
    QVERIFY(fx.Find<QPushButton>("Command1")->isVisible());
    QTRY_COMPARE(Status(), pics + "kestrova_pass1.png converted and saved");
    QCOMPARE(QString::fromUtf8(ReadAll(bin + "/args.txt")).split('\n', Qt::SkipEmptyParts),
             (QStringList{"-out", "png", "-transpcolor", "240", "240", "240", "-colors", "256", "-quiet", "-D", bmp}));
    QVERIFY(QFile::exists(pics + "kestrova_pass1.png"));
  }

  void snapshotHidesCheckAndButton() {
    fx.Start();
    QWidget* client = fx.window->ClientArea();
    // Paint the two controls in a colour of their own and look for it.
    for (const char* name : {"Check1", "Command1"}) {
      auto* w = fx.Find<QWidget>(name);
      w->setStyleSheet("background: rgb(255,0,255);");
    }
    // With no converter on PATH only the BMP is written; the information box is replaced so that
    // no dialog blocks the test.
    qputenv("PATH", fx.Dir().toUtf8());  // no converter
    fx.window->SnapshotTaker().SetInformationBox([](QWidget*, const QString&, const QString&) {});
    fx.Find<QPushButton>("Command1")->click();
    // No settings file and no open file: the default image path and the empty base name give this
    // path.
    QImage picture(fx.Dir() + "/kestrova_.bmp");
    QCOMPARE(picture.size(), client->size());
    bool magenta = false;
    for (int y = 0; y < picture.height() && !magenta; ++y)
      for (int x = 0; x < picture.width() && !magenta; ++x) magenta = picture.pixelColor(x, y) == QColor(255, 0, 255);
    // No magenta pixel means that the check box and the button were hidden while the picture was
    // taken.
    QVERIFY(!magenta);
  }

  void converterFails() {
    fx.Start();
    const QString bin = fx.FilePath("bin");
    QDir().mkpath(bin);
    WriteConverter(bin, false);
    qputenv("PATH", bin.toUtf8());
    fx.Find<QPushButton>("Command1")->click();
    const QString png = fx.Dir() + "/kestrova_.png";
    // Polled because the conversion finishes after the click returns; exit code 3 must be reported
    // against the PNG path.
    QTRY_VERIFY(Status().contains(QStringLiteral("not converted")));
    QVERIFY2(Status().startsWith(png), qPrintable(Status()));
  }

  void converterMissing() {
    fx.Start();
    qputenv("PATH", fx.FilePath("nowhere").toUtf8());
    QStringList shown;
    fx.window->SnapshotTaker().SetInformationBox(
        [&shown](QWidget*, const QString& title, const QString& text) { shown << title << text; });
    fx.Find<QPushButton>("Command1")->click();
    // The missing converter is reported in a box titled "Error", while the BMP stays saved and the
    // status text turns dark red.
    QCOMPARE(shown, (QStringList{"Error", "nconvert.exe not found"}));
    QCOMPARE(Status(), fx.Dir() + "/kestrova_.bmp saved");
    QCOMPARE(fx.Find<QLineEdit>("Text4")->palette().color(QPalette::Text), QColor(160, 0, 0));  // no PNG
  }

  void bmpNotWritable() {
    QByteArray conf = "IMAGE_PATH=" + fx.Dir().toUtf8() + "/no/such/folder/\n";
    fx.Start(&conf);
    const QString bin = fx.FilePath("bin");
    QDir().mkpath(bin);
    WriteConverter(bin, true);
    qputenv("PATH", bin.toUtf8());
    fx.Find<QPushButton>("Command1")->click();
    // The BMP cannot be written to a missing folder: the status names the path, but not as saved.
    QVERIFY2(
        Status().startsWith(fx.Dir() + "/no/such/folder/kestrova_.bmp") && !Status().endsWith(QStringLiteral(" saved")),
        qPrintable(Status()));
    // No args.txt means that the converter was never started after the BMP failed.
    QVERIFY(!QFile::exists(bin + "/args.txt"));  // the converter was not started
  }
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
