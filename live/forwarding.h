// Forwarding a reception's frames to telemetry servers (forward/): the
// station from conf.ini, one Forwarder per URL with its spool, all fed by one
// FormFeed. kestrova-decode and the window start it the same way.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "files/settings.h"
#include "forward/feed.h"
#include "forward/forwarder.h"

namespace kestrova {

// Where spools go without a recording or a spool folder:
// ~/.local/share/kestrova/forward (XDG_DATA_HOME/kestrova/forward).
QString DefaultSpoolDir();

class ForwardRun {
 public:
  // Told to the operator, escaped; called from the forwarders' threads too.
  using NoticeHandler = std::function<void(const QString& text)>;

  // Reads the station from `settings` (`station`, when given, names it
  // instead of STATION), reads every URL and opens its spool: beside
  // `recording` ("REC.forward-HOST-HASH.spool") when there is one, else in
  // `spoolDir` (empty: DefaultSpoolDir()). nullptr with `error` set and
  // `status` 2 (a setting or a URL is wrong) or 1 (a spool cannot be opened).
  static std::unique_ptr<ForwardRun> Start(const QStringList& urls, const Settings& settings, const QString& station,
                                           const QString& recording, const QString& spoolDir, NoticeHandler notice,
                                           QString* error, int* status);

  void AddBlock(const std::uint8_t* data, std::size_t n, std::string_view receiveStamp) {
    feed_.AddBlock(data, n, receiveStamp);
  }
  void EndOfInput() { feed_.EndOfInput(); }
  // A capture file's frames wait for room on their way to the spools (a
  // live reception's never do).
  void SetWaiting(bool on) { waiting_ = on; }
  const std::vector<std::unique_ptr<Forwarder>>& Forwarders() const { return forwarders_; }

  // "forwarding to URL, spool PATH" per URL, as started.
  const QStringList& Started() const { return started_; }
  // One line per URL: sent, waiting in the spool, refused, and a spool
  // that is full or a server that cannot be reached.
  QStringList StatusTexts() const;
  // A server cannot be reached, or a spool is full or dropped frames.
  bool NeedsAttention() const;

  // Posts what waits until nothing does or no frame has been answered for
  // `quiet`; `summary` gets per URL what was sent, refused and left in its
  // spool. False when a frame was refused, dropped or left waiting.
  bool Finish(std::chrono::milliseconds quiet, QStringList* summary);

 private:
  explicit ForwardRun(const ForwardStation& station);
  FormFeed feed_;
  bool waiting_ = false;
  std::vector<std::unique_ptr<Forwarder>> forwarders_;
  QStringList started_;
};

}  // namespace kestrova
