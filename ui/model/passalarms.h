// The alarms an archived pass would raise under the limits in force: what
// the archive dialog's pass list shows beside each pass. No Qt.
#pragma once

#include <cstddef>

#include "archive/archive.h"
#include "limits/limits.h"

namespace kestrova {

// The alarm episodes that opening `pass` (its time span, every frame once)
// as a run and judging it under `limits` gives: its frames replayed from
// `archive`, decoded into a store of their own and counted by the window's
// pass list rule (AlarmsPerPass). Throws ArchiveError.
std::size_t ArchivedPassAlarms(Archive& archive, const PassSummary& pass, const LimitSet& limits);

}  // namespace kestrova
