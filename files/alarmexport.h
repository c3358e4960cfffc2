// The alarm list as a file: one alarm episode per line, as CSV or JSON Lines.
#pragma once

#include <QIODevice>
#include <QString>
#include <vector>

#include "files/writeresult.h"
#include "limits/alarms.h"

namespace kestrova {

enum class TableFormat { Csv, JsonLines };

// How the texts a capture or an archive chose (stamps, names of stations) are
// written: as they are (a file or a pipe), or for a terminal, with their
// control and invisible characters shown (see present/escape.h).
enum class NameText { Exact, ForTerminal };

// CSV: a header line, then per episode (';'-separated, UTF-8, numbers with
// '.', stamps quoted):
//   channel;caption;severity;side;first record;first stamp;last record;
//   last stamp;records;worst value;unit;state;acknowledged by;acknowledged at
// JSON Lines: one object per episode with the same fields, e.g.
//   {"channel":21,"caption":"Battery Voltage","severity":"critical","side":"low",
//    "firstRecord":5,"firstStamp":"...","lastRecord":8,"lastStamp":"...",
//    "records":4,"worstValue":7700,"unit":"mV","state":"back in limits"}
// ("acknowledgedBy" and "acknowledgedAt", ISO UTC, when acknowledged).
// Record numbers count the records of the channel's frame type. The worst
// value has no more decimals than the channel's scale gives, as in the
// records' JSON Lines.
// With NameText::ForTerminal the stamps and who acknowledged are escaped.
bool WriteAlarms(const std::vector<AlarmEpisode>& episodes, TableFormat format, QIODevice& out,
                 NameText texts = NameText::Exact);

// The same into `path`, atomically.
WriteResult WriteAlarmsFile(const std::vector<AlarmEpisode>& episodes, TableFormat format, const QString& path);

}  // namespace kestrova
