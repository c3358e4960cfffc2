#include "apps/archivecmd.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "apps/commanddir.h"
#include "apps/decodetexts.h"
#include "archive/archive.h"
#include "archive/replay.h"
#include "files/nativepath.h"
#include "files/passexport.h"
#include "files/savefile.h"
#include "files/settings.h"
#include "live/stopsignals.h"
#include "present/escape.h"

namespace kestrova {
namespace {

constexpr const char* Program = DecodeProgram;

void Error(const QString& message) { std::fprintf(stderr, "%s: %s\n", Program, qUtf8Printable(message)); }

// Text from the archive or a file name, as bytes that need not be UTF-8,
// shown safely on a terminal.
QString Shown(const std::string& bytes) { return EscapeControls(PathFromNative(QByteArray::fromStdString(bytes))); }

FrameRange RangeOf(const ArchiveCommandOptions& o) {
  FrameRange range;
  range.sinceMs = o.sinceMs;
  range.untilMs = o.untilMs;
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

// The pass list where --passes says: a file written whole, or standard
// output, where a terminal gets the stations' names escaped.
bool WritePassList(const ArchiveCommandOptions& options, const std::vector<StationPass>& passes) {
  const TableFormat format = options.passesJson ? TableFormat::JsonLines : TableFormat::Csv;
  if (options.passes == QLatin1String("-")) {
    QFile out;
    const NameText names = ::isatty(STDOUT_FILENO) == 1 ? NameText::ForTerminal : NameText::Exact;
    return out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle) &&
           WriteStationPasses(passes, format, names, out) && std::fflush(stdout) == 0;
  }
  const WriteResult result = WriteFileAtomically(
      options.passes, [&](QIODevice& out) { return WriteStationPasses(passes, format, NameText::Exact, out); });
  if (!result) Error(ShownPath(options.passes) + QStringLiteral(": ") + result.error);
  return static_cast<bool>(result);
}

}  // namespace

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

std::optional<std::vector<StationPass>> ReadPassList(const ArchiveCommandOptions& options) {
  if (!InstallStopSignals())
    Error(QString::fromStdString(StopSignalsError()) + QStringLiteral("; either ends the run at once"));
  std::unique_ptr<Archive> archive = OpenArchive(options.target, false);
  if (!archive) return std::nullopt;
  std::vector<StationPass> passes;
  try {
    const InterruptOnStop interrupt(*archive);
    for (PassSummary& p : archive->Passes(RangeOf(options)))
      passes.push_back({p.startMs, p.endMs, p.frames, p.uniqueFrames, p.type1, p.type2, std::move(p.stations)});
  } catch (const ArchiveStopped&) {
    Error(QString::fromLatin1(StoppedText));
    return std::nullopt;
  } catch (const ArchiveError& e) {
    Error(EscapeControls(QString::fromLocal8Bit(e.what())));
    return std::nullopt;
  }
  return passes;
}

int RunPassList(const ArchiveCommandOptions& options) {
  const std::optional<std::vector<StationPass>> passes = ReadPassList(options);
  if (!passes) return 1;
  if (WritePassList(options, *passes)) return 0;
  if (options.passes == QLatin1String("-")) Error(QStringLiteral("%1: %2").arg(StdoutName, WriteErrorText));
  return 1;
}

}  // namespace kestrova
