#include "archive/walcheckpoint.h"

namespace kestrova {

WalCheckpointer::WalCheckpointer(sqlite3* writer, const std::string& path) : writer_(writer) {
  if (sqlite3_open_v2(path.c_str(), &own_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(own_);
    own_ = nullptr;
    return;
  }
  sqlite3_busy_timeout(own_, 60000);
  // A connection finds the log when it first reads the file.
  sqlite3_exec(own_, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  sqlite3_wal_hook(writer_, &WalCheckpointer::Committed, this);
  thread_ = std::thread([this] { Run(); });
}

WalCheckpointer::~WalCheckpointer() {
  if (own_) {
    // The writer checkpoints as SQLite does again (and when it closes).
    sqlite3_wal_autocheckpoint(writer_, 1000);
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    sqlite3_close_v2(own_);
  }
}

// After each commit of the writer, on its thread.
int WalCheckpointer::Committed(void* self, sqlite3* db, const char* schema, int pages) {
  auto* c = static_cast<WalCheckpointer*>(self);
  if (pages >= LimitPages) {
    // The log has outgrown what the thread copied: one checkpoint that
    // waits for the thread's and lets the next commit start the log over.
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
  } else if (pages >= CopyPages) {
    std::lock_guard lock(c->mutex_);
    c->due_ = true;
    c->wake_.notify_all();
  }
  return SQLITE_OK;
}

void WalCheckpointer::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return due_ || stop_; });
    if (stop_) return;
    due_ = false;
    lock.unlock();
    // A passive checkpoint copies what no reader still needs and never
    // waits for the writer; what it cannot copy now, a later one does.
    sqlite3_wal_checkpoint_v2(own_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
  }
}

}  // namespace kestrova
