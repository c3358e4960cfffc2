/*
 * Builds the pass tables as CSV or JSON Lines in one growing std::string and hands it to the
 * device in chunks of about a mebibyte, so a long list is never held whole. Both writers begin
 * each line with the same pass, start, end and duration columns through AppendCsvTimes or
 * AppendJsonTimes. Both end with a last Flush that writes whatever remains. A station's name is
 * either written as its stored bytes or escaped for display, as the caller chooses.
 */
#include "files/passexport.h"

#include <string>

#include "files/jsonl.h"
#include "files/nativepath.h"
#include "files/savefile.h"
#include "files/tabletext.h"
#include "present/escape.h"

namespace kestrova {

namespace {

// Used where no channel scale applies, for means and durations, so the number keeps
// AppendJsonNumber's default precision.
std::string Number(double v) {
  std::string s;
  AppendJsonNumber(s, v);
  return s;
}

// A channel's value with no more decimals than its scale gives.
std::string Value(std::size_t channel, double v) {
  std::string s;
  AppendJsonNumber(s, v, Decimals(ChannelTable[channel].scaling));
  return s;
}

// Empty when either time is missing; otherwise seconds, e.g. 1000 ms and 4500 ms give 3.5.
std::string Duration(std::optional<std::int64_t> startMs, std::optional<std::int64_t> endMs) {
  return startMs && endMs ? Number(static_cast<double>(*endMs - *startMs) / 1000.0) : std::string();
}

// The columns every pass list begins with.
constexpr const char* CsvTimesHeader = "pass;start;end;duration s";

void AppendCsvTimes(std::string& out, std::size_t pass, std::optional<std::int64_t> startMs,
                    std::optional<std::int64_t> endMs) {
  out += std::to_string(pass) + ';' + IsoUtc(startMs) + ';' + IsoUtc(endMs) + ';' + Duration(startMs, endMs);
}

// `{"pass":1,"start":"...","end":"...","durationS":...` (the object left open).
void AppendJsonTimes(std::string& out, std::size_t pass, std::optional<std::int64_t> startMs,
                     std::optional<std::int64_t> endMs) {
  // A missing time becomes JSON null rather than the empty field CSV uses.
  auto time = [](std::optional<std::int64_t> ms) { return ms ? '"' + IsoUtc(ms) + '"' : std::string("null"); };
  const std::string duration = Duration(startMs, endMs);
  out += "{\"pass\":" + std::to_string(pass) + ",\"start\":" + time(startMs) + ",\"end\":" + time(endMs) +
         ",\"durationS\":" + (duration.empty() ? "null" : duration);
}

// Writes the collected text once it is large, or with `last`.
bool Flush(std::string& text, QIODevice& out, bool last) {
  // Below 1 << 20 (1048576) bytes the text keeps growing; with `last` it is written whatever its
  // size, even when empty.
  if (!last && text.size() < (1 << 20)) return true;
  const bool ok = WriteFully(out, text.data(), static_cast<qint64>(text.size()));
  // Cleared on failure too; every caller stops at the first false.
  text.clear();
  return ok;
}

void AppendCsvHeader(std::string& out) {
  out += CsvTimesHeader;
  out += ";type-1 records;type-2 records;alarms";
  // Four columns per channel, e.g. channel 3 with caption X gives "3 X min", "3 X mean", "3 X max"
  // and "3 X violations".
  for (const Channel& c : ChannelTable)
    for (const char* what : {" min", " mean", " max", " violations"})
      out += ';' + std::to_string(c.number) + ' ' + std::string(c.caption) + what;
  out += '\n';
}

}  // namespace

bool WritePasses(const PassTable& table, TableFormat format, QIODevice& out) {
  std::string text;
  if (format == TableFormat::Csv) AppendCsvHeader(text);
  const std::vector<Pass>& passes = table.passes->Passes();
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const Pass& p = passes[i];
    // The statistics and alarm counts are indexed in step with the passes, so each must hold at
    // least one entry per pass.
    const PassStats& stats = (*table.stats)[i];
    const std::string alarms = std::to_string((*table.alarms)[i]);
    if (format == TableFormat::Csv) {
      AppendCsvTimes(text, i + 1, p.startMs, p.endMs);
      text += ';' + std::to_string(p.records[0]) + ';' + std::to_string(p.records[1]) + ';' + alarms;
      for (std::size_t ch = 0; ch < stats.size(); ++ch) {
        const ChannelStats& s = stats[ch];
        // A channel without records gets four empty fields, so the columns stay under their
        // headers.
        if (s.count)
          text += ';' + Value(ch, s.min) + ';' + Number(s.Mean()) + ';' + Value(ch, s.max) + ';' +
                  std::to_string(s.violations);
        else
          text += ";;;;";
      }
      text += '\n';
    } else {
      AppendJsonTimes(text, i + 1, p.startMs, p.endMs);
      text += ",\"type1Records\":" + std::to_string(p.records[0]) +
              ",\"type2Records\":" + std::to_string(p.records[1]) + ",\"alarms\":" + alarms + ",\"channels\":[";
      for (std::size_t ch = 0; ch < stats.size(); ++ch) {
        const ChannelStats& s = stats[ch];
        if (ch) text += ',';
        // null keeps each entry's position in the array equal to its channel index.
        if (!s.count) {
          text += "null";
          continue;
        }
        text += "{\"min\":" + Value(ch, s.min) + ",\"mean\":" + Number(s.Mean()) + ",\"max\":" + Value(ch, s.max) +
                ",\"violations\":" + std::to_string(s.violations) + '}';
      }
      text += "]}\n";
    }
    // Checked after every pass, so a failing device stops the export at once.
    if (!Flush(text, out, false)) return false;
  }
  return Flush(text, out, true);
}

