#include "apps/archivecmd.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <thread>

#include "apps/commanddir.h"
#include "apps/decodetexts.h"
#include "archive/archive.h"
#include "archive/replay.h"
#include "files/nativepath.h"
#include "files/savefile.h"
#include "files/settings.h"
#include "live/stopsignals.h"
#include "present/escape.h"
#include "telemetry/stamptime.h"

namespace kestrova {
namespace {

constexpr const char* Program = DecodeProgram;

void Error(const QString& message) { std::fprintf(stderr, "%s: %s\n", Program, qUtf8Printable(message)); }

// Text from the archive or a file name, as bytes that need not be UTF-8,
// shown safely on a terminal.
QString Shown(const std::string& bytes) { return EscapeControls(PathFromNative(QByteArray::fromStdString(bytes))); }

std::optional<std::int64_t> TimeOf(const QString& text) {
  const QByteArray latin = text.trimmed().toLatin1();
  return StampTimeMs(std::string_view(latin.constData(), static_cast<std::size_t>(latin.size())));
}

FrameRange RangeOf(const ArchiveCommandOptions& o) {
  FrameRange range;
  if (!o.since.isEmpty()) range.sinceMs = TimeOf(o.since);
  if (!o.until.isEmpty()) range.untilMs = TimeOf(o.until);
  if (!o.station.isEmpty()) range.station = NativePath(o.station).toStdString();
  return range;
}

// A wait for a lock another program holds, said on stderr (the progress
// line of an import cleared first).
ArchiveWaits Waits() {
  ArchiveWaits waits;
  waits.notice = [](const std::string& message) {
    if (::isatty(2) == 1) std::fprintf(stderr, "\r\033[K");
    Error(EscapeControls(QString::fromLocal8Bit(message)));
  };
  return waits;
}

std::unique_ptr<Archive> OpenArchive(const QString& target, bool create) {
  ArchiveWaits waits = Waits();
  // A reader's wait ends at a stop request; an import's goes on, so that
  // the frames read from a pipe are written (a second signal ends it).
  if (!create) waits.stopped = [] { return StopRequested(); };
  try {
    return Archive::Open(NativePath(target).toStdString(), create, waits);
  } catch (const ArchiveError& e) {
    Error(EscapeControls(QString::fromLocal8Bit(e.what())));
    return nullptr;
  }
}

// While it exists, a stop request (SIGINT, SIGTERM) interrupts the archive's
// query at once, from a thread of its own that watches the request's pipe.
class InterruptOnStop {
 public:
  explicit InterruptOnStop(Archive& archive) {
    if (StopRequestFd() < 0 || ::pipe2(done_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this, &archive] {
      pollfd fds[2] = {{StopRequestFd(), POLLIN, 0}, {done_[0], POLLIN, 0}};
      while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      if (fds[0].revents & POLLIN) archive.Interrupt();
    });
  }
  ~InterruptOnStop() {
    if (done_[1] >= 0) ::close(done_[1]);  // wakes the thread
    if (thread_.joinable()) thread_.join();
    if (done_[0] >= 0) ::close(done_[0]);
  }
  InterruptOnStop(const InterruptOnStop&) = delete;
  InterruptOnStop& operator=(const InterruptOnStop&) = delete;

 private:
  int done_[2] = {-1, -1};
  std::thread thread_;
};

// "2026-12-13 08:31:07.123" (UTC).
QString UtcText(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms - static_cast<std::int64_t>(seconds) * 1000));
  return QString::fromLatin1(buf);
}

QByteArray CsvField(const QByteArray& field) {
  if (!field.contains(',') && !field.contains('"') && !field.contains('\n') && !field.contains('\r')) return field;
  QByteArray quoted = field;
  quoted.replace("\"", "\"\"");
  return '"' + quoted + '"';
}

// One line per pass and station.
QByteArray PassCsv(const std::vector<PassSummary>& passes) {
  QByteArray out = "pass,start_utc,end_utc,frames,unique_frames,type1_records,type2_records,station,station_frames\r\n";
  int n = 0;
  for (const PassSummary& p : passes) {
    ++n;
    for (const auto& [name, frames] : p.stations) {
      out += QByteArray::number(n) + ',' + UtcText(p.startMs).toLatin1() + ',' + UtcText(p.endMs).toLatin1() + ',' +
             QByteArray::number(static_cast<qulonglong>(p.frames)) + ',' +
             QByteArray::number(static_cast<qulonglong>(p.uniqueFrames)) + ',' +
             QByteArray::number(static_cast<qulonglong>(p.type1)) + ',' +
             QByteArray::number(static_cast<qulonglong>(p.type2)) + ',' + CsvField(QByteArray::fromStdString(name)) +
             ',' + QByteArray::number(static_cast<qulonglong>(frames)) + "\r\n";
    }
  }
  return out;
}

QByteArray PassJson(const std::vector<PassSummary>& passes) {
  QJsonArray list;
  for (const PassSummary& p : passes) {
    QJsonArray stations;
    for (const auto& [name, frames] : p.stations)
      stations.append(QJsonObject{{"name", QString::fromUtf8(name)}, {"frames", static_cast<qint64>(frames)}});
    list.append(QJsonObject{{"start_utc", UtcText(p.startMs)},
                            {"end_utc", UtcText(p.endMs)},
                            {"frames", static_cast<qint64>(p.frames)},
                            {"unique_frames", static_cast<qint64>(p.uniqueFrames)},
                            {"type1_records", static_cast<qint64>(p.type1)},
                            {"type2_records", static_cast<qint64>(p.type2)},
                            {"stations", stations}});
  }
  return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

bool WriteOut(const QString& path, const QByteArray& bytes) {
  if (path == QLatin1String("-") || path.isEmpty())
    return std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) ==
               static_cast<std::size_t>(bytes.size()) &&
           std::fflush(stdout) == 0;
  const WriteResult result =
      WriteFileAtomically(path, [&bytes](QIODevice& out) { return WriteFully(out, bytes.constData(), bytes.size()); });
  if (!result) Error(ShownPath(path) + QStringLiteral(": ") + result.error);
  return static_cast<bool>(result);
}

}  // namespace

