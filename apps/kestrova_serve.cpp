// kestrova-serve: receives frames that stations forward over HTTP in the
// telemetry forwarding form and writes each into the mission archive as one
// more reception by that station. No widgets; runs as a service.
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "archive/target.h"
#include "present/cp1252.h"
#include "present/escape.h"
#include "present/programinfo.h"
#include "serve/deadline.h"
#include "serve/form.h"
#include "serve/ratelimit.h"
#include "serve/stations.h"
#include "serve/writer.h"
#include "telemetry/stamptime.h"

namespace kestrova {
namespace {

// Read only when --config is not given and this file exists; without either, ServeSettings' own
// defaults hold.
constexpr const char* DefaultConfig = "/etc/kestrova/serve.ini";

// Wall-clock milliseconds since the Unix epoch; the rate limiter, the request deadlines and the
// form check all take this same clock.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One line on standard error (the journal), its outside text escaped.
void Log(const std::string& line) {
  // Shared by every thread that logs (request handlers, the deadline watcher, the writer), so two
  // Log lines never interleave; escaping is done before the lock to keep the lock short.
  static std::mutex mutex;
  const QByteArray text = EscapeControls(QString::fromUtf8(line)).toUtf8();
  std::lock_guard lock(mutex);
  std::fwrite(text.data(), 1, static_cast<std::size_t>(text.size()), stderr);
  std::fputc('\n', stderr);
}

// Defaults hold where neither the settings file nor the command line sets a value; main fills in
// the file first, then --archive, --http and --stations override it.
struct ServeSettings {
  std::string archive;
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string stationsFile;
  FormRules rules;
  // Bytes; a larger request body is answered 413 by the error handler.
  std::size_t maxBody = 4096;
  RateRule rate;
  // Seconds. The first three go to the HTTP library; requestTimeoutS is enforced by the Server's
  // own deadline watcher.
  int readTimeoutS = 5, writeTimeoutS = 5, keepAliveS = 2, requestTimeoutS = 10;
  int threads = 64;
  ForwardWriter::Limits writer;
  bool clientFromRealIp = false;  // behind a reverse proxy: the client is its X-Real-IP
  // Both the default and the largest `limit` that /api/frames accepts.
  int pageFrames = 1000;
};

// "ADDR:PORT" ("[::1]:8080" for IPv6).
bool ReadListen(const std::string& text, std::string& host, int& port) {
  // The last colon splits, so IPv6 colons stay in the host: "[::1]:8080" gives colon 5, host
  // "[::1]" unbracketed to "::1", port 8080; ":8080" (colon 0) is refused for its empty host.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string h = text.substr(0, colon);
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  bool ok = false;
  const int p = QString::fromStdString(text.substr(colon + 1)).toInt(&ok);
  // Port 0, ports above 65535 and text that is not a number are refused.
  if (!ok || p <= 0 || p > 65535) return false;
  // host and port change only on success, so a refused text leaves the previous values in place.
  host = h;
  port = p;
  return true;
}

std::string ReadFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  // On failure `error` is set and an empty text returned; an empty file also returns empty text
  // but no error, so callers test `error`, not the text.
  if (!in) {
    error = "cannot read " + path;
    return {};
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A connected socket's peer as "address:port", as the HTTP library names a
// request's client; nullopt when `fd` is no connected socket.
std::optional<std::string> PeerOf(int fd) {
  // sockaddr_storage is large enough for both IPv4 and IPv6 peers.
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::nullopt;
  char host[NI_MAXHOST], port[NI_MAXSERV];
  // Numeric host and service only, so no name lookup is made and the text compares with the
  // "address:port" key Server::PeerOf builds from a request.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return std::nullopt;
  return std::string(host) + ':' + port;
}

// The connections this process accepted on `port`, by peer: its sockets
// bound to that port that are not listening. The HTTP library names no
// connection before a request of it is read, so they are found here.
std::unordered_map<std::string, int> AcceptedConnections(int port) {
  std::unordered_map<std::string, int> open;
  std::error_code error;
  // Each entry of the process's own descriptor table is examined; an unreadable directory leaves
  // `error` set and the map empty.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // getsockname fails on files, pipes and the directory iterator's own descriptor, so only
    // sockets go on.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
    // Families other than IPv4 and IPv6 get -1, which never equals a valid port.
    const int localPort = local.ss_family == AF_INET    ? ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port)
                          : local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
                                                        : -1;
    if (localPort != port) continue;
    int listening = 0;
    socklen_t size = sizeof listening;
    // The listening socket itself is skipped, leaving the accepted connections.
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening) continue;
    // A socket with no peer is dropped; each connection is keyed by its peer text.
    if (const std::optional<std::string> peer = PeerOf(fd)) open[*peer] = fd;
  }
  return open;
}

