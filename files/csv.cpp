#include "files/csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "files/savefile.h"
#include "present/cp1252.h"
#include "present/format.h"
#include "present/recordtexts.h"
#include "telemetry/mission.h"

namespace kestrova {
namespace {

// A type-1 channel's CSV field (two decimals) worked out in whole numbers:
// its raw field times `times` hundredths, divided by `per` and rounded half
// away from zero. Its value's decimal form at 15 significant digits is the
// exact raw * factor / 10^d (WholeScale), which the general rule rounds
// just as this does.
struct CsvColumn {
  WholeScale scale;
  std::int64_t times = 0, per = 1;
};

std::optional<CsvColumn> ColumnOf(const Channel& c) {
  const std::optional<WholeScale> scale = WholeScaleOf(c);
  if (!scale) return std::nullopt;
  CsvColumn column{*scale, scale->factor, 1};
  for (int i = scale->decimals; i < 2; ++i) column.times *= 10;
  for (int i = 2; i < scale->decimals; ++i) column.per *= 10;
  return column;
}

constexpr std::array<char, 200> TwoDigits = [] {
  std::array<char, 200> t{};
  for (std::size_t i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// `OneByte`: the decimal point is one byte (as in every locale but a few),
// stored without a call to memcpy.
template <bool OneByte>
char* WriteHundredths(char* out, std::int64_t raw, const CsvColumn& c, std::string_view point) {
  const bool negative = raw < 0;
  std::uint64_t h = static_cast<std::uint64_t>(negative ? -raw : raw) * static_cast<std::uint64_t>(c.times);
  if (c.per != 1) h = (h + static_cast<std::uint64_t>(c.per) / 2) / static_cast<std::uint64_t>(c.per);
  if (negative && h != 0) *out++ = '-';
  out = std::to_chars(out, out + 20, h / 100).ptr;
  if constexpr (OneByte) {
    *out++ = point[0];
  } else {
    std::memcpy(out, point.data(), point.size());
    out += point.size();
  }
  std::memcpy(out, &TwoDigits[2 * (h % 100)], 2);
  return out + 2;
}

}  // namespace

// The type-1 channels' columns, each read in whole numbers where it can be.
struct CsvWriter::Columns {
  std::array<std::optional<CsvColumn>, Type1ChannelCount> exact;
};

CsvWriter::CsvWriter(const QLocale& locale, QIODevice& out)
    : out_(out),
      // A separator Windows-1252 lacks is never written as "?".
      pointBytes_(ToCp1252(WritableLocale(locale).decimalPoint())),
      point_(pointBytes_.constData(), static_cast<std::size_t>(pointBytes_.size())) {
  // Type-1 records never hold the type-2 channels: each of those fields is 0.
  for (int ch = Type1ChannelCount; ch < ChannelCount; ++ch) {
    char field[NumberTextMax + 16];
    type2Zeros_.append(field, WriteFixed(field, 0.0, 2, point_));
    type2Zeros_ += ';';
  }
  type2Zeros_ += "\r\n";
  columns_ = std::make_unique<Columns>();
  for (int ch = 0; ch < Type1ChannelCount; ++ch)
    columns_->exact[static_cast<std::size_t>(ch)] = ColumnOf(ChannelTable[static_cast<std::size_t>(ch)]);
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

template <bool OneBytePoint>
char* CsvWriter::WriteFields(char* p, const std::uint8_t* body) const {
  // The type-1 channels come from the body, the type-2 channels (all after
  // them, see telemetry/mission.h) are the zeros.
  for (int ch = 0; ch < Type1ChannelCount; ++ch) {
    const std::optional<CsvColumn>& column = columns_->exact[static_cast<std::size_t>(ch)];
    p = column ? WriteHundredths<OneBytePoint>(p, RawInteger(column->scale.reader, body + column->scale.offset),
                                               *column, point_)
               : WriteFixed(p, ChannelValue(ch, body), 2, point_);
    *p++ = ';';
  }
  std::memcpy(p, type2Zeros_.data(), type2Zeros_.size());
  return p + type2Zeros_.size();
}

void CsvWriter::AppendLine(const std::uint8_t* body) {
  end_ = point_.size() == 1 ? WriteFields<true>(end_, body) : WriteFields<false>(end_, body);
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
