// The decoding run of kestrova-decode: capture files, or the frames of the
// mission archive, decoded as one run into the outputs asked for.

#include "apps/decoderun.h"

#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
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

#include "apps/batchsink.h"
#include "apps/commanddir.h"
#include "apps/decodetexts.h"
#include "files/alarmexport.h"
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
#include "live/stopsignals.h"
#include "present/escape.h"
#include "present/format.h"
#include "present/recordtexts.h"
#include "present/summary.h"
#include "telemetry/decode.h"
#include "telemetry/filerun.h"
#include "telemetry/passgroups.h"
#include "telemetry/storesink.h"

namespace kestrova {

namespace {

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
// files/savefile.h) or the null device, or a spool until its turn comes.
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

Export PrepareExport(const std::optional<QString>& path, const QStringList& inputs, bool stdoutTaken) {
  Export e;
  if (!path) return e;
  e.wanted = true;
  e.path = *path;
  if (e.path == "-")
    e.direct = !stdoutTaken;
  else
    e.refused = IsInputOfRun(e.path, inputs);
  if (e.direct || e.refused) return e;
  if (!e.ToStdout() && SaveFile::MayOpenEarly(e.path))
    e.file = std::make_unique<SaveFile>(e.path);
  else
    e.spool = std::make_unique<Spool>();
  return e;
}

}  // namespace

int RunDecode(const QStringList& inputs, const RunOutputs& o, const ArchiveCommandOptions* archive) {
  const bool fromArchive = archive != nullptr;
  // What an output must never be: the capture files, or the archive's file.
  QStringList sources = inputs;
  if (fromArchive) sources << archive->target;
  const bool archivePasses = fromArchive && !archive->passes.isEmpty();
  const std::optional<QString> passesPath = archivePasses ? std::optional<QString>(archive->passes) : o.passes;
  QLocale locale = o.locale.value_or(QLocale());
  bool localeReplaced = false;
  locale = WritableLocale(locale, &localeReplaced);
  // Only the CSV and the report write numbers in the locale.
  if (localeReplaced && (o.csv || o.tlm))
    std::fprintf(stderr,
                 "%s: the locale's digits or decimal separator cannot be written in Windows-1252: "
                 "numbers use Latin digits and '.'\n",
                 Program);

  // The limits: the file named, or the one found when alarms or passes are asked for.
  std::optional<LimitSet> limits;
  QString limitsPath = o.limits.value_or(QString());
  if (limitsPath.isEmpty() && (o.alarms || o.passes)) limitsPath = FindLimitsFile(CommandDir());
  if (o.alarms && limitsPath.isEmpty())
    return PrintUsageError("--alarms needs a limits file: --limits FILE, or one of " +
                           LimitsSearchPath(CommandDir()).join(", "));
  if (!limitsPath.isEmpty()) {
    LimitsParse parsed = LoadLimits(limitsPath);
    if (!parsed.limits) {
      std::fprintf(stderr, "%s: %s\n", Program, qUtf8Printable(LimitsErrorText(parsed.error, limitsPath)));
      return 2;
    }
    limits = std::move(parsed.limits);
  }

  // Outputs that are the same file would destroy each other; standard
  // output (which takes the counts line at least) must not be an input, as
  // `FILE >> FILE` would make it.
  const std::pair<const char*, const std::optional<QString>*> named[] = {
      {"--csv", &o.csv}, {"--tlm", &o.tlm}, {"--json", &o.json}, {"--alarms", &o.alarms}, {"--passes", &passesPath}};
  QList<NamedOutput> outputs;
  QString stdoutUser;  // the first output to standard output
  for (const auto& [name, path] : named) {
    if (!*path) continue;
    if (**path != "-")
      outputs.push_back({QString::fromLatin1(name), **path});
    else if (stdoutUser.isEmpty())
      stdoutUser = QString::fromLatin1(name);
  }
  if (stdoutUser.isEmpty()) stdoutUser = QStringLiteral("the counts line");
  // The two tables: NAME-type1.csv and NAME-type2.csv in the --table folder.
  const QString tableBase =
      o.table.value_or(QString()) + '/' +
      (inputs.isEmpty() ? QStringLiteral("archive") : QFileInfo(inputs.back()).completeBaseName());
  if (o.table)
    for (int type = 1; type <= 2; ++type) outputs.push_back({QStringLiteral("--table"), TablePath(tableBase, type)});
  std::optional<QString> clash = OutputClash({{stdoutUser, QStringLiteral("-")}}, sources);
  if (!clash) clash = OutputClash(outputs, {});
  if (clash) {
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
  // run is done (see files/savefile.h), the null device written as the run
  // goes; others wait their turn in a spool.
  Stdout out;
  const bool listFrames = o.frames;
  const bool tlmToStdout = o.tlm == QStringLiteral("-");
  Export csv = PrepareExport(o.csv, sources, listFrames);
  Export json = PrepareExport(o.json, sources, listFrames || csv.ToStdout() || tlmToStdout);
  const std::size_t record = o.record;
  // A second core, while one is free, decodes the later half of a large
  // file (see below) or, for JSON Lines (bound to the run's order), writes
  // every other batch of lines.
  const Cores cores = CoresFromEnvironment();
  BatchSink sink(csv.Device(out), locale, json.Device(out), o.tlm ? record : 0, limits ? &*limits : nullptr,
                 UseSecondCore(cores));

  // The decoding run: records stream to the exports. What needs the whole
  // run at its end (tables, alarms, passes) keeps a record store and decodes
  // each file in one piece; nothing else keeps records, and a large file may
  // be decoded on two cores (see telemetry/filerun.h).
  StoreSink store;
  TeeSink keep(sink, store);
  const bool keepRecords = o.table || o.alarms || o.passes;
  Decoder decoder(keepRecords ? static_cast<RecordSink&>(keep) : sink);
  FileRun run(decoder);
  if (!keepRecords) run.AllowSplit(sink, cores);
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
  if (fromArchive && !LoadFromArchive(*archive, decoder, observer)) return 1;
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
  if (o.tlm && record > std::max(sink.Type1Count(), sink.Type2Count())) {
    std::fprintf(
        stderr, "%s: --record %llu: the run has no record %llu (%llu type-1, %llu type-2), no report written\n",
        Program, static_cast<unsigned long long>(record), static_cast<unsigned long long>(record),
        static_cast<unsigned long long>(sink.Type1Count()), static_cast<unsigned long long>(sink.Type2Count()));
    failed = true;
  } else if (o.tlm) {
    const ChannelTexts captions = Captions(), units = Units();
    const ChannelTexts values = sink.ReportTexts(locale);
    const QString& path = *o.tlm;
    if (path == "-")
      stdoutOk = out.Write(ReportBytes(captions, values, units)) && stdoutOk;
    else if (IsInputOfRun(path, sources))
      refuse(path);
    else
      report(path, WriteReportFile(captions, values, units, path));
  }
  finish(json, sink.FinishJson(), sink.SpoolError());
  if (o.alarms || passesPath) {
    const RecordStore& records = store.Records();
    const LimitSet rules = limits.value_or(LimitSet());
    const TableFormat format = o.json ? TableFormat::JsonLines : TableFormat::Csv;
    const std::vector<AlarmEpisode> episodes = AlarmEpisodes(records, rules);
    const PassList passes = GroupIntoPasses(records);
    const std::vector<PassStats> stats = PassStatistics(records, passes, rules);
    const std::vector<std::size_t> alarmsPerPass = AlarmsPerPass(passes, episodes);
    const PassTable table{&passes, &stats, &alarmsPerPass};
    // With --from-archive, --passes is the archive's pass list.
    std::optional<std::vector<StationPass>> archiveList;
    if (archivePasses) {
      archiveList = ReadPassList(*archive);
      if (!archiveList) failed = true;
    }
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    for (const auto& [path, write] :
         {std::pair<const std::optional<QString>*, std::function<bool(QIODevice&)>>{
              &o.alarms,
              [&](QIODevice& d) {
                const NameText texts = terminal && &d == &out.device() ? NameText::ForTerminal : NameText::Exact;
                return WriteAlarms(episodes, format, d, texts);
              }},
          {&passesPath, [&](QIODevice& d) {
             if (!archivePasses) return WritePasses(table, format, d);
             const NameText names = terminal && &d == &out.device() ? NameText::ForTerminal : NameText::Exact;
             return WriteStationPasses(*archiveList, format, names, d);
           }}}) {
      if (!*path || (path == &passesPath && archivePasses && !archiveList)) continue;
      if (**path == "-")
        stdoutOk = write(out.device()) && stdoutOk;
      else if (IsInputOfRun(**path, sources))
        refuse(**path);
      else
        report(**path, WriteFileAtomically(**path, write));
    }
  }
  if (o.table) {
    const QString& base = tableBase;
    if (IsInputOfRun(TablePath(base, 1), sources))
      refuse(TablePath(base, 1));
    else if (IsInputOfRun(TablePath(base, 2), sources))
      refuse(TablePath(base, 2));
    else if (const WriteResult r = WriteTableFiles(store.Records(), o.tableRange, base); !r) {
      std::fprintf(stderr, "%s: %s\n", Program, qUtf8Printable(r.error));
      failed = true;
    }
  }
  const std::optional<std::string_view> beacon =
      o.beacon ? std::optional<std::string_view>(decoder.Beacon()) : std::nullopt;
  stdoutOk = out.Write(SummaryLines(beacon, sink.Type1Count(), sink.Type2Count())) && stdoutOk;
  if (!out.Flush() || !stdoutOk) {
    PrintError(StdoutName, WriteErrorText);
    failed = true;
  }
  return failed ? 1 : 0;
}

}  // namespace kestrova
