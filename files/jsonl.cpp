#include "files/jsonl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "files/savefile.h"
#include "present/cp1252.h"

namespace kestrova {

namespace {

constexpr std::size_t ChunkSize = 1 << 20;

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  static constexpr char Hex[] = "0123456789abcdef";
  out += '"';
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += Hex[u >> 4];
          out += Hex[u & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void AppendJsonNumber(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) {  // JSON has no such numbers
    out += "null";
    return;
  }
  char buf[352];  // the longest fixed form of a double
  if (decimals == 0) {
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
    return;
  }
  char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals).ptr;
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  if (end - buf == 2 && buf[0] == '-' && buf[1] == '0') {  // no "-0"
    out += '0';
    return;
  }
  out.append(buf, end);
}

// Records between two metadata records share their stamp: convert it once.
class JsonLinesWriter::StampCache {
 public:
  const std::string& Json(std::string_view cp1252) {
    if (!valid_ || cp1252 != last_) {
      last_.assign(cp1252);
      const QByteArray utf8 = FromCp1252(cp1252).toUtf8();
      json_.clear();
      AppendJsonString(json_, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
      valid_ = true;
    }
    return json_;
  }

 private:
  bool valid_ = false;
  std::string last_, json_;
};

namespace {

void AppendRecord(std::string& out, int type, std::size_t index, std::string_view stamp, const std::uint8_t* body,
                  JsonLinesWriter::StampCache& stamps, const LimitSet* limits) {
  out += "{\"type\":";
  out += type == 1 ? '1' : '2';
  out += ",\"index\":";
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, index).ptr);
  out += ",\"stamp\":";
  out += stamps.Json(stamp);
  out += ",\"values\":[";
  // Channels of the other frame type read 0.
  for (int ch = 0; ch < ChannelCount; ++ch) {
    if (ch > 0) out += ',';
    AppendJsonNumber(out, TypeOf(ch) == type ? ChannelValue(ch, body) : 0.0, Decimals(ChannelTable[ch].scaling));
  }
  out += ']';
  if (type == 1) {
    out += ",\"hex\":";
    AppendJsonString(out, HexLine(body));
  }
  if (limits) {
    out += ",\"severity\":[";
    for (int ch = 0; ch < ChannelCount; ++ch) {
      if (ch > 0) out += ',';
      const ChannelLimits* l = TypeOf(ch) == type ? limits->For(ch) : nullptr;
      if (!l || !ConditionHolds(*l, body)) {
        out += "null";
        continue;
      }
      const Severity severity = Evaluate(*l, ChannelValue(ch, body)).severity;
      out += severity == Severity::None ? "\"ok\"" : severity == Severity::Warning ? "\"warning\"" : "\"critical\"";
    }
    out += ']';
  }
  out += "}\n";
}

}  // namespace

JsonLinesWriter::JsonLinesWriter(QIODevice& out, const LimitSet* limits)
    : out_(out), limits_(limits), stamps_(std::make_unique<StampCache>()) {
  buffer_.reserve(ChunkSize + 4096);
}

JsonLinesWriter::~JsonLinesWriter() = default;

bool JsonLinesWriter::Add(int type, std::size_t index, std::string_view stamp, const std::uint8_t* body) {
  AppendRecord(buffer_, type, index, stamp, body, *stamps_, limits_);
  return buffer_.size() < ChunkSize || Finish();
}

bool JsonLinesWriter::Finish() {
  ok_ = ok_ && WriteFully(out_, buffer_.data(), static_cast<qint64>(buffer_.size()));
  buffer_.clear();
  return ok_;
}

bool WriteJsonLines(const RecordStore& store, QIODevice& out, const LimitSet* limits) {
  JsonLinesWriter writer(out, limits);
  for (int type = 1; type <= 2; ++type) {
    const std::size_t count = store.Count(type);
    for (std::size_t index = 1; index <= count; ++index)
      if (!writer.Add(type, index, store.Stamp(type, index), store.Body(type, index))) return false;
  }
  return writer.Finish();
}

std::string JsonLine(const RecordStore& store, int type, std::size_t index, const LimitSet* limits) {
  std::string line;
  JsonLinesWriter::StampCache stamps;
  AppendRecord(line, type, index, store.Stamp(type, index), store.Body(type, index), stamps, limits);
  return line;
}

WriteResult WriteJsonLinesFile(const RecordStore& store, const QString& path, const LimitSet* limits) {
  return WriteFileAtomically(path, [&](QIODevice& out) { return WriteJsonLines(store, out, limits); });
}

}  // namespace kestrova
