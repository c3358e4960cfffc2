// CSV export: all type-1 records of the run, semicolon-separated, Windows-1252.
#pragma once

#include <QIODevice>
#include <QLocale>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "files/writeresult.h"
#include "telemetry/records.h"

namespace kestrova {

// Told after each chunk how many of how many records are written; returns
// false to cancel the export.
using CsvProgress = std::function<bool(std::size_t done, std::size_t total)>;

// The CSV line by line as records arrive (the batch command streams it):
// the header first, then Add for each type-1 record, Finish at the end.
// Lines are collected and written in large chunks. Every call returns false
// once a write failed.
class CsvWriter {
 public:
  CsvWriter(const QLocale& locale, QIODevice& out);
  ~CsvWriter();
  bool Header();
  bool Add(const std::uint8_t* type1Body) {
    AppendLine(type1Body);
    return end_ - buffer_.get() < static_cast<std::ptrdiff_t>(ChunkSize) || Flush();
  }
  bool Finish() { return Flush(); }

 private:
  static constexpr std::size_t ChunkSize = 1 << 20;
  void AppendLine(const std::uint8_t* body);
  template <bool OneBytePoint>
  char* WriteFields(char* p, const std::uint8_t* body) const;
  bool Flush();

  struct Columns;
  QIODevice& out_;
  std::unique_ptr<Columns> columns_;
  bool ok_ = true;
  QByteArray pointBytes_;
  std::string_view point_;
  std::string type2Zeros_;
  std::unique_ptr<char[]> buffer_;  // a chunk and one more line
  char* end_;
};

// Writes the header line and one line per type-1 record to `out`. Returns
// false when a write failed or `progress` cancelled.
bool WriteCsv(const RecordStore& store, const QLocale& locale, QIODevice& out, const CsvProgress& progress = {});

// Writes the CSV to `path` atomically (a previous file stays intact on
// failure or when cancelled).
WriteResult WriteCsvFile(const RecordStore& store, const QLocale& locale, const QString& path,
                         const CsvProgress& progress = {});

}  // namespace kestrova
