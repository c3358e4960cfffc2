#include "files/jsonl.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/savefile.h"
#include "present/cp1252.h"

namespace kestrova {

namespace {

constexpr std::size_t ChunkSize = 1 << 20;

}  // namespace

namespace {

// What a byte becomes inside a JSON string: 0 itself, 'u' a \u00XX escape,
// any other a backslash and that letter.
constexpr std::array<char, 256> EscapeTable = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 'u';
  t['"'] = '"';
  t['\\'] = '\\';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['\b'] = 'b';
  t['\f'] = 'f';
  return t;
}();

constexpr double PowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

char* Copy(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

char* WriteJsonString(char* out, std::string_view utf8) {
  static constexpr char Hex[] = "0123456789abcdef";
  *out++ = '"';
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  while (p < end) {
    // The run up to the next byte that needs an escape, copied at once.
    const char* run = p;
    while (p < end && !EscapeTable[static_cast<unsigned char>(*p)]) ++p;
    out = Copy(out, std::string_view(run, static_cast<std::size_t>(p - run)));
    if (p == end) break;
    const auto u = static_cast<unsigned char>(*p++);
    *out++ = '\\';
    const char e = EscapeTable[u];
    if (e != 'u') {
      *out++ = e;
    } else {
      out = Copy(out, "u00");
      *out++ = Hex[u >> 4];
      *out++ = Hex[u & 15];
    }
  }
  *out++ = '"';
  return out;
}

char* WriteJsonNumber(char* out, double value, int decimals) {
  if (!std::isfinite(value)) return Copy(out, "null");  // JSON has no such numbers
  const double mag = std::fabs(value);
  if (decimals == 0) {
    // Whole numbers below 100000 are their digits (from there on the
    // shortest form may be 1e+05).
    if (mag < 100000 && mag == std::floor(mag) && !(value == 0 && std::signbit(value)))
      return std::to_chars(out, out + 24, static_cast<std::int64_t>(value)).ptr;
    return std::to_chars(out, out + 32, value).ptr;
  }
  decimals = std::min(decimals, 15);
  // The value rounded to `decimals` decimals: from the scaled double where
  // it lies clear of a half by more than the product's rounding can move it.
  char* end;
  const double x = mag * PowersOfTen[decimals];
  const double whole = std::floor(x);
  const double half = x - whole - 0.5;
  if (x < 1e14 && std::fabs(half) > 1e-13 * x + 1e-300) {
    const auto scaled = static_cast<std::uint64_t>(whole) + (half > 0 ? 1 : 0);
    if (scaled == 0) {  // no "-0"
      *out = '0';
      return out + 1;
    }
    char digits[24];
    int len = static_cast<int>(std::to_chars(digits, digits + sizeof digits, scaled).ptr - digits);
    char* p = out;
    if (value < 0) *p++ = '-';
    if (len <= decimals) {
      p = Copy(p, "0.");
      std::memset(p, '0', static_cast<std::size_t>(decimals - len));
      p += decimals - len;
      p = Copy(p, std::string_view(digits, static_cast<std::size_t>(len)));
    } else {
      p = Copy(p, std::string_view(digits, static_cast<std::size_t>(len - decimals)));
      *p++ = '.';
      p = Copy(p, std::string_view(digits + len - decimals, static_cast<std::size_t>(decimals)));
    }
    end = p;
  } else {
    end = std::to_chars(out, out + JsonNumberMax, value, std::chars_format::fixed, decimals).ptr;
  }
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  if (end - out == 2 && out[0] == '-' && out[1] == '0') {  // no "-0"
    *out = '0';
    return out + 1;
  }
  return end;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  const std::size_t at = out.size();
  out.resize(at + 6 * utf8.size() + 2);
  out.resize(static_cast<std::size_t>(WriteJsonString(out.data() + at, utf8) - out.data()));
}

void AppendJsonNumber(std::string& out, double value, int decimals) {
  char buf[JsonNumberMax];
  out.append(buf, WriteJsonNumber(buf, value, decimals));
}

namespace {

// What each Windows-1252 byte becomes inside a JSON string: its character
// in UTF-8, escaped. Every byte is one character and escapes apply to single
// bytes, so a text's JSON is its bytes' pieces one after the other.
struct JsonPiece {
  char text[7];
  std::uint8_t size;
};

const std::array<JsonPiece, 256>& Cp1252JsonPieces() {
  static const std::array<JsonPiece, 256> pieces = [] {
    std::array<JsonPiece, 256> t{};
    for (std::size_t b = 0; b < t.size(); ++b) {
      const char byte = static_cast<char>(b);
      const QByteArray utf8 = FromCp1252(std::string_view(&byte, 1)).toUtf8();
      std::string quoted;
      AppendJsonString(quoted, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
      const std::size_t size = std::min(quoted.size() - 2, sizeof t[b].text);
      std::memcpy(t[b].text, quoted.data() + 1, size);
      t[b].size = static_cast<std::uint8_t>(size);
    }
    return t;
  }();
  return pieces;
}

}  // namespace

// Records between two metadata records share their stamp: convert it once.
class JsonLinesWriter::StampCache {
 public:
  const std::string& Json(std::string_view cp1252) {
    if (!valid_ || cp1252 != last_) {
      last_.assign(cp1252);
      const auto& pieces = Cp1252JsonPieces();
      json_.assign(1, '"');
      for (const char c : cp1252) {
        const JsonPiece& piece = pieces[static_cast<unsigned char>(c)];
        json_.append(piece.text, piece.size);
      }
      json_ += '"';
      valid_ = true;
      ++version_;
    }
    return json_;
  }
  // Changes with each new stamp.
  std::uint64_t Version() const { return version_; }

 private:
  bool valid_ = false;
  std::uint64_t version_ = 0;
  std::string last_, json_;
};

namespace {

// A value raw * factor / 10^decimals (a channel's WholeScale) as
// WriteJsonNumber writes the double nearest to it: its digits, with no
// trailing zeros after the point; whole numbers from 100000 on in their
// shortest form, which may be 1e+05.
char* WriteWholeJson(char* out, std::int64_t v, int decimals) {
  if (decimals == 0) {
    if (v > -100000 && v < 100000) return std::to_chars(out, out + 24, v).ptr;
    return std::to_chars(out, out + 32, static_cast<double>(v)).ptr;
  }
  if (v < 0) *out++ = '-';
  std::uint64_t u = static_cast<std::uint64_t>(v < 0 ? -v : v);
  std::uint64_t unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  out = std::to_chars(out, out + 24, u / unit).ptr;
  std::uint64_t fraction = u % unit;
  if (fraction == 0) return out;
  int digits = decimals;
  while (fraction % 10 == 0) fraction /= 10, --digits;
  *out++ = '.';
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return out + digits;
}

// Each channel's value in whole numbers where its scale allows.
const std::array<std::optional<WholeScale>, ChannelCount>& WholeScales() {
  static const std::array<std::optional<WholeScale>, ChannelCount> scales = [] {
    std::array<std::optional<WholeScale>, ChannelCount> s;
    for (std::size_t ch = 0; ch < s.size(); ++ch) s[ch] = WholeScaleOf(ChannelTable[ch]);
    return s;
  }();
  return scales;
}

// Room a record's line takes at most, besides its stamp.
constexpr std::size_t RecordRoom =
    64 + 24 + ChannelCount * (JsonNumberMax + 1) + 16 + 3 * Type1BodyLen + ChannelCount * 11 + 32;

// One record's line at `out`, which has RecordRoom bytes and the stamp's
// JSON text free; returns its end.
char* WriteRecord(char* out, int type, std::size_t index, const std::string& stampJson, const std::uint8_t* body,
                  const LimitSet* limits) {
  out = Copy(out, type == 1 ? "{\"type\":1,\"index\":" : "{\"type\":2,\"index\":");
  out = std::to_chars(out, out + 24, index).ptr;
  out = Copy(out, ",\"stamp\":");
  out = Copy(out, stampJson);
  out = Copy(out, ",\"values\":[");
  // Channels of the other frame type read 0.
  const auto& scales = WholeScales();
  for (int ch = 0; ch < ChannelCount; ++ch) {
    if (ch > 0) *out++ = ',';
    const auto& scale = scales[static_cast<std::size_t>(ch)];
    if (TypeOf(ch) != type)
      *out++ = '0';
    else if (scale)
      out = WriteWholeJson(out, RawInteger(scale->reader, body + scale->offset) * scale->factor, scale->decimals);
    else
      out = WriteJsonNumber(out, ChannelValue(ch, body), Decimals(ChannelTable[static_cast<std::size_t>(ch)].scaling));
  }
  *out++ = ']';
  if (type == 1) {
    // The hex line, which needs no escapes, straight into the line.
    out = Copy(out, ",\"hex\":\"");
    out = std::to_chars(out, out + 8, Type1FrameLen).ptr;
    out = Copy(out, ": ");
    for (int i = 0; i < Type1BodyLen; ++i) {
      const auto digits = HexByte(body[i]);
      *out++ = digits[0];
      *out++ = digits[1];
      *out++ = ' ';
    }
    *out++ = '"';
  }
  if (limits) {
    out = Copy(out, ",\"severity\":[");
    for (int ch = 0; ch < ChannelCount; ++ch) {
      if (ch > 0) *out++ = ',';
      const ChannelLimits* l = TypeOf(ch) == type ? limits->For(ch) : nullptr;
      if (!l || !ConditionHolds(*l, body)) {
        out = Copy(out, "null");
        continue;
      }
      const Severity severity = Evaluate(*l, ChannelValue(ch, body)).severity;
      out = Copy(out, severity == Severity::None      ? "\"ok\""
                      : severity == Severity::Warning ? "\"warning\""
                                                      : "\"critical\"");
    }
    *out++ = ']';
  }
  return Copy(out, "}\n");
}

}  // namespace

// Records collected for one thread to write as lines.
struct JsonLinesWriter::Batch {
  static constexpr std::size_t Records = 2048;
  struct Entry {
    int type;
    std::size_t index;
    std::size_t stamp;  // in `stamps`
    std::array<std::uint8_t, Type1BodyLen> body;
  };
  std::vector<Entry> entries;
  std::vector<std::string> stamps;  // JSON texts
  std::uint64_t stampVersion = 0;   // the StampCache's of stamps.back()
  std::unique_ptr<char[]> text;     // the lines
  std::size_t size = 0, capacity = 0;

  void Write(const LimitSet* limits) {
    size = 0;
    for (const Entry& e : entries) {
      const std::string& stamp = stamps[e.stamp];
      const std::size_t room = RecordRoom + stamp.size();
      if (capacity - size < room) {
        const std::size_t larger = std::max(2 * capacity, size + room);
        std::unique_ptr<char[]> grown(new char[larger]);  // not zeroed: written before read
        if (size > 0) std::memcpy(grown.get(), text.get(), size);
        text = std::move(grown);
        capacity = larger;
      }
      size = static_cast<std::size_t>(WriteRecord(text.get() + size, e.type, e.index, stamp, e.body.data(), limits) -
                                      text.get());
    }
  }
  void Clear() {
    entries.clear();
    stamps.clear();
    size = 0;
  }
};

// The second thread: writes one batch's lines at a time.
class JsonLinesWriter::Worker {
 public:
  explicit Worker(const LimitSet* limits) : limits_(limits), thread_([this] { Run(); }) {}
  ~Worker() {
    {
      const std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void Give(Batch& batch) {
    {
      const std::lock_guard lock(mutex_);
      job_ = &batch;
    }
    wake_.notify_one();
  }
  // Waits until the batch given is written.
  void Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return job_ == nullptr; });
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return job_ != nullptr || quit_; });
      if (!job_) return;
      Batch* batch = job_;
      lock.unlock();
      batch->Write(limits_);
      lock.lock();
      job_ = nullptr;
      done_.notify_one();
    }
  }

  const LimitSet* limits_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  Batch* job_ = nullptr;
  bool quit_ = false;
  std::thread thread_;  // last: starts once the rest is set up
};

