// The resizable window: the original size looks as the fixed window did,
// extra room goes to the chart and the status line, snapshots take the whole
// client area, and size and place are remembered.
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "ui/chart/chartwidget.h"
#include "ui/window/snapshot.h"
#include "ui_fixture.h"

using namespace kestrova;
using namespace kestrova::testing;

class ResizeTest : public QObject {
  Q_OBJECT
 private:
  WindowFixture fx;
  QTemporaryDir config;

  // Every named control's geometry relative to the client area.
  std::map<QString, QRect> Places() const {
    std::map<QString, QRect> places;
    QWidget* client = fx.window->ClientArea();
    for (QWidget* w : client->findChildren<QWidget*>())
      if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
        places[w->objectName()] = QRect(w->mapTo(client, QPoint(0, 0)), w->size());
    return places;
  }
  void ResizeClient(QSize client) {
    const QSize extra = fx.window->size() - fx.window->ClientArea()->size();
    fx.window->resize(client + extra);
    QTRY_COMPARE(fx.window->ClientArea()->size(), client);
  }

 private slots:
  void initTestCase() { qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); }
  void init() {
    fx.Reset();
    fx.Start();
    fx.Open(QStringList{fx.Write("pass1.kss", ThreeAndTwo())});
    fx.Model().Option1_Click(11);
  }

  // The window opens at its original size, which is also its smallest, and
  // may be maximised.
  void originalSizeIsTheSmallest() {
    QCOMPARE(fx.window->ClientArea()->size(), QSize(673, 661));
    QCOMPARE(fx.window->minimumSize(), fx.window->size());
    QVERIFY(fx.window->maximumSize().width() > 4000);
    QVERIFY(fx.window->windowFlags() & Qt::WindowMaximizeButtonHint);
  }

  // Extra room goes to the chart frame, the chart and the status line; the
  // grid keeps its places; the controls at the bottom right stay there; back
  // at the original size every pixel is as before.
  void extraRoomGoesToChartAndStatus() {
    QWidget* client = fx.window->ClientArea();
    const auto before = Places();
    const QImage original = client->grab().toImage();
    const QString status = fx.Status();

    ResizeClient(QSize(673 + 927, 661 + 300));
    const auto after = Places();
    for (const auto& [name, place] : before) {
      QRect expected = place;
      if (name == "Frame1" || name == "MSChart1")
        expected.adjust(0, 0, 927, 300);
      else if (name == "Check1" || name == "Check2" || name == "Text2" || name == "HScroll1")
        expected.translate(927, 300);
      else if (name == "Text4")
        expected = expected.translated(0, 300).adjusted(0, 0, 927, 0);
      else if (name == "Command1")
        expected.translate(0, 300);
      else if (name.startsWith("Check") || name.startsWith("MSChart"))
        continue;  // inside the chart frame
      QCOMPARE(after.at(name), expected);
    }
    QCOMPARE(fx.window->Chart()->width(), before.at("MSChart1").width() + 927);

    // A long status text uses the wider line.
    const QString longText = QString(150, QLatin1Char('x'));
    fx.Model().SetStatusText(longText);
    QCOMPARE(fx.Find<QLineEdit>("Text4")->text(), longText);

    ResizeClient(QSize(673, 661));
    fx.Model().SetStatusText(status);
    QCOMPARE(Places(), before);
    QCOMPARE(client->grab().toImage(), original);
  }

  // A snapshot at any size is the whole client area.
  void snapshotOfLargerWindow() {
    qputenv("PATH", fx.Dir().toUtf8());  // no converter
    fx.window->SnapshotTaker().SetInformationBox([](QWidget*, const QString&, const QString&) {});
    ResizeClient(QSize(1200, 900));
    fx.Find<QPushButton>("Command1")->click();
    const QImage picture(fx.Dir() + "/kestrova_pass1.bmp");
    QCOMPARE(picture.size(), QSize(1200, 900));
    // The chart reaches into the added room: its white plot is there.
    QCOMPARE(picture.pixelColor(1100, 700), QColor(Qt::white));
  }

  // Size, place and maximised state come back in the next window.
  void geometryRemembered() {
    fx.window->RememberGeometry();
    ResizeClient(QSize(1000, 800));
    const QSize size = fx.window->size();
    fx.window->close();
    fx.Reset();
    fx.Start();
    QCOMPARE(fx.window->ClientArea()->size(), QSize(673, 661));  // tests and --grab do not restore
    fx.window->close();
    fx.Reset();
    fx.window = std::make_unique<MainWindow>(fx.Dir());
    fx.window->RememberGeometry();
    fx.window->show();
    QCOMPARE(fx.window->size(), size);

    fx.window->showMaximized();
    QTRY_VERIFY(fx.window->isMaximized());
    fx.window->close();
    fx.window = std::make_unique<MainWindow>(fx.Dir());
    fx.window->RememberGeometry();
    fx.window->show();
    QVERIFY(fx.window->windowState() & Qt::WindowMaximized);
    fx.window.reset();
    QSettings().remove(QStringLiteral("window/geometry"));
  }
};

QTEST_MAIN(ResizeTest)
#include "resize_test.moc"
