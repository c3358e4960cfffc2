/*
 * Writes alarm episodes as semicolon-separated CSV under a header row, or as JSON Lines, one
 * episode per line. WriteAlarms gathers the text in memory and hands it to WriteFully each time it
 * reaches 1 MiB and once more at the end, stopping at the first failed write. Stamps arrive as
 * Windows-1252 and go through StampUtf8. Stamps and acknowledger names are written either exactly
 * or with controls escaped for a terminal. WriteAlarmsFile runs the same writer inside
 * WriteFileAtomically.
 */
#include "files/alarmexport.h"

#include <string>

#include "files/jsonl.h"
#include "files/savefile.h"
#include "files/tabletext.h"
#include "present/escape.h"

namespace kestrova {

namespace {

// A value of the channel as JSON Lines write it: no more decimals than the
// channel's scale gives (74.6, not 74.60000000000001).
std::string Value(const Channel& c, double v) {
  std::string s;
  AppendJsonNumber(s, v, Decimals(c.scaling));
  return s;
}

// UTF-8 text as written: exact, or for a terminal.
std::string Text(const std::string& utf8, NameText texts) {
  // Exact leaves the bytes as they are. Any other choice decodes them as UTF-8 and escapes control
  // characters.
  return texts == NameText::Exact ? utf8 : EscapeControls(QString::fromUtf8(utf8)).toStdString();
}

std::string Stamp(const std::string& cp1252, NameText texts) { return Text(StampUtf8(cp1252), texts); }

void AppendCsv(std::string& out, const AlarmEpisode& e, NameText texts) {
  const Channel& c = ChannelTable[static_cast<std::size_t>(e.channel)];
  out += std::to_string(e.channel) + ';' + std::string(c.caption) + ';' + SeverityName(e.severity) + ';' +
         (e.worstHigh ? "high" : "low") + ';' + std::to_string(e.firstRecord) + ';';
  AppendCsvQuoted(out, Stamp(e.firstStamp, texts));
  out += ';' + std::to_string(e.lastRecord) + ';';
  AppendCsvQuoted(out, Stamp(e.lastStamp, texts));
  out += ';' + std::to_string(e.count) + ';' + Value(c, e.worstValue) + ';' + std::string(c.unit) + ';' +
         AlarmStateName(e.State()) + ';';
  if (e.acknowledged) {
    AppendCsvQuoted(out, Text(e.acknowledged->who, texts));
    out += ';' + IsoUtc(e.acknowledged->whenMs);
  } else {
    out += ';';
  }
  out += '\n';
}

void AppendJson(std::string& out, const AlarmEpisode& e, NameText texts) {
  const Channel& c = ChannelTable[static_cast<std::size_t>(e.channel)];
  out += "{\"channel\":" + std::to_string(e.channel) + ",\"caption\":";
  AppendJsonString(out, c.caption);
  out += ",\"severity\":\"" + std::string(SeverityName(e.severity)) + "\",\"side\":\"" +
         (e.worstHigh ? "high" : "low") + "\",\"firstRecord\":" + std::to_string(e.firstRecord) + ",\"firstStamp\":";
  AppendJsonString(out, Stamp(e.firstStamp, texts));
  out += ",\"lastRecord\":" + std::to_string(e.lastRecord) + ",\"lastStamp\":";
  AppendJsonString(out, Stamp(e.lastStamp, texts));
  out += ",\"records\":" + std::to_string(e.count) + ",\"worstValue\":";
  out += Value(c, e.worstValue);
  out += ",\"unit\":";
  AppendJsonString(out, c.unit);
  out += ",\"state\":\"" + std::string(AlarmStateName(e.State())) + '"';
  // Unlike the CSV row, an unacknowledged episode gets no acknowledgedBy or acknowledgedAt keys at
  // all.
  if (e.acknowledged) {
    out += ",\"acknowledgedBy\":";
    AppendJsonString(out, Text(e.acknowledged->who, texts));
    out += ",\"acknowledgedAt\":\"" + IsoUtc(e.acknowledged->whenMs) + '"';
  }
  out += "}\n";
}

}  // namespace

bool WriteAlarms(const std::vector<AlarmEpisode>& episodes, TableFormat format, QIODevice& out, NameText texts) {
  std::string text;
  if (format == TableFormat::Csv)
    text =
        "channel;caption;severity;side;first record;first stamp;last record;last stamp;records;worst value;unit;"
        "state;acknowledged by;acknowledged at\n";
  for (const AlarmEpisode& e : episodes) {
    if (format == TableFormat::Csv)
      AppendCsv(text, e, texts);
    else
      AppendJson(text, e, texts);
    // Flushing at 1 MiB bounds the buffer for long episode lists. A failed write returns false at
    // once, so part of the output may already have been written.
    if (text.size() >= (1 << 20)) {
      if (!WriteFully(out, text.data(), static_cast<qint64>(text.size()))) return false;
      text.clear();
    }
  }
  // Writes the remainder. With no episodes, this is only the CSV header, or nothing for JSON
  // Lines.
  return WriteFully(out, text.data(), static_cast<qint64>(text.size()));
}

WriteResult WriteAlarmsFile(const std::vector<AlarmEpisode>& episodes, TableFormat format, const QString& path) {
  return WriteFileAtomically(path, [&](QIODevice& out) { return WriteAlarms(episodes, format, out); });
}

}  // namespace kestrova
