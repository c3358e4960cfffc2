// Copying a SQLite archive's write-ahead log back into the database file on
// a thread of its own, so that a large import does not stop for it: SQLite
// itself would do it in the writer, at its commits and when it closes.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kestrova {

class WalCheckpointer {
 public:
  // Takes over the checkpoints of `writer`, the connection to the archive
  // at `path` that writes. Without a connection of its own (the file could
  // not be opened again) the writer keeps checkpointing as SQLite does.
  WalCheckpointer(sqlite3* writer, const std::string& path);
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Log pages after which the thread copies what it holds, without holding
  // up the writer; and after which the writer waits for a checkpoint that
  // lets the log start over (the log's size on disk stays within this).
  static constexpr int CopyPages = 4096;    // 64 MiB in pages of 16 KiB
  static constexpr int LimitPages = 16384;  // 256 MiB

 private:
  static int Committed(void* self, sqlite3* db, const char* schema, int pages);
  void Run();

  sqlite3* writer_;
  sqlite3* own_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace kestrova
