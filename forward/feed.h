// Received bytes to forwarding bodies: cuts a stream (a live reception's
// blocks, or a capture file's) into frames as an import does, gives each the
// time an import gives it (the stream's last metadata record's stamp, or
// while the stream has carried none the block's receive stamp), and encodes
// every frame ForwardsFrame takes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "capture/kiss.h"
#include "forward/form.h"

namespace kestrova {

class FormFeed {
 public:
  using BodyHandler = std::function<void(std::string body)>;
  FormFeed(ForwardStation station, BodyHandler onBody);

  // A block with its receive stamp ("2026-12-13 08:31:07.123 UTC"; empty
  // for a capture file, whose frames have only their metadata's times).
  void AddBlock(const std::uint8_t* data, std::size_t n, std::string_view receiveStamp);
  // The end of a connection or a file: a frame in progress is dropped (a
  // metadata record cut off still gives its stamp); the stamp carries on.
  void EndOfInput();

  std::uint64_t Forwarded() const { return forwarded_; }
  // The satellite's frames without a time to send (no stamp that reads as one).
  std::uint64_t Untimed() const { return untimed_; }

 private:
  void OnFrame(const Frame& f);

  ForwardStation station_;
  BodyHandler onBody_;
  KissReader reader_;
  std::string receiveStamp_, metadataStamp_;
  bool streamHasMetadata_ = false;
  std::uint64_t forwarded_ = 0, untimed_ = 0;
};

}  // namespace kestrova
