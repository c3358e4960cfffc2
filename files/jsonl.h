// JSON Lines export: every record of the run, one JSON object per line.
#pragma once

#include <QIODevice>
#include <QString>
#include <cstddef>
#include <string>

#include "files/writeresult.h"
#include "telemetry/records.h"

namespace kestrova {

// One line per record, type-1 records first, each table in order:
//   {"type":1,"index":1,"stamp":"...","values":[40 numbers],"hex":"..."}
// "hex" (the record's hex line) only for type-1 records. The stamp is UTF-8;
// numbers are in their shortest form that reads back as the same double.
bool WriteJsonLines(const RecordStore& store, QIODevice& out);

// The line of one record, newline included (live output, record by record).
std::string JsonLine(const RecordStore& store, int type, std::size_t index);

// Writes the JSON Lines to `path` atomically (a previous file stays intact on
// failure).
WriteResult WriteJsonLinesFile(const RecordStore& store, const QString& path);

}  // namespace kestrova
