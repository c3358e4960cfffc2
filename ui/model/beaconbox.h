// What the beacon box shows: every beacon of the run is kept in the order
// received, and the box shows the one at or before the shown moment (while
// a run reads or a live pass is followed: the newest), with its stamp.
#pragma once

#include <QString>
#include <optional>
#include <string_view>
#include <vector>

#include "present/beaconat.h"

namespace kestrova {

class BeaconBox {
 public:
  const QString& Text() const { return text_; }  // controls shown, never acted on
  const QString& Stamp() const { return stamp_; }
  bool IsNewest() const { return newest_; }  // the newest of a followed live pass

  void SetText(const QString& text) { text_ = text; }  // the box is editable
  void Clear();                                        // a new run
  void Received(std::string_view stamp, std::string_view text);
  // The newest beacon, whose text is `text` (`newest`: said so).
  void ShowNewest(std::string_view text, bool newest);
  // The beacon at or before the record stamped `stamp` (nullopt: no record
  // shown, then the newest).
  void ShowAt(std::optional<std::string_view> stamp, bool newest);

 private:
  std::vector<ReceivedBeacon> beacons_;  // every beacon of the run, in the order received
  QString text_, stamp_;
  bool newest_ = false;
};

}  // namespace kestrova
