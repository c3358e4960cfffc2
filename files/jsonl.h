// JSON Lines export: every record of the run, one JSON object per line.
#pragma once

#include <QIODevice>
#include <QString>
#include <cstddef>
#include <string>

#include "files/writeresult.h"
#include "limits/limits.h"
#include "telemetry/records.h"

namespace kestrova {

// One line per record, type-1 records first, each table in order:
//   {"type":1,"index":1,"stamp":"...","values":[40 numbers],"hex":"..."}
// "hex" (the record's hex line) only for type-1 records. The stamp is UTF-8;
// numbers are in their shortest form that reads back as the same double.
// With `limits`, each line also carries "severity":[40 entries], each
// "ok", "warning" or "critical", or null where a channel is not judged (no
// limits, the other frame type, its mode condition does not hold).
bool WriteJsonLines(const RecordStore& store, QIODevice& out, const LimitSet* limits = nullptr);

// The line of one record, newline included (live output, record by record).
std::string JsonLine(const RecordStore& store, int type, std::size_t index, const LimitSet* limits = nullptr);

// Writes the JSON Lines to `path` atomically (a previous file stays intact on
// failure).
WriteResult WriteJsonLinesFile(const RecordStore& store, const QString& path, const LimitSet* limits = nullptr);

// JSON pieces shared by the writers: a string from UTF-8 text, quoted and
// escaped; a number in its shortest form (null when not finite).
void AppendJsonString(std::string& out, std::string_view utf8);
void AppendJsonNumber(std::string& out, double value);

}  // namespace kestrova
