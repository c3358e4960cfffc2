#include "ui/model/beaconbox.h"

#include <utility>

#include "present/cp1252.h"
#include "present/escape.h"
#include "telemetry/stamptime.h"

namespace kestrova {

void BeaconBox::Clear() {
  log_.Clear();
  text_.clear();
  stamp_.clear();
  newest_ = false;
}

void BeaconBox::ShowNewest(std::string_view text, bool newest) {
  text_ = ShowControls(FromCp1252(text));
  stamp_ = log_.empty() ? QString() : log_.At(log_.size() - 1).stamp;
  newest_ = newest;
}

// Which beacon: present/beaconlog.h. With no record of the selected type
// shown (none decoded, nothing selected) there is no moment to tie a beacon
// to: the newest is shown, and said to be the newest.
void BeaconBox::ShowAt(std::optional<std::string_view> stamp, bool newest) {
  const std::optional<std::size_t> at =
      stamp ? log_.ToShow(StampTimeMs(*stamp), *stamp, newest) : log_.ToShow(std::nullopt, {}, true);
  BeaconLog::Entry shown = at ? log_.At(*at) : BeaconLog::Entry{};
  text_ = std::move(shown.text);
  stamp_ = std::move(shown.stamp);
  newest_ = at && (newest || !stamp);
}

}  // namespace kestrova
