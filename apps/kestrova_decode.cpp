// kestrova-decode: the decoding run without a window. Decodes capture files
// as one run and prints the counts line the window shows; optionally the
// frame-length list, the beacon, the CSV export, the report and JSON Lines.
//
// Exit status: 0 done; 1 an input could not be read or an output not written
// (everything else is still done); 2 usage error.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QStringList>
#include <charconv>
#include <cstdio>
#include <span>
#include <string>

#include "apps/archivecmd.h"
#include "apps/listen.h"
#include "files/csv.h"
#include "files/jsonl.h"
#include "files/nativepath.h"
#include "files/report.h"
#include "present/cp1252.h"
#include "present/programinfo.h"
#include "present/escape.h"
#include "present/format.h"
#include "present/recordtexts.h"
#include "telemetry/decode.h"

namespace {

using namespace kestrova;

constexpr const char* Program = "kestrova-decode";

void PrintError(const QString& path, const QString& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", Program, qUtf8Printable(ShownPath(path)), qUtf8Printable(reason));
}


// Standard output as a QIODevice for the writers, sharing C stdio's buffer.
class Stdout {
 public:
  Stdout() { file_.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle); }
  QIODevice& device() { return file_; }
  bool Write(const QByteArray& bytes) { return file_.write(bytes) == bytes.size(); }
  bool Flush() { return file_.flush() && std::fflush(stdout) == 0 && !std::ferror(stdout); }

 private:
  QFile file_;
};

// The frame-length list, one decimal FrameLen per line.
bool PrintFrameLengths(std::span<const std::uint32_t> lengths) {
  std::string buf;
  buf.reserve(1 << 16);
  for (const std::uint32_t len : lengths) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, len).ptr;
    buf.append(digits, end);
    buf.push_back('\n');
    if (buf.size() > (1 << 16) - 16) {
      if (std::fwrite(buf.data(), 1, buf.size(), stdout) != buf.size()) return false;
      buf.clear();
    }
  }
  return std::fwrite(buf.data(), 1, buf.size(), stdout) == buf.size();
}

// Reports unreadable inputs (the run goes on with the next file) and, with
// --frames, prints the frame-length list as the run delivers it: it is the
// first thing on standard output, and it is never held.
class BatchObserver : public DecodeObserver {
 public:
  explicit BatchObserver(bool listFrames) : listFrames_(listFrames) {}
  void FileFailed(const std::string& path, const std::string& reason) override {
    PrintError(PathFromNative(QByteArray::fromStdString(path)), QString::fromLocal8Bit(reason));
    failed = true;
  }
  bool WantsFrameLengths() const override { return listFrames_; }
  void FramesListed(std::span<const std::uint32_t> lengths) override {
    framesOk = PrintFrameLengths(lengths) && framesOk;
  }
  bool failed = false;
  bool framesOk = true;

