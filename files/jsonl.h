// JSON Lines export: every record of the run, one JSON object per line.
#pragma once

#include <QIODevice>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <string>

#include "files/writeresult.h"
#include "telemetry/records.h"

namespace kestrova {

// One line per record, type-1 records first, each table in order:
//   {"type":1,"index":1,"stamp":"...","values":[40 numbers],"hex":"..."}
// "hex" (the record's hex line) only for type-1 records. The stamp is UTF-8;
// numbers are in their shortest form that reads back as the same double.
bool WriteJsonLines(const RecordStore& store, QIODevice& out);

// The lines record by record as they arrive (the batch command streams
// them; its caller keeps type-1 records first). Lines are collected and
// written in large chunks. Every call returns false once a write failed.
class JsonLinesWriter {
 public:
  explicit JsonLinesWriter(QIODevice& out);
  ~JsonLinesWriter();
  // Record `index` of its type, its stamp (Windows-1252) and frame body.
  bool Add(int type, std::size_t index, std::string_view stamp, const std::uint8_t* body);
  bool Finish();

  class StampCache;  // the JSON text of the last stamp

 private:
  QIODevice& out_;
  bool ok_ = true;
  std::string buffer_;
  std::unique_ptr<StampCache> stamps_;
};

// The line of one record, newline included (live output, record by record).
std::string JsonLine(const RecordStore& store, int type, std::size_t index);

// Writes the JSON Lines to `path` atomically (a previous file stays intact on
// failure).
WriteResult WriteJsonLinesFile(const RecordStore& store, const QString& path);

}  // namespace kestrova
