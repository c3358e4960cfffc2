// The pass list as a file: one pass per line with its times, record counts,
// alarms and per-channel statistics, as CSV or JSON Lines.
#pragma once

#include <QIODevice>
#include <QString>
#include <cstddef>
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
// "... violations" (empty where the pass holds no record of its type).
// Times are ISO 8601 UTC, empty for a pass without a time.
// JSON Lines: per pass {"pass":1,"start":"...","end":"...","durationS":...,
//   "type1Records":...,"type2Records":...,"alarms":...,
//   "channels":[40 x {"min":...,"mean":...,"max":...,"violations":...} or null]}
bool WritePasses(const PassTable& table, TableFormat format, QIODevice& out);

// The same into `path`, atomically.
WriteResult WritePassesFile(const PassTable& table, TableFormat format, const QString& path);

}  // namespace kestrova
