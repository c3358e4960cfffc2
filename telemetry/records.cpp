#include "telemetry/records.h"

#include <cstring>

namespace kestrova {

std::string HexByte(std::uint8_t b) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  return {Digits[b >> 4], Digits[b & 15]};
}

void RecordStore::Reset() {
  type1_.clear();
  type2_.clear();
  stamp1_.clear();
  stamp2_.clear();
  stampText_.clear();
  stampStart_.assign(1, 0);
}

std::uint32_t RecordStore::StampId(std::string_view stamp) {
  // Records between two metadata records share their stamp: keep it once.
  const std::size_t ids = stampStart_.size() - 1;
  if (ids > 0) {
    const std::uint32_t last = static_cast<std::uint32_t>(ids - 1);
    const std::size_t begin = stampStart_[last];
    const std::size_t len = stampStart_[last + 1] - begin;
    if (len == stamp.size() && std::memcmp(stampText_.data() + begin, stamp.data(), len) == 0) return last;
  }
  stampText_.insert(stampText_.end(), stamp.begin(), stamp.end());
  stampStart_.push_back(static_cast<std::uint32_t>(stampText_.size()));
  return static_cast<std::uint32_t>(ids);
}

void RecordStore::AddType1(const std::uint8_t* body, std::string_view stamp) {
  type1_.insert(type1_.end(), body, body + Type1BodyLen);
  stamp1_.push_back(StampId(stamp));
}

void RecordStore::AddType2(const std::uint8_t* body, std::string_view stamp) {
  type2_.insert(type2_.end(), body, body + Type2BodyLen);
  stamp2_.push_back(StampId(stamp));
}

const std::uint8_t* RecordStore::Body(int type, std::size_t index) const {
  return type == 1 ? type1_.data() + (index - 1) * Type1BodyLen : type2_.data() + (index - 1) * Type2BodyLen;
}

double RecordStore::Value(int ch, std::size_t index) const { return ChannelValue(ch, Body(TypeOf(ch), index)); }

std::string_view RecordStore::Stamp(int type, std::size_t index) const {
  const std::uint32_t id = (type == 1 ? stamp1_ : stamp2_)[index - 1];
  return {stampText_.data() + stampStart_[id], stampStart_[id + 1] - stampStart_[id]};
}

std::string RecordStore::HexLine(std::size_t index) const {
  static constexpr char Digits[] = "0123456789ABCDEF";
  const std::uint8_t* body = Body(1, index);
  std::string line = std::to_string(Type1FrameLen) + ": ";
  line.reserve(line.size() + 3 * Type1BodyLen);
  for (int i = 0; i < Type1BodyLen; ++i) {
    line.push_back(Digits[body[i] >> 4]);
    line.push_back(Digits[body[i] & 15]);
    line.push_back(' ');
  }
  return line;
}

TelemetryRecord RecordStore::Record(int type, std::size_t index) const {
  TelemetryRecord r;
  r.Stamp = std::string(Stamp(type, index));
  const std::uint8_t* body = Body(type, index);
  for (int ch = 0; ch < ChannelCount; ++ch)
    if (TypeOf(ch) == type) r.Ch[ch] = ChannelValue(ch, body);
  if (type == 1) r.HexLine = HexLine(index);
  return r;
}

std::size_t RecordStore::MemoryBytes() const {
  return type1_.capacity() + type2_.capacity() + (stamp1_.capacity() + stamp2_.capacity()) * 4 +
         stampText_.capacity() + stampStart_.capacity() * 4;
}

}  // namespace kestrova