QString RangeError(const ArchiveCommandOptions& o) {
  for (const QString* t : {&o.since, &o.until})
    if (!t->isEmpty() && !TimeOf(*t))
      return QStringLiteral("\"%1\" is not a date-time such as 2026-12-13 08:31").arg(EscapeControls(*t));
  return {};
}

int RunArchiveImport(const ArchiveCommandOptions& options, const QStringList& files) {
  const Settings settings = ReadSettings(CommandDir());
  StationInfo station;
  station.name = NativePath(options.station.isEmpty() ? settings.station : options.station).toStdString();
  station.locator = settings.locator.toStdString();
  if (station.name.empty()) {
    Error(QStringLiteral("no station: give --station NAME or set STATION in conf.ini"));
    return 2;
  }
  std::unique_ptr<Archive> archive = OpenArchive(options.target, true);
  if (!archive) return 1;

  const bool terminal = ::isatty(2) == 1;
  ArchiveOptions archiveOptions;
  int lastPercent = -1;
  archiveOptions.progress = [&](const std::string& file, std::uint64_t done, std::uint64_t total) {
    if (!terminal || total == 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == lastPercent) return;
    lastPercent = percent;
    std::fprintf(stderr, "\r%s: importing %s: %d%%", Program, qUtf8Printable(Shown(file)), percent);
  };
  Archive::ImportState state;
  bool failed = false;
  try {
    const std::int64_t stationId = archive->Station(station);
    // From here a stop request ends the import once the frames read are
    // written: from a pipe, they could not be read again. (A second signal
    // ends it at once, should the archive not answer.)
    if (!InstallStopSignals())
      Error(QString::fromStdString(StopSignalsError()) + QStringLiteral("; either ends the import at once"));
    archiveOptions.stopFd = StopRequestFd();
    for (const QString& file : files) {
      if (StopRequested()) {
        state.stopped = true;
        break;
      }
      const std::string path = NativePath(file).toStdString();
      std::string error;
      lastPercent = -1;
      const ImportCounts before = state.counts;
      const bool ok = archive->ImportFile(stationId, path, path, archiveOptions, state, error);
      if (terminal) std::fprintf(stderr, "\r\033[K");
      if (!ok) {
        Error(ShownPath(file) + QStringLiteral(": ") + QString::fromLocal8Bit(error));
        failed = true;
        continue;
      }
      std::fprintf(stderr, "%s: %s: %llu receptions, %llu new frames\n", Program, qUtf8Printable(ShownPath(file)),
                   static_cast<unsigned long long>(state.counts.receptions - before.receptions),
                   static_cast<unsigned long long>(state.counts.newFrames - before.newFrames));
      if (state.stopped) break;
    }
    if (state.stopped) {
      Error(QStringLiteral("stopped; the frames read until then are archived"));
      failed = true;
    }
  } catch (const ArchiveError& e) {
    if (terminal) std::fprintf(stderr, "\n");
    Error(EscapeControls(QString::fromLocal8Bit(e.what())));
    failed = true;
  }
  const ImportCounts& c = state.counts;
  std::printf("new frames: %llu  duplicates: %llu  receptions: %llu  already archived: %llu\n",
              static_cast<unsigned long long>(c.newFrames), static_cast<unsigned long long>(c.duplicates),
              static_cast<unsigned long long>(c.receptions), static_cast<unsigned long long>(c.alreadyHere));
  if (std::fflush(stdout) != 0) failed = true;
  return failed ? 1 : 0;
}

bool LoadFromArchive(const ArchiveCommandOptions& options, Decoder& decoder, DecodeObserver& observer) {
  std::unique_ptr<Archive> archive = OpenArchive(options.target, false);
  if (!archive) return false;
  try {
    const InterruptOnStop interrupt(*archive);
    ReplayInto(*archive, RangeOf(options), decoder, observer);
    return true;
  } catch (const ArchiveStopped&) {
    return true;  // the caller says it stopped
  } catch (const ArchiveError& e) {
    Error(EscapeControls(QString::fromLocal8Bit(e.what())));
    return false;
  }
}

int RunPassList(const ArchiveCommandOptions& options) {
  if (!InstallStopSignals())
    Error(QString::fromStdString(StopSignalsError()) + QStringLiteral("; either ends the run at once"));
  std::unique_ptr<Archive> archive = OpenArchive(options.target, false);
  if (!archive) return 1;
  std::vector<PassSummary> passes;
  try {
    const InterruptOnStop interrupt(*archive);
    passes = archive->Passes(RangeOf(options));
  } catch (const ArchiveStopped&) {
    Error(QString::fromLatin1(StoppedText));
    return 1;
  } catch (const ArchiveError& e) {
    Error(EscapeControls(QString::fromLocal8Bit(e.what())));
    return 1;
  }
  bool ok = true;
  if (!options.csv.isEmpty()) ok = WriteOut(options.csv, PassCsv(passes)) && ok;
  if (!options.json.isEmpty()) ok = WriteOut(options.json, PassJson(passes)) && ok;
  return ok ? 0 : 1;
}

}  // namespace kestrova
