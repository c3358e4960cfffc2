// Where a decoding run's records go: the window's record store, the batch
// command's streaming writers, a counter.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace kestrova {

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // The stamp (Windows-1252) that this and the following records carry, told
  // before the first record after each change of stamp.
  virtual void StampChanged(std::string_view stamp) = 0;
  // A record, by its frame body (positions BodyStart .. FrameLen - 1).
  virtual void Type1(const std::uint8_t* body) = 0;
  virtual void Type2(const std::uint8_t* body) = 0;
  // About this many bytes of input follow (a file's size): room may be taken
  // in advance.
  virtual void ExpectBytes(std::uint64_t /*bytes*/) {}
};

// A sink whose input a file run may split in two and decode as two halves
// on two cores (telemetry/filerun.h). The later half goes into a sink of its
// own, made by LaterHalf; JoinLater appends it, so that this sink ends as
// one piece would have left it.
class SplitSink : public RecordSink {
 public:
  // Whether the run may be split now (an export bound to the order of the
  // whole run may forbid it).
  virtual bool CanSplit() const { return true; }
  // An empty sink for the later half, filled on another thread. Its records
  // before its first StampChanged carry a stamp not known yet: the one this
  // sink was told last when JoinLater is called.
  virtual std::unique_ptr<SplitSink> LaterHalf() const = 0;
  // Appends the records of `later` (made by this sink's LaterHalf) after
  // this sink's, in their order.
  virtual void JoinLater(SplitSink& later) = 0;
};

// Counts records and holds nothing else.
class CountingSink final : public SplitSink {
 public:
  void StampChanged(std::string_view) override {}
  void Type1(const std::uint8_t*) override { ++type1_; }
  void Type2(const std::uint8_t*) override { ++type2_; }
  std::uint64_t Type1Count() const { return type1_; }
  std::uint64_t Type2Count() const { return type2_; }
  std::unique_ptr<SplitSink> LaterHalf() const override { return std::make_unique<CountingSink>(); }
  void JoinLater(SplitSink& later) override {
    const auto& counts = static_cast<const CountingSink&>(later);
    type1_ += counts.type1_;
    type2_ += counts.type2_;
  }

 private:
  std::uint64_t type1_ = 0, type2_ = 0;
};

// Hands every record to two sinks, in order: a streaming export and a store
// for what needs the whole run at its end.
class TeeSink final : public RecordSink {
 public:
  TeeSink(RecordSink& first, RecordSink& second) : first_(first), second_(second) {}
  void StampChanged(std::string_view stamp) override {
    first_.StampChanged(stamp);
    second_.StampChanged(stamp);
  }
  void Type1(const std::uint8_t* body) override {
    first_.Type1(body);
    second_.Type1(body);
  }
  void Type2(const std::uint8_t* body) override {
    first_.Type2(body);
    second_.Type2(body);
  }
  void ExpectBytes(std::uint64_t bytes) override {
    first_.ExpectBytes(bytes);
    second_.ExpectBytes(bytes);
  }

 private:
  RecordSink& first_;
  RecordSink& second_;
};

}  // namespace kestrova
