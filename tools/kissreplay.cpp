// kestrova-kissreplay: serves the frames of capture files as a KISS TCP
// server, as a TNC does, so that live reception can be tried without a radio.
//
//   kestrova-kissreplay FILE... [--port N] [--rate FRAMES_PER_S | --realtime]
//
// Every client gets all frames of the files in order, then the connection is
// closed. Prints "listening on HOST:PORT" on standard output once listening.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/classify.h"
#include "capture/kiss.h"
#include "capture/kisswriter.h"
#include "telemetry/stamptime.h"

namespace {

using namespace kestrova;

// Serves capture files to TCP clients as a KISS TNC would. main loads the frames of every file in
// order into one vector, shifting each file's metadata times so that the files follow one another.
// It then listens and creates one Client per connection. Each Client sends that shared vector,
// which lives until exec returns, at full speed, at a fixed rate or at the recorded times, driven
// by bytesWritten and a timer. When the last byte has gone out, the Client disconnects and deletes
// itself.
struct ReplayFrame {
  std::string kiss;   // FEND, stuffed bytes, FEND
  std::int64_t atMs;  // send time after the start (--realtime)
};

// All complete frames of a file, re-framed; metadata records give the times.
bool LoadFrames(const QString& path, bool withMetadata, std::vector<ReplayFrame>& frames, std::int64_t& firstMs,
                std::int64_t& lastMs, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = file.errorString();
    return false;
  }
  KissReader reader;
  auto onFrame = [&](const Frame& f) {
    const bool metadata = Classify(f) == FrameKind::Metadata;
    if (metadata) {
      // Times come only from metadata records, and they are still read when those records are left
      // out of the replay.
      if (const auto t = StampTimeMs(MetadataStamp(f))) {
        if (firstMs < 0) firstMs = *t;
        // The maximum keeps the send times from going backward when a stamp is earlier than one
        // seen before.
        lastMs = std::max(lastMs, *t);
      }
      if (!withMetadata) return;
    }
    ReplayFrame r;
    AppendKissFrame(r.kiss, f.FrameBuf, static_cast<std::size_t>(std::min(f.FrameLen - 1, f.Stored())));
    // Each frame is due at the latest stamp seen so far, relative to the file's first stamp.
    // Frames before any stamp are due at 0.
    r.atMs = firstMs < 0 ? 0 : lastMs - firstMs;
    frames.push_back(std::move(r));
  };
  while (!file.atEnd()) {
    const QByteArray block = file.read(1 << 20);
    // An empty read combined with an error state ends the load. A partial file is then not served.
    if (block.isEmpty() && file.error() != QFile::NoError) {
      error = file.errorString();
      return false;
    }
    reader.Feed(reinterpret_cast<const std::uint8_t*>(block.constData()), static_cast<std::size_t>(block.size()),
                onFrame);
  }
  return true;  // a frame cut off by the end of the file is not served
}

