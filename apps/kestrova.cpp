// kestrova: the Kestrova-1 telemetry decoder window.
//
//   kestrova [FILE...]         open the window; FILEs are decoded at start
//   kestrova --listen SOURCE   then listen to a KISS TNC (HOST:PORT or
//                              serial:DEVICE:BAUD), without recording
//   kestrova --grab OUT FILE   decode FILE, save a picture of the window as
//                              OUT and quit (used for the README screenshots)
//   --channel N, --goto TEXT   after decoding, select channel N and go to
//                              TEXT (as in "Go to"; "last": the last record)
//   --align                    View → "Align by time" on
#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QSize>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "files/nativepath.h"
#include "present/escape.h"
#include "present/programinfo.h"
#include "ui/mainwindow.h"
#include "ui/programname.h"

namespace {

struct WindowOptions {
  QStringList files;
  QString grabPath, channelText, goToText, source;
  int grabDelay = 200;
  QSize grabSize;  // empty: the original size
  bool align = false;
};

void NameProgram() {
  QCoreApplication::setApplicationName(QStringLiteral("kestrova"));
  kestrova::NameOrganization();
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kestrova::ProgramVersion));
}

// Reads the command line before any display is opened, so --help, --version
// and mistakes in the arguments are answered over ssh and in scripts too.
// Leaves the program for those; returns the options otherwise.
WindowOptions ReadCommandLine(int argc, char** argv) {
  QCoreApplication core(argc, argv);
  NameProgram();
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Kestrova-1 telemetry decoder"));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption grab(
      QStringLiteral("grab"), QStringLiteral("Save a picture of the window to <png> and quit."), QStringLiteral("png"));
  const QCommandLineOption channel(QStringLiteral("channel"), QStringLiteral("Select channel <n> after decoding."),
                                   QStringLiteral("n"));
  const QCommandLineOption goTo(QStringLiteral("goto"),
                                QStringLiteral("Go to <record> (a number, a date-time or \"last\") after decoding."),
                                QStringLiteral("record"));
  const QCommandLineOption listen(QStringLiteral("listen"),
                                  QStringLiteral("After the files, listen to a KISS TNC at <source> (HOST:PORT or "
                                                 "serial:DEVICE:BAUD), without recording."),
                                  QStringLiteral("source"));
  const QCommandLineOption grabAfter(
      QStringLiteral("grab-after"),
      QStringLiteral("With --grab: take the picture after <ms> milliseconds (default 200)."), QStringLiteral("ms"),
      QStringLiteral("200"));
  const QCommandLineOption grabSize(QStringLiteral("grab-size"),
                                    QStringLiteral("With --grab: resize the window to <width>x<height> first."),
                                    QStringLiteral("size"));
  const QCommandLineOption align(QStringLiteral("align"),
                                 QStringLiteral("Show each block aligned by time (View \u2192 Align by time)."));
  parser.addOptions({grab, channel, goTo, listen, grabAfter, grabSize, align});
  parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Capture files to decode at start."),
                               QStringLiteral("[FILE...]"));
  // The arguments as given: a path is bytes, which need not be UTF-8.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << kestrova::PathFromNative(QByteArray(argv[i]));
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "kestrova: %s\nTry 'kestrova --help'.\n",
                 qUtf8Printable(kestrova::EscapeControls(parser.errorText())));
    std::exit(2);
  }
  if (parser.isSet(help)) parser.showHelp(0);
  if (parser.isSet(version)) parser.showVersion();
  bool delayOk = false;
  const int grabDelay = parser.value(grabAfter).toInt(&delayOk);
  if (!delayOk || grabDelay < 0) {
    std::fprintf(stderr, "kestrova: --grab-after needs a number of milliseconds\nTry 'kestrova --help'.\n");
    std::exit(2);
  }
  QSize size;
  if (parser.isSet(grabSize)) {
    const QStringList parts = parser.value(grabSize).split(QLatin1Char('x'));
    if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
    if (size.width() <= 0 || size.height() <= 0) {
      std::fprintf(stderr, "kestrova: --grab-size needs WIDTHxHEIGHT, e.g. 1600x1000\nTry 'kestrova --help'.\n");
      std::exit(2);
    }
  }
  return {parser.positionalArguments(),
          parser.value(grab),
          parser.value(channel),
          parser.value(goTo),
          parser.value(listen),
          grabDelay,
          size,
          parser.isSet(align)};
}

// Without a display Qt would abort with a page about platform plugins; say
// what is missing instead, and where the batch command is.
bool HasDisplay() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  const WindowOptions options = ReadCommandLine(argc, argv);
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "kestrova: no display to open the window on (DISPLAY is not set); "
                 "kestrova-decode decodes captures without one\n");
    return 1;
  }
  QApplication app(argc, argv);
  NameProgram();

  kestrova::MainWindow window;
  // A picture (--grab) is taken at the original size, or at -geometry's.
  if (options.grabPath.isEmpty()) window.RememberGeometry();
  if (options.grabSize.isValid()) window.resize(options.grabSize);
  if (options.align) window.SetAlignByTime(true);
  window.show();
  // What follows the run (it goes on in the event loop) or the start.
  auto afterRun = [&window, options] {
    kestrova::MainViewModel& m = window.Model();
    bool isChannel = false;
    if (const int ch = options.channelText.toInt(&isChannel); isChannel) m.Option1_Click(ch);
    if (options.goToText == QStringLiteral("last"))
      m.BrowseToLast();
    else if (!options.goToText.isEmpty())
      if (const QString reason = m.GoTo(options.goToText); !reason.isEmpty())
        std::fprintf(stderr, "kestrova: %s\n", qPrintable(reason));
    if (!options.source.isEmpty()) window.Listen(options.source);
    if (options.grabPath.isEmpty()) return;
    // Let the window paint what the run left before taking its picture.
    QTimer::singleShot(options.grabDelay, &window, [&window, grabPath = options.grabPath] {
      const bool ok = window.grab().save(grabPath);
      if (!ok) std::fprintf(stderr, "kestrova: cannot write %s\n", qPrintable(grabPath));
      QCoreApplication::exit(ok ? 0 : 1);
    });
  };
  QTimer::singleShot(0, &window, [&window, options, afterRun] {
    if (!options.files.isEmpty()) window.OpenFiles(options.files);
    if (!window.Model().Running()) return afterRun();
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(&window.Model(), &kestrova::MainViewModel::runningChanged, &window,
                             [once, afterRun](bool running) {
                               if (running) return;
                               QObject::disconnect(*once);
                               afterRun();
                             });
  });
  return app.exec();
}
