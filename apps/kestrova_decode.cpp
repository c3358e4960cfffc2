// kestrova-decode: the decoding run without a window. Decodes capture files
// as one run and prints the counts line the window shows; optionally the
// frame-length list, the beacon, the CSV export, the report and JSON Lines.
//
// Exit status: 0 done; 1 an input could not be read or an output not written
// (everything else is still done); 2 usage error.

#include <poll.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "apps/archivecmd.h"
#include "apps/batchsink.h"
#include "apps/commanddir.h"
#include "apps/decodetexts.h"
#include "apps/listen.h"
#include "archive/target.h"
#include "files/alarmexport.h"
#include "files/csv.h"
#include "files/jsonl.h"
#include "files/limitspath.h"
#include "files/nativepath.h"
#include "files/outputcheck.h"
#include "files/passexport.h"
#include "files/report.h"
#include "files/savefile.h"
#include "files/spool.h"
#include "files/table.h"
#include "limits/alarms.h"
#include "limits/passstats.h"
#include "live/outputfd.h"
#include "live/stopsignals.h"
#include "present/cp1252.h"
#include "present/escape.h"
#include "present/format.h"
#include "present/programinfo.h"
#include "present/recordtexts.h"
#include "present/summary.h"
#include "telemetry/decode.h"
#include "telemetry/filerun.h"
#include "telemetry/passgroups.h"
#include "telemetry/storesink.h"

namespace {

using namespace kestrova;

constexpr const char* Program = DecodeProgram;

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

// Whether standard output is a pipe whose reader has gone.
bool StdoutPipeClosed() {
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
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
    if (brokenPipe) return;
    errno = 0;
    framesOk = PrintFrameLengths(lengths) && framesOk;
    brokenPipe = !framesOk && errno == EPIPE;
  }
  // Nobody reads standard output any more, or SIGINT or SIGTERM came: the
  // run stops.
  bool Progress(std::uint64_t, std::uint64_t) override {
    if (!brokenPipe && stdoutExportFailed && stdoutExportFailed()) brokenPipe = StdoutPipeClosed();
    stopped = StopRequested();
    return !brokenPipe && !stopped;
  }
  int StopFd() const override { return StopRequestFd(); }
  bool failed = false;
  bool stopped = false;
  bool framesOk = true;
  bool brokenPipe = false;
  // Whether an export written straight to standard output has failed.
  std::function<bool()> stdoutExportFailed;

 private:
  bool listFrames_;
};

// One export of the run (--csv, --json) and where its bytes go meanwhile:
// standard output, a file replaced whole (its temporary file, see
// files/savefile.h), or a spool until its turn comes.
struct Export {
  bool wanted = false;
  QString path;
  bool refused = false;  // an input of the run
  bool direct = false;   // straight to standard output
  std::unique_ptr<SaveFile> file;
  std::unique_ptr<Spool> spool;

  bool ToStdout() const { return wanted && path == "-"; }
  QIODevice* Device(Stdout& out) const {
    if (direct) return &out.device();
    if (file) return file->Ok() ? &file->Device() : nullptr;
    return spool && spool->Ok() ? &spool->Device() : nullptr;
  }
};

