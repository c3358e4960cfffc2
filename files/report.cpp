/*
 * Lays out the telemetry report as text, two channels side by side in fixed-width columns under a
 * title line. It then converts the text to Windows-1252 and writes the bytes atomically.
 */
#include "files/report.h"

#include "files/savefile.h"
#include "present/cp1252.h"
#include "present/programinfo.h"

namespace kestrova {

QString PadRight(const QString& text, int width) {
  if (width <= 0) return {};
  // Passing true cuts longer text to `width` characters, so every column keeps its width.
  return text.leftJustified(width, u' ', true);
}

QByteArray ReportBytes(const ChannelTexts& captions, const ChannelTexts& values, const ChannelTexts& units) {
  const QString crlf = QStringLiteral("\r\n");
  QString text;
  text.reserve(24 * 110);
  text += QLatin1String(ProgramTitle) + QStringLiteral("   ") + QLatin1String(RightsNotice) + crlf;
  text += QString(54, u'=') + crlf;
  text += crlf;
  // Channels i and i+1 share a line. With an odd count the last caption gets no line, and values
  // and units need at least as many entries as captions.
  for (std::size_t i = 0; i + 1 < captions.size(); i += 2) {
    text += PadRight(captions[i], 32);
    text += PadRight(values[i], 10);
    text += PadRight(units[i], 10);
    text += QStringLiteral(" |  ");
    text += PadRight(captions[i + 1], 32);
    text += PadRight(values[i + 1], 10);
    // The right-hand unit column is 8 wide, not 10.
    text += PadRight(units[i + 1], 8);
    text += crlf;
  }
  return ToCp1252(text);
}

WriteResult WriteReportFile(const ChannelTexts& captions, const ChannelTexts& values, const ChannelTexts& units,
                            const QString& path) {
  const QByteArray bytes = ReportBytes(captions, values, units);
  return WriteFileAtomically(path, [&](QIODevice& out) { return WriteFully(out, bytes.constData(), bytes.size()); });
}

}  // namespace kestrova
