#include "apps/listen.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "files/jsonl.h"
#include "live/session.h"
#include "present/cp1252.h"
#include "present/recordtexts.h"
#include "telemetry/storesink.h"

namespace kestrova {

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 's';
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

void Message(const QString& text) {
  std::fprintf(stderr, "kestrova-decode: %s\n", qUtf8Printable(text));
  std::fflush(stderr);
}

}  // namespace

int RunListen(const ListenOptions& options) {
  QString error;
  const std::optional<LiveSource> address = ParseSource(options.source, &error);
  if (!address) {
    std::fprintf(stderr, "kestrova-decode: %s\nTry 'kestrova-decode --help'.\n", qUtf8Printable(error));
    return 2;
  }

  // JSON Lines output, one flushed line per record.
  QFile json;
  bool jsonOk = true;
  if (!options.json.isEmpty()) {
    const bool opened = options.json == "-"
                            ? json.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)
                            : (json.setFileName(options.json), json.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
    if (!opened) {
      Message(options.json + ": " + json.errorString());
      return 1;
    }
  }

  // SIGINT and SIGTERM end the listening through the event loop; a closed
  // pipe downstream shows as a write error.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  StoreSink store;
  Decoder decoder(store);
  DecodeObserver observer;
  LiveSession session(decoder, store.Records(), observer);
  session.OnRecord = [&](int type, std::size_t index) {
    if (!json.isOpen() || !jsonOk) return;
    const std::string line = JsonLine(store.Records(), type, index);
    if (json.write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size())) {
      jsonOk = false;
      Message((options.json == "-" ? QStringLiteral("standard output") : options.json) + ": " + json.errorString());
      // Not from inside the decoding of a block: stop once it is done.
      QMetaObject::invokeMethod(&session, &LiveSession::Stop, Qt::QueuedConnection);
    }
  };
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
      Message(options.recording + ": recording failed: " + session.RecordingError());
    }
  });
  QObject::connect(&session, &LiveSession::stopped, QCoreApplication::instance(), &QCoreApplication::quit,
                   Qt::QueuedConnection);
  QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
    char buf[16];
    while (::read(signalPipe[0], buf, sizeof buf) > 0) {
    }
    session.Stop();
  });

  session.Start(*address, options.recording, /*stopAtEnd=*/true);
  if (session.RecordingFailed() && !recordingReported) {
    recordingReported = true;
    Message(options.recording + ": recording failed: " + session.RecordingError());
  }
  QCoreApplication::exec();
  session.Stop();

  QByteArray tail;
  if (options.beacon) tail += "beacon: " + FromCp1252(decoder.Beacon()).toUtf8() + '\n';
  tail += CountsText(store.Records().Type1Count(), store.Records().Type2Count()).toUtf8() + '\n';
  const bool outOk = std::fwrite(tail.constData(), 1, static_cast<std::size_t>(tail.size()), stdout) ==
                         static_cast<std::size_t>(tail.size()) &&
                     std::fflush(stdout) == 0;
  return (jsonOk && outOk && !session.RecordingFailed()) ? 0 : 1;
}

}  // namespace kestrova
