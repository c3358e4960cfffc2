// The window against hostile text and a hostile link: markup in a capture's
// stamps and beacons, recording folders that cannot work, the link panel,
// and closing while a recording is written.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "ui/chart/chartwidget.h"
#include "ui/live/linkpanel.h"
#include "ui/live/listendialog.h"
#include "ui/window/programname.h"
#include "ui_fixture.h"

using namespace kestrova;
using namespace kestrova::testing;

namespace {

const std::string Markup = "<font color=red size=5>SPOOF</font><img src=\"/tmp/x.png\">";

}  // namespace

class HostileTest : public QObject {
  Q_OBJECT
 private:
  WindowFixture fx;
  TncEnd tnc;
  QTemporaryDir config;

  // Listens through the menu, recording into `folder`, and waits for the TNC.
  void Listen(const QString& folder) {
    fx.window->SetListenChooser([&](QWidget*, const ListenChoice&) {
      return std::optional<ListenChoice>(ListenChoice{tnc.Address(), true, folder});
    });
    fx.Find<QAction>(QStringLiteral("MenuFileListen"))->trigger();
    QVERIFY(tnc.Accept());
    QTRY_VERIFY(fx.Status().contains(QStringLiteral(" connected")));
  }
  LinkPanel* Panel() { return fx.window->findChild<LinkPanel*>(QStringLiteral("LinkPanel")); }
  QString PanelText(const char* name) { return Panel()->findChild<QLabel*>(QString::fromLatin1(name))->text(); }

