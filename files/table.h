// The table export ("Export range…" and kestrova-decode --table): the records
// of a range, one file per frame type, for spreadsheets and scripts. UTF-8,
// comma-separated, "." decimals; a UTC time column first, then the record's
// number in its type, then the type's channels with their units in the
// header.
#pragma once

#include <QIODevice>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "files/writeresult.h"
#include "telemetry/records.h"

namespace kestrova {

// Which records go into the tables.
struct TableRange {
  // Per type (index 0: type 1), 1-based record numbers first..last; the
  // default takes every record.
  std::array<std::size_t, 2> first{1, 1};
  std::array<std::size_t, 2> last{SIZE_MAX, SIZE_MAX};
  // Records whose stamp reads as a time at or after / at or before these
  // milliseconds since 1970 UTC. When either is set, records without such a
  // time are left out. Records are tested one by one, so the files' order
  // plays no part.
  std::optional<std::int64_t> sinceMs, untilMs;
};

// "<base>-type1.csv" and "<base>-type2.csv".
QString TablePath(const QString& base, int type);
// The base of a name as typed: without a ".csv" or a table's own ending, so
// that the endings come once.
QString TableBase(const QString& typed);

// The header line of a type's table.
QByteArray TableHeader(int type);

// Writes the rows of one record at a time, as a run or a store delivers them.
class TableRows {
 public:
  TableRows(int type, const TableRange& range) : type_(type), range_(range) {}
  // Appends the record's row to `out` when the range takes it.
  void Add(std::size_t number, const std::uint8_t* body, std::string_view stamp, QByteArray& out);
  std::size_t Written() const { return written_; }

 private:
  int type_;
  TableRange range_;
  std::size_t written_ = 0;
};

// Writes the table of `type` from `store` to `out`; false when a write
// failed. `written` gets the number of rows.
bool WriteTable(const RecordStore& store, int type, const TableRange& range, QIODevice& out,
                std::size_t* written = nullptr);

// Both tables beside `base` (TablePath), each written atomically. On failure
// the error names the file. `written` gets the rows per type.
WriteResult WriteTableFiles(const RecordStore& store, const TableRange& range, const QString& base,
                            std::array<std::size_t, 2>* written = nullptr);
// The same with a range of its own for each type (index 0: type 1).
WriteResult WriteTableFiles(const RecordStore& store, const std::array<TableRange, 2>& ranges, const QString& base,
                            std::array<std::size_t, 2>* written = nullptr);

}  // namespace kestrova
