// "Go to": what the operator typed, resolved to a record of one type. A
// record number (perhaps with "#" and the locale's group separators), or a
// date-time ("2026-12-13 08:31", ISO 8601), which finds the first record
// stamped at or after it, or a time of day ("08:31") on the shown record's day.
#pragma once

#include <QLocale>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "telemetry/timeindex.h"

namespace kestrova {

// The records Go to chooses among.
struct GoToRecords {
  int type = 1;
  std::size_t count = 0;                  // 0 also when no channel is selected
  std::optional<std::int64_t> shownTime;  // the time of the shown record's stamp
  const StampTimeIndex* times = nullptr;  // the stamps' times of all `count` records
};

// The record (1-based) to show, or 0 and the reason there is none.
struct GoToPlace {
  std::size_t record = 0;
  QString error;
};

// A date-time as Go to takes it ("2026-12-13 08:31", seconds, ISO 8601's
// "T" and "Z" and "UTC" optional) or a date alone (its midnight), in ms since
// the epoch (UTC); nullopt for anything else. The command line's --since and
// --until are read by it too.
std::optional<std::int64_t> ParseDateTime(const QString& text);

GoToPlace ResolveGoTo(const QString& input, const QLocale& locale, const GoToRecords& records);

}  // namespace kestrova
