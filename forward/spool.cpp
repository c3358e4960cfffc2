/*
 * Keeps a queue of records in one file that survives crashes and restarts. The file starts with a
 * magic and two header slots, each holding a sequence number, the offset of the first waiting
 * record and a check over both; records follow, each with a 4-byte length, an 8-byte check and the
 * body. Append writes at end_, Front reads at offset_, and Commit moves offset_ on by writing the
 * next sequence into the other slot, so a torn slot write leaves the older slot to fall back on.
 * Space comes back by cutting an emptied file to its header, or by Compact copying the waiting
 * records into a new file renamed over the old one.
 */
#include "forward/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kestrova {

namespace {

constexpr char Magic[8] = {'K', 'S', 'T', 'S', 'P', 'O', 'O', 'L'};
constexpr std::uint64_t SlotAt[2] = {8, 32};
constexpr std::uint64_t RecordHead = 12;  // length, check
// An empty spool is cut back to its header once it has grown past this, and
// at Close.
constexpr std::uint64_t CutBackSize = 1 << 20;

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void Put64(char* at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<char>(v >> (8 * i));
}
std::uint64_t Get64(const char* at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
  return v;
}

// The check covers the sequence and the offset together, so a slot that mixes the fields of two
// writes fails it.
std::uint64_t SlotCheck(std::uint64_t seq, std::uint64_t offset) {
  char bytes[16];
  Put64(bytes, seq);
  Put64(bytes + 8, offset);
  return SpoolCheck(std::string_view(bytes, sizeof bytes));
}

bool WriteAll(int fd, const char* data, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, n, static_cast<off_t>(at));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
    at += static_cast<std::uint64_t>(w);
  }
  return true;
}

// Reads exactly n bytes; false at the end of the file (errno 0) or on an error.
bool ReadAll(int fd, char* data, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, data, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = 0;
      return false;
    }
    data += r;
    n -= static_cast<std::size_t>(r);
    at += static_cast<std::uint64_t>(r);
  }
  return true;
}

// Only the slot for seq's parity is filled and the other stays zero; Open prefers the higher
// sequence anyway.
std::string Header(std::uint64_t seq, std::uint64_t offset) {
  std::string h(ForwardSpool::HeaderSize, '\0');
  std::memcpy(h.data(), Magic, sizeof Magic);
  Put64(h.data() + SlotAt[seq % 2], seq);
  Put64(h.data() + SlotAt[seq % 2] + 8, offset);
  Put64(h.data() + SlotAt[seq % 2] + 16, SlotCheck(seq, offset));
  return h;
}