 private:
  bool listFrames_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(Program);
  QCoreApplication::setApplicationVersion(ProgramVersion);

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Decodes Kestrova-1 KISS capture files as one decoding run (counts accumulate, the time stamp carries over\n"
      "from file to file) and prints the record counts as the window shows them, e.g. \"1st: 3  2nd: 2\", as the\n"
      "last line on standard output.\n"
      "\n"
      "Exit status: 0 done; 1 an input could not be read or an output not written (the rest is still done);\n"
      "2 usage error.");
  const QCommandLineOption helpOption = parser.addHelpOption();
  const QCommandLineOption versionOption = parser.addVersionOption();
  const QCommandLineOption csvOption(
      "csv", "Write the CSV export of the run's type-1 records to <path> (\"-\": standard output).", "path");
  const QCommandLineOption tlmOption(
      "tlm", "Write the telemetry report of record <n> (see --record) to <path> (\"-\": standard output).", "path");
  const QCommandLineOption recordOption(
      "record", "The record the report shows, as the window shows it after browsing to <n> (default 1).", "n", "1");
  const QCommandLineOption jsonOption(
      "json", "Write every record as JSON Lines to <path> (\"-\": standard output), type-1 records first.", "path");
  const QCommandLineOption framesOption("frames",
                                        "First print the frame-length list: one FrameLen per delivered frame.");
  const QCommandLineOption beaconOption("beacon", "Print \"beacon: \" and the last beacon text before the counts.");
  const QCommandLineOption localeOption(
      "locale", "Number and date locale of the CSV and the report, e.g. de_DE or C (default: the user's locale).",
      "name");
  parser.addOptions({csvOption, tlmOption, recordOption, jsonOption, framesOption, beaconOption, localeOption});
  const QCommandLineOption listenOption(
      "listen",
      "Decode live from a KISS TNC instead of files: <source> is HOST:PORT (KISS over TCP, e.g. localhost:8001)\n"
      "or serial:DEVICE:BAUD (e.g. serial:/dev/ttyUSB0:9600). Records go to --json as they arrive; stops at the\n"
      "end of the stream, SIGINT or SIGTERM and then prints the counts line.",
      "source");
  const QCommandLineOption recordingOption(
      "recording", "With --listen: record everything received to the capture file <file> (appended).", "file");
  parser.addOptions({listenOption, recordingOption});
  const QCommandLineOption archiveOption(
      "archive", "Import the capture files into the mission archive <db>: a SQLite file or a postgresql:// URI.",
      "db");
  const QCommandLineOption fromArchiveOption(
      "from-archive", "Decode the frames of the mission archive <db> instead of capture files.", "db");
  const QCommandLineOption stationOption(
      "station", "The receiving station (default: STATION in conf.ini); with --from-archive: only its receptions.",
      "name");
  const QCommandLineOption sinceOption("since", "With --from-archive: frames from this date-time (UTC) on.", "time");
  const QCommandLineOption untilOption("until", "With --from-archive: frames up to this date-time (UTC).", "time");
  const QCommandLineOption passesOption(
      "passes", "With --from-archive: list the passes instead of the records, as text or in the format of --csv or --json.");
  parser.addOptions({archiveOption, fromArchiveOption, stationOption, sinceOption, untilOption, passesOption});
  parser.addPositionalArgument("FILE", "Capture files, decoded in the order given.", "FILE...");

  auto usageError = [](const QString& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", Program, qUtf8Printable(message), Program);
    return 2;
  };
  // The arguments as given: a path is bytes, which need not be UTF-8
  // (QCoreApplication::arguments() would replace such bytes).
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << PathFromNative(QByteArray(argv[i]));
  if (!parser.parse(arguments)) return usageError(EscapeControls(parser.errorText()));
  if (parser.isSet(helpOption)) parser.showHelp(0);
  if (parser.isSet(versionOption)) parser.showVersion();
  const QStringList inputs = parser.positionalArguments();
  const ArchiveCommandOptions archive{parser.isSet(archiveOption) ? parser.value(archiveOption)
                                                                  : parser.value(fromArchiveOption),
                                      parser.value(stationOption), parser.value(sinceOption),
                                      parser.value(untilOption), parser.value(csvOption), parser.value(jsonOption)};
  const bool fromArchive = parser.isSet(fromArchiveOption);
  if (parser.isSet(archiveOption) && !parser.isSet(listenOption)) {
    if (fromArchive) return usageError("--archive and --from-archive cannot be used together");
    if (inputs.isEmpty()) return usageError("no capture file given");
    return RunArchiveImport(archive, inputs);
  }
  if (fromArchive) {
    if (!inputs.isEmpty()) return usageError("--from-archive takes no capture files");
    if (const QString error = RangeError(archive); !error.isEmpty()) return usageError(error);
    if (parser.isSet(passesOption)) return RunPassList(archive);
  } else {
    for (const QCommandLineOption* o : {&stationOption, &sinceOption, &untilOption, &passesOption})
      if (parser.isSet(*o)) return usageError("--" + o->names().first() + " needs --from-archive or --archive");
  }
  if (parser.isSet(listenOption)) {
    if (!inputs.isEmpty()) return usageError("--listen takes no capture files");
    if (parser.isSet(archiveOption)) return usageError("--archive with --listen is not available yet");
    for (const QCommandLineOption* o : {&csvOption, &tlmOption, &framesOption, &localeOption})
      if (parser.isSet(*o)) return usageError("--" + o->names().first() + " cannot be used with --listen");
    return RunListen({parser.value(listenOption), parser.value(recordingOption), parser.value(jsonOption),
                      parser.isSet(beaconOption)});
  }
  if (parser.isSet(recordingOption)) return usageError("--recording needs --listen");
  if (inputs.isEmpty() && !fromArchive) return usageError("no capture file given");
  bool recordOk = false;
  const qulonglong record = parser.value(recordOption).toULongLong(&recordOk);
  if (!recordOk || record < 1) return usageError("--record needs a record number of 1 or more");
  QLocale locale;
  if (parser.isSet(localeOption)) {
    const QString name = parser.value(localeOption);
    const std::optional<QLocale> named = LocaleFromName(name);
    if (!named) return usageError("unknown locale '" + EscapeControls(name) + "'");
    locale = *named;
  }
  bool localeReplaced = false;
  locale = WritableLocale(locale, &localeReplaced);
  if (localeReplaced)
    std::fprintf(stderr, "%s: the locale's digits or decimal separator cannot be written in Windows-1252: "
                 "numbers use Latin digits and '.'\n", Program);

