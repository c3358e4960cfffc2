/*
 * Turns one channel's records into chart content. ChartFill reads the channel's value from every
 * record of its type into a shared vector, picks the label spacing with ChartAxisFor and keeps a
 * pointer to the store. ChartContent::Label later builds labels from the record stamps through
 * ChartRowLabel and ChartRowLabelFromStamp, only for the rows asked for.
 */
#include "ui/model/chartfill.h"

#include <algorithm>

#include "present/cp1252.h"
#include "telemetry/channels.h"

namespace kestrova {

ChartAxis ChartAxisFor(std::size_t rows) {
  if (rows <= 40) return {true, 1};
  std::size_t q = rows / 40;
  const std::size_t r = rows % 40;
  // Rounds rows / 40 to the nearest integer, ties to even: 60 rows give q 1, r 20 with q odd, so
  // 2; 100 rows give q 2, r 20, so q stays 2; 120 rows give q 3, r 0.
  if (r > 20 || (r == 20 && q % 2 == 1)) ++q;
  return {false, q};
}

QString ChartRowLabelFromStamp(int channel, std::string_view stamp, std::size_t i) {
  if (stamp.empty()) return QString::number(i);
  if (TypeOf(channel) == 1) {
    // substr clamps at the stamp's end, so a 14-character stamp gives 3 characters.
    if (stamp.size() <= 11) return QString();
    return FromCp1252(stamp.substr(11, 5));
  }
  const std::size_t utc = stamp.find("UTC");
  // A "UTC" before index 13 would make utc - 13 wrap around, so it falls back to the number; "UTC"
  // at index 20 gives characters 7 to 11.
  if (utc == std::string_view::npos || utc < 13) return QString::number(i);
  return FromCp1252(stamp.substr(utc - 13, 5));
}

QString ChartRowLabel(const RecordStore& store, int channel, std::size_t i) {
  return ChartRowLabelFromStamp(channel, store.Stamp(TypeOf(channel), i), i);
}

QString ChartContent::Label(std::size_t i) const {
  if (channel < 0 || i < 1 || i > Rows()) return QString();
  // A store that now holds fewer records than this fill labels its extra rows by number.
  if (!store || i > store->Count(TypeOf(channel))) return QString::number(i);
  return ChartRowLabel(*store, channel, i);
}

ChartContent ChartFill(const RecordStore& store, int channel, bool bars) {
  ChartContent c;
  if (channel < 0 || channel >= ChannelCount) return c;
  c.channel = channel;
  c.bars = bars;
  const std::size_t n = store.Count(TypeOf(channel));
  auto values = std::make_shared<std::vector<double>>();
  values->resize(n);
  // The channel's reader is chosen once, and the bodies are read a run of
  // neighbours in memory at a time: four channels of a million records fill
  // in tens of milliseconds.
  const Channel& ch = ChannelTable[static_cast<std::size_t>(channel)];
  const int type = TypeOf(channel);
  const std::size_t bodyLen = type == 1 ? Type1BodyLen : Type2BodyLen;
  double* out = values->data();
  WithReader(ch, [&](auto reader) {
    constexpr Field F = decltype(reader)::value;
    for (std::size_t i = 1; i <= n;) {
      // A run is clamped to the records still to read, so the inner loop never passes record n;
      // bodies in a run lie bodyLen bytes apart.
      const std::size_t run = std::min(store.Contiguous(type, i), n - i + 1);
      const std::uint8_t* body = store.Body(type, i);
      for (std::size_t k = 0; k < run; ++k) out[i - 1 + k] = FieldValue<F>(ch, body + k * bodyLen);
      i += run;
    }
  });
  c.values = std::move(values);
  c.axis = ChartAxisFor(n);
  c.store = &store;
  return c;
}

}  // namespace kestrova
