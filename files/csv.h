// CSV export: all type-1 records of the run, semicolon-separated, Windows-1252.
#pragma once

#include <QIODevice>
#include <QLocale>
#include <QString>
#include <cstddef>
#include <functional>

#include "files/writeresult.h"
#include "telemetry/records.h"

namespace kestrova {

// Told after each chunk how many of how many records are written; returns
// false to cancel the export.
using CsvProgress = std::function<bool(std::size_t done, std::size_t total)>;

// Writes the header line and one line per type-1 record to `out`. Returns
// false when a write failed or `progress` cancelled.
bool WriteCsv(const RecordStore& store, const QLocale& locale, QIODevice& out, const CsvProgress& progress = {});

// Writes the CSV to `path` atomically (a previous file stays intact on
// failure or when cancelled).
WriteResult WriteCsvFile(const RecordStore& store, const QLocale& locale, const QString& path,
                         const CsvProgress& progress = {});

}  // namespace kestrova
