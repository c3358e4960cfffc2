/*
 * Counts the alarms an archived pass would raise. A fresh decoder replays the pass's time span
 * from the archive into its own record store. That store is then grouped into passes and judged
 * against the limits, and the per-pass counts are summed.
 */
#include "ui/model/passalarms.h"

#include <numeric>

#include "archive/replay.h"
#include "limits/alarms.h"
#include "limits/passstats.h"
#include "telemetry/decode.h"
#include "telemetry/passgroups.h"
#include "telemetry/storesink.h"

namespace kestrova {

std::size_t ArchivedPassAlarms(Archive& archive, const PassSummary& pass, const LimitSet& limits) {
  StoreSink sink;
  Decoder decoder(sink);
  decoder.StartRun();
  DecodeObserver quiet;
  ReplayInto(archive, FrameRange{pass.startMs, pass.endMs, std::nullopt}, decoder, quiet);
  const RecordStore& store = sink.Records();
  // The replayed span may group into more than one pass, so the total adds up every pass it
  // yields.
  const std::vector<std::size_t> perPass = AlarmsPerPass(GroupIntoPasses(store), AlarmEpisodes(store, limits));
  return std::accumulate(perPass.begin(), perPass.end(), std::size_t{0});
}

}  // namespace kestrova
