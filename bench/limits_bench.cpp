// limits_bench: judging limits and grouping passes over a decoded capture.
//
//   limits_bench CAPTURE LIMITS [RUNS [FIGURE]]
//
// Decodes CAPTURE once, then RUNS times (default 5) times each of (or only
// FIGURE of): every
// limit of LIMITS over every record (the alarm episodes, AlarmEpisodes), the
// pass list (GroupIntoPasses), the pass list fed record by record (the
// streaming PassGrouper) and the per-pass channel statistics. Prints one
// line per figure: name, records, median and fastest milliseconds, and the
// median CPU milliseconds of the process (all its threads).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "limits/alarms.h"
#include "limits/limitsfile.h"
#include "limits/passstats.h"
#include "telemetry/decode.h"
#include "telemetry/filerun.h"
#include "telemetry/passgroups.h"
#include "telemetry/storesink.h"

namespace {

using namespace kestrova;

// CPU time: on a busy machine closer to the work done than the wall clock.
// The process's, so that work on other threads counts too.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

const char* only = nullptr;  // the one figure to time, or all

void Time(const char* name, std::size_t records, int runs, const std::function<std::size_t()>& f) {
  if (only && std::strcmp(only, name) != 0) return;
  std::vector<double> ms, cpu;
  std::size_t result = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuMs();
    result = f();
    cpu.push_back(CpuMs() - cpuStart);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("%s records %zu result %zu median_ms %.2f min_ms %.2f cpu_median_ms %.2f\n", name, records, result,
              ms[ms.size() / 2], ms.front(), cpu[cpu.size() / 2]);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: limits_bench CAPTURE LIMITS [RUNS [FIGURE]]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  if (argc > 4) only = argv[4];
  const LimitsParse parsed = ReadLimitsFile(argv[2]);
  if (!parsed.limits) {
    std::fprintf(stderr, "limits_bench: %s\n", DescribeLimitsError(parsed.error, argv[2]).c_str());
    return 1;
  }
  StoreSink sink;
  Decoder decoder(sink);
  FileRun files(decoder);
  DecodeObserver quiet;
  if (!files.Decode(argv[1], quiet)) {
    std::fprintf(stderr, "limits_bench: cannot read %s\n", argv[1]);
    return 1;
  }
  const RecordStore& store = sink.Records();
  const std::size_t records = store.Type1Count() + store.Type2Count();
  const LimitSet& limits = *parsed.limits;
  Time("alarms", records, runs, [&] { return AlarmEpisodes(store, limits).size(); });
  Time("passes", records, runs, [&] { return GroupIntoPasses(store).Passes().size(); });
  Time("passes_streamed", records, runs, [&] {
    // Type-1 records, then type-2: the feeding order does not change the cost.
    PassGrouper grouper;
    for (int type = 1; type <= 2; ++type)
      for (std::size_t i = 1; i <= store.Count(type); ++i) grouper.Add(type, i, store.Stamp(type, i));
    return grouper.Finish().Passes().size();
  });
  const PassList passes = GroupIntoPasses(store);
  Time("pass_stats", records, runs, [&] { return PassStatistics(store, passes, limits).size(); });
  return 0;
}
