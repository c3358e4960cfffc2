/*
 * Parses a source text into a LiveSource and runs a KissSource over a serial port or TCP socket,
 * handing received bytes on in bounded blocks. Start resets the backoff and calls Open, which
 * drops any old device and reaches Connected when the port opens or the socket connects. Device
 * errors and disconnects go to OnFailure. OnFailure reads out the remaining bytes, closes the
 * device and either stops (stop-at-end) or arms the single-shot retry timer that calls Open again.
 * device_ and established_ are the state every path shares, and Close clears both.
 */
#include "live/source.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QSerialPort>
#include <QTcpSocket>
#include <algorithm>

namespace kestrova {

QString LiveSource::Text() const {
  if (kind == Kind::Serial) return QStringLiteral("serial:%1:%2").arg(device).arg(baud);
  return QStringLiteral("%1:%2").arg(host).arg(port);
}

std::optional<LiveSource> ParseSource(const QString& text, QString* error) {
  auto fail = [error](const QString& message) -> std::optional<LiveSource> {
    if (error) *error = message;
    return std::nullopt;
  };
  const QString t = text.trimmed();
  LiveSource a;
  // The last colon splits off the number, so colons inside a device path or an IPv6 host stay on
  // the left: in "serial:/dev/ttyUSB0:9600" it sits at 19, giving device mid(7, 12) "/dev/ttyUSB0"
  // and baud 9600.
  const qsizetype colon = t.lastIndexOf(':');
  if (t.startsWith(QLatin1String("serial:"))) {
    a.kind = LiveSource::Kind::Serial;
    // A last colon at 6 is the one in "serial:" itself, as in "serial:/dev/ttyUSB0", which has no
    // baud part.
    if (colon <= 6)
      return fail(QStringLiteral("a serial source reads serial:DEVICE:BAUD, e.g. serial:/dev/ttyUSB0:9600"));
    a.device = t.mid(7, colon - 7);
    bool ok = false;
    a.baud = t.mid(colon + 1).toInt(&ok);
    if (a.device.isEmpty() || !ok || a.baud <= 0)
      return fail(QStringLiteral("a serial source reads serial:DEVICE:BAUD, e.g. serial:/dev/ttyUSB0:9600"));
    return a;
  }
  // -1 means no colon at all, and 0 means an empty host such as ":8001".
  if (colon <= 0) return fail(QStringLiteral("a TCP source reads HOST:PORT, e.g. localhost:8001"));
  a.host = t.left(colon);
  // "[::1]:8001" gives the host "::1" without its brackets.
  if (a.host.startsWith('[') && a.host.endsWith(']')) a.host = a.host.mid(1, a.host.size() - 2);
  bool ok = false;
  const uint port = t.mid(colon + 1).toUInt(&ok);
  // An empty port fails toUInt, and the range is checked before narrowing to quint16.
  if (!ok || port == 0 || port > 65535)
    return fail(QStringLiteral("the port of '%1' is not a number from 1 to 65535").arg(t));
  a.port = static_cast<quint16>(port);
  return a;
}

namespace {

// A TNC host that vanishes without closing the connection (power cut, cable)
// is found by TCP keepalive within about two minutes, and the connection
// ends as if it had been closed.
void EnableKeepAlive(QTcpSocket& socket) {
  socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  const auto fd = static_cast<int>(socket.socketDescriptor());
  // Without a native descriptor only Qt's keepalive option applies.
  if (fd < 0) return;
  // 60 s idle before the first probe, then 6 unanswered probes 10 s apart: 60 + 6 × 10 = 120 s.
  const int idle = 60, interval = 10, count = 6;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

}  // namespace

KissSource::KissSource(const LiveSource& address, QObject* parent) : QObject(parent), address_(address) {
  // Each failure starts the timer once, so one Open follows each failure.
  retryTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, &KissSource::Open);
}

KissSource::~KissSource() { Close(); }

void KissSource::Start() {
  // A connecting, connected or waiting source is not restarted, and the backoff begins again at 1
  // s.
  if (state_ != State::Stopped) return;
  nextDelay_ = 1;
  Open();
}

void KissSource::Stop() {
  if (state_ == State::Stopped) return;
  // The pending retry is cancelled so it cannot reopen after the stop.
  retryTimer_.stop();
  // Read before Close, because Close clears it.
  const bool wasEstablished = established_;
  Close();
  if (wasEstablished) emit connectionEnded();
  SetState(State::Stopped);
  emit stopped();
}

QString KissSource::StateText() const {
  switch (state_) {
    case State::Stopped:
      return reason_.isEmpty() ? QStringLiteral("stopped") : QStringLiteral("stopped (%1)").arg(reason_);
    case State::Connecting: return QStringLiteral("connecting");
    case State::Connected: return QStringLiteral("connected");
    case State::Waiting:
      return reason_.isEmpty() ? QStringLiteral("retrying in %1 s").arg(retryDelay_)
                               : QStringLiteral("%1, retrying in %2 s").arg(reason_).arg(retryDelay_);
  }
  return {};
}

void KissSource::SetState(State s, const QString& reason) {
  state_ = s;
  reason_ = reason;
  emit stateChanged();
}

void KissSource::Close() {
  established_ = false;
  // established_ is cleared even when no device is open.
  if (!device_) return;
  QIODevice* d = device_;
  device_ = nullptr;
  // Disconnecting first keeps close() from sending disconnected into OnFailure and scheduling a
  // retry. deleteLater is used because this can run inside a signal of the same device.
  d->disconnect(this);
  d->close();
  d->deleteLater();
}

void KissSource::Open() {
  // A retry never leaves two devices open.
  Close();
  SetState(State::Connecting);
  if (address_.kind == LiveSource::Kind::Serial) {
    auto* port = new QSerialPort(this);
    // device_ is set before open(), so a failed open still passes OnFailure's device check and
    // schedules a retry.
    device_ = port;
    port->setPortName(address_.device);
    port->setBaudRate(address_.baud);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    port->setReadBufferSize(4 * MaxBlock);
    if (!port->open(QIODevice::ReadOnly)) {
      OnFailure(port->errorString());
      return;
    }
    connect(port, &QSerialPort::readyRead, this, &KissSource::OnReadyRead);
    connect(port, &QSerialPort::errorOccurred, this, [this, port](QSerialPort::SerialPortError e) {
      // TimeoutError is not treated as a loss of the port.
      if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError) OnFailure(port->errorString());
    });
    // A serial port counts as established once it opens, while TCP waits for connected.
    established_ = true;
    nextDelay_ = 1;
    SetState(State::Connected);
    return;
  }
  auto* socket = new QTcpSocket(this);
  device_ = socket;
  socket->setReadBufferSize(4 * MaxBlock);  // beyond that, TCP holds the sender back
  connect(socket, &QTcpSocket::connected, this, [this, socket] {
    EnableKeepAlive(*socket);
    established_ = true;
    nextDelay_ = 1;
    SetState(State::Connected);
  });
  connect(socket, &QTcpSocket::readyRead, this, &KissSource::OnReadyRead);
  connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
    OnFailure(socket->error() == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("connection closed")
                                                                        : socket->errorString());
  });
  // After the first failure, Close has disconnected the socket, so one loss is handled once even
  // when both errorOccurred and disconnected fire.
  connect(socket, &QTcpSocket::disconnected, this, [this] { OnFailure(QStringLiteral("connection closed")); });
  socket->connectToHost(address_.host, address_.port, QIODevice::ReadOnly);
}

