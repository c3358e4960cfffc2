// Record store: the decoded type-1 and type-2 records of one decoding run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/channels.h"
#include "telemetry/chunked.h"

namespace kestrova {

// HexByte(b): two upper-case hexadecimal digits.
inline constexpr std::array<char, 2> HexByte(std::uint8_t b) {
  constexpr char Digits[] = "0123456789ABCDEF";
  return {Digits[b >> 4], Digits[b & 15]};
}

// "89: 0A FF ... ": the hex line of a type-1 record's body.
std::string HexLine(const std::uint8_t* type1Body);

// Holds records compactly: the frame body bytes and a shared stamp per record.
// Channel values, texts and the hex line are derived on demand, so a record
// costs its body (70 or 16 bytes) plus a 4-byte stamp reference.
// Indices are 1-based, as the window counts records.
class RecordStore {
 public:
  // New decoding run: both counts become 0.
  void Reset();

  // Store a record from its frame body (positions 19 .. FrameLen - 1) and the
  // stamp current when it was decoded.
  void AddType1(const std::uint8_t* body, std::string_view stamp);
  void AddType2(const std::uint8_t* body, std::string_view stamp);

  // The same with a stamp kept once by InternStamp (the decoding run interns
  // each metadata record's stamp once, not once per record).
  std::uint32_t InternStamp(std::string_view stamp);
  // A stamp kept as a new entry, not compared with the last one (for a
  // caller that knows the stamp changed).
  std::uint32_t AddStamp(std::string_view stamp);
  void AddType1(const std::uint8_t* body, std::uint32_t stampId) {
    std::memcpy(type1_.Grow()->data(), body, Type1BodyLen);
    stamp1_.push_back(stampId);
  }
  void AddType2(const std::uint8_t* body, std::uint32_t stampId) {
    std::memcpy(type2_.Grow()->data(), body, Type2BodyLen);
    stamp2_.push_back(stampId);
  }

  // A new stamp that InternStamp never shares: stands for a stamp not known
  // yet (see Append).
  std::uint32_t UnsharedStamp();

  // Room for about this many more records of each type, taken in advance.
  void Reserve(std::size_t type1, std::size_t type2);

  // Appends every record of `other`, in order; other's records that carry
  // stamp `inherit` of other take stamp `inheritAs` of this store instead.
  void Append(const RecordStore& other, std::uint32_t inherit, std::uint32_t inheritAs);

  std::size_t Type1Count() const { return type1_.size(); }
  std::size_t Type2Count() const { return type2_.size(); }
  std::size_t Count(int type) const { return type == 1 ? Type1Count() : Type2Count(); }

  // Channel ch of record `index` (1 .. Count(TypeOf(ch))) of the channel's type.
  double Value(int ch, std::size_t index) const;
  std::string_view Stamp(int type, std::size_t index) const;
  // The id of that stamp: ids grow in the order the stamps arrived, so they
  // order records of both types by arrival.
  std::uint32_t StampId(int type, std::size_t index) const { return (type == 1 ? stamp1_ : stamp2_)[index - 1]; }
  // Every stamp kept, by id (0 .. StampCount() - 1).
  std::size_t StampCount() const { return stamps_.size(); }
  std::string_view StampText(std::uint32_t id) const {
    const StampRef ref = stamps_[id];
    return ref.length ? std::string_view(&stampText_[ref.offset], ref.length) : std::string_view();
  }
  // "89: 0A FF ... " for type-1 record `index`.
  std::string HexLine(std::size_t index) const;
  const std::uint8_t* Body(int type, std::size_t index) const;
  // How many records of `type` from `index` on lie side by side in memory:
  // for k below it, record index + k's body is k body lengths past Body(type, index).
  std::size_t Contiguous(int type, std::size_t index) const;

  // Bytes the store has allocated.
  std::size_t MemoryBytes() const;

 private:
  struct StampRef {
    std::uint64_t offset : 48;
    std::uint64_t length : 16;  // a stamp holds at most 510 characters
  };
  ChunkedArray<std::array<std::uint8_t, Type1BodyLen>> type1_;
  ChunkedArray<std::array<std::uint8_t, Type2BodyLen>> type2_;
  ChunkedArray<std::uint32_t> stamp1_, stamp2_;  // stamp id per record
  ChunkedArray<char> stampText_;                 // all stamps; none straddles a chunk
  ChunkedArray<StampRef> stamps_;                // id -> text
  std::size_t sharedFrom_ = 0;                   // InternStamp shares only ids from here on
};

}  // namespace kestrova
