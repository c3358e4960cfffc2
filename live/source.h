// Where live KISS frames come from: a TNC's KISS TCP port or a serial TNC.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>

class QIODevice;

namespace kestrova {

// A source as the user writes it: "HOST:PORT" (KISS over TCP) or
// "serial:DEVICE:BAUD" (a serial KISS TNC).
struct LiveSource {
  enum class Kind { Tcp, Serial };
  Kind kind = Kind::Tcp;
  QString host;  // TCP: host name or address
  quint16 port = 0;
  QString device;  // serial: device path
  qint32 baud = 0;

  // "localhost:8001", "serial:/dev/ttyUSB0:9600"
  QString Text() const;
};

inline constexpr const char* DefaultSource = "localhost:8001";

// Reads a source text; on failure returns nullopt and sets `error`.
std::optional<LiveSource> ParseSource(const QString& text, QString* error = nullptr);

// One live source: connects, delivers the received bytes, and after a lost
// or refused connection tries again after 1, 2, 4 ... 30 s until stopped.
class KissSource : public QObject {
  Q_OBJECT
 public:
  enum class State { Stopped, Connecting, Connected, Waiting };

  explicit KissSource(const LiveSource& address, QObject* parent = nullptr);
  ~KissSource() override;

  // When set, the end of an established connection ends the source (Stop)
  // instead of a retry: the batch command stops at the end of the stream.
  void SetStopAtEnd(bool stop) { stopAtEnd_ = stop; }

  void Start();
  void Stop();

  State CurrentState() const { return state_; }
  const LiveSource& Address() const { return address_; }
  // "connecting", "connected", "Connection refused, retrying in 4 s", "stopped"
  QString StateText() const;
  // Seconds before the next retry.
  int RetryDelay() const { return retryDelay_; }

 signals:
  void bytesReceived(const QByteArray& bytes);
  // An established connection ended: a frame it cut off ends here.
  void connectionEnded();
  void stateChanged();
  // The source stopped by itself (SetStopAtEnd) or was stopped.
  void stopped();

 private:
  void Open();
  void OnReadyRead();
  void OnFailure(const QString& reason);
  void SetState(State s, const QString& reason = {});
  void Close();

  LiveSource address_;
  QPointer<QIODevice> device_;
  QTimer retryTimer_;
  State state_ = State::Stopped;
  QString reason_;
  int retryDelay_ = 1;
  int nextDelay_ = 1;
  bool established_ = false;
  bool stopAtEnd_ = false;
  bool moreQueued_ = false;
  static constexpr qint64 MaxBlock = 64 * 1024;
};

}  // namespace kestrova
