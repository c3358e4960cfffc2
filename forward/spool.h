// The forwarding spool: frames waiting to be posted to one URL, in a file
// that survives a crash or a restart.
//
// The file is append-only: a header with the committed read offset, then
// records (a 4-byte length, an 8-byte check of the payload, the payload: one
// form-encoded body). Records before the committed offset have been
// answered (sent or refused); those from it on wait. The offset lives in two
// slots of the header, written in turn, each with a sequence number and a
// check, so that a torn write of one slot leaves the other.
//
// What reaches the disk when (fsync rules):
//  1. Appended records are fdatasync'ed before Append returns: a frame
//     handed to the spool survives a power loss from then on.
//  2. The committed offset is written (pwrite) after every answered record,
//     and fdatasync'ed by Sync (the forwarder: once a second) and at Close.
//     A killed process loses no write; after a kill -9 at most the frame in
//     flight is posted again. After a power loss the frames answered in the
//     last second may be posted again: the server's identity rule (exact
//     bytes within ten minutes) makes each one reception.
//  3. When every record is answered and the file has grown past its
//     header, it is cut back to the header (ftruncate, fdatasync) before the
//     offset is reset: a crash between the two leaves an offset past the end,
//     which reads as nothing waiting.
//  4. A full file whose head is answered is compacted: the waiting records
//     are copied to NAME.new, fdatasync'ed, renamed over NAME, and the folder
//     fsync'ed; a crash leaves the old file or the new one, whole (a leftover
//     NAME.new is removed at Open).
// A record cut short by a crash (its length beyond the end, or a check that
// fails) ends the file: it is cut off at Open and counted (Recovery).
//
// One process at a time: the file is locked (flock) while open.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class ForwardSpool {
 public:
  static constexpr std::uint64_t HeaderSize = 64;

  // Opens (creating it if need be) and locks the spool at `path`;
  // `capacity` bounds the file's size. nullptr with `error` set when it
  // cannot be opened, is not a spool, or another process holds it.
  static std::unique_ptr<ForwardSpool> Open(const std::string& path, std::uint64_t capacity, std::string* error);
  ~ForwardSpool();
  ForwardSpool(const ForwardSpool&) = delete;
  ForwardSpool& operator=(const ForwardSpool&) = delete;

  // Appends `records` in order, as many as the capacity leaves room for
  // (compacting first when that makes room), and syncs them. Returns how
  // many were appended; fewer than given with `error` empty: the spool is
  // full; with `error` set: a write failed (nothing of that call counts).
  std::size_t Append(const std::vector<std::string>& records, std::string* error);

  // The first waiting record, read from the file; nothing when none waits
  // (or the read failed: `error` set).
  std::optional<std::string> Front(std::string* error);
  // The first waiting record is answered: the offset moves past it.
  bool Commit(std::string* error);
  // Makes the committed offset durable.
  bool Sync(std::string* error);
  void Close();

  std::uint64_t Waiting() const { return waiting_; }  // records not answered
  std::uint64_t FileSize() const { return end_; }
  std::uint64_t Capacity() const { return capacity_; }
  const std::string& Path() const { return path_; }
  // Bytes cut off at Open: a record a crash left unfinished.
  std::uint64_t Recovered() const { return recovered_; }

 private:
  ForwardSpool() = default;
  bool WriteOffset(std::uint64_t offset, std::string* error);
  bool Compact(std::string* error);

  std::string path_;
  int fd_ = -1;
  std::uint64_t capacity_ = 0;
  std::uint64_t offset_ = HeaderSize;  // committed
  std::uint64_t end_ = HeaderSize;     // end of the last whole record
  std::uint64_t seq_ = 0;              // of the last slot written
  std::uint64_t waiting_ = 0;
  std::uint64_t frontSize_ = 0;  // bytes of the record Front read; 0: none read
  std::uint64_t recovered_ = 0;
};

// The check of a record's payload (64-bit FNV-1a).
std::uint64_t SpoolCheck(std::string_view bytes);

}  // namespace kestrova
