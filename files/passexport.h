// The pass lists as files, CSV or JSON Lines: a decoding run's passes (one
// per line with its times, record counts, alarms and per-channel
// statistics) and the mission archive's (per pass and station, its times,
// frames and records). Both begin with the same columns, in the same format.
#pragma once

#include <QIODevice>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/alarmexport.h"
#include "files/writeresult.h"
#include "limits/passstats.h"
#include "telemetry/passgroups.h"

namespace kestrova {

struct PassTable {
  const PassList* passes = nullptr;
  const std::vector<PassStats>* stats = nullptr;     // one per pass
  const std::vector<std::size_t>* alarms = nullptr;  // alarms opened per pass
};

// CSV: a header line, then per pass (';'-separated, numbers with '.'):
//   pass;start;end;duration s;type-1 records;type-2 records;alarms;
// then for each channel N "N caption min", "... mean", "... max",
// "... violations" (empty where the pass holds no record of its type; min
// and max with no more decimals than the channel's scale gives).
// Times are ISO 8601 UTC, empty for a pass without a time.
// JSON Lines: per pass {"pass":1,"start":"...","end":"...","durationS":...,
//   "type1Records":...,"type2Records":...,"alarms":...,
//   "channels":[40 x {"min":...,"mean":...,"max":...,"violations":...} or null]}
bool WritePasses(const PassTable& table, TableFormat format, QIODevice& out);

// The same into `path`, atomically.
WriteResult WritePassesFile(const PassTable& table, TableFormat format, const QString& path);

// A pass of the mission archive over its stations.
struct StationPass {
  std::int64_t startMs = 0, endMs = 0;
  std::uint64_t frames = 0;        // receptions
  std::uint64_t uniqueFrames = 0;  // frames
  std::uint64_t type1 = 0, type2 = 0;
  std::vector<std::pair<std::string, std::uint64_t>> stations;  // name (bytes as stored), receptions
};

// CSV: a header line, then one line per pass and station:
//   pass;start;end;duration s;frames;unique frames;type-1 records;
//   type-2 records;station;station frames
// JSON Lines: per pass {"pass":1,"start":"...","end":"...","durationS":...,
//   "frames":...,"uniqueFrames":...,"type1Records":...,"type2Records":...,
//   "stations":[{"name":"...","frames":...},...]}
// The first four columns as in WritePasses. A name is written as its bytes
// (CSV quoted, JSON escaped as JSON needs).
bool WriteStationPasses(const std::vector<StationPass>& passes, TableFormat format, NameText names, QIODevice& out);

}  // namespace kestrova
