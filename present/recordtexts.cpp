/*
 * Assembles the window's texts for one record index. Each channel's value goes through FormatValue
 * from its type's record body, captions and units come from the channel table, and the counts and
 * other-frames lines are added.
 */
#include "present/recordtexts.h"

#include "present/countsline.h"
#include "present/format.h"

namespace kestrova {

ChannelTexts RecordTexts(const RecordStore& store, std::size_t h, const QLocale& locale) {
  if (h < 1) return {};
  // Each type is bounded by its own count, so an index past the type-2 records still fills the
  // type-1 channels.
  return RecordTexts(h <= store.Type1Count() ? store.Body(1, h) : nullptr,
                     h <= store.Type2Count() ? store.Body(2, h) : nullptr, locale);
}

ChannelTexts RecordTexts(const std::uint8_t* type1Body, const std::uint8_t* type2Body, const QLocale& locale) {
  ChannelTexts texts;
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const std::uint8_t* body = TypeOf(ch) == 1 ? type1Body : type2Body;
    if (!body) continue;
    texts[static_cast<std::size_t>(ch)] = FormatValue(ChannelValue(ch, body), ChannelTable[ch].display, locale);
  }
  return texts;
}

QString Caption(int channel) {
  // There is no range check: channel must be 0 to ChannelCount - 1, as Captions and Units pass it.
  const std::string_view text = ChannelTable[static_cast<std::size_t>(channel)].caption;
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Unit(int channel) {
  const std::string_view text = ChannelTable[static_cast<std::size_t>(channel)].unit;
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

ChannelTexts Captions() {
  ChannelTexts texts;
  for (int ch = 0; ch < ChannelCount; ++ch) texts[static_cast<std::size_t>(ch)] = Caption(ch);
  return texts;
}

ChannelTexts Units() {
  ChannelTexts texts;
  for (int ch = 0; ch < ChannelCount; ++ch) texts[static_cast<std::size_t>(ch)] = Unit(ch);
  return texts;
}

QString CountsText(std::size_t type1Count, std::size_t type2Count) {
  return QString::fromStdString(CountsLine(type1Count, type2Count));
}

QString OtherFramesText(std::uint64_t count, const QLocale& locale) {
  // Zero gives an empty text, and exactly 1 takes the singular.
  if (count == 0) return {};
  return (count == 1 ? QStringLiteral("%1 other frame") : QStringLiteral("%1 other frames"))
      .arg(locale.toString(static_cast<qulonglong>(count)));
}

}  // namespace kestrova