JsonLinesWriter::JsonLinesWriter(QIODevice& out, const LimitSet* limits, bool twoThreads)
    : out_(out), limits_(limits), stamps_(std::make_unique<StampCache>()) {
  if (twoThreads) {
    batches_ = std::make_unique<Batch[]>(2);
    for (int i = 0; i < 2; ++i) batches_[i].entries.reserve(Batch::Records);
  }
}

JsonLinesWriter::~JsonLinesWriter() = default;

bool JsonLinesWriter::Add(int type, std::size_t index, std::string_view stamp, const std::uint8_t* body) {
  const std::string& stampJson = stamps_->Json(stamp);
  if (batches_) {
    Batch& b = batches_[filling_];
    if (b.stamps.empty() || b.stampVersion != stamps_->Version()) {
      b.stamps.push_back(stampJson);
      b.stampVersion = stamps_->Version();
    }
    Batch::Entry& e = b.entries.emplace_back();
    e.type = type;
    e.index = index;
    e.stamp = b.stamps.size() - 1;
    std::memcpy(e.body.data(), body, type == 1 ? Type1BodyLen : Type2BodyLen);
    if (b.entries.size() < Batch::Records) return ok_;
    if (!workerHas_) {
      // This batch goes to the worker; the other one fills meanwhile.
      if (!worker_) worker_ = std::make_unique<Worker>(limits_);
      worker_->Give(b);
      workerHas_ = true;
      filling_ ^= 1;
      return ok_;
    }
    return WriteBatches();
  }
  const std::size_t room = RecordRoom + stampJson.size();
  if (capacity_ - size_ < room) {
    // Not zeroed: every byte is written before it is used.
    std::unique_ptr<char[]> larger(new char[ChunkSize + room]);
    if (size_ > 0) std::memcpy(larger.get(), buffer_.get(), size_);
    buffer_ = std::move(larger);
    capacity_ = ChunkSize + room;
  }
  size_ = static_cast<std::size_t>(WriteRecord(buffer_.get() + size_, type, index, stampJson, body, limits_) -
                                   buffer_.get());
  return size_ < ChunkSize || Finish();
}

