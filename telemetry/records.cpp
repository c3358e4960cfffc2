/*
 * Keeps record bodies in chunked arrays with one stamp id per record; each id maps to an offset
 * and length in one shared text buffer. InternStamp reuses the last id when its text repeats,
 * while AddStamp always adds a new id. UnsharedStamp makes a placeholder id, and Append maps that
 * placeholder to a caller-given id when it copies another store's records after this one's.
 */
#include "telemetry/records.h"

#include <cstring>

namespace kestrova {

void RecordStore::Reset() {
  type1_.clear();
  type2_.clear();
  stamp1_.clear();
  stamp2_.clear();
  stampText_.clear();
  stamps_.clear();
  sharedFrom_ = 0;
}

std::uint32_t RecordStore::UnsharedStamp() {
  // An empty entry. Setting sharedFrom_ past it keeps InternStamp from handing this id to a later
  // empty stamp.
  stamps_.push_back(StampRef{0, 0});
  sharedFrom_ = stamps_.size();
  return static_cast<std::uint32_t>(stamps_.size() - 1);
}

std::uint32_t RecordStore::InternStamp(std::string_view stamp) {
  // Records between two metadata records share their stamp: keep it once.
  if (stamps_.size() > sharedFrom_) {
    const std::uint32_t last = static_cast<std::uint32_t>(stamps_.size() - 1);
    const StampRef ref = stamps_[last];
    if (ref.length == stamp.size() &&
        (stamp.empty() || std::memcmp(&stampText_[ref.offset], stamp.data(), ref.length) == 0))
      return last;
  }
  return AddStamp(stamp);
}

std::uint32_t RecordStore::AddStamp(std::string_view stamp) {
  std::uint64_t offset = 0;
  if (!stamp.empty()) {
    std::memcpy(stampText_.GrowBy(stamp.size()), stamp.data(), stamp.size());
    // The new text ends at the buffer's end, so it starts stamp.size() bytes back; an empty stamp
    // stores no text and keeps offset 0.
    offset = stampText_.size() - stamp.size();
  }
  // The mask keeps the offset within the 48-bit field.
  stamps_.push_back(StampRef{offset & 0xFFFFFFFFFFFF, static_cast<std::uint16_t>(stamp.size())});
  return static_cast<std::uint32_t>(stamps_.size() - 1);
}

void RecordStore::AddType1(const std::uint8_t* body, std::string_view stamp) { AddType1(body, InternStamp(stamp)); }

void RecordStore::AddType2(const std::uint8_t* body, std::string_view stamp) { AddType2(body, InternStamp(stamp)); }

void RecordStore::Reserve(std::size_t type1, std::size_t type2) {
  type1_.Reserve(type1_.size() + type1);
  stamp1_.Reserve(stamp1_.size() + type1);
  type2_.Reserve(type2_.size() + type2);
  stamp2_.Reserve(stamp2_.size() + type2);
}

void RecordStore::Append(const RecordStore& other, std::uint32_t inherit, std::uint32_t inheritAs) {
  // Stamp ids of `other` become ids of this store.
  std::vector<std::uint32_t> ids(other.stamps_.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const StampRef ref = other.stamps_[i];
    // Ids are interned in ascending order, so mapped ids keep arrival order; the first of them may
    // reuse this store's last id when its text matches.
    ids[i] = i == inherit ? inheritAs
                          : InternStamp(ref.length ? std::string_view(&other.stampText_[ref.offset], ref.length)
                                                   : std::string_view());
  }
  type1_.Append(other.type1_);
  type2_.Append(other.type2_);
  for (const std::uint32_t id : other.stamp1_) stamp1_.push_back(ids[id]);
  for (const std::uint32_t id : other.stamp2_) stamp2_.push_back(ids[id]);
}

const std::uint8_t* RecordStore::Body(int type, std::size_t index) const {
  return type == 1 ? type1_[index - 1].data() : type2_[index - 1].data();
}

std::size_t RecordStore::Contiguous(int type, std::size_t index) const {
  const std::size_t perChunk = type == 1 ? decltype(type1_)::PerChunk : decltype(type2_)::PerChunk;
  // E.g. with 1024 per chunk, index 1020 leaves 5 records (1020 to 1024) in its chunk; index must
  // not exceed Count(type).
  const std::size_t inChunk = perChunk - (index - 1) % perChunk;
  const std::size_t left = Count(type) - (index - 1);
  return inChunk < left ? inChunk : left;
}

double RecordStore::Value(int ch, std::size_t index) const { return ChannelValue(ch, Body(TypeOf(ch), index)); }

std::string_view RecordStore::Stamp(int type, std::size_t index) const {
  return StampText((type == 1 ? stamp1_ : stamp2_)[index - 1]);
}

std::string RecordStore::HexLine(std::size_t index) const { return ::kestrova::HexLine(Body(1, index)); }

std::string HexLine(const std::uint8_t* body) {
  // The prefix is the frame length; each body byte adds two hex digits and a space, trailing space
  // included.
  std::string line = std::to_string(Type1FrameLen) + ": ";
  line.reserve(line.size() + 3 * Type1BodyLen);
  for (int i = 0; i < Type1BodyLen; ++i) {
    const auto digits = HexByte(body[i]);
    line.append(digits.data(), digits.size());
    line.push_back(' ');
  }
  return line;
}

std::size_t RecordStore::MemoryBytes() const {
  return type1_.MemoryBytes() + type2_.MemoryBytes() + stamp1_.MemoryBytes() + stamp2_.MemoryBytes() +
         stampText_.MemoryBytes() + stamps_.MemoryBytes();
}

}  // namespace kestrova
