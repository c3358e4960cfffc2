// CSV export: all type-1 records of the run, semicolon-separated, Windows-1252.
#pragma once

#include <QIODevice>
#include <QLocale>
#include <QString>

#include "files/writeresult.h"
#include "telemetry/records.h"

namespace kestrova {

// Writes the header line and one line per type-1 record to `out`.
bool WriteCsv(const RecordStore& store, const QLocale& locale, QIODevice& out);

// Writes the CSV to `path` atomically (a previous file stays intact on failure).
WriteResult WriteCsvFile(const RecordStore& store, const QLocale& locale, const QString& path);

}  // namespace kestrova
