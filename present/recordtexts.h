// The texts the window shows for one record index.
#pragma once

#include <QLocale>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

#include "telemetry/channels.h"
#include "telemetry/records.h"

namespace kestrova {

using ChannelTexts = std::array<QString, ChannelCount>;

// Value texts of record h: type-1 record h for channels 0 to 32, type-2
// record h for channels 33 to 39. A type with fewer than h records (or h < 1)
// leaves its channels' texts empty.
ChannelTexts RecordTexts(const RecordStore& store, std::size_t h, const QLocale& locale);
// The same from the two records' bodies; a null body leaves its channels'
// texts empty.
ChannelTexts RecordTexts(const std::uint8_t* type1Body, const std::uint8_t* type2Body, const QLocale& locale);

// Captions and units from the channel table, one channel or all 40.
QString Caption(int channel);
QString Unit(int channel);
ChannelTexts Captions();
ChannelTexts Units();

// "1st: 3  2nd: 2" (present/countsline.h)
QString CountsText(std::size_t type1Count, std::size_t type2Count);

// "69 other frames": frames that were not the satellite's telemetry (damaged,
// other stations); empty for none.
QString OtherFramesText(std::uint64_t count, const QLocale& locale);

}  // namespace kestrova
