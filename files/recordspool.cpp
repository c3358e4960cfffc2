/*
 * Keeps fixed-length record bodies, and the stamps placed between them, in a block in memory. The
 * block goes to the spool file once it reaches 1 MiB, and ReadBack replays everything in the order
 * added. A stamp entry applies to every body after it until the next stamp, and VisitBlock carries
 * it across block boundaries. ok_ and error_ keep the first failure; later blocks are then dropped
 * instead of written.
 */
#include "files/recordspool.h"

#include <cstring>

#include "files/savefile.h"

namespace kestrova {

namespace {

// The spool holds blocks: a 4-byte length, then whole entries, each a body
// ('B' and the body) or a change of stamp ('S', a 4-byte length, the stamp).
constexpr std::size_t BlockSize = 1 << 20;
constexpr char BodyTag = 'B', StampTag = 'S';

// Lengths are written in host byte order, which works because only this object reads them back.
void AppendSize(std::string& out, std::uint32_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }

std::uint32_t ReadSize(const char* p) {
  std::uint32_t n;
  std::memcpy(&n, p, sizeof n);
  return n;
}

}  // namespace

RecordSpool::RecordSpool(std::size_t bodyLen) : bodyLen_(bodyLen) {
  block_.reserve(BlockSize + 64);
  if (!spool_.Ok()) {
    ok_ = false;
    error_ = spool_.Error();
  }
}

void RecordSpool::Stamp(std::string_view stamp) {
  block_ += StampTag;
  AppendSize(block_, static_cast<std::uint32_t>(stamp.size()));
  block_.append(stamp);
}

void RecordSpool::Add(const std::uint8_t* body) {
  block_ += BodyTag;
  block_.append(reinterpret_cast<const char*>(body), bodyLen_);
  // The size is checked only after a body, so a block ends at BlockSize plus at most one entry.
  if (block_.size() >= BlockSize) WriteBlock();
}

bool RecordSpool::WriteBlock() {
  if (ok_) {
    std::string size;
    AppendSize(size, static_cast<std::uint32_t>(block_.size()));
    ok_ = WriteFully(spool_.Device(), size.data(), static_cast<qint64>(size.size())) &&
          WriteFully(spool_.Device(), block_.data(), static_cast<qint64>(block_.size()));
    if (!ok_) error_ = spool_.Device().errorString();
    // Set on failure too, so ReadBack takes the spool branch and reports the error instead of
    // replaying only the memory.
    spooled_ = true;
  }
  // Cleared even after a failure, so memory stops growing once the spool fails.
  block_.clear();
  return ok_;
}

bool RecordSpool::VisitBlock(std::string_view block, std::string& stamp,
                             const std::function<bool(std::string_view, const std::uint8_t*)>& visit) {
  std::size_t at = 0;
  while (at < block.size()) {
    if (block[at] == StampTag) {
      // A stamp entry is the tag, a 4-byte length and the stamp: a 3-byte stamp moves `at` by 8.
      const std::uint32_t n = ReadSize(block.data() + at + 1);
      stamp.assign(block.substr(at + 5, n));
      at += 5 + n;
    } else {
      if (!visit(stamp, reinterpret_cast<const std::uint8_t*>(block.data() + at + 1))) return false;
      // A body entry is the tag and exactly bodyLen_ bytes.
      at += 1 + bodyLen_;
    }
  }
  return true;
}

bool RecordSpool::ReadBack(const std::function<bool(std::string_view stamp, const std::uint8_t* body)>& visit) {
  std::string stamp;
  if (spooled_) {
    // The blocks in the spool, then the one still in memory.
    if (!block_.empty() && !WriteBlock()) return false;
    if (!ok_ || !spool_.Device().seek(0)) {
      ok_ = false;
      if (error_.isEmpty()) error_ = spool_.Device().errorString();
      return false;
    }
    std::string block;
    for (;;) {
      char size[4];
      const qint64 got = spool_.Device().read(size, sizeof size);
      // End of file at a block boundary is the normal end.
      if (got == 0) return true;
      block.resize(ReadSize(size));
      if (got != sizeof size ||
          spool_.Device().read(block.data(), static_cast<qint64>(block.size())) != static_cast<qint64>(block.size())) {
        ok_ = false;
        error_ = spool_.Device().errorString();
        return false;
      }
      if (!VisitBlock(block, stamp, visit)) return false;
    }
  }
  // When nothing was spooled, every record is still in memory and is visited directly.
  return ok_ && VisitBlock(block_, stamp, visit);
}

}  // namespace kestrova