// UTC with milliseconds, e.g. 0 gives "1970-01-01T00:00:00.000Z".
QString IsoOfMs(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs); }

class Server {
 public:
  // The writer gets the archive opened by main and a way to reopen the same target with the same
  // `true` flag, reporting through Log.
  Server(const ServeSettings& s, std::vector<StationToken> stations, std::unique_ptr<Archive> archive)
      : s_(s),
        stations_(std::move(stations)),
        rates_(s.rate),
        writer_(
            std::move(archive), [target = s.archive] { return Archive::Open(target, true); }, s.writer,
            [](const std::string& text) { Log(text); }) {}

  // Configures the library, binds, lengthens the accept queue and starts the deadline watcher; Run
  // is meant to follow a true result, and Finish to follow Run's return.
  bool Listen() {
    // Requests are served by a pool of s_.threads workers, so handlers run concurrently and share
    // rates_, deadlines_, writer_ and reader_.
    http_.new_task_queue = [n = s_.threads] { return new httplib::ThreadPool(static_cast<std::size_t>(n)); };
    http_.set_tcp_nodelay(true);
    http_.set_payload_max_length(s_.maxBody);
    http_.set_read_timeout(s_.readTimeoutS, 0);
    http_.set_write_timeout(s_.writeTimeoutS, 0);
    http_.set_keep_alive_timeout(s_.keepAliveS);
    http_.set_keep_alive_max_count(1000);
    // Once an answer is written, the connection's next request has its time.
    http_.set_logger(
        [this](const httplib::Request& req, const httplib::Response&) { deadlines_.Reading(PeerOf(req), NowMs()); });
    // Requests the library refuses itself come here; marking the peer as answering stops the
    // watcher timing it, and Refuse gives the body and the log line.
    http_.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      deadlines_.Answering(PeerOf(req));
      if (!res.body.empty()) return;  // said already
      switch (res.status) {
        case 413: Refuse(req, res, 413, "the request is larger than " + std::to_string(s_.maxBody) + " bytes"); break;
        case 404: Refuse(req, res, 404, "no such page"); break;
        case 400: Refuse(req, res, 400, "the request cannot be read"); break;
        default: Refuse(req, res, res.status, "the request cannot be served"); break;
      }
    });
    // An exception leaving a handler gives a fixed 500 text; neither its detail nor a log line is
    // produced.
    http_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
      res.status = 500;
      res.set_content("Error: the server failed\n", "text/plain");
    });
    // The rate is taken in the handlers, once the request is read whole: a
    // request refused before its body was read would leave the body on a
    // kept connection, to be read as the next request.
    auto route = [this](void (Server::*handler)(const httplib::Request&, httplib::Response&)) {
      // Each route marks its connection as answering, charges the client's rate, and only then
      // runs the handler.
      return [this, handler](const httplib::Request& req, httplib::Response& res) {
        deadlines_.Answering(PeerOf(req));
        // Keyed by Client, so with client_address = x-real-ip the rate is charged to the proxy's
        // header value rather than the socket's address.
        if (!rates_.Take(Client(req), NowMs())) {
          res.set_header("Retry-After", "1");
          return Refuse(req, res, 429, "too many requests from this address; wait a second");
        }
        (this->*handler)(req, res);
      };
    };
    // "/" and "/telemetry" both take forwarded frames.
    http_.Post("/", route(&Server::Receive));
    http_.Post("/telemetry", route(&Server::Receive));
    http_.Get("/api/passes", route(&Server::Passes));
    http_.Get("/api/frames", route(&Server::Frames));
    // The library listens with a backlog of 5 connections: a thousand
    // stations connecting at once (the server started or restarted) would
    // have most of theirs dropped and retried for minutes. The socket is
    // listened on again, with the system's limit, once it is bound.
    int listening = -1;
    // The lambda captures the local `listening` by reference, so it is only used while Listen
    // runs; it records the socket the library creates for binding.
    http_.set_socket_options([&listening](socket_t sock) {
      httplib::default_socket_options(sock);
      listening = sock;
    });
    if (!http_.bind_to_port(s_.host, s_.port)) return false;
    // A failed re-listen is only logged; the server keeps the library's backlog and still starts.
    if (listening >= 0 && ::listen(listening, SOMAXCONN) != 0)
      Log("kestrova-serve: cannot lengthen the queue of connections to accept: " + std::string(std::strerror(errno)));
    // The start line names the archive through MaskedTarget and says whether station tokens are
    // required.
    Log("kestrova-serve " + std::string(ProgramVersion) + ": receiving on " + s_.host + ":" + std::to_string(s_.port) +
        ", archive " + MaskedTarget(s_.archive) +
        (stations_.empty() ? ", any station" : ", " + std::to_string(stations_.size()) + " stations with tokens"));
    // Started only after binding succeeds, so a failed Listen leaves no thread for Finish to join.
    watch_ = std::thread([this] { WatchDeadlines(); });
    return true;
  }
  // Blocks until Stop is called from another thread.
  void Run() { http_.listen_after_bind(); }
  void Stop() { http_.stop(); }
  // The watcher is stopped first, then the writer, whose counts are read only after Stop so they
  // are final.
  void Finish() {
    {
      const std::lock_guard lock(watchMutex_);
      // Set under watchMutex_ so the watcher's wait predicate cannot miss it.
      stopping_ = true;
    }
    wake_.notify_all();
    // Not joinable when Listen failed before starting the watcher.
    if (watch_.joinable()) watch_.join();
    writer_.Stop();
    const ForwardWriter::Counts c = writer_.Current();
    Log("stopped: " + std::to_string(c.written.receptions) + " receptions archived (" +
        std::to_string(c.written.newFrames) + " new frames, " + std::to_string(c.written.duplicates) +
        " heard by another station too, " + std::to_string(c.written.alreadyHere) + " sent again)");
  }

 private:
  static std::string PeerOf(const httplib::Request& req) {
    return req.remote_addr + ':' + std::to_string(req.remote_port);
  }

  // Four times a second: connections whose request takes longer than
  // request_timeout are shut down, which ends the library's read of them.
  void WatchDeadlines() {
    // The watcher holds watchMutex_ except while waiting; wait_for returns true only once
    // stopping_ is set.
    std::unique_lock lock(watchMutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; })) {
      // Each tick rescans /proc/self/fd, so its cost grows with the number of open descriptors.
      const std::unordered_map<std::string, int> open = AcceptedConnections(s_.port);
      std::vector<std::string> peers;
      for (const auto& [peer, fd] : open) peers.push_back(peer);
      const std::int64_t now = NowMs();
      // deadlines_ is told which connections are open at `now`.
      deadlines_.Open(peers, now);
      for (const std::string& peer : deadlines_.Overdue(now)) {
        const auto it = open.find(peer);
        // The descriptor may have been closed and reused by a new connection since the scan, so
        // its peer is read again before shutdown.
        if (it == open.end() || ::kestrova::PeerOf(it->second) != peer) continue;  // closed meanwhile
        Log("cut off " + peer + ": its request took longer than " + std::to_string(s_.requestTimeoutS) +
            " s to arrive");
        ::shutdown(it->second, SHUT_RDWR);
      }
    }
  }

  // Without client_address = x-real-ip the X-Real-IP header is ignored and the socket's address is
  // the client.
  std::string Client(const httplib::Request& req) const {
    if (s_.clientFromRealIp && req.has_header("X-Real-IP")) return req.get_header_value("X-Real-IP");
    return req.remote_addr;
  }

  // Gives the client a one-line plain-text error and logs the refusal, including any source
  // parameter; Log escapes control characters in it.
  void Refuse(const httplib::Request& req, httplib::Response& res, int status, const std::string& reason) {
    res.status = status;
    res.set_content("Error: " + reason + "\n", "text/plain; charset=utf-8");
    std::string line = "refused " + std::to_string(status) + " " + req.method + " " + req.path + " from " + Client(req);
    if (req.has_param("source")) line += " (source \"" + req.get_param_value("source") + "\")";
    Log(line + ": " + reason);
  }

  // Tokens are checked only when the stations file listed stations; with none, any source is
  // taken.
  void Receive(const httplib::Request& req, httplib::Response& res) {
    std::optional<std::string> station;
    if (!stations_.empty()) {
      const std::string header = req.get_header_value("Authorization");
      const std::optional<std::string_view> token = BearerToken(header);
      if (token) station = StationOfToken(stations_, *token);
      if (!station) {
        res.set_header("WWW-Authenticate", "Bearer");
        // The reason tells a missing or unreadable Authorization header apart from a token that
        // matches no station.
        return Refuse(req, res, 401, token ? "unknown token" : "this server needs a station's token");
      }
    }
    // The form is checked against s_.rules (NORAD id, mission start, future tolerance) at the
    // current time.
    FormCheck check = CheckForm(req.params, s_.rules, NowMs());
    if (!check.report) return Refuse(req, res, 400, check.error);
    // A token admits frames of its own station's source only.
    if (station && *station != check.report->source)
      return Refuse(req, res, 400, "source is not the station of this token (" + *station + ")");
    // Only Archived answers 200 "OK"; each other result is a 503 whose Retry-After (5 s when the
    // queue is full, 30 s otherwise) tells the station when to resend.
    switch (writer_.Submit(*check.report)) {
      case ForwardWriter::Result::Archived: res.set_content("OK\n", "text/plain"); return;
      case ForwardWriter::Result::QueueFull:
        res.set_header("Retry-After", "5");
        return Refuse(req, res, 503, "the archive is busy; send the frame again later");
      case ForwardWriter::Result::ArchiveDown:
        res.set_header("Retry-After", "30");
        return Refuse(req, res, 503, "the archive cannot be written now; send the frame again later");
      case ForwardWriter::Result::Stopping:
        res.set_header("Retry-After", "30");
        return Refuse(req, res, 503, "the server is stopping; send the frame again later");
    }
  }

  // The range of a dashboard's question; false (and refused) when it cannot be read.
  bool ReadRange(const httplib::Request& req, httplib::Response& res, FrameRange& range) {
    // since and until are optional; an empty value counts as absent.
    for (const char* name : {"since", "until"}) {
      if (!req.has_param(name) || req.get_param_value(name).empty()) continue;
      const std::optional<std::int64_t> t = StampTimeMs(req.get_param_value(name));
      if (!t) {
        Refuse(req, res, 400, std::string(name) + " is not a UTC time such as 2026-12-13T08:31:07Z");
        return false;
      }
      (std::string_view(name) == "since" ? range.sinceMs : range.untilMs) = t;
    }
    // An empty station parameter leaves the range unfiltered by station.
    if (req.has_param("station") && !req.get_param_value("station").empty())
      range.station = req.get_param_value("station");
    return true;
  }

  // The archive to read, one connection for the dashboards (opened when
  // first asked, again after a failure).
  template <class Read>
  void WithReader(const httplib::Request& req, httplib::Response& res, Read&& read) {
    // One reader connection for all dashboards; readerMutex_ makes concurrent GETs wait for each
    // other.
    std::lock_guard lock(readerMutex_);
    try {
      // Opened on the first request and again after any ArchiveError, with `false` where the
      // writer opens with `true`.
      if (!reader_) reader_ = Archive::Open(s_.archive, false);
      read(*reader_);
    } catch (const ArchiveError& e) {
      // Dropped so the next request reopens it; errors other than ArchiveError reach the exception
      // handler's 500 instead.
      reader_.reset();
      Log(std::string("cannot read the archive: ") + e.what());
      res.set_header("Retry-After", "30");
      Refuse(req, res, 503, "the archive cannot be read now");
    }
  }

  static void Json(httplib::Response& res, const QJsonObject& o) {
    const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact);
    res.set_content(text.toStdString(), "application/json");
  }

  // The "receptions" field carries p.frames and "frames" carries p.uniqueFrames; station names are
  // converted from CP1252.
  void Passes(const httplib::Request& req, httplib::Response& res) {
    FrameRange range;
    if (!ReadRange(req, res, range)) return;
    WithReader(req, res, [&](Archive& a) {
      QJsonArray passes;
      for (const PassSummary& p : a.Passes(range)) {
        QJsonArray stations;
        for (const auto& [name, frames] : p.stations)
          stations.append(QJsonObject{{"name", FromCp1252(name)}, {"frames", static_cast<qint64>(frames)}});
        passes.append(QJsonObject{{"start", IsoOfMs(p.startMs)},
                                  {"end", IsoOfMs(p.endMs)},
                                  {"receptions", static_cast<qint64>(p.frames)},
                                  {"frames", static_cast<qint64>(p.uniqueFrames)},
                                  {"type1", static_cast<qint64>(p.type1)},
                                  {"type2", static_cast<qint64>(p.type2)},
                                  {"stations", stations}});
      }
      Json(res, QJsonObject{{"passes", passes}});
    });
  }

  // A page of frames: `offset` frames of the range skipped, at most
  // `limit` (the page size) given; "next" is the offset of the next page.
  void Frames(const httplib::Request& req, httplib::Response& res) {
    FrameRange range;
    if (!ReadRange(req, res, range)) return;
    // Absent gives the fallback; present but not a whole number, negative or above `high` gives
    // nullopt and a 400.
    const auto number = [&](const char* name, std::int64_t fallback, std::int64_t high) -> std::optional<std::int64_t> {
      if (!req.has_param(name)) return fallback;
      bool ok = false;
      const qint64 v = QString::fromStdString(req.get_param_value(name)).toLongLong(&ok);
      if (!ok || v < 0 || v > high) return std::nullopt;
      return v;
    };
    // Capping offset at INT64_MAX / 2 keeps offset + limit below overflow when "next" is computed.
    const std::optional<std::int64_t> offset = number("offset", 0, INT64_MAX / 2);
    // limit 0 is accepted: the first frame past the offset then sets `more`, giving no frames and
    // a "next" equal to `offset`.
    const std::optional<std::int64_t> limit = number("limit", s_.pageFrames, s_.pageFrames);
    if (!offset || !limit)
      return Refuse(req, res, 400,
                    "offset and limit are whole numbers, limit at most " + std::to_string(s_.pageFrames));
    WithReader(req, res, [&](Archive& a) {
      QJsonArray frames;
      std::int64_t seen = 0;
      bool more = false;
      // Frames before the offset are still read and counted, so a deep offset costs reading all
      // earlier frames of the range.
      a.Replay(range, [&](const ArchivedFrame& f) {
        if (seen++ < *offset) return true;
        // One frame beyond the page is read to learn whether more follow: offset 0, limit 2 and
        // three frames give two frames and "next": 2; exactly two frames give no "next".
        if (frames.size() >= *limit) {
          more = true;
          return false;
        }
        QJsonObject o{
            {"id", static_cast<qint64>(f.id)},
            {"stamp", FromCp1252(f.stamp)},
            {"frame", QString::fromLatin1(QByteArray(f.bytes.data(), static_cast<qsizetype>(f.bytes.size())).toHex())}};
        // "time" appears only for frames that have one in the archive.
        if (f.timeMs) o.insert("time", IsoOfMs(*f.timeMs));
        frames.append(o);
        return true;
      });
      QJsonObject out{{"frames", frames}};
      if (more) out.insert("next", static_cast<qint64>(*offset + *limit));
      Json(res, out);
    });
  }

  // A reference: the ServeSettings must outlive the Server, as main's `s` does.
  const ServeSettings& s_;
  std::vector<StationToken> stations_;
  ClientRates rates_;
  ForwardWriter writer_;
  httplib::Server http_;
  // Initialised from s_, which works only because s_ is declared, and so bound, before this
  // member.
  RequestDeadlines deadlines_{std::int64_t{s_.requestTimeoutS} * 1000};
  std::mutex watchMutex_;
  std::condition_variable wake_;
  // Guarded by watchMutex_.
  bool stopping_ = false;
  std::thread watch_;
  std::mutex readerMutex_;
  // Guarded by readerMutex_.
  std::unique_ptr<Archive> reader_;
};

