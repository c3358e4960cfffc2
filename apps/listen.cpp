#include "apps/listen.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "apps/commanddir.h"
#include "apps/decodetexts.h"
#include "apps/forwardcmd.h"
#include "archive/livearchiver.h"
#include "files/jsonl.h"
#include "files/nativepath.h"
#include "files/outputcheck.h"
#include "files/settings.h"
#include "live/liveoutput.h"
#include "live/outputfd.h"
#include "live/session.h"
#include "present/escape.h"
#include "present/summary.h"
#include "telemetry/storesink.h"

namespace kestrova {

namespace {

void Message(const QString& text) {
  std::fprintf(stderr, "%s: %s\n", DecodeProgram, qUtf8Printable(text));
  std::fflush(stderr);
}

void WaitingForReader(const QString& path) {
  Message(ShownPath(path) + ": waiting for a reader to open it (SIGINT or SIGTERM stops)");
}

// How long the end of listening waits for an archive that cannot be reached.
constexpr std::chrono::seconds FinalArchiveWait{10};

// The archive of --archive, open, or nullptr after saying why (`status` set).
std::unique_ptr<LiveArchiver> OpenLiveArchive(const ListenOptions& options, const LiveSource& address, int& status) {
  const Settings settings = ReadSettings(CommandDir());
  StationInfo station;
  station.name = NativePath(options.station.isEmpty() ? settings.station : options.station).toStdString();
  station.locator = settings.locator.toStdString();
  if (station.name.empty()) {
    std::fprintf(stderr, "%s: no station: give --station NAME or set STATION in conf.ini\n", DecodeProgram);
    status = 2;
    return nullptr;
  }
  const std::string target = NativePath(options.archive).toStdString();
  try {
    const std::string source = ListeningSourceName(address, QDateTime::currentMSecsSinceEpoch());
    return std::make_unique<LiveArchiver>(
        Archive::Open(target, true), target, station, source,
        [](const std::string& text) { Message(EscapeControls(QString::fromLocal8Bit(text.c_str()))); });
  } catch (const ArchiveError& e) {
    Message(EscapeControls(QString::fromLocal8Bit(e.what())));
    status = 1;
    return nullptr;
  }
}

}  // namespace

int RunListen(const ListenOptions& options) {
  QString error;
  const std::optional<LiveSource> address = ParseSource(options.source, &error);
  if (!address) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", DecodeProgram, qUtf8Printable(error), DecodeProgram);
    return 2;
  }

  // No output may destroy another or the TNC's device.
  QStringList inputs;
  if (address->kind == LiveSource::Kind::Serial) inputs << address->device;
  QList<NamedOutput> outputs;
  if (!options.recording.isEmpty()) outputs.push_back({QStringLiteral("--recording"), options.recording});
  if (!options.json.isEmpty()) outputs.push_back({QStringLiteral("--json"), options.json});
  if (const std::optional<QString> clash = OutputClash(outputs, inputs)) {
    Message(*clash + ", not written");
    return 1;
  }

  // SIGINT and SIGTERM end the listening through the event loop, also while
  // an output's open or write waits; a closed pipe downstream shows as a
  // write error.
  SetWaitingNotice(WaitingForReader);
  if (!InstallStopSignals()) {
    Message(QString::fromStdString(StopSignalsError()));
    return 1;
  }

  // JSON Lines output, one line per record, written by a thread of its own
  // (live/liveoutput.h): a reader that stops reading never holds up the
  // recording or the archive.
  const bool jsonToStdout = options.json == "-";
  const QString jsonName = jsonToStdout ? QStringLiteral("standard output") : ShownPath(options.json);
  int jsonFd = -1;
  if (!options.json.isEmpty()) {
    jsonFd = jsonToStdout ? STDOUT_FILENO : OpenOutput(options.json, O_TRUNC, &error);
    if (jsonFd < 0) {
      Message(jsonName + ": " + error);
      return 1;
    }
  }

  std::unique_ptr<LiveArchiver> archiver;
  if (!options.archive.isEmpty()) {
    int status = 0;
    archiver = OpenLiveArchive(options, *address, status);
    if (!archiver) return status;
  }

  // Forwarding: the satellite's frames go to each URL's spool from the
  // receiving thread (never waiting) and are posted by threads of their own.
  std::unique_ptr<ForwardRun> forward;
  if (!options.forward.urls.isEmpty()) {
    int status = 0;
    forward = StartForwarding(options.forward, QString(), options.recording, status);
    if (!forward) return status;
  }

