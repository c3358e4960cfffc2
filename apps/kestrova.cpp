// kestrova: the Kestrova-1 telemetry decoder window.
//
//   kestrova [FILE...]         open the window; FILEs are decoded at start
//   kestrova --listen SOURCE   then listen to a KISS TNC (HOST:PORT or
//                              serial:DEVICE:BAUD), without recording
//   kestrova --grab OUT FILE   decode FILE, save a picture of the window as
//                              OUT and quit (used for the README screenshots)
//   --channel N, --goto TEXT   after decoding, select channel N and go to
//                              TEXT (as in "Go to"; "last": the last record)
#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "present/programinfo.h"
#include "files/nativepath.h"
#include "ui/mainwindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kestrova"));
  QApplication::setApplicationVersion(QString::fromLatin1(kestrova::ProgramVersion));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Kestrova-1 telemetry decoder"));
  parser.addHelpOption();
  parser.addVersionOption();
  QCommandLineOption grab(QStringLiteral("grab"), QStringLiteral("Save a picture of the window to <png> and quit."),
                          QStringLiteral("png"));
  parser.addOption(grab);
  QCommandLineOption channel(QStringLiteral("channel"), QStringLiteral("Select channel <n> after decoding."),
                             QStringLiteral("n"));
  parser.addOption(channel);
  QCommandLineOption goTo(QStringLiteral("goto"),
                          QStringLiteral("Go to <record> (a number, a date-time or \"last\") after decoding."),
                          QStringLiteral("record"));
  parser.addOption(goTo);
  QCommandLineOption listen(QStringLiteral("listen"),
                            QStringLiteral("After the files, listen to a KISS TNC at <source> (HOST:PORT or "
                                           "serial:DEVICE:BAUD), without recording."),
                            QStringLiteral("source"));
  QCommandLineOption grabAfter(QStringLiteral("grab-after"),
                               QStringLiteral("With --grab: take the picture after <ms> milliseconds (default 200)."),
                               QStringLiteral("ms"), QStringLiteral("200"));
  parser.addOptions({listen, grabAfter});
  parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Capture files to decode at start."),
                               QStringLiteral("[FILE...]"));
  // The arguments as given: a path is bytes, which need not be UTF-8.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << kestrova::PathFromNative(QByteArray(argv[i]));
  parser.process(arguments);

  kestrova::MainWindow window;
  window.show();
  const QStringList files = parser.positionalArguments();
  const QString grabPath = parser.value(grab);
  const QString channelText = parser.value(channel), goToText = parser.value(goTo);
  const QString source = parser.value(listen);
  const int grabDelay = parser.value(grabAfter).toInt();
  QTimer::singleShot(0, &window, [&window, files, grabPath, channelText, goToText, source, grabDelay] {
    if (!files.isEmpty()) window.OpenFiles(files);
    kestrova::MainViewModel& m = window.Model();
    bool isChannel = false;
    if (const int ch = channelText.toInt(&isChannel); isChannel) m.Option1_Click(ch);
    if (goToText == QStringLiteral("last"))
      m.BrowseToLast();
    else if (!goToText.isEmpty())
      if (const QString reason = m.GoTo(goToText); !reason.isEmpty())
        std::fprintf(stderr, "kestrova: %s\n", qPrintable(reason));
    if (!source.isEmpty()) window.Listen(source);
    if (grabPath.isEmpty()) return;
    // Let the window paint what the run left before taking its picture.
    QTimer::singleShot(grabDelay, &window, [&window, grabPath] {
      const bool ok = window.grab().save(grabPath);
      if (!ok) std::fprintf(stderr, "kestrova: cannot write %s\n", qPrintable(grabPath));
      QCoreApplication::exit(ok ? 0 : 1);
    });
  });
  return app.exec();
}
