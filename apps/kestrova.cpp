// kestrova: the Kestrova-1 telemetry decoder window.
//
//   kestrova [FILE...]         open the window; FILEs are decoded at start
//   kestrova --listen SOURCE   then listen to a KISS TNC (HOST:PORT or
//                              serial:DEVICE:BAUD), without recording
//   kestrova --grab OUT FILE   decode FILE, save a picture of the window as
//                              OUT and quit (used for the README screenshots)
//   --channel N[,M...], --goto TEXT   after decoding, select channel N (chart M... stacked under it) and go to
//                              TEXT (as in "Go to"; "last": the last record)
//   --open-archive TARGET      show "Open archive…" for TARGET at start
//   --grab-dialog OUT          with --open-archive: save a picture of the
//                              dialog once its passes are read, then load
//                              the last pass (and --grab the window) or quit
//   --limits FILE              the limits in force (instead of the search path's)
//   --show alarms,passes       open these docks
//   --align                    View → "Align by time" on
#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QSize>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "archive/target.h"
#include "files/limitspath.h"
#include "files/nativepath.h"
#include "present/escape.h"
#include "present/programinfo.h"
#include "ui/limits/alarmdock.h"
#include "ui/limits/passesdock.h"
#include "ui/window/limitspanel.h"
#include "ui/window/mainwindow.h"
#include "ui/window/programname.h"

namespace {

struct WindowOptions {
  QStringList files;
  QString grabPath, channelText, goToText, source, archive, grabDialogPath;
  int grabDelay = 200;
  QSize grabSize;  // empty: the original size
  QString limitsPath;
  QStringList docks;  // "alarms", "passes"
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
  const QCommandLineOption channel(QStringLiteral("channel"),
                                   QStringLiteral("Select channel <n> after decoding; "
                                                  "<n>,<m>,... charts the further ones "
                                                  "stacked under it."),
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
  const QCommandLineOption openArchive(QStringLiteral("open-archive"),
                                       QStringLiteral("Show \"Open archive\" for <target> (a SQLite file or a "
                                                      "postgresql:// URI) at start."),
                                       QStringLiteral("target"));
  const QCommandLineOption grabDialog(
      QStringLiteral("grab-dialog"),
      QStringLiteral("With --open-archive: save a picture of the dialog to <png> once its passes are read, then "
                     "load the last pass (and take --grab's picture) or quit."),
      QStringLiteral("png"));
  const QCommandLineOption limits(
      QStringLiteral("limits"), QStringLiteral("The limits in force: <file> instead of the one the search path finds."),
      QStringLiteral("file"));
  const QCommandLineOption show(QStringLiteral("show"),
                                QStringLiteral("Open the docks in <list> (alarms, passes; comma-separated)."),
                                QStringLiteral("list"));
  const QCommandLineOption align(QStringLiteral("align"),
                                 QStringLiteral("Show each block aligned by time (View \u2192 Align by time)."));
  parser.addOptions({grab, channel, goTo, listen, grabAfter, grabSize, openArchive, grabDialog, limits, show, align});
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
  const QStringList docks = parser.value(show).split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (const QString& dock : docks)
    if (dock != QStringLiteral("alarms") && dock != QStringLiteral("passes")) {
      std::fprintf(stderr, "kestrova: --show knows alarms and passes\nTry 'kestrova --help'.\n");
      std::exit(2);
    }
  // A bad limits file is refused before any window opens.
  if (parser.isSet(limits)) {
    const kestrova::LimitsParse parsed = kestrova::LoadLimits(parser.value(limits));
    if (!parsed.limits) {
      std::fprintf(
          stderr, "kestrova: %s\n",
          qUtf8Printable(kestrova::EscapeControls(kestrova::LimitsErrorText(parsed.error, parser.value(limits)))));
      std::exit(2);
    }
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
          parser.value(openArchive),
          parser.value(grabDialog),
          grabDelay,
          size,
          parser.value(limits),
          docks,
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
  kestrova::HidePasswordsInArguments(argc, argv);  // read: no longer shown by ps for the window's whole run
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
  if (!options.limitsPath.isEmpty()) window.Limits().Open(options.limitsPath);
  for (const QString& dock : options.docks)
    (dock == QStringLiteral("alarms") ? static_cast<QWidget*>(window.Limits().Alarms())
                                      : static_cast<QWidget*>(window.Limits().Passes()))
        ->show();
  // Room for the docks below the window's own size.
  if (!options.docks.isEmpty() && !options.grabSize.isValid())
    window.resize(window.width(), window.minimumSizeHint().height() + 220);
  if (options.align) window.SetAlignByTime(true);
  window.show();
  // What follows the run (it goes on in the event loop) or the start.
  auto afterRun = [&window, options] {
    kestrova::MainViewModel& m = window.Model();
    const QStringList channels = options.channelText.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int i = 0; i < channels.size(); ++i) {
      bool isChannel = false;
      const int ch = channels[i].trimmed().toInt(&isChannel);
      if (!isChannel) {
        std::fprintf(stderr, "kestrova: --channel: \"%s\" is no channel number\n", qPrintable(channels[i]));
        continue;
      }
      if (i == 0)
        m.Option1_Click(ch);
      else if (!m.AddChartChannel(ch))
        std::fprintf(stderr, "kestrova: --channel %d: %s\n", ch, qPrintable(m.StatusText()));
    }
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
  auto whenRunEnds = [&window](std::function<void()> then) {
    if (!window.Model().Running()) return then();
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(&window.Model(), &kestrova::MainViewModel::runningChanged, &window,
                             [once, then](bool running) {
                               if (running) return;
                               QObject::disconnect(*once);
                               then();
                             });
  };
  QTimer::singleShot(0, &window, [&window, options, afterRun, whenRunEnds] {
    if (!options.files.isEmpty()) window.OpenFiles(options.files);
    if (options.archive.isEmpty()) return whenRunEnds(afterRun);
    whenRunEnds([&window, options, afterRun, whenRunEnds] {
      std::string password;
      const std::string target =
          kestrova::TargetWithoutPassword(kestrova::NativePath(options.archive).toStdString(), &password);
      auto* dialog = new kestrova::ArchiveDialog(
          {kestrova::PathFromNative(QByteArray::fromStdString(target)), QString::fromStdString(password)}, &window);
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      QObject::connect(dialog, &QDialog::accepted, &window, [&window, dialog, afterRun, whenRunEnds] {
        window.OpenArchiveChoice(dialog->Choice());
        whenRunEnds(afterRun);
      });
      dialog->open();
      if (options.grabDialogPath.isEmpty()) return;
      QObject::connect(dialog, &kestrova::ArchiveDialog::passesRead, dialog, [dialog, options] {
        // The last pass chosen in the list, as an operator would.
        if (auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("ArchivePasses"));
            list && list->topLevelItemCount() > 0)
          list->setCurrentItem(list->topLevelItem(list->topLevelItemCount() - 1));
        QTimer::singleShot(options.grabDelay, dialog, [dialog, options] {
          const bool ok = dialog->grab().save(options.grabDialogPath);
          if (!ok) std::fprintf(stderr, "kestrova: cannot write %s\n", qPrintable(options.grabDialogPath));
          if (!ok || options.grabPath.isEmpty() || !dialog->Opened()) return QCoreApplication::exit(ok ? 0 : 1);
          dialog->accept();
        });
      });
    });
  });
  return app.exec();
}