WriteResult WritePassesFile(const PassTable& table, TableFormat format, const QString& path) {
  return WriteFileAtomically(path, [&](QIODevice& out) { return WritePasses(table, format, out); });
}

bool WriteStationPasses(const std::vector<StationPass>& passes, TableFormat format, NameText names, QIODevice& out) {
  // Exact keeps the stored bytes. Otherwise the bytes are read as a native path, which keeps bytes
  // that are not UTF-8, and control characters are escaped for display.
  auto name = [names](const std::string& bytes) {
    if (names == NameText::Exact) return bytes;
    return EscapeControls(PathFromNative(QByteArray::fromStdString(bytes))).toStdString();
  };
  std::string text;
  if (format == TableFormat::Csv) {
    text += CsvTimesHeader;
    text += ";frames;unique frames;type-1 records;type-2 records;station;station frames\n";
  }
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const StationPass& p = passes[i];
    const std::string counts = std::to_string(p.frames) + ';' + std::to_string(p.uniqueFrames) + ';' +
                               std::to_string(p.type1) + ';' + std::to_string(p.type2);
    if (format == TableFormat::Csv) {
      // Each station gets its own line, which repeats the pass's columns. A pass without stations
      // writes no CSV line at all, while JSON still writes it with an empty array.
      for (const auto& [station, frames] : p.stations) {
        AppendCsvTimes(text, i + 1, p.startMs, p.endMs);
        text += ';' + counts + ';';
        AppendCsvQuoted(text, name(station));
        text += ';' + std::to_string(frames) + '\n';
      }
    } else {
      AppendJsonTimes(text, i + 1, p.startMs, p.endMs);
      text += ",\"frames\":" + std::to_string(p.frames) + ",\"uniqueFrames\":" + std::to_string(p.uniqueFrames) +
              ",\"type1Records\":" + std::to_string(p.type1) + ",\"type2Records\":" + std::to_string(p.type2) +
              ",\"stations\":[";
      for (std::size_t s = 0; s < p.stations.size(); ++s) {
        if (s) text += ',';
        text += "{\"name\":";
        AppendJsonString(text, name(p.stations[s].first));
        text += ",\"frames\":" + std::to_string(p.stations[s].second) + '}';
      }
      text += "]}\n";
    }
    if (!Flush(text, out, false)) return false;
  }
  return Flush(text, out, true);
}

}  // namespace kestrova
