// The record store as a decoding run's sink: the window keeps every record.
#pragma once

#include <cstdint>
#include <string_view>

#include "telemetry/records.h"
#include "telemetry/recordsink.h"

namespace kestrova {

class StoreSink final : public RecordSink {
 public:
  // New decoding run: both counts become 0 (the decoder then tells the stamp
  // again, see Decoder::StartRun).
  void Reset() { store_.Reset(); }

  void StampChanged(std::string_view stamp) override { stampId_ = store_.AddStamp(stamp); }
  void Type1(const std::uint8_t* body) override { store_.AddType1(body, stampId_); }
  void Type2(const std::uint8_t* body) override { store_.AddType2(body, stampId_); }
  void ExpectBytes(std::uint64_t bytes) override;

  // For the later half of a split file: records before its first stamp carry
  // a stamp not known yet, which Append replaces.
  void InheritStamp() { inherit_ = stampId_ = store_.UnsharedStamp(); }
  // Appends the later half's records, in order; those that inherited take
  // this sink's current stamp (told to it already).
  void Append(const StoreSink& later) { store_.Append(later.store_, later.inherit_, stampId_); }

  const RecordStore& Records() const { return store_; }

 private:
  RecordStore store_;
  std::uint32_t stampId_ = 0;
  std::uint32_t inherit_ = 0;
};

}  // namespace kestrova
