// Small captures and a window under test for the window's tests.
#pragma once

#include <QDir>
#include <QHostAddress>
#include <QLineEdit>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <memory>
#include <optional>

#include "support/capture_builder.h"
#include "ui/window/mainwindow.h"

namespace kestrova::testing {

inline const std::string StampA = "2015-12-12 10:23:45 UTC";
inline const std::string StampB = "2015-12-12 10:31:07 UTC";

// A type-1 record whose channel 11 is `curr3v3` and channel 3 `mode`.
inline Bytes T1(int curr3v3, int mode) {
  Bytes body;
  Put(body, 47, {static_cast<std::uint8_t>(curr3v3 & 0xFF), static_cast<std::uint8_t>(curr3v3 >> 8)});
  Put(body, 27, {static_cast<std::uint8_t>(mode)});
  return Type1(body);
}
// A type-2 record whose channel 35 is tenths / 10.
inline Bytes T2(int tenths) {
  Bytes body;
  Put(body, 25, {static_cast<std::uint8_t>(tenths & 0xFF), static_cast<std::uint8_t>((tenths >> 8) & 0xFF)});
  return Type2(body);
}

// Three type-1 records (channel 11: 501, 502, 503; channel 3: 0, 2, 9) and
// two type-2 records (channel 35: 21.5, 22.0); stamp A for the first of each,
// stamp B for the rest.
inline Bytes ThreeAndTwo() {
  return Concat({Metadata(StampA + ";1;2"), T1(501, 0), T2(215), Metadata(StampB), T1(502, 2), T1(503, 9), T2(220)});
}

// The TNC's end of a window that listens: a TCP server on the loopback
// address that takes the window's connection, and that connection.
struct TncEnd {
  QTcpServer server;
  QTcpSocket* socket = nullptr;

  TncEnd() = default;
  TncEnd(const TncEnd&) = delete;
  ~TncEnd() { Drop(); }
  bool Start() { return server.listen(QHostAddress::LocalHost); }
  QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }
  // Takes the window's next connection (false when none comes within 10 s).
  bool Accept() {
    Drop();
    if (!server.waitForNewConnection(10000)) return false;
    socket = server.nextPendingConnection();
    return socket != nullptr;
  }
  void Send(const Bytes& bytes) {
    socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    socket->flush();
  }
  // Closes the connection at once, as a TNC that goes away.
  void Drop() {
    delete socket;
    socket = nullptr;
  }
};

struct WindowFixture {
  std::unique_ptr<QTemporaryDir> tmp;
  std::unique_ptr<MainWindow> window;

  // A fresh program folder and no window: call before each test.
  void Reset() {
    window.reset();
    tmp = std::make_unique<QTemporaryDir>();
  }
  QString Dir() const { return tmp->path(); }
  QString FilePath(const QString& name) const { return tmp->filePath(name); }
  std::optional<QStringList> nextChoice;  // what the file dialog returns next

  // `confIni`: contents of conf.ini in the program folder, if any.
  void Start(const QByteArray* confIni = nullptr) {
    if (confIni) {
      QFile f(FilePath(QStringLiteral("conf.ini")));
      f.open(QIODevice::WriteOnly);
      f.write(*confIni);
    }
    window = std::make_unique<MainWindow>(tmp->path());
    window->Model().SetLocale(QLocale::c());
    window->SetFileChooser([this](QWidget*) { return nextChoice; });
    window->show();
  }
  QString Write(const QString& name, const Bytes& bytes) {
    const QString path = tmp->filePath(name);
    WriteFile(path.toStdString(), bytes);
    return path;
  }
  // Opens through the menu and lets the run, which goes on in the event
  // loop, finish.
  void Open(std::optional<QStringList> choice) {
    nextChoice = std::move(choice);
    window->MenuFileOpen();
    WaitForRun();
  }
  bool WaitForRun() {
    return QTest::qWaitFor([this] { return !window->Model().Running(); }, 60000);
  }
  template <class W = QWidget>
  W* Find(const QString& name) const {
    return window->findChild<W*>(name);
  }
  QString Box(int ch) const { return Find<QLineEdit>(QStringLiteral("Text1_%1").arg(ch))->text(); }
  // The status line's whole text: a text too long for the line is shown cut
  // in the middle, with the whole of it as the tooltip.
  QString Status() const {
    auto* line = Find<QLineEdit>(QStringLiteral("Text4"));
    return line->toolTip().isEmpty() ? line->text() : TipText(line->toolTip());
  }
  // The text a tooltip shows (tooltips carry their text escaped).
  static QString TipText(const QString& tip) {
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
  }
  MainViewModel& Model() { return window->Model(); }
};

}  // namespace kestrova::testing