Export PrepareExport(const QCommandLineParser& parser, const QCommandLineOption& option, const QStringList& inputs,
                     bool stdoutTaken) {
  Export e;
  if (!parser.isSet(option)) return e;
  e.wanted = true;
  e.path = parser.value(option);
  if (e.path == "-")
    e.direct = !stdoutTaken;
  else
    e.refused = IsInputOfRun(e.path, inputs);
  if (e.direct || e.refused) return e;
  if (!e.ToStdout() && SaveFile::IsReplacedWhole(e.path))
    e.file = std::make_unique<SaveFile>(e.path);
  else
    e.spool = std::make_unique<Spool>();
  return e;
}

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
  const QCommandLineOption limitsOption(
      "limits",
      "Judge values by the limits file <file> (default with --alarms or --passes: limits.ini beside the program, "
      "/etc/kestrova/limits.ini or ~/.config/kestrova/limits.ini). --json records then carry each channel's "
      "severity. A file with an error is refused with its line and reason (exit status 2).",
      "file");
  const QCommandLineOption alarmsOption(
      "alarms", "Write the alarm episodes to <path> (\"-\": standard output): CSV, or JSON Lines with --json.", "path");
  const QCommandLineOption passesOption(
      "passes",
      "Write the passes (times, records, alarms, per channel min, mean, max and violations) to <path> "
      "(\"-\": standard output): CSV, or JSON Lines with --json. With --from-archive: the archive's passes "
      "(times, frames, unique frames, records per type, stations and their frames).",
      "path");
  parser.addOptions({limitsOption, alarmsOption, passesOption});
  const QCommandLineOption listenOption(
      "listen",
      "Decode live from a KISS TNC instead of files: <source> is HOST:PORT (KISS over TCP, e.g. localhost:8001)\n"
      "or serial:DEVICE:BAUD (e.g. serial:/dev/ttyUSB0:9600). Records go to --json as they arrive; stops at the\n"
      "end of the stream, SIGINT or SIGTERM and then prints the counts line.",
      "source");
  const QCommandLineOption recordingOption(
      "recording", "With --listen: record everything received to the capture file <file> (appended).", "file");
  parser.addOptions({listenOption, recordingOption});
  const QCommandLineOption tableOption(
      "table",
      "Write the records as two tables, <dir>/NAME-type1.csv and NAME-type2.csv (NAME: the last FILE's name\n"
      "without extension): UTF-8, '.' decimals, a UTC time column first.",
      "dir");
  const QCommandLineOption sinceOption(
      "since",
      "With --table: only records stamped at or after <time> (e.g. 2026-12-13 08:31 or 2026-12-13); with "
      "--from-archive: frames received from <time> (UTC) on.",
      "time");
  const QCommandLineOption untilOption(
      "until", "With --table: only records stamped at or before <time>; with --from-archive: frames up to <time>.",
      "time");
  parser.addOptions({tableOption, sinceOption, untilOption});
  const QCommandLineOption archiveOption(
      "archive",
      "Import the capture files into the mission archive <db> (with --listen: archive frames as they arrive): a SQLite "
      "file or a postgresql:// URI.",
      "db");
  const QCommandLineOption fromArchiveOption(
      "from-archive", "Decode the frames of the mission archive <db> instead of capture files.", "db");
  const QCommandLineOption stationOption(
      "station", "The receiving station (default: STATION in conf.ini); with --from-archive: only its receptions.",
      "name");
  parser.addOptions({archiveOption, fromArchiveOption, stationOption});
  parser.addPositionalArgument("FILE", "Capture files, decoded in the order given.", "FILE...");

  auto usageError = [](const QString& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", Program, qUtf8Printable(message), Program);
    return 2;
  };
  // The arguments as given: a path is bytes, which need not be UTF-8
  // (QCoreApplication::arguments() would replace such bytes).
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << PathFromNative(QByteArray(argv[i]));
  HidePasswordsInArguments(argc, argv);  // copied: ps and /proc/PID/cmdline no longer show a password
  if (!parser.parse(arguments)) return usageError(EscapeControls(parser.errorText()));
  if (parser.isSet(helpOption)) parser.showHelp(0);
  if (parser.isSet(versionOption)) parser.showVersion();
  const QStringList inputs = parser.positionalArguments();
  // The archive's pass list goes where --passes says, as CSV or, with
  // --json, as JSON Lines.
  const QString passesPath = parser.value(passesOption);
  const bool passesJson = parser.isSet(jsonOption);
  const ArchiveCommandOptions archive{
      parser.isSet(archiveOption) ? parser.value(archiveOption) : parser.value(fromArchiveOption),
      parser.value(stationOption),
      parser.value(sinceOption),
      parser.value(untilOption),
      passesJson ? QString() : passesPath,
      passesJson ? passesPath : QString()};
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
  } else if (parser.isSet(stationOption) && !parser.isSet(archiveOption)) {
    return usageError("--station needs --from-archive or --archive");
  }
  if (parser.isSet(listenOption)) {
    if (!inputs.isEmpty()) return usageError("--listen takes no capture files");
    for (const QCommandLineOption* o : {&csvOption, &tlmOption, &recordOption, &framesOption, &localeOption,
                                        &tableOption, &limitsOption, &alarmsOption, &passesOption})
      if (parser.isSet(*o)) return usageError("--" + o->names().first() + " cannot be used with --listen");
    if (fromArchive) return usageError("--from-archive cannot be used with --listen");
    return RunListen({parser.value(listenOption), parser.value(recordingOption), parser.value(jsonOption),
                      parser.isSet(beaconOption), parser.value(archiveOption), parser.value(stationOption)});
  }
  if (parser.isSet(recordingOption)) return usageError("--recording needs --listen");
  if (inputs.isEmpty() && !fromArchive) return usageError("no capture file given");
  TableRange tableRange;
  for (const auto& [option, bound] :
       {std::pair{&sinceOption, &tableRange.sinceMs}, {&untilOption, &tableRange.untilMs}}) {
    if (!parser.isSet(*option)) continue;
    if (!parser.isSet(tableOption) && !fromArchive)
      return usageError("--" + option->names().first() + " needs --table or --from-archive");
    if (!parser.isSet(tableOption)) continue;
    *bound = ParseTableTime(parser.value(*option));
    if (!*bound)
      return usageError("--" + option->names().first() + " needs a date-time such as 2026-12-13 08:31, not '" +
                        EscapeControls(parser.value(*option)) + "'");
  }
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
  // Only the CSV and the report write numbers in the locale.
  if (localeReplaced && (parser.isSet(csvOption) || parser.isSet(tlmOption)))
    std::fprintf(stderr,
                 "%s: the locale's digits or decimal separator cannot be written in Windows-1252: "
                 "numbers use Latin digits and '.'\n",
                 Program);

  // The limits: the file named, or the one found when alarms or passes are asked for.
  std::optional<LimitSet> limits;
  QString limitsPath = parser.value(limitsOption);
  if (limitsPath.isEmpty() && (parser.isSet(alarmsOption) || parser.isSet(passesOption)))
    limitsPath = FindLimitsFile(CommandDir());
  if (parser.isSet(alarmsOption) && limitsPath.isEmpty())
    return usageError("--alarms needs a limits file: --limits FILE, or one of " +
                      LimitsSearchPath(CommandDir()).join(", "));
  if (!limitsPath.isEmpty()) {
    LimitsParse parsed = LoadLimits(limitsPath);
    if (!parsed.limits) {
      std::fprintf(stderr, "%s: %s\n", Program, qUtf8Printable(LimitsErrorText(parsed.error, limitsPath)));
      return 2;
    }
    limits = std::move(parsed.limits);
  }

  // Outputs that are the same file would destroy each other.
  QList<NamedOutput> outputs;
  for (const QCommandLineOption* o : {&csvOption, &tlmOption, &jsonOption, &alarmsOption, &passesOption})
    if (parser.isSet(*o) && parser.value(*o) != "-") outputs.push_back({"--" + o->names().first(), parser.value(*o)});
  // The two tables: NAME-type1.csv and NAME-type2.csv in the --table folder.
  const QString tableBase =
      parser.value(tableOption) + '/' +
      (inputs.isEmpty() ? QStringLiteral("archive") : QFileInfo(inputs.back()).completeBaseName());
  if (parser.isSet(tableOption))
    for (int type = 1; type <= 2; ++type) outputs.push_back({QStringLiteral("--table"), TablePath(tableBase, type)});
  if (const std::optional<QString> clash = OutputClash(outputs, {})) {
    std::fprintf(stderr, "%s: %s, not written\n", Program, qUtf8Printable(*clash));
    return 1;
  }
  // A closed pipe on standard output ends the run (EPIPE), not a signal.
  // SIGINT and SIGTERM stop it between two blocks, with no file replaced and
  // no temporary file left (files/savefile.h).
  std::signal(SIGPIPE, SIG_IGN);
  if (!InstallStopSignals())
    std::fprintf(stderr, "%s: %s; either ends the run at once\n", Program, StopSignalsError().c_str());

  // The exports stream as the run decodes. Standard output takes them one
  // after the other (frames, CSV, report, JSON Lines, beacon, counts): an
  // export goes there directly only when nothing before it does. A file is
  // written into its temporary file as the run goes and replaced once the
  // run is done (see files/savefile.h); others wait their turn in a spool.
  Stdout out;
  const bool listFrames = parser.isSet(framesOption);
  const bool tlmToStdout = parser.isSet(tlmOption) && parser.value(tlmOption) == "-";
  Export csv = PrepareExport(parser, csvOption, inputs, listFrames);
  Export json = PrepareExport(parser, jsonOption, inputs, listFrames || csv.ToStdout() || tlmToStdout);
  BatchSink sink(csv.Device(out), locale, json.Device(out), parser.isSet(tlmOption) ? record : 0,
                 limits ? &*limits : nullptr);

  // The decoding run: records stream to the exports. What needs the whole
  // run at its end (tables, alarms, passes) keeps a record store and decodes
  // each file in one piece; nothing else keeps records, and a large file may
  // be decoded on two cores (see telemetry/filerun.h).
  StoreSink store;
  TeeSink keep(sink, store);
  const bool keepRecords = parser.isSet(tableOption) || parser.isSet(alarmsOption) || parser.isSet(passesOption);
  Decoder decoder(keepRecords ? static_cast<RecordSink&>(keep) : sink);
  FileRun run(decoder);
  if (!keepRecords) run.AllowSplit(sink, CoresFromEnvironment());
  BatchObserver observer(listFrames);
  observer.stdoutExportFailed = [&] { return (csv.direct && !sink.CsvOk()) || (json.direct && !sink.JsonOk()); };
  for (const QString& input : inputs) {
    if (observer.brokenPipe || observer.stopped) break;
    run.Decode(NativePath(input).toStdString(), observer);
  }
  if (observer.brokenPipe) {
    PrintError("standard output", QString::fromLocal8Bit(std::strerror(EPIPE)));
    return 1;
  }
  if (fromArchive && !LoadFromArchive(archive, decoder, observer)) return 1;
  if (observer.stopped || StopRequested()) {
    std::fprintf(stderr, "%s: %s\n", Program, StoppedText);
    return 1;
  }
  bool failed = observer.failed;
  bool stdoutOk = observer.framesOk;

  auto report = [&](const QString& path, const WriteResult& result) {
    if (!result) {
      PrintError(path, result.error);
      failed = true;
    }
  };
  // An output that is one of the inputs is never written over.
  auto refuse = [&](const QString& path) {
    std::fprintf(stderr, "%s: %s\n", Program, qUtf8Printable(InputOfRunMessage(path)));
    failed = true;
  };
  // `sinkError`: the reason of a failure inside the sink, else empty.
  auto finish = [&](Export& e, bool sinkOk, const QString& sinkError) {
    if (!e.wanted) return;
    if (e.refused) {
      refuse(e.path);
    } else if (e.direct) {
      stdoutOk = sinkOk && stdoutOk;
    } else if (e.file) {
      if (!e.file->Ok())
        report(e.path, {false, e.file->Error()});
      else if (!sinkOk)
        report(e.path, {false, sinkError.isEmpty() ? e.file->Device().errorString() : sinkError});
      else
        report(e.path, e.file->Commit());
      e.file->Abort();  // unless committed: the target stays as it was
    } else if (!e.spool->Ok() || !sinkOk) {
      // The reason is the spool's own, or that of the write into it.
      report(e.path, {false, !sinkError.isEmpty()         ? sinkError
                             : e.spool->Error().isEmpty() ? e.spool->Device().errorString()
                                                          : e.spool->Error()});
    } else if (e.ToStdout()) {
      stdoutOk = e.spool->CopyTo(out.device()) && stdoutOk;
    } else {
      report(e.path, WriteFileAtomically(e.path, [&](QIODevice& file) { return e.spool->CopyTo(file); }));
    }
  };
  finish(csv, sink.FinishCsv(), sink.CsvError());
  if (parser.isSet(tlmOption) && record > std::max(sink.Type1Count(), sink.Type2Count())) {
    std::fprintf(stderr,
                 "%s: --record %llu: the run has no record %llu (%llu type-1, %llu type-2), no report written\n",
                 Program, record, record, static_cast<unsigned long long>(sink.Type1Count()),
                 static_cast<unsigned long long>(sink.Type2Count()));
    failed = true;
  } else if (parser.isSet(tlmOption)) {
    const ChannelTexts captions = Captions(), units = Units();
    const ChannelTexts values = sink.ReportTexts(locale);
    const QString path = parser.value(tlmOption);
    if (path == "-")
      stdoutOk = out.Write(ReportBytes(captions, values, units)) && stdoutOk;
    else if (IsInputOfRun(path, inputs))
      refuse(path);
    else
      report(path, WriteReportFile(captions, values, units, path));
  }
  finish(json, sink.FinishJson(), sink.SpoolError());
  if (parser.isSet(alarmsOption) || parser.isSet(passesOption)) {
    const RecordStore& records = store.Records();
    const LimitSet rules = limits.value_or(LimitSet());
    const TableFormat format = parser.isSet(jsonOption) ? TableFormat::JsonLines : TableFormat::Csv;
    const std::vector<AlarmEpisode> episodes = AlarmEpisodes(records, rules);
    const PassList passes = GroupIntoPasses(records);
    const std::vector<PassStats> stats = PassStatistics(records, passes, rules);
    const std::vector<std::size_t> alarmsPerPass = AlarmsPerPass(passes, episodes);
    const PassTable table{&passes, &stats, &alarmsPerPass};
    for (const auto& [option, write] :
         {std::pair<const QCommandLineOption*, std::function<bool(QIODevice&)>>{
              &alarmsOption, [&](QIODevice& d) { return WriteAlarms(episodes, format, d); }},
          {&passesOption, [&](QIODevice& d) { return WritePasses(table, format, d); }}}) {
      if (!parser.isSet(*option)) continue;
      const QString path = parser.value(*option);
      if (path == "-")
        stdoutOk = write(out.device()) && stdoutOk;
      else if (IsInputOfRun(path, inputs))
        refuse(path);
      else
        report(path, WriteFileAtomically(path, write));
    }
  }
  if (parser.isSet(tableOption)) {
    const QString& base = tableBase;
    if (IsInputOfRun(TablePath(base, 1), inputs))
      refuse(TablePath(base, 1));
    else if (IsInputOfRun(TablePath(base, 2), inputs))
      refuse(TablePath(base, 2));
    else if (const WriteResult r = WriteTableFiles(store.Records(), tableRange, base); !r) {
      std::fprintf(stderr, "%s: %s\n", Program, qUtf8Printable(r.error));
      failed = true;
    }
  }
  const std::optional<std::string_view> beacon =
      parser.isSet(beaconOption) ? std::optional<std::string_view>(decoder.Beacon()) : std::nullopt;
  stdoutOk = out.Write(SummaryLines(beacon, sink.Type1Count(), sink.Type2Count())) && stdoutOk;
  if (!out.Flush() || !stdoutOk) {
    PrintError("standard output", "write error");
    failed = true;
  }
  return failed ? 1 : 0;
}
