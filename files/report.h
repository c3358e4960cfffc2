// Telemetry report: the texts on screen, two channels per fixed-column line.
#pragma once

#include <QByteArray>
#include <QString>

#include "files/writeresult.h"
#include "present/recordtexts.h"

namespace kestrova {

inline constexpr const char* ProgramTitle = "Kestrova Telemetry Decoder";
inline constexpr const char* RightsNotice = "(C) 2015-2026 Kestrova-1 Ground Team";
inline constexpr const char* MakerCallSign = "QX1KGT";

// PadRight(text, width): text followed by spaces up to width, or its first
// width characters.
QString PadRight(const QString& text, int width);

// The report's bytes (Windows-1252, CR LF) from the captions, value texts and
// units as shown.
QByteArray ReportBytes(const ChannelTexts& captions, const ChannelTexts& values, const ChannelTexts& units);

WriteResult WriteReportFile(const ChannelTexts& captions, const ChannelTexts& values, const ChannelTexts& units,
                            const QString& path);

}  // namespace kestrova
