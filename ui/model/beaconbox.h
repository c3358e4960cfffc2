// What the beacon box shows: the beacons of the run are kept in the order
// received (the one list the window's beacon list shows too), and the box
// shows the one at or before the shown moment (while a run reads or a live
// pass is followed: the newest), with its stamp.
#pragma once

#include <QString>
#include <optional>
#include <string_view>

#include "present/beaconlog.h"

namespace kestrova {

class BeaconBox {
 public:
  const QString& Text() const { return text_; }  // controls shown, never acted on
  const QString& Stamp() const { return stamp_; }
  bool IsNewest() const { return newest_; }  // the newest of a followed live pass

  void SetText(const QString& text) { text_ = text; }  // the box is editable
  void Clear();                                        // a new run
  // A beacon received; false when it repeats the last one (kept once).
  bool Received(std::string_view stamp, std::string_view text) { return log_.Add(stamp, text); }
  const BeaconLog& Log() const { return log_; }
  // The newest beacon, whose text is `text` (`newest`: said so).
  void ShowNewest(std::string_view text, bool newest);
  // The beacon at or before the record stamped `stamp` (nullopt: no record
  // shown, then the newest).
  void ShowAt(std::optional<std::string_view> stamp, bool newest);

 private:
  BeaconLog log_;
  QString text_, stamp_;
  bool newest_ = false;
};

}  // namespace kestrova
