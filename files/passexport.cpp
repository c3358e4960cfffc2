#include "files/passexport.h"

#include <string>

#include "files/jsonl.h"
#include "files/savefile.h"
#include "files/tabletext.h"

namespace kestrova {

namespace {

std::string Number(double v) {
  std::string s;
  AppendJsonNumber(s, v);
  return s;
}

std::string Duration(const Pass& p) {
  return p.startMs && p.endMs ? Number(static_cast<double>(*p.endMs - *p.startMs) / 1000.0) : std::string();
}

void AppendCsvHeader(std::string& out) {
  out += "pass;start;end;duration s;type-1 records;type-2 records;alarms";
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
    const PassStats& stats = (*table.stats)[i];
    const std::string alarms = std::to_string((*table.alarms)[i]);
    if (format == TableFormat::Csv) {
      text += std::to_string(i + 1) + ';' + IsoUtc(p.startMs) + ';' + IsoUtc(p.endMs) + ';' + Duration(p) + ';' +
              std::to_string(p.records[0]) + ';' + std::to_string(p.records[1]) + ';' + alarms;
      for (const ChannelStats& s : stats) {
        if (s.count)
          text +=
              ';' + Number(s.min) + ';' + Number(s.Mean()) + ';' + Number(s.max) + ';' + std::to_string(s.violations);
        else
          text += ";;;;";
      }
      text += '\n';
    } else {
      auto time = [](std::optional<std::int64_t> ms) { return ms ? '"' + IsoUtc(ms) + '"' : std::string("null"); };
      const std::string duration = Duration(p);
      text += "{\"pass\":" + std::to_string(i + 1) + ",\"start\":" + time(p.startMs) + ",\"end\":" + time(p.endMs) +
              ",\"durationS\":" + (duration.empty() ? "null" : duration) +
              ",\"type1Records\":" + std::to_string(p.records[0]) +
              ",\"type2Records\":" + std::to_string(p.records[1]) + ",\"alarms\":" + alarms + ",\"channels\":[";
      for (std::size_t ch = 0; ch < stats.size(); ++ch) {
        const ChannelStats& s = stats[ch];
        if (ch) text += ',';
        if (!s.count) {
          text += "null";
          continue;
        }
        text += "{\"min\":" + Number(s.min) + ",\"mean\":" + Number(s.Mean()) + ",\"max\":" + Number(s.max) +
                ",\"violations\":" + std::to_string(s.violations) + '}';
      }
      text += "]}\n";
    }
    if (text.size() >= (1 << 20)) {
      if (!WriteFully(out, text.data(), static_cast<qint64>(text.size()))) return false;
      text.clear();
    }
  }
  return WriteFully(out, text.data(), static_cast<qint64>(text.size()));
}

WriteResult WritePassesFile(const PassTable& table, TableFormat format, const QString& path) {
  return WriteFileAtomically(path, [&](QIODevice& out) { return WritePasses(table, format, out); });
}

}  // namespace kestrova
