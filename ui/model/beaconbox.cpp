#include "ui/model/beaconbox.h"

#include <string>

#include "present/cp1252.h"
#include "present/escape.h"
#include "telemetry/stamptime.h"

namespace kestrova {

void BeaconBox::Clear() {
  beacons_.clear();
  text_.clear();
  stamp_.clear();
  newest_ = false;
}

void BeaconBox::Received(std::string_view stamp, std::string_view text) {
  beacons_.push_back({StampTimeMs(stamp), std::string(stamp), std::string(text)});
}

void BeaconBox::ShowNewest(std::string_view text, bool newest) {
  text_ = ShowControls(FromCp1252(text));
  stamp_ = beacons_.empty() ? QString() : EscapeControls(FromCp1252(beacons_.back().stamp));
  newest_ = newest;
}

// Telemetry order: present/beaconat.h. With no record of the selected type
// shown (none decoded, nothing selected) there is no moment to tie a beacon
// to: the newest is shown, and said to be the newest.
void BeaconBox::ShowAt(std::optional<std::string_view> stamp, bool newest) {
  const std::optional<std::size_t> at = stamp ? BeaconToShow(beacons_, StampTimeMs(*stamp), *stamp, newest)
                                              : BeaconToShow(beacons_, std::nullopt, {}, true);
  text_ = at ? ShowControls(FromCp1252(beacons_[*at].text)) : QString();
  stamp_ = at ? EscapeControls(FromCp1252(beacons_[*at].stamp)) : QString();
  newest_ = at && (newest || !stamp);
}

}  // namespace kestrova