// Writes the batch being filled here, and the worker's (the earlier one)
// before it.
bool JsonLinesWriter::WriteBatches() {
  Batch& mine = batches_[filling_];
  Batch& theirs = batches_[filling_ ^ 1];
  mine.Write(limits_);
  if (workerHas_) {
    worker_->Wait();
    workerHas_ = false;
    ok_ = ok_ && WriteFully(out_, theirs.text.get(), static_cast<qint64>(theirs.size));
    theirs.Clear();
  }
  ok_ = ok_ && WriteFully(out_, mine.text.get(), static_cast<qint64>(mine.size));
  mine.Clear();
  return ok_;
}

bool JsonLinesWriter::Finish() {
  if (batches_) return WriteBatches();
  ok_ = ok_ && WriteFully(out_, buffer_.get(), static_cast<qint64>(size_));
  size_ = 0;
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
  JsonLinesWriter::StampCache stamps;
  const std::string& stampJson = stamps.Json(store.Stamp(type, index));
  std::string line(RecordRoom + stampJson.size(), '\0');
  line.resize(static_cast<std::size_t>(
      WriteRecord(line.data(), type, index, stampJson, store.Body(type, index), limits) - line.data()));
  return line;
}

WriteResult WriteJsonLinesFile(const RecordStore& store, const QString& path, const LimitSet* limits) {
  return WriteFileAtomically(path, [&](QIODevice& out) { return WriteJsonLines(store, out, limits); });
}

}  // namespace kestrova
