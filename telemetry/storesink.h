// The record store as a decoding run's sink: the window keeps every record.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "telemetry/records.h"
#include "telemetry/recordsink.h"

namespace kestrova {

class StoreSink final : public SplitSink {
 public:
  // New decoding run: both counts become 0 (the decoder then tells the stamp
  // again, see Decoder::StartRun).
  void Reset() { store_.Reset(); }

  void StampChanged(std::string_view stamp) override { stampId_ = store_.AddStamp(stamp); }
  void Type1(const std::uint8_t* body) override { store_.AddType1(body, stampId_); }
  void Type2(const std::uint8_t* body) override { store_.AddType2(body, stampId_); }
  void ExpectBytes(std::uint64_t bytes) override;

  // For the later half of a split file: records before its first stamp carry
  // a stamp not known yet, which JoinLater replaces by this sink's current
  // stamp (told to it already).
  std::unique_ptr<SplitSink> LaterHalf() const override {
    auto later = std::make_unique<StoreSink>();
    later->inherit_ = later->stampId_ = later->store_.UnsharedStamp();
    return later;
  }
  void JoinLater(SplitSink& later) override {
    const auto& half = static_cast<const StoreSink&>(later);
    store_.Append(half.store_, half.inherit_, stampId_);
  }

  const RecordStore& Records() const { return store_; }

 private:
  RecordStore store_;
  std::uint32_t stampId_ = 0;
  std::uint32_t inherit_ = 0;
};

}  // namespace kestrova
