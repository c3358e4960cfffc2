// kestrova-decode --forward URL: the satellite's frames posted to telemetry
// servers in the field's forwarding form, from a live reception (--listen)
// or from capture files received offline (with their own times).
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "apps/forwardoptions.h"
#include "forward/feed.h"
#include "forward/forwarder.h"

namespace kestrova {

// Where spools go without a recording or --forward-spool:
// ~/.local/share/kestrova/forward (XDG_DATA_HOME/kestrova/forward).
QString DefaultSpoolDir();

// The forwarders of one run, one per URL, fed by one FormFeed.
class ForwardRun {
 public:
  // Reads the station from conf.ini (`station`, when given, names it
  // instead of STATION), reads every URL and opens its spool: beside
  // `recording` ("REC.forward-HOST-HASH.spool") when there is one, else in
  // the spool folder. nullptr after saying why, `status` set (2: a setting
  // or a URL is wrong, 1: a spool cannot be opened).
  static std::unique_ptr<ForwardRun> Start(const ForwardOptions& options, const QString& station,
                                           const QString& recording, int& status);

  void AddBlock(const std::uint8_t* data, std::size_t n, std::string_view receiveStamp) {
    feed_.AddBlock(data, n, receiveStamp);
  }
  // A capture file's frames wait for room on their way to the spools (a
  // live reception's never do).
  void SetWaiting(bool on) { waiting_ = on; }
  void EndOfInput() { feed_.EndOfInput(); }
  const std::vector<std::unique_ptr<Forwarder>>& Forwarders() const { return forwarders_; }

  // Posts what waits until nothing does or no frame has been answered for
  // `quiet`; says per URL what was sent, refused and left in its spool.
  // False when a frame was refused, dropped or left waiting.
  bool Finish(std::chrono::milliseconds quiet);

 private:
  explicit ForwardRun(const ForwardStation& station);
  FormFeed feed_;
  bool waiting_ = false;
  std::vector<std::unique_ptr<Forwarder>> forwarders_;
};

// Forwards the satellite's frames of capture files (timed by their metadata
// records); returns the exit status.
int RunForwardFiles(const ForwardOptions& options, const QString& station, const QStringList& files);

}  // namespace kestrova
