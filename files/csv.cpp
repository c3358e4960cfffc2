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

CsvWriter::CsvWriter(const QLocale& locale, QIODevice& out)
    : out_(out),
      // A separator Windows-1252 lacks is never written as "?".
      pointBytes_(ToCp1252(WritableLocale(locale).decimalPoint())),
      point_(pointBytes_.constData(), static_cast<std::size_t>(pointBytes_.size())) {
  // Type-1 records never hold the type-2 channels: each of those fields is 0.
  for (int ch = 0; ch < ChannelCount; ++ch) {
    if (TypeOf(ch) != 2) continue;
    char field[NumberTextMax + 16];
    type2Zeros_.append(field, WriteFixed(field, 0.0, 2, point_));
    type2Zeros_ += ';';
  }
  type2Zeros_ += "\r\n";
  const std::size_t lineMax = ChannelCount * (NumberTextMax + point_.size() + 1) + 2;
  // Not zeroed: every byte is written before it is used.
  buffer_.reset(new char[ChunkSize + lineMax]);
  end_ = buffer_.get();
}

CsvWriter::~CsvWriter() = default;

bool CsvWriter::Header() {
  QByteArray header;
  for (int ch = 0; ch < ChannelCount; ++ch) {
    header += ToCp1252(Caption(ch));
    header += ';';
  }
  header += "\r\n";
  ok_ = ok_ && WriteFully(out_, header.constData(), header.size());
  return ok_;
}

void CsvWriter::AppendLine(const std::uint8_t* body) {
  char* p = end_;
  // Channels 0 to 32 come from the body, 33 to 39 are the zeros.
  for (int ch = 0; ch < ChannelCount && TypeOf(ch) == 1; ++ch) {
    p = WriteFixed(p, ChannelValue(ch, body), 2, point_);
    *p++ = ';';
  }
  std::memcpy(p, type2Zeros_.data(), type2Zeros_.size());
  end_ = p + type2Zeros_.size();
}

bool CsvWriter::Flush() {
  ok_ = ok_ && WriteFully(out_, buffer_.get(), end_ - buffer_.get());
  end_ = buffer_.get();
  return ok_;
}

bool WriteCsv(const RecordStore& store, const QLocale& locale, QIODevice& out, const CsvProgress& progress) {
  CsvWriter writer(locale, out);
  if (!writer.Header()) return false;
  const std::size_t count = store.Type1Count();
  // Told once per about a megabyte of lines.
  constexpr std::size_t ProgressEvery = 4096;
  for (std::size_t index = 1; index <= count; ++index) {
    if (!writer.Add(store.Body(1, index))) return false;
    if (progress && index % ProgressEvery == 0 && !progress(index, count)) return false;
  }
  return writer.Finish();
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
