/*
 * Writes CSV tables of stored records, one per frame type. The header names each channel of the
 * type, and each row gives the UTC time, the record number and those channels' values in the same
 * order. TableRows filters each record by number and time, appends its row and counts it.
 * WriteTable collects rows in a buffer that it writes whenever it passes ChunkSize.
 * WriteTableFiles writes type 1 and then type 2, each through WriteFileAtomically, and stops at
 * the first failure.
 */
#include "files/table.h"

#include <cstdio>

#include "files/nativepath.h"
#include "files/savefile.h"
#include "present/format.h"
#include "present/recordtexts.h"
#include "telemetry/channels.h"
#include "telemetry/stamptime.h"

namespace kestrova {

namespace {

// The buffer is written out once it reaches this size; reserve adds slack for the row that crosses
// it.
constexpr qsizetype ChunkSize = 1 << 20;

// "YYYY-MM-DD HH:MM:SS" (and ".mmm") of milliseconds since 1970 UTC, written
// by hand: a table of a million rows would spend most of its time in
// QDateTime.
void AppendUtc(std::int64_t ms, bool withMs, QByteArray& out) {
  constexpr std::int64_t Day = 86400000;
  // Floor division: ms = -1 gives days -1 and rest 86399999, so 1969-12-31 23:59:59.999.
  std::int64_t days = ms / Day, rest = ms % Day;
  if (rest < 0) {
    rest += Day;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const std::int64_t z = days + 719468;
  // An era is 400 years of 146097 days; this rounds down for negative z.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March (0 = March, 10 = January, 11 = February), so January and February
  // belong to the next year.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[48];
  const int n =
      std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                    static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600000),
                    static_cast<long long>(rest / 60000 % 60), static_cast<long long>(rest / 1000 % 60));
  out.append(text, n);
  if (withMs) {
    // Zero-padded, e.g. rest % 1000 = 7 gives ".007".
    const int m = std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(rest % 1000));
    out.append(text, m);
  }
}

// A header field, quoted when it holds a comma, a quote or a line break.
QByteArray HeaderField(const QString& text) {
  QByteArray bytes = text.toUtf8();
  if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r')) return bytes;
  // Quotes are doubled inside the quoted field, as CSV reads them.
  bytes.replace("\"", "\"\"");
  return '"' + bytes + '"';
}

void AppendValue(int ch, double value, QByteArray& out) {
  char text[NumberTextMax + 8];
  // The channel's display form picks the text: one or two fixed decimals with a "." point, a date
  // and time for DT (value taken as seconds since 1970, with no milliseconds), otherwise an
  // integer.
  switch (ChannelTable[static_cast<std::size_t>(ch)].display) {
    case Form::D1: out.append(text, WriteFixed(text, value, 1, ".") - text); break;
    case Form::D2: out.append(text, WriteFixed(text, value, 2, ".") - text); break;
    case Form::DT: AppendUtc(static_cast<std::int64_t>(value) * 1000, false, out); break;
    default: out.append(text, WriteInteger(text, value) - text); break;
  }
}

}  // namespace

// E.g. base "out" with type 2 gives "out-type2.csv".
QString TablePath(const QString& base, int type) { return base + QStringLiteral("-type%1.csv").arg(type); }

QString TableBase(const QString& typed) {
  // The typed endings are checked before ".csv", so "x-TYPE1.CSV" gives "x". Only one ending is
  // removed.
  for (const QLatin1String end : {QLatin1String("-type1.csv"), QLatin1String("-type2.csv"), QLatin1String(".csv")})
    if (typed.endsWith(end, Qt::CaseInsensitive)) return typed.chopped(end.size());
  return typed;
}

QByteArray TableHeader(int type) {
  QByteArray line = "UTC time,Record";
  for (int ch = 0; ch < ChannelCount; ++ch) {
    if (TypeOf(ch) != type) continue;
    const QString unit = Unit(ch);
    line += ',' + HeaderField(unit.isEmpty() ? Caption(ch) : QStringLiteral("%1 (%2)").arg(Caption(ch), unit));
  }
  // Rows end with CRLF as well.
  return line + "\r\n";
}

void TableRows::Add(std::size_t number, const std::uint8_t* body, std::string_view stamp, QByteArray& out) {
  // type_ must be 1 or 2: it indexes the range's arrays.
  const auto t = static_cast<std::size_t>(type_ - 1);
  if (number < range_.first[t] || number > range_.last[t]) return;
  const std::optional<std::int64_t> ms = StampTimeMs(stamp);
  // Without either bound, a record whose stamp gives no time is still written, with an empty time
  // field. With a bound, it is left out.
  if (range_.sinceMs || range_.untilMs) {
    if (!ms || (range_.sinceMs && *ms < *range_.sinceMs) || (range_.untilMs && *ms > *range_.untilMs)) return;
  }
  if (ms) AppendUtc(*ms, true, out);
  out += ',';
  out += QByteArray::number(static_cast<qulonglong>(number));
  for (int ch = 0; ch < ChannelCount; ++ch) {
    if (TypeOf(ch) != type_) continue;
    out += ',';
    AppendValue(ch, ChannelValue(ch, body), out);
  }
  out += "\r\n";
  // Counts only rows actually appended.
  ++written_;
}

bool WriteTable(const RecordStore& store, int type, const TableRange& range, QIODevice& out, std::size_t* written) {
  // The header goes into the same buffer, ahead of the first row.
  QByteArray buffer = TableHeader(type);
  buffer.reserve(ChunkSize + 4096);
  TableRows rows(type, range);
  const auto t = static_cast<std::size_t>(type - 1);
  // The end is clamped to the store's count and the start raised to 1. A start past the end writes
  // the header alone.
  const std::size_t last = std::min(range.last[t], store.Count(type));
  for (std::size_t i = std::max<std::size_t>(1, range.first[t]); i <= last; ++i) {
    rows.Add(i, store.Body(type, i), store.Stamp(type, i), buffer);
    if (buffer.size() >= ChunkSize) {
      // A failed write returns at once and leaves *written unset.
      if (!WriteFully(out, buffer.constData(), buffer.size())) return false;
      buffer.clear();
    }
  }
  if (written) *written = rows.Written();
  return WriteFully(out, buffer.constData(), buffer.size());
}

WriteResult WriteTableFiles(const RecordStore& store, const TableRange& range, const QString& base,
                            std::array<std::size_t, 2>* written) {
  // Both types use the same range.
  return WriteTableFiles(store, {range, range}, base, written);
}

WriteResult WriteTableFiles(const RecordStore& store, const std::array<TableRange, 2>& ranges, const QString& base,
                            std::array<std::size_t, 2>* written) {
  for (int type : {1, 2}) {
    const TableRange& range = ranges[static_cast<std::size_t>(type - 1)];
    const QString path = TablePath(base, type);
    std::size_t rows = 0;
    // rows is captured by reference, so the lambda's count is read after the write.
    WriteResult r =
        WriteFileAtomically(path, [&](QIODevice& out) { return WriteTable(store, type, range, out, &rows); });
    if (!r) {
      r.error = QStringLiteral("%1: %2").arg(ShownPath(path), r.error);
      // Stops here: a type 1 file already committed stays replaced.
      return r;
    }
    // Only types written successfully get their count.
    if (written) (*written)[static_cast<std::size_t>(type - 1)] = rows;
  }
  return {true, {}};
}

}  // namespace kestrova
