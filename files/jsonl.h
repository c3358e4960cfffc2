// JSON Lines export: every record of the run, one JSON object per line.
#pragma once

#include <QIODevice>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/writeresult.h"
#include "limits/limits.h"
#include "telemetry/records.h"

namespace kestrova {

// One line per record, type-1 records first, each table in order:
//   {"type":1,"index":1,"stamp":"...","values":[40 numbers],"hex":"..."}
// "hex" (the record's hex line) only for type-1 records. The stamp is UTF-8.
// A number has no more decimals than its channel's scale gives (53.9 for a
// field of 539 tenths; trailing zeros left out); a channel without a scale
// shows its value in the shortest form that reads back as the same double.
// With `limits`, each line also carries "severity":[40 entries], each
// "ok", "warning" or "critical", or null where a channel is not judged (no
// limits, the other frame type, its mode condition does not hold).
bool WriteJsonLines(const RecordStore& store, QIODevice& out, const LimitSet* limits = nullptr);

// The lines record by record as they arrive (the batch command streams
// them; its caller keeps type-1 records first). Lines are collected and
// written in large chunks. Every call returns false once a write failed.
// With `twoThreads`, records are collected in batches and every other batch
// is written out on a second thread while this one goes on (the lines stay
// in order); Finish then writes what is held.
class JsonLinesWriter {
 public:
  explicit JsonLinesWriter(QIODevice& out, const LimitSet* limits = nullptr, bool twoThreads = false);
  ~JsonLinesWriter();
  // Record `index` of its type, its stamp (Windows-1252) and frame body.
  bool Add(int type, std::size_t index, std::string_view stamp, const std::uint8_t* body);
  bool Finish();

  class StampCache;  // the JSON text of the last stamp

 private:
  struct Batch;
  class Worker;
  bool WriteBatches();

  QIODevice& out_;
  const LimitSet* limits_;
  bool ok_ = true;
  std::unique_ptr<char[]> buffer_;  // a chunk and room for one more line
  std::size_t size_ = 0, capacity_ = 0;
  std::unique_ptr<StampCache> stamps_;
  // With two threads: the batch being filled and the one the worker has.
  std::unique_ptr<Batch[]> batches_;
  int filling_ = 0;
  bool workerHas_ = false;
  std::unique_ptr<Worker> worker_;
};

// The line of one record, newline included (live output, record by record).
std::string JsonLine(const RecordStore& store, int type, std::size_t index, const LimitSet* limits = nullptr);

// Writes the JSON Lines to `path` atomically (a previous file stays intact on
// failure).
WriteResult WriteJsonLinesFile(const RecordStore& store, const QString& path, const LimitSet* limits = nullptr);

// JSON pieces shared by the writers: a string from UTF-8 text, quoted and
// escaped; a number in its shortest form (null when not finite).
void AppendJsonString(std::string& out, std::string_view utf8);
// A number with at most `decimals` decimals, trailing zeros left out; with
// none, in its shortest form that reads back as the same double. null when
// not finite.
void AppendJsonNumber(std::string& out, double value, int decimals = 0);

// The same, written at `out` (room for 6 bytes a byte of `utf8` and the
// quotes; for JsonNumberMax bytes), returning the end of what was written.
inline constexpr std::size_t JsonNumberMax = 352;  // the longest fixed form of a double
char* WriteJsonString(char* out, std::string_view utf8);
char* WriteJsonNumber(char* out, double value, int decimals = 0);

}  // namespace kestrova
