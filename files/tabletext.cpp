/*
 * Text helpers for the alarm and pass tables: CSV quoting, Windows-1252 stamps to UTF-8, and ISO
 * times through QDateTime.
 */
#include "files/tabletext.h"

#include <QDateTime>

#include "present/cp1252.h"

namespace kestrova {

void AppendCsvQuoted(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char c : utf8) {
    // Only '"' is doubled; every other byte, UTF-8 sequences included, passes unchanged.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string StampUtf8(std::string_view cp1252) { return FromCp1252(cp1252).toStdString(); }

std::string IsoUtc(std::optional<std::int64_t> ms) {
  if (!ms) return {};
  return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace kestrova