// One client: sends the frames at the chosen pace, then closes.
class Client : public QObject {
 public:
  Client(QTcpSocket* socket, const std::vector<ReplayFrame>& frames, double rate, bool realtime, QObject* parent)
      : QObject(parent), socket_(socket), frames_(frames), rate_(rate), realtime_(realtime) {
    // Reparenting the socket to the client makes it be deleted together with the client.
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::bytesWritten, this, &Client::Pump);
    connect(socket_, &QTcpSocket::disconnected, this, &Client::Done);
    connect(&timer_, &QTimer::timeout, this, &Client::Pump);
    clock_.start();
    // There is no timer in full-speed mode, so sending then relies only on bytesWritten. The rate
    // interval is 1000 / rate ms, at least 1. Realtime mode checks every 10 ms.
    if (rate_ > 0 || realtime_) timer_.start(std::max(1, rate_ > 0 ? static_cast<int>(1000 / rate_) : 10));
    Pump();
  }
  std::function<void()> OnDone;

 private:
  void Pump() {
    if (done_) return;
    const std::int64_t elapsed = clock_.elapsed();
    std::string out;
    // At most 1 MiB stays queued on the socket, so a slow client does not make the whole capture
    // sit in memory.
    while (next_ < frames_.size() && socket_->bytesToWrite() + static_cast<qint64>(out.size()) < (1 << 20)) {
      // Frame n may go out once n < elapsed * rate / 1000 + 1. At rate 10 and 250 ms elapsed the
      // limit is 3.5, so frames 0 to 3 have been sent.
      if (rate_ > 0 && static_cast<double>(next_) >= static_cast<double>(elapsed) * rate_ / 1000.0 + 1) break;
      if (realtime_ && frames_[next_].atMs > elapsed) break;
      out += frames_[next_++].kiss;
    }
    if (!out.empty()) socket_->write(out.data(), static_cast<qint64>(out.size()));
    // The connection closes only after everything queued has been written. If the socket is
    // already unconnected, the disconnected signal may not come, so Done is called directly.
    if (next_ == frames_.size() && socket_->bytesToWrite() == 0) {
      timer_.stop();
      socket_->disconnectFromHost();
      if (socket_->state() == QAbstractSocket::UnconnectedState) Done();
    }
  }
  void Done() {
    // Done can be reached both from Pump and from the disconnected signal, and the flag makes it
    // run only once.
    if (done_) return;
    done_ = true;
    timer_.stop();
    if (OnDone) OnDone();
    deleteLater();
  }

  QTcpSocket* socket_;
  const std::vector<ReplayFrame>& frames_;
  double rate_;
  bool realtime_;
  QTimer timer_;
  QElapsedTimer clock_;
  std::size_t next_ = 0;
  bool done_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("kestrova-kissreplay");
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Serves the frames of capture files as a KISS TCP server (as a TNC does): every client gets all frames\n"
      "in order, then the connection closes. Prints \"listening on HOST:PORT\" once listening.");
  parser.addHelpOption();
  const QCommandLineOption portOption("port", "TCP port (default 8001; 0: any free port).", "N", "8001");
  const QCommandLineOption hostOption("host", "Address to listen on (default 127.0.0.1).", "address", "127.0.0.1");
  const QCommandLineOption rateOption("rate", "Send N frames per second (default: as fast as possible).", "N");
  const QCommandLineOption realtimeOption("realtime", "Send frames at the times of the files' metadata records.");
  const QCommandLineOption noMetadataOption("no-metadata",
                                            "Leave out metadata records, as a TNC sends none (receivers stamp).");
  const QCommandLineOption onceOption("once", "Exit after serving one client.");
  parser.addOptions({portOption, hostOption, rateOption, realtimeOption, noMetadataOption, onceOption});
  parser.addPositionalArgument("FILE", "Capture files, served in the order given.", "FILE...");
  parser.process(app);

  auto usage = [](const QString& m) {
    std::fprintf(stderr, "kestrova-kissreplay: %s\nTry 'kestrova-kissreplay --help'.\n", qUtf8Printable(m));
    return 2;
  };
  const QStringList files = parser.positionalArguments();
  if (files.isEmpty()) return usage("no capture file given");
  bool ok = false;
  const uint port = parser.value(portOption).toUInt(&ok);
  if (!ok || port > 65535) return usage("--port needs a port number from 0 to 65535");
  double rate = 0;
  if (parser.isSet(rateOption)) {
    rate = parser.value(rateOption).toDouble(&ok);
    if (!ok || rate <= 0) return usage("--rate needs a positive number of frames per second");
  }
  const bool realtime = parser.isSet(realtimeOption);
  if (realtime && rate > 0) return usage("--rate and --realtime exclude each other");
  const QHostAddress host(parser.value(hostOption));
  if (host.isNull()) return usage("bad --host address");

  std::vector<ReplayFrame> frames;
  std::int64_t offsetMs = 0;
  for (const QString& path : files) {
    std::int64_t firstMs = -1, lastMs = -1;
    QString error;
    const std::size_t before = frames.size();
    if (!LoadFrames(path, !parser.isSet(noMetadataOption), frames, firstMs, lastMs, error)) {
      std::fprintf(stderr, "kestrova-kissreplay: %s: %s\n", qUtf8Printable(path), qUtf8Printable(error));
      return 1;
    }
    // Files follow each other without a pause.
    for (std::size_t i = before; i < frames.size(); ++i) frames[i].atMs += offsetMs;
    if (frames.size() > before) offsetMs = frames.back().atMs;
  }

  QTcpServer server;
  if (!server.listen(host, static_cast<quint16>(port))) {
    std::fprintf(stderr, "kestrova-kissreplay: port %u: %s\n", port, qUtf8Printable(server.errorString()));
    return 1;
  }
  // With port 0, serverPort reports the port that was actually chosen.
  std::printf("listening on %s:%u\n", qUtf8Printable(host.toString()), server.serverPort());
  std::fflush(stdout);
  const bool once = parser.isSet(onceOption);
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      auto* client = new Client(socket, frames, rate, realtime, &server);
      if (once) {
        // With --once, closing the server refuses further connections, and the application quits
        // when that client is done.
        server.close();
        client->OnDone = [] { QCoreApplication::quit(); };
      }
    }
  });
  return QCoreApplication::exec();
}