  // Answers the "still recording" question the next modal box asks with
  // `button`; `asked` says whether it was that question.
  void AnswerStillRecording(QMessageBox::StandardButton button, bool& asked) {
    QTimer::singleShot(0, [button, &asked] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      asked = box->text().contains(QStringLiteral("Still recording to "));
      box->button(button)->click();
    });
  }

 private slots:
  void initTestCase() {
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

  void markupInACaptureIsShownAsText() {
    fx.Open(QStringList{fx.Write("m.kss", Concat({Metadata(Markup), T1(501, 0), Beacon("<b>BOLD</b>")}))});
    QTest::mouseClick(fx.Find<QRadioButton>("Option1_11"), Qt::LeftButton, {}, QPoint(5, 8));
    auto* stamp = fx.Find<QLabel>(QStringLiteral("Label5"));
    QCOMPARE(stamp->textFormat(), Qt::PlainText);
    QCOMPARE(stamp->text(), QString::fromStdString(Markup));
    QCOMPARE(fx.Find<QLineEdit>(QStringLiteral("Text6"))->text(), QStringLiteral("<b>BOLD</b>"));
    // The chart's hover text shows the stamp's characters.
    ChartWidget* chart = fx.window->Chart();
    const QPoint at = chart->PlotRect().center();
    QHelpEvent e(QEvent::ToolTip, at, chart->mapToGlobal(at));
    QApplication::sendEvent(chart, &e);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(WindowFixture::TipText(QToolTip::text()), QString::fromStdString("#1  " + Markup + "\n501 mA"));
  }

  void listenDialogRefusesFoldersThatCannotRecord() {
    const QString file = fx.Write("plain.kss", T1(1, 0));
    for (const QString& folder : {QString(), fx.FilePath("missing"), file}) {
      ListenDialog dialog({QStringLiteral("localhost:8001"), true, folder});
      dialog.accept();
      QCOMPARE(dialog.result(), int(QDialog::Rejected));
      bool explained = false;
      for (const QLabel* label : dialog.findChildren<QLabel*>())
        explained = explained || (label->isVisibleTo(&dialog) && (label->text().contains(QStringLiteral("folder")) ||
                                                                  label->text().contains(QStringLiteral("Folder"))));
      QVERIFY2(explained, qPrintable(folder));
    }
    ListenDialog good({QStringLiteral("localhost:8001"), true, fx.Dir()});
    good.accept();
    QCOMPARE(good.result(), int(QDialog::Accepted));
    ListenDialog notRecording({QStringLiteral("localhost:8001"), false, QString()});
    notRecording.accept();
    QCOMPARE(notRecording.result(), int(QDialog::Accepted));
  }

  void linkPanelShowsTheLinkWhole() {
    Listen(fx.Dir());
    QTRY_VERIFY(Panel() && Panel()->isVisible());
    Panel()->Refresh();
    QVERIFY(PanelText("LinkState").endsWith(QStringLiteral(" connected")));
    const QColor connected = Panel()->StateLabel()->palette().color(QPalette::WindowText);
    tnc.Send(Concat({T1(600, 1), T2(300), Beacon("hi")}));
    QTRY_COMPARE(fx.Model().Records().Type2Count(), 1u);
    Panel()->Refresh();
    // Counted as the status line counts them.
    QCOMPARE(PanelText("LinkFrames"), QStringLiteral("3 frames, 1 type-1, 1 type-2, 1 beacon"));
    QVERIFY2(fx.Status().contains(PanelText("LinkFrames")), qPrintable(fx.Status()));
    QCOMPARE(PanelText("LinkLastFrame"), QStringLiteral("0 s ago"));
    QVERIFY(PanelText("LinkRecording").endsWith(QStringLiteral(".kss — recording")));
    // The TNC goes away: the state says so, never cut, in another colour.
    tnc.socket->disconnectFromHost();
    QTRY_VERIFY(PanelText("LinkState").contains(QStringLiteral("retrying in")) ||
                (Panel()->Refresh(), PanelText("LinkState").contains(QStringLiteral("retrying in"))));
    QVERIFY(Panel()->StateLabel()->palette().color(QPalette::WindowText) != connected);
    // The status line turns red as for a failure, not grey as routine.
    auto* status = fx.Find<QLineEdit>(QStringLiteral("Text4"));
    QTRY_COMPARE(status->palette().color(QPalette::Text), QColor(160, 0, 0));
    fx.Find<QAction>(QStringLiteral("MenuFileStopListening"))->trigger();
  }

  void closingWhileRecordingAsksFirst() {
    Listen(fx.Dir());
    // The first answer keeps the window; the second closes it.
    for (const auto button : {QMessageBox::No, QMessageBox::Yes}) {
      bool asked = false;
      AnswerStillRecording(button, asked);
      const bool closed = fx.window->close();
      QVERIFY(asked);
      QCOMPARE(closed, button == QMessageBox::Yes);
    }
  }

  // Ctrl+Q (File → Exit) closes the window as its close button does: the
  // question while recording, then the settings saved, then the exit.
  void exitGoesThroughTheWindowsClose() {
    fx.window->RememberGeometry();
    fx.window->SetAlignByTime(true);
    int exits = 0;
    fx.window->ExitProgram = [&exits] { ++exits; };
    Listen(fx.Dir());
    QAction* exit = fx.Find<QAction>(QStringLiteral("MenuFileExit"));
    QCOMPARE(exit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    for (const auto button : {QMessageBox::No, QMessageBox::Yes}) {
      bool asked = false;
      AnswerStillRecording(button, asked);
      exit->trigger();
      QVERIFY(asked);
      QCOMPARE(exits, button == QMessageBox::Yes ? 1 : 0);
      QCOMPARE(fx.Model().Listening(), button == QMessageBox::No);
    }
    QCOMPARE(QSettings().value(QStringLiteral("view/alignByTime")).toBool(), true);
    QVERIFY(!QSettings().value(QStringLiteral("window/geometry")).toByteArray().isEmpty());
    QSettings().remove(QStringLiteral("window/geometry"));
    QSettings().remove(QStringLiteral("view/alignByTime"));
  }

  void settingsLiveUnderTheProjectsName() {
    NameOrganization();
    QCoreApplication::setApplicationName(QStringLiteral("kestrova"));
    const QString file = QSettings().fileName();
    QVERIFY2(file.endsWith(QStringLiteral("/kestrova.example.org/kestrova.conf")), qPrintable(file));
  }
};

QTEST_MAIN(HostileTest)
#include "hostile_test.moc"