  // The decoding run.
  Decoder decoder;
  BatchObserver observer(parser.isSet(framesOption));
  decoder.StartRun();
  for (const QString& input : inputs) decoder.DecodeCaptureFile(NativePath(input).toStdString(), observer);
  bool failed = observer.failed;
  if (fromArchive && !LoadFromArchive(archive, decoder, observer)) return 1;
  const RecordStore& store = decoder.Records();

  Stdout out;
  bool stdoutOk = observer.framesOk;

  // An output that is one of the inputs is never written over.
  auto isInput = [&](const QString& path) {
    if (!IsInputOfRun(path, inputs)) return false;
    std::fprintf(stderr, "%s: %s\n", Program, qUtf8Printable(InputOfRunMessage(path)));
    failed = true;
    return true;
  };
  auto report = [&](const QString& path, const WriteResult& result) {
    if (!result) {
      PrintError(path, result.error);
      failed = true;
    }
  };
  if (parser.isSet(csvOption)) {
    const QString path = parser.value(csvOption);
    if (path == "-")
      stdoutOk = WriteCsv(store, locale, out.device()) && stdoutOk;
    else if (!isInput(path))
      report(path, WriteCsvFile(store, locale, path));
  }
  if (parser.isSet(tlmOption)) {
    const ChannelTexts captions = Captions(), units = Units();
    const ChannelTexts values = RecordTexts(store, static_cast<std::size_t>(record), locale);
    const QString path = parser.value(tlmOption);
    if (path == "-")
      stdoutOk = out.Write(ReportBytes(captions, values, units)) && stdoutOk;
    else if (!isInput(path))
      report(path, WriteReportFile(captions, values, units, path));
  }
  if (parser.isSet(jsonOption)) {
    const QString path = parser.value(jsonOption);
    if (path == "-")
      stdoutOk = WriteJsonLines(store, out.device()) && stdoutOk;
    else if (!isInput(path))
      report(path, WriteJsonLinesFile(store, path));
  }
  if (parser.isSet(beaconOption))
    stdoutOk = out.Write("beacon: " + EscapeControls(FromCp1252(decoder.Beacon())).toUtf8() + '\n') && stdoutOk;
  stdoutOk = out.Write(CountsText(store.Type1Count(), store.Type2Count()).toUtf8() + '\n') && stdoutOk;
  if (!out.Flush() || !stdoutOk) {
    PrintError("standard output", "write error");
    failed = true;
  }
  return failed ? 1 : 0;
}