  StoreSink store;
  Decoder decoder(store);
  DecodeObserver observer;
  LiveSession session(decoder, store.Records(), observer);
  LiveOutput* json = nullptr;
  if (jsonFd >= 0)
    json = &session.AddOutput(
        std::make_unique<LiveOutput>(QStringLiteral("JSON output"), jsonName, jsonFd, !jsonToStdout));
  session.SetRecordHandler([&](int type, std::size_t index) {
    if (json) json->Write(JsonLine(store.Records(), type, index));
  });
  // A stalled output is said once per stall; one given up costs the exit
  // status; one that fails (a closed pipe) ends the listening.
  OutputState jsonSaid = OutputState::Flowing;
  QObject::connect(&session, &LiveSession::outputChanged, [&](const LiveOutput* output, OutputState state) {
    Message(output->Notice(state));
    if (output == json) jsonSaid = state;
    // Not from inside the decoding of a block: stop once it is done.
    if (state == OutputState::Failed) QMetaObject::invokeMethod(&session, &LiveSession::Stop, Qt::QueuedConnection);
  });
  if (archiver || forward)
    session.SetStreamTap({[&](const std::uint8_t* data, std::size_t n, std::string_view stamp) {
                            if (archiver) archiver->AddBlock(data, n, stamp);
                            if (forward) forward->AddBlock(data, n, stamp);
                          },
                          [&] {
                            if (archiver) archiver->EndOfInput();
                            if (forward) forward->EndOfInput();
                          }});
  QString lastState;
  QObject::connect(&session, &LiveSession::stateChanged, [&] {
    if (!session.Source()) return;
    const QString state = session.Source()->Address().Text() + ' ' + session.Source()->StateText();
    if (state != lastState) Message(lastState = state);
  });
  bool recordingReported = false;
  QObject::connect(&session, &LiveSession::stateChanged, [&] {
    if (session.RecordingFailed() && !recordingReported) {
      recordingReported = true;
      Message(ShownPath(options.recording) + ": recording failed: " + session.RecordingError());
    }
  });
  // A TNC that vanished without closing the connection: said once per silence.
  QTimer silenceTimer;
  bool silenceReported = false;
  silenceTimer.setInterval(1000);
  QObject::connect(&silenceTimer, &QTimer::timeout, [&] {
    const QString silence = session.SilenceText(QDateTime::currentMSecsSinceEpoch());
    if (silence.isEmpty()) {
      silenceReported = false;
    } else if (!silenceReported) {
      silenceReported = true;
      Message(session.Source()->Address().Text() + ' ' + silence);
    }
  });
  silenceTimer.start();
  QObject::connect(&session, &LiveSession::stopped, QCoreApplication::instance(), &QCoreApplication::quit,
                   Qt::QueuedConnection);
  // The stop request stays readable (later waits for outputs see it too).
  QSocketNotifier stopNotifier(StopRequestFd(), QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
    stopNotifier.setEnabled(false);
    session.Stop();
  });

  session.Start(*address, options.recording, /*stopAtEnd=*/true);
  if (session.RecordingFailed() && !recordingReported) {
    recordingReported = true;
    Message(ShownPath(options.recording) + ": recording failed: " + session.RecordingError());
  }
  if (!StopRequested()) QCoreApplication::exec();
  session.Stop();
  // The archive is finished first: an output that is not read waits last.
  bool archiveOk = true;
  if (archiver) {
    if (!archiver->Current().reachable)
      Message(QStringLiteral("waiting up to %1 s for the archive").arg(FinalArchiveWait.count()));
    const std::uint64_t unwritten = archiver->Finish(FinalArchiveWait);
    const LiveArchiver::Counts c = archiver->Current();
    Message(QStringLiteral("archive: %1 new frames, %2 duplicates, %3 receptions")
                .arg(c.written.newFrames)
                .arg(c.written.duplicates)
                .arg(c.written.receptions));
    if (unwritten + c.dropped > 0) {
      archiveOk = false;
      Message(QStringLiteral("%1 frames were not archived").arg(unwritten + c.dropped) +
              (options.recording.isEmpty()
                   ? QString()
                   : QStringLiteral(" (the recording %1 has them)").arg(ShownPath(options.recording))));
    }
  }
  const bool forwardOk = !forward || FinishForwarding(*forward);
  bool jsonOk = true;
  if (json) {
    jsonOk = json->Finish();
    // A failure or a giving up is said once, when it happened if it was seen then.
    const OutputState state = json->State();
    if (!jsonOk && jsonSaid != OutputState::Failed && jsonSaid != OutputState::GivenUp)
      Message(state == OutputState::GivenUp ? json->Notice(state) : jsonName + ": " + json->Error());
  }

  const QByteArray tail =
      SummaryLines(options.beacon ? std::optional<std::string_view>(decoder.Beacon()) : std::nullopt,
                   store.Records().Type1Count(), store.Records().Type2Count());
  // Standard output already failed: said once, not again.
  const bool outOk = (jsonToStdout && !jsonOk) || WriteFully(STDOUT_FILENO, tail.constData(), tail.size(), &error);
  if (!outOk) Message("standard output: " + error);
  return (jsonOk && outOk && archiveOk && forwardOk && !session.RecordingFailed()) ? 0 : 1;
}

}  // namespace kestrova
