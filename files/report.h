// Telemetry report: the texts on screen, two channels per fixed-column line.
#pragma once

#include <QByteArray>
#include <QString>

#include "files/writeresult.h"
#include "present/recordtexts.h"

namespace kestrova {

// PadRight(text, width): text followed by spaces up to width, or its first
// width characters.
QString PadRight(const QString& text, int width);

// The report's bytes (Windows-1252, CR LF) from the captions, value texts and
// units as shown.
QByteArray ReportBytes(const ChannelTexts& captions, const ChannelTexts& values, const ChannelTexts& units);

WriteResult WriteReportFile(const ChannelTexts& captions, const ChannelTexts& values, const ChannelTexts& units,
                            const QString& path);

}  // namespace kestrova