void KissSource::OnReadyRead() {
  // A queued continuation may run after Close.
  if (!device_) return;
  // A flood is taken in bounded blocks, each its own event, so the window
  // keeps painting and answering in between.
  const QByteArray bytes = device_->read(MaxBlock);
  if (!bytes.isEmpty()) emit bytesReceived(bytes);
  // device_ is checked again because a receiver of bytesReceived may have stopped the source.
  // moreQueued_ keeps at most one continuation queued: 200 KiB pending is read as 64, 64, 64 and 8
  // KiB over four events.
  if (device_ && device_->bytesAvailable() > 0 && !moreQueued_) {
    moreQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          moreQueued_ = false;
          OnReadyRead();
        },
        Qt::QueuedConnection);
  }
}

void KissSource::OnFailure(const QString& reason) {
  // A failure reported after the device was closed is ignored.
  if (!device_) return;
  // Bytes that arrived before the close.
  while (device_ && device_->bytesAvailable() > 0) {
    const QByteArray bytes = device_->read(MaxBlock);
    if (bytes.isEmpty()) break;
    emit bytesReceived(bytes);
  }
  // A receiver of bytesReceived may have stopped the source.
  if (!device_) return;
  const bool wasEstablished = established_;
  Close();
  if (wasEstablished) emit connectionEnded();
  // A first connection that was refused still retries, even with stop-at-end set.
  if (wasEstablished && stopAtEnd_) {
    SetState(State::Stopped, reason);
    emit stopped();
    return;
  }
  retryDelay_ = nextDelay_;
  // The delays run 1, 2, 4, 8, 16 and then 30 s, since min(32, 30) caps the doubling.
  nextDelay_ = std::min(nextDelay_ * 2, 30);
  SetState(State::Waiting, reason);
  retryTimer_.start(retryDelay_ * 1000);
}

}  // namespace kestrova