bool SyncFolder(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::uint64_t SpoolCheck(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

std::unique_ptr<ForwardSpool> ForwardSpool::Open(const std::string& path, std::uint64_t capacity, std::string* error) {
  std::unique_ptr<ForwardSpool> s(new ForwardSpool);
  s->path_ = path;
  s->capacity_ = std::max(capacity, HeaderSize + 4096);
  ::unlink((path + ".new").c_str());  // a compaction a crash left unfinished
  s->fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (s->fd_ < 0) {
    *error = Reason("cannot open");
    return nullptr;
  }
  // The lock is non-blocking, so a second process opening the same spool fails at once instead of
  // hanging; the lock lasts as long as the descriptor.
  if (::flock(s->fd_, LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? "in use by another forwarding process" : Reason("cannot lock");
    return nullptr;
  }
  struct stat st {};
  if (::fstat(s->fd_, &st) != 0) {
    *error = Reason("cannot read");
    return nullptr;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  char head[HeaderSize] = {};
  const bool read = size >= HeaderSize && ReadAll(s->fd_, head, HeaderSize, 0);
  if (size >= HeaderSize && !read) {
    *error = Reason("cannot read");
    return nullptr;
  }
  if (read && std::memcmp(head, Magic, sizeof Magic) != 0) {
    *error = "not a forwarding spool";
    return nullptr;
  }
  if (!read) {
    // New, or a header a crash cut short before anything was appended.
    if (size > 0 && (!ReadAll(s->fd_, head, size, 0) || std::memcmp(head, Magic, std::min<std::uint64_t>(size, 8)))) {
      *error = "not a forwarding spool";
      return nullptr;
    }
    const std::string h = Header(1, HeaderSize);
    // Truncate, write, flush the file, then flush the folder, so that a new file's directory entry
    // is on disk too.
    if (::ftruncate(s->fd_, 0) != 0 || !WriteAll(s->fd_, h.data(), h.size(), 0) || ::fdatasync(s->fd_) != 0 ||
        !SyncFolder(path)) {
      *error = Reason("cannot write");
      return nullptr;
    }
    s->seq_ = 1;
    return s;
  }
  // The newest slot whose check holds.
  bool found = false;
  for (const std::uint64_t at : SlotAt) {
    const std::uint64_t seq = Get64(head + at), offset = Get64(head + at + 8);
    // Picks the higher sequence among the slots whose check holds; if neither holds, the spool is
    // refused rather than guessed at.
    if (Get64(head + at + 16) != SlotCheck(seq, offset) || (found && seq <= s->seq_)) continue;
    found = true;
    s->seq_ = seq;
    s->offset_ = offset;
  }
  if (!found || s->offset_ < HeaderSize) {
    *error = "its header is damaged";
    return nullptr;
  }
  // The waiting records, up to the first that a crash left unfinished.
  std::uint64_t at = std::min(s->offset_, size);
  s->offset_ = std::max<std::uint64_t>(at, HeaderSize);
  std::string payload;
  while (at < size) {
    char rec[RecordHead];
    if (!ReadAll(s->fd_, rec, RecordHead, at)) break;
    std::uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len |= std::uint32_t{static_cast<unsigned char>(rec[i])} << (8 * i);
    // The scan stops at a zero length, a record running past the end of the file or a failed
    // check; everything from there on is cut off and its size kept in recovered_.
    if (len == 0 || at + RecordHead + len > size) break;
    payload.resize(len);
    if (!ReadAll(s->fd_, payload.data(), len, at + RecordHead) || SpoolCheck(payload) != Get64(rec + 4)) break;
    at += RecordHead + len;
    ++s->waiting_;
  }
  s->end_ = at;
  if (at < size) {
    s->recovered_ = size - at;
    if (::ftruncate(s->fd_, static_cast<off_t>(at)) != 0 || ::fdatasync(s->fd_) != 0) {
      *error = Reason("cannot cut off an unfinished record");
      return nullptr;
    }
  }
  // When nothing is waiting but the file or the offset is not at its base, both are reset so that
  // appends start right after the header.
  if (s->waiting_ == 0 && (s->end_ > HeaderSize || s->offset_ != HeaderSize)) {
    if (::ftruncate(s->fd_, HeaderSize) != 0 || ::fdatasync(s->fd_) != 0 || !s->WriteOffset(HeaderSize, error) ||
        ::fdatasync(s->fd_) != 0) {
      if (error->empty()) *error = Reason("cannot write");
      return nullptr;
    }
    s->end_ = HeaderSize;
  }
  return s;
}

ForwardSpool::~ForwardSpool() { Close(); }

void ForwardSpool::Close() {
  if (fd_ < 0) return;
  std::string ignored;
  // The offset is reset only after the truncation has been flushed, as in Commit.
  if (waiting_ == 0 && end_ > HeaderSize && ::ftruncate(fd_, HeaderSize) == 0 && ::fdatasync(fd_) == 0) {
    end_ = HeaderSize;
    WriteOffset(HeaderSize, &ignored);
  }
  ::fdatasync(fd_);
  ::close(fd_);
  fd_ = -1;
}

bool ForwardSpool::WriteOffset(std::uint64_t offset, std::string* error) {
  const std::uint64_t seq = seq_ + 1;
  char slot[24];
  Put64(slot, seq);
  Put64(slot + 8, offset);
  Put64(slot + 16, SlotCheck(seq, offset));
  // Writing the new sequence's slot leaves the current slot intact should this write be torn;
  // nothing is flushed here, which is left to Sync or a later fdatasync.
  if (!WriteAll(fd_, slot, sizeof slot, SlotAt[seq % 2])) {
    *error = Reason("cannot write");
    return false;
  }
  seq_ = seq;
  offset_ = offset;
  return true;
}

std::size_t ForwardSpool::Append(const std::vector<std::string>& records, std::string* error) {
  error->clear();
  if (fd_ < 0 || records.empty()) return 0;
  auto fitting = [&] {
    std::size_t n = 0;
    std::uint64_t size = end_;
    for (const std::string& r : records) {
      if (size + RecordHead + r.size() > capacity_) break;
      size += RecordHead + r.size();
      ++n;
    }
    return n;
  };
  std::size_t n = fitting();
  // Compaction only helps when committed records sit before offset_; the count is then taken again
  // on the compacted file.
  if (n < records.size() && offset_ > HeaderSize) {
    if (!Compact(error)) return 0;
    n = fitting();
  }
  if (n == 0) return 0;
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& r = records[i];
    char rec[RecordHead];
    const auto len = static_cast<std::uint32_t>(r.size());
    for (int b = 0; b < 4; ++b) rec[b] = static_cast<char>(len >> (8 * b));
    Put64(rec + 4, SpoolCheck(r));
    bytes.append(rec, RecordHead);
    bytes += r;
  }
  // All the records go out in one write and one flush; on failure the file is cut back to end_ and
  // none of them count.
  if (!WriteAll(fd_, bytes.data(), bytes.size(), end_) || ::fdatasync(fd_) != 0) {
    *error = Reason("cannot write");
    [[maybe_unused]] const int ignored = ::ftruncate(fd_, static_cast<off_t>(end_));
    return 0;
  }
  end_ += bytes.size();
  waiting_ += n;
  return n;
}

std::optional<std::string> ForwardSpool::Front(std::string* error) {
  error->clear();
  if (fd_ < 0 || waiting_ == 0) return std::nullopt;
  char rec[RecordHead];
  if (!ReadAll(fd_, rec, RecordHead, offset_)) {
    *error = Reason("cannot read");
    return std::nullopt;
  }
  std::uint32_t len = 0;
  for (int i = 0; i < 4; ++i) len |= std::uint32_t{static_cast<unsigned char>(rec[i])} << (8 * i);
  std::string payload(len, '\0');
  if (!ReadAll(fd_, payload.data(), len, offset_ + RecordHead)) {
    *error = Reason("cannot read");
    return std::nullopt;
  }
  frontSize_ = RecordHead + len;
  return payload;
}

bool ForwardSpool::Commit(std::string* error) {
  error->clear();
  if (frontSize_ == 0 && !Front(error)) return false;
  const std::uint64_t next = offset_ + frontSize_;
  frontSize_ = 0;
  --waiting_;
  // Truncating before the offset is reset matters. A crash in between leaves the old offset past
  // the end, which Open pulls back to an empty spool; resetting first would make Open find the
  // sent records again.
  if (waiting_ == 0 && end_ > CutBackSize) {
    // Cut back before the offset is reset (rule 3).
    if (::ftruncate(fd_, HeaderSize) != 0 || ::fdatasync(fd_) != 0) {
      const std::string reason = Reason("cannot cut back");
      // The offset still moves past the record so that it is not posted again; the error reported
      // is the failed cut-back.
      WriteOffset(next, error);
      *error = reason;
      return false;
    }
    end_ = HeaderSize;
    return WriteOffset(HeaderSize, error);
  }
  return WriteOffset(next, error);
}

bool ForwardSpool::Sync(std::string* error) {
  if (fd_ >= 0 && ::fdatasync(fd_) != 0) {
    *error = Reason("cannot sync");
    return false;
  }
  return true;
}

bool ForwardSpool::Compact(std::string* error) {
  const std::string fresh = path_ + ".new";
  const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = Reason("cannot compact");
    return false;
  }
  const std::uint64_t seq = seq_ + 1;
  const std::string h = Header(seq, HeaderSize);
  bool ok = WriteAll(fd, h.data(), h.size(), 0);
  std::string chunk;
  // Copies the waiting bytes from offset_ to end_, in chunks of at most 1 MiB, to just after the
  // new header.
  for (std::uint64_t at = offset_; ok && at < end_;) {
    chunk.resize(std::min<std::uint64_t>(end_ - at, 1 << 20));
    ok = ReadAll(fd_, chunk.data(), chunk.size(), at) &&
         WriteAll(fd, chunk.data(), chunk.size(), HeaderSize + (at - offset_));
    at += chunk.size();
  }
  // The new file is locked before the rename so that the path stays locked throughout; rename then
  // replaces the old file in one step.
  ok = ok && ::fdatasync(fd) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::rename(fresh.c_str(), path_.c_str()) == 0;
  if (!ok) {
    *error = Reason("cannot compact");
    ::close(fd);
    ::unlink(fresh.c_str());
    return false;
  }
  SyncFolder(path_);
  ::close(fd_);
  fd_ = fd;
  // With offset_ at 40 MiB and end_ at 64 MiB, end_ becomes HeaderSize plus 24 MiB.
  end_ = HeaderSize + (end_ - offset_);
  offset_ = HeaderSize;
  seq_ = seq;
  frontSize_ = 0;
  return true;
}

}  // namespace kestrova
