#include "present/recordtexts.h"

#include "present/format.h"

namespace kestrova {

ChannelTexts RecordTexts(const RecordStore& store, std::size_t h, const QLocale& locale) {
  ChannelTexts texts;
  if (h < 1) return texts;
  const bool haveType1 = h <= store.Type1Count();
  const bool haveType2 = h <= store.Type2Count();
  for (int ch = 0; ch < ChannelCount; ++ch) {
    if (TypeOf(ch) == 1 ? !haveType1 : !haveType2) continue;
    texts[static_cast<std::size_t>(ch)] = FormatValue(store.Value(ch, h), ChannelTable[ch].display, locale);
  }
  return texts;
}

QString Caption(int channel) {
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
  return QStringLiteral("1st: %1  2nd: %2").arg(type1Count).arg(type2Count);
}

}  // namespace kestrova
