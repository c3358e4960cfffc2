#include "files/csv.h"

#include <cstring>
#include <algorithm>
#include <memory>
#include <string>

#include "files/savefile.h"
#include "present/cp1252.h"
#include "present/format.h"
#include "present/recordtexts.h"

namespace kestrova {

namespace {

// Lines are built in one buffer and written in large chunks.
constexpr std::size_t ChunkSize = 1 << 20;

}  // namespace

bool WriteCsv(const RecordStore& store, const QLocale& locale, QIODevice& out, const CsvProgress& progress) {
  QByteArray header;
  for (int ch = 0; ch < ChannelCount; ++ch) {
    header += ToCp1252(Caption(ch));
    header += ';';
  }
  header += "\r\n";
  if (!WriteFully(out, header.constData(), header.size())) return false;

  // A separator Windows-1252 lacks is never written as "?".
  const QByteArray pointBytes = ToCp1252(WritableLocale(locale).decimalPoint());
  const std::string_view point(pointBytes.constData(), static_cast<std::size_t>(pointBytes.size()));

  // Type-1 records never hold the type-2 channels: each of those fields is 0.
  std::string type2Zeros;
  for (int ch = 0; ch < ChannelCount; ++ch) {
    if (TypeOf(ch) != 2) continue;
    char field[NumberTextMax + 16];
    type2Zeros.append(field, WriteFixed(field, 0.0, 2, point));
    type2Zeros += ';';
  }
  type2Zeros += "\r\n";

  const std::size_t lineMax = ChannelCount * (NumberTextMax + point.size() + 1) + 2;
  const std::size_t count = store.Type1Count();
  // Room for a chunk and one more line, or for all lines when fewer; not
  // zeroed: every byte is written before it is used.
  const std::size_t room = std::min(ChunkSize, count * lineMax) + lineMax;
  const std::unique_ptr<char[]> buffer(new char[room]);
  char* const begin = buffer.get();
  char* p = begin;
  for (std::size_t index = 1; index <= count; ++index) {
    const std::uint8_t* body = store.Body(1, index);
    // Channels 0 to 32 come from the body, 33 to 39 are the zeros above.
    for (int ch = 0; ch < ChannelCount && TypeOf(ch) == 1; ++ch) {
      p = WriteFixed(p, ChannelValue(ch, body), 2, point);
      *p++ = ';';
    }
    std::memcpy(p, type2Zeros.data(), type2Zeros.size());
    p += type2Zeros.size();
    if (static_cast<std::size_t>(p - begin) >= ChunkSize) {
      if (!WriteFully(out, begin, p - begin)) return false;
      p = begin;
      if (progress && !progress(index, count)) return false;
    }
  }
  return WriteFully(out, begin, p - begin);
}

WriteResult WriteCsvFile(const RecordStore& store, const QLocale& locale, const QString& path,
                         const CsvProgress& progress) {
  bool cancelled = false;
  const CsvProgress watch = [&](std::size_t done, std::size_t total) {
    cancelled = progress && !progress(done, total);
    return !cancelled;
  };
  WriteResult r = WriteFileAtomically(path, [&](QIODevice& out) { return WriteCsv(store, locale, out, watch); });
  if (!r && cancelled) r.error = QStringLiteral("cancelled");
  return r;
}

}  // namespace kestrova
