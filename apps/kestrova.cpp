// kestrova: the Kestrova-1 telemetry decoder window.
//
//   kestrova [FILE...]         open the window; FILEs are decoded at start
//   kestrova --grab OUT FILE   decode FILE, save a picture of the window as
//                              OUT and quit (used for the README screenshot)
#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "files/nativepath.h"
#include "ui/mainwindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kestrova"));
  QApplication::setApplicationVersion(QStringLiteral("1.0"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Kestrova-1 telemetry decoder"));
  parser.addHelpOption();
  parser.addVersionOption();
  QCommandLineOption grab(QStringLiteral("grab"), QStringLiteral("Save a picture of the window to <png> and quit."),
                          QStringLiteral("png"));
  parser.addOption(grab);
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
  QTimer::singleShot(0, &window, [&window, files, grabPath] {
    if (!files.isEmpty()) window.OpenFiles(files);
    if (grabPath.isEmpty()) return;
    // Let the window paint what the run left before taking its picture.
    QTimer::singleShot(200, &window, [&window, grabPath] {
      const bool ok = window.grab().save(grabPath);
      if (!ok) std::fprintf(stderr, "kestrova: cannot write %s\n", qPrintable(grabPath));
      QCoreApplication::exit(ok ? 0 : 1);
    });
  });
  return app.exec();
}