// Logs the reason and gives 2, main's exit status for bad settings or start failures.
int Fail(const std::string& text) {
  Log("kestrova-serve: " + text);
  return 2;
}

}  // namespace
}  // namespace kestrova

int main(int argc, char** argv) {
  using namespace kestrova;
  QCoreApplication app(argc, argv);
  // Taken before argv is rewritten on the next line, so the parser still sees the passwords as
  // given.
  const QStringList arguments = QCoreApplication::arguments();  // Qt reads argv again when asked
  HidePasswordsInArguments(argc, argv);  // copied: ps and /proc/PID/cmdline no longer show a password
  QCoreApplication::setApplicationName("kestrova-serve");
  QCoreApplication::setApplicationVersion(ProgramVersion);
  QCommandLineParser cl;
  cl.setApplicationDescription(
      "Receives frames that stations forward over HTTP (the telemetry forwarding form) and archives each as one more "
      "reception by that station.");
  cl.addHelpOption();
  cl.addVersionOption();
  const QCommandLineOption archiveOpt("archive", "The archive: a SQLite file or a postgresql:// target.", "TARGET");
  const QCommandLineOption httpOpt("http", "Where to listen (default 127.0.0.1:8080).", "ADDR:PORT");
  const QCommandLineOption stationsOpt("stations",
                                       "The stations file: only stations with a token listed there are taken.", "FILE");
  const QCommandLineOption configOpt(
      "config", QString("The settings file (default %1 where it exists).").arg(DefaultConfig), "FILE");
  const QCommandLineOption hashOpt(
      "hash-token", "Reads a token from standard input and prints its line for the stations file.", "STATION");
  const QCommandLineOption newOpt(
      "new-token", "Makes a new token for a station: prints the token and its line for the stations file.", "STATION");
  cl.addOptions({archiveOpt, httpOpt, stationsOpt, configOpt, hashOpt, newOpt});
  // Exits by itself on --help, --version or an unknown option.
  cl.process(arguments);

  // Token commands print a stations-file line and exit before any settings are read or archive
  // opened; if both are given, --hash-token is acted on.
  for (const QCommandLineOption* o : {&hashOpt, &newOpt}) {
    if (!cl.isSet(*o)) continue;
    const std::string name = cl.value(*o).toStdString();
    if (std::string e = CheckSource(name); !e.empty()) return Fail("the station's name " + e.substr(7));
    std::string token;
    if (o == &hashOpt) {
      // One line from standard input, trailing carriage returns and spaces trimmed, so a line
      // ending in "\r\n" yields the same hash as one ending in "\n".
      std::getline(std::cin, token);
      while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
      // The length is checked after trimming: fewer than 16 characters are refused.
      if (token.size() < 16) return Fail("a token has at least 16 characters (--new-token makes one)");
    } else {
      token = NewToken();
      // The token itself is printed only here; the stations-file line below carries only its hash.
      std::printf("token for %s (give it to the station, keep no copy): %s\n", name.c_str(), token.c_str());
    }
    // The line is "<hash in hex> <station>".
    std::printf("%s %s\n", TokenHashHex(token).c_str(), name.c_str());
    return 0;
  }

  ServeSettings s;
  QString config = cl.value(configOpt);
  // The default file is used only if it exists; a file named by --config must be readable or the
  // start fails.
  if (config.isEmpty() && QFileInfo::exists(DefaultConfig)) config = DefaultConfig;
  if (!config.isEmpty()) {
    if (!QFileInfo(config).isReadable()) return Fail("cannot read " + config.toStdString());
    QSettings ini(config, QSettings::IniFormat);
    // Every key is read from the [serve] group.
    ini.beginGroup("serve");
    if (ini.status() != QSettings::NoError) return Fail(config.toStdString() + " cannot be read as a settings file");
    auto text = [&](const char* key, std::string fallback) {
      return ini.contains(key) ? ini.value(key).toString().toStdString() : fallback;
    };
    std::string bad;
    // A bad value sets `bad` and gives the fallback, so reading goes on and the last bad key read
    // is the one reported at the end.
    auto number = [&](const char* key, std::int64_t fallback, std::int64_t low, std::int64_t high) -> std::int64_t {
      if (!ini.contains(key)) return fallback;
      bool ok = false;
      const qint64 v = ini.value(key).toLongLong(&ok);
      if (!ok || v < low || v > high) {
        bad = std::string(key) + " is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        return fallback;
      }
      return v;
    };
    s.archive = text("archive", "");
    if (std::string listen = text("http", ""); !listen.empty() && !ReadListen(listen, s.host, s.port))
      return Fail("http in " + config.toStdString() + " is not ADDR:PORT");
    s.stationsFile = text("stations", "");
    // norad_id is set only when present, from 1 to 999999999.
    if (ini.contains("norad_id")) s.rules.noradId = number("norad_id", 0, 1, 999999999);
    if (std::string start = text("mission_start", ""); !start.empty()) {
      const std::optional<std::int64_t> t = StampTimeMs(start);
      if (!t)
        return Fail("mission_start in " + config.toStdString() + " is not a UTC time such as 2015-12-12T00:00:00Z");
      s.rules.missionStartMs = *t;
    }
    // Seconds to milliseconds: the default 60 gives 60000.
    s.rules.futureToleranceMs = number("future_tolerance", 60, 0, 86400) * 1000;
    // From 1024 to 1 << 20 = 1048576 bytes.
    s.maxBody = static_cast<std::size_t>(number("max_body", 4096, 1024, 1 << 20));
    if (ini.contains("requests_per_second")) {
      bool ok = false;
      s.rate.perSecond = ini.value("requests_per_second").toDouble(&ok);
      // !(x > 0) also catches NaN; a bad value is still stored in s.rate but the start fails at
      // `bad`.
      if (!ok || !(s.rate.perSecond > 0) || s.rate.perSecond > 1e6)
        bad = "requests_per_second is not a number above 0 and at most 1000000";
    }
    s.rate.burst = static_cast<double>(number("burst", 40, 1, 1000000));
    s.readTimeoutS = static_cast<int>(number("read_timeout", 5, 1, 600));
    s.writeTimeoutS = static_cast<int>(number("write_timeout", 5, 1, 600));
    s.keepAliveS = static_cast<int>(number("keep_alive", 2, 0, 600));
    s.requestTimeoutS = static_cast<int>(number("request_timeout", 10, 1, 600));
    s.threads = static_cast<int>(number("threads", 64, 1, 4096));
    s.writer.queueFrames = static_cast<std::size_t>(number("queue_frames", 20000, 1, 10000000));
    s.writer.batchFrames = static_cast<std::size_t>(number("batch_frames", 5000, 1, 1000000));
    s.pageFrames = static_cast<int>(number("page_frames", 1000, 1, 100000));
    const std::string client = text("client_address", "peer");
    // Any other value fails at once, before `bad` is checked.
    if (client != "peer" && client != "x-real-ip") return Fail("client_address is peer or x-real-ip");
    s.clientFromRealIp = client == "x-real-ip";
    if (!bad.empty()) return Fail(bad + " (" + config.toStdString() + ")");
  }
  // The command line overrides the settings file for archive, http and stations.
  if (cl.isSet(archiveOpt)) s.archive = cl.value(archiveOpt).toStdString();
  if (cl.isSet(httpOpt) && !ReadListen(cl.value(httpOpt).toStdString(), s.host, s.port))
    return Fail("--http is not ADDR:PORT");
  if (cl.isSet(stationsOpt)) s.stationsFile = cl.value(stationsOpt).toStdString();
  if (s.archive.empty()) return Fail("no archive: give --archive TARGET or archive= in the settings file");

  std::vector<StationToken> stations;
  // Without a stations file `stations` stays empty and Receive accepts any source.
  if (!s.stationsFile.empty()) {
    std::string error;
    const std::string text = ReadFile(s.stationsFile, error);
    if (!error.empty()) return Fail(error);
    StationsFile parsed = ParseStationsFile(text);
    if (!parsed.error.empty()) return Fail(s.stationsFile + ", " + parsed.error);
    // A file that lists no station is refused rather than read as "any station".
    if (parsed.stations.empty()) return Fail(s.stationsFile + " names no station");
    stations = std::move(parsed.stations);
  }

  // SIGINT and SIGTERM stop the server; the writer then writes what is queued.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before any thread is started, so later threads inherit the mask and the stopper's
  // sigwait takes SIGINT and SIGTERM.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a closed connection then returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<Archive> archive;
  try {
    // Opened before listening, so a bad target fails the start with status 2.
    archive = Archive::Open(s.archive, true);
  } catch (const ArchiveError& e) {
    return Fail(e.what());
  }
  Server server(s, std::move(stations), std::move(archive));
  if (!server.Listen()) return Fail("cannot listen on " + s.host + ":" + std::to_string(s.port));
  // Waits for SIGINT or SIGTERM and stops the server, which makes Run return.
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
  });
  server.Run();
  server.Finish();
  if (stopper.joinable()) {
    // If Run returned without a signal, the stopper still waits in sigwait; SIGTERM, blocked in
    // it, is taken by sigwait so it ends and the join returns.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  // Status 0 whether the server was stopped by a signal or Run returned by itself.
  return 0;
}
