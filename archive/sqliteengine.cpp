// The SQLite engine: one file on this machine.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <unordered_map>

#include "archive/columns.h"
#include "archive/engine.h"
#include "archive/schema.h"
#include "archive/walcheckpoint.h"
#include "telemetry/channels.h"

namespace kestrova {
namespace {

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const std::string& sql, const std::string& shown) {
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
      throw ArchiveError(shown + ": " + sqlite3_errmsg(db));
  }
  Statement(const Statement&) = delete;
  Statement& operator=(Statement&& o) noexcept {
    std::swap(stmt_, o.stmt_);
    return *this;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Ready for the next row, whose values all are bound anew.
  void Rewind() { sqlite3_reset(stmt_); }
  void Bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void Bind(int i, const std::optional<std::int64_t>& v) {
    if (v)
      sqlite3_bind_int64(stmt_, i, *v);
    else
      sqlite3_bind_null(stmt_, i);
  }
  void Bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  void BindNull(int i) { sqlite3_bind_null(stmt_, i); }
  void BindBlob(int i, std::string_view v) { sqlite3_bind_blob64(stmt_, i, v.data(), v.size(), SQLITE_STATIC); }
  void BindText(int i, std::string_view v) {
    sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  std::string_view Blob(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    return {static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
  }
  std::optional<std::int64_t> OptInt(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(stmt_, col);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A path as a URI's path: every byte but the unreserved ones and '/' escaped.
std::string UriPath(const std::string& path) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '/' || u == '-' ||
        u == '.' || u == '_' || u == '~') {
      out.push_back(c);
    } else {
      out += '%';
      out += Hex[u >> 4];
      out += Hex[u & 15];
    }
  }
  return out;
}

// The lock bytes of a WAL database's -shm file (as SQLite's Unix layer
// places them): the writer's, the checkpointer's, recovery's, the readers';
// and the byte every connection holds a shared lock on while it is open.
constexpr off_t ShmWriteLock = 120, ShmLocks = 8, ShmConnected = 128;

class SqliteEngine : public ArchiveEngine {
 public:
  SqliteEngine(const std::string& path, bool create, const ArchiveWaits& waits)
      : shown_(path), path_(path), reading_(!create), waits_(waits) {
    if (!Exists(path) && !create) throw ArchiveError(path + ": no such archive");
    // A reader opens the file read-only. SQLite still creates the log and
    // its index (-wal, -shm) beside a database in WAL mode where they are
    // missing and the folder lets it, owned by the reader, and a read-only
    // connection never removes them: the owner's next import could not write
    // them. What this reader created it removes when it closes (see
    // RemoveLeftBehind).
    walExisted_ = Exists(path + "-wal");
    shmExisted_ = Exists(path + "-shm");
    int flags = (create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    bool cannotLog = false;
    if (rc == SQLITE_OK && reading_ && !walExisted_) {
      const int read = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
      cannotLog = read == SQLITE_CANTOPEN || read == SQLITE_READONLY;
    }
    if (cannotLog) {
      // No log, and none can be made (the folder is not the reader's): no
      // connection is open, so the file holds the whole archive. It is read
      // as it is, unlocked; a writer that starts meanwhile writes its log and
      // copies it back only at its end or after 64 MiB.
      sqlite3_close_v2(db_);
      db_ = nullptr;
      rc = sqlite3_open_v2(("file:" + UriPath(path) + "?immutable=1").c_str(), &db_, flags | SQLITE_OPEN_URI, nullptr);
    }
    if (rc != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close_v2(db_);
      RemoveLeftBehind();
      throw ArchiveError(path + ": cannot open the archive: " + why);
    }
    try {
      sqlite3_extended_result_codes(db_, 1);
      sqlite3_busy_handler(db_, &SqliteEngine::Busy, this);
      // FrameBytesKey, for the migration that fills the frames' keys.
      sqlite3_create_function_v2(
          db_, SqliteBytesKeyFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
          [](sqlite3_context* ctx, int, sqlite3_value** args) {
            const auto* data = static_cast<const char*>(sqlite3_value_blob(args[0]));
            const int size = sqlite3_value_bytes(args[0]);
            sqlite3_result_int64(ctx,
                                 FrameBytesKey(std::string_view(data ? data : "", static_cast<std::size_t>(size))));
          },
          nullptr, nullptr, nullptr);
      readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
      // A file that is not a database fails on its first read.
      Exec("SELECT count(*) FROM sqlite_schema");
      // With the write-ahead log a commit survives the program's crash or kill
      // without waiting for the disk each time; a power cut may cost the last
      // batches, never the archive's consistency.
      Exec("PRAGMA synchronous=NORMAL");
      // The pages a write touches are the right edges of the tables and
      // indexes: a small cache holds them, and a large one only costs the
      // memory it fills (a fresh import of 1,000,000 records ran slower with
      // 256 MiB than with 16).
      Exec("PRAGMA cache_size=-16384");
      // Reads map the file rather than copy each page into that cache: a
      // replay of a large range then allocates nothing per page.
      Exec("PRAGMA mmap_size=" + std::to_string(std::int64_t{1} << 40));
      // Temporary files (a statement's undo journal among them) stay in memory.
      Exec("PRAGMA temp_store=MEMORY");
    } catch (...) {
      stmts_.clear();
      sqlite3_close_v2(db_);  // the destructor does not run for a constructor that throws
      RemoveLeftBehind();
      throw;
    }
  }
  ~SqliteEngine() override {
    checkpointer_.reset();
    stmts_.clear();
    sqlite3_close_v2(db_);
    RemoveLeftBehind();
  }

  void Interrupt() override {
    interrupted_ = true;
    sqlite3_interrupt(db_);
  }

  void PrepareSchema(bool create) override {
    std::optional<int> version = Version();
    if (version && *version > ArchiveSchemaVersion) throw ArchiveError(NewerSchemaMessage(shown_, *version));
    if (version && *version == ArchiveSchemaVersion) {
      if (!readOnly_ && create) Exec("PRAGMA journal_mode=WAL");
      return;
    }
    if (!version && TableCount() > 0) throw ArchiveError(NotAnArchiveMessage(shown_));
    if (!version && !create) throw ArchiveError(shown_ + ": the archive is empty");
    if (reading_) throw ArchiveError(OlderSchemaMessage(shown_, *version));
    if (readOnly_) throw ArchiveError(shown_ + ": the archive is read-only; nothing was changed");
    // A new file gets pages of 16 KiB: a quarter of the pages to log, write
    // and look up that the default size takes for the same rows (an existing
    // file keeps its size).
    if (!version) Exec("PRAGMA page_size=16384");
    Exec("PRAGMA journal_mode=WAL");
    Exec("BEGIN IMMEDIATE");
    try {
      // Another process may have created it meanwhile.
      version = Version();
      if (!version) {
        for (const std::string& sql : CreateSchema(SqliteDialect)) Exec(sql);
        Statement ch(db_, "INSERT INTO channel VALUES (?1, ?2, ?3, ?4, ?5)", shown_);
        for (const Channel& c : ChannelTable) {
          ch.Reset();
          ch.Bind(1, std::int64_t{c.number});
          const std::string column = ChannelColumn(c.number);
          ch.BindText(2, column);
          ch.BindText(3, c.caption);
          ch.BindText(4, c.unit);
          ch.Bind(5, std::int64_t{c.type});
          Step(ch);
        }
        SetVersion(ArchiveSchemaVersion, true);
      } else if (*version < ArchiveSchemaVersion) {
        for (int v = *version; v < ArchiveSchemaVersion; ++v)
          for (const std::string& sql : MigrateSchema(v, SqliteDialect)) Exec(sql);
        SetVersion(ArchiveSchemaVersion, false);
      }
      Exec("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  void BeginWrite() override {
    if (readOnly_) throw ArchiveError(shown_ + ": the archive is read-only; nothing was changed");
    if (!checkpointer_) checkpointer_ = std::make_unique<WalCheckpointer>(db_, shown_);
    Exec("BEGIN IMMEDIATE");
  }
  void Commit() override { Exec("COMMIT"); }
  void Rollback() override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

  std::int64_t NextId(const char* table) override {
    Statement& s = Stmt(std::string("SELECT coalesce(max(id), 0) + 1 FROM ") + table);
    s.Reset();
    Step(s);
    const std::int64_t id = sqlite3_column_int64(s.get(), 0);
    // Reset at once: a statement left open keeps this connection reading
    // the archive as it was then, and no checkpoint can copy the log past it.
    s.Reset();
    return id;
  }

  std::int64_t UpsertStation(const StationInfo& st) override {
    BeginWrite();
    try {
      Statement& s = Stmt(
          "INSERT INTO station (id, name, locator, latitude, longitude) "
          "VALUES ((SELECT coalesce(max(id), 0) + 1 FROM station), ?1, ?2, ?3, ?4) "
          "ON CONFLICT (name) DO UPDATE SET locator = CASE WHEN excluded.locator <> '' THEN excluded.locator "
          "ELSE station.locator END, latitude = coalesce(excluded.latitude, station.latitude), "
          "longitude = coalesce(excluded.longitude, station.longitude) RETURNING id");
      s.Reset();
      s.BindBlob(1, st.name);
      s.BindText(2, st.locator);
      if (st.latitude) s.Bind(3, *st.latitude);
      if (st.longitude) s.Bind(4, *st.longitude);
      Step(s);
      const std::int64_t id = sqlite3_column_int64(s.get(), 0);
      s.Reset();
      Commit();
      return id;
    } catch (...) {
      Rollback();
      throw;
    }
  }

  std::optional<std::int64_t> SourceByFingerprint(const std::string& fingerprint) override {
    Statement& s = Stmt("SELECT id FROM source WHERE fingerprint = ?1");
    s.Reset();
    s.BindBlob(1, fingerprint);
    std::optional<std::int64_t> id;
    if (Step(s)) id = sqlite3_column_int64(s.get(), 0);
    s.Reset();
    return id;
  }

  std::vector<ShortSource> ShorterSources(std::int64_t bytes) override {
    Statement& s = Stmt("SELECT id, fingerprint, prefix_length FROM source WHERE prefix_length BETWEEN 1 AND ?1 - 1");
    s.Reset();
    s.Bind(1, bytes);
    std::vector<ShortSource> out;
    while (Step(s))
      out.push_back({sqlite3_column_int64(s.get(), 0), std::string(s.Blob(1)), sqlite3_column_int64(s.get(), 2)});
    s.Reset();
    return out;
  }

  std::optional<std::int64_t> UnkeyedSource(const std::string& name) override {
    Statement& s = Stmt("SELECT id FROM source WHERE fingerprint IS NULL AND name = ?1 ORDER BY id LIMIT 1");
    s.Reset();
    s.BindBlob(1, name);
    std::optional<std::int64_t> id;
    if (Step(s)) id = sqlite3_column_int64(s.get(), 0);
    s.Reset();
    return id;
  }

  std::int64_t AddSource(const SourceKey& key) override {
    Statement& s = Stmt(
        "INSERT INTO source (id, name, fingerprint, prefix_length) VALUES ((SELECT coalesce(max(id), 0) + 1 FROM "
        "source), ?1, ?2, ?3) RETURNING id");
    s.Reset();
    s.BindBlob(1, key.name);
    s.BindBlob(2, key.fingerprint);
    BindLength(s, 3, key);
    Step(s);
    const std::int64_t id = sqlite3_column_int64(s.get(), 0);
    s.Reset();
    return id;
  }

  void UpdateSource(std::int64_t id, const SourceKey& key) override {
    Statement& s = Stmt("UPDATE source SET name = ?2, fingerprint = ?3, prefix_length = ?4 WHERE id = ?1");
    s.Reset();
    s.Bind(1, id);
    s.BindBlob(2, key.name);
    s.BindBlob(3, key.fingerprint);
    BindLength(s, 4, key);
    Step(s);
    s.Reset();
  }

  std::vector<FrameCandidate> Candidates(std::span<const std::pair<std::int64_t, std::int64_t>> windows,
                                         std::int64_t stationId) override {
    // A row per frame and reception of the station's (one row of NULLs for
    // a frame the station has not heard). Frames are found by their time; no ORDER BY, which would have them read in
    // the order of their ids, all of them. The station is tested on the frame's receptions, never searched by ("+"
    // keeps SQLite from the index that leads with it, which would visit every reception of the station).
    Statement& s = Stmt(
        "SELECT f.id, f.command, f.bytes, f.time_ms, r.source_id, r.byte_offset, r.receive_ms FROM frame f LEFT JOIN "
        "reception r ON r.frame_id = f.id AND +r.station_id = ?3 WHERE f.time_ms BETWEEN ?1 AND ?2");
    std::vector<FrameCandidate> out;
    std::unordered_map<std::int64_t, std::size_t> at;  // a frame's place in `out`
    for (const auto& [from, to] : windows) {
      s.Reset();
      s.Bind(1, from);
      s.Bind(2, to);
      s.Bind(3, stationId);
      while (Step(s)) {
        const auto [it, added] = at.try_emplace(sqlite3_column_int64(s.get(), 0), out.size());
        if (added) {
          FrameCandidate& c = out.emplace_back();
          c.id = it->first;
          c.command = sqlite3_column_int(s.get(), 1);
          c.bytes = s.Blob(2);
          c.timeMs = s.OptInt(3);
        }
        if (sqlite3_column_type(s.get(), 4) != SQLITE_NULL)
          out[it->second].own.push_back(
              {sqlite3_column_int64(s.get(), 4), sqlite3_column_int64(s.get(), 5), s.OptInt(6)});
      }
    }
    s.Reset();
    return out;
  }

  std::vector<HeardFrame> HeardFrames(std::span<const KeyWindow> windows) override {
    // One bucket of frame_bytes at a time, its key sought within it.
    Statement& s = Stmt(
        "SELECT f.id, f.command, f.bytes, f.time_ms, r.station_id, r.source_id, r.byte_offset, r.receive_ms FROM "
        "frame f LEFT JOIN reception r ON r.frame_id = f.id WHERE (f.time_ms >> " +
        std::to_string(FrameBucketShift) + ") = ?1 AND f.bytes_key = ?2 AND f.time_ms BETWEEN ?3 AND ?4");
    std::vector<HeardFrame> out;
    std::unordered_map<std::int64_t, std::size_t> at;  // a frame's place in `out`
    for (const KeyWindow& w : windows)
      for (std::int64_t bucket = w.from >> FrameBucketShift; bucket <= w.to >> FrameBucketShift; ++bucket) {
        s.Reset();
        s.Bind(1, bucket);
        s.Bind(2, w.key);
        s.Bind(3, w.from);
        s.Bind(4, w.to);
        while (Step(s)) {
          const auto [it, added] = at.try_emplace(sqlite3_column_int64(s.get(), 0), out.size());
          if (added) {
            FrameCandidate& c = out.emplace_back().frame;
            c.id = it->first;
            c.command = sqlite3_column_int(s.get(), 1);
            c.bytes = s.Blob(2);
            c.timeMs = s.OptInt(3);
          }
          if (sqlite3_column_type(s.get(), 4) != SQLITE_NULL) {
            HeardFrame& h = out[it->second];
            h.stations.push_back(sqlite3_column_int64(s.get(), 4));
            h.frame.own.push_back({sqlite3_column_int64(s.get(), 5), sqlite3_column_int64(s.get(), 6), s.OptInt(7)});
          }
        }
      }
    s.Reset();
    return out;
  }

  std::vector<StoredAt> StoredAtPlaces(std::int64_t sourceId, std::span<const Place> places) override {
    Statement& s = Stmt(
        "SELECT f.command, f.bytes FROM reception r JOIN frame f ON f.id = r.frame_id WHERE r.station_id = ?1 AND "
        "r.source_id = ?2 AND r.byte_offset = ?3");
    std::vector<StoredAt> out;
    for (const Place& p : places) {
      s.Reset();
      s.Bind(1, p.stationId);
      s.Bind(2, sourceId);
      s.Bind(3, p.offset);
      if (Step(s)) out.push_back({p, {p.offset, sqlite3_column_int(s.get(), 0), std::string(s.Blob(1))}});
    }
    s.Reset();
    return out;
  }

  std::vector<StoredOffset> StoredOffsets(std::int64_t stationId, std::int64_t sourceId, std::int64_t from,
                                          std::int64_t to) override {
    Statement& s = Stmt(
        "SELECT r.byte_offset, f.command, f.bytes FROM reception r JOIN frame f ON f.id = r.frame_id WHERE "
        "r.station_id = ?1 AND r.source_id = ?2 AND r.byte_offset BETWEEN ?3 AND ?4");
    s.Reset();
    s.Bind(1, stationId);
    s.Bind(2, sourceId);
    s.Bind(3, from);
    s.Bind(4, to);
    std::vector<StoredOffset> out;
    while (Step(s))
      out.push_back({sqlite3_column_int64(s.get(), 0), sqlite3_column_int(s.get(), 1), std::string(s.Blob(2))});
    s.Reset();
    return out;
  }

  void Write(const WriteBatch& b) override {
    InsertRows("frame (id, command, kind, bytes, time_ms, stamp, bytes_key)", 7, Taken::Fault, b.frames,
               [](Statement& s, int at, const NewFrame& n) {
                 s.Bind(at + 1, n.id);
                 s.Bind(at + 2, std::int64_t{n.command});
                 s.Bind(at + 3, std::int64_t{n.kind});
                 s.BindBlob(at + 4, n.bytes);
                 s.Bind(at + 5, n.timeMs);
                 s.BindBlob(at + 6, n.stamp);
                 s.Bind(at + 7, FrameBytesKey(n.bytes));
               });
    InsertRows("reception (id, frame_id, station_id, source_id, receive_ms, byte_offset, stamp, kind)", 8, Taken::Skip,
               b.receptions, [](Statement& s, int at, const NewReception& n) {
                 s.Bind(at + 1, n.id);
                 s.Bind(at + 2, n.frameId);
                 s.Bind(at + 3, n.stationId);
                 s.Bind(at + 4, n.sourceId);
                 s.Bind(at + 5, n.receiveMs);
                 s.Bind(at + 6, n.offset);
                 if (n.stamp)
                   s.BindBlob(at + 7, *n.stamp);
                 else
                   s.BindNull(at + 7);
                 s.Bind(at + 8, std::int64_t{n.kind});
               });
    for (int type = 1; type <= 2; ++type) {
      const auto& rows = type == 1 ? b.type1 : b.type2;
      if (rows.empty()) continue;
      const int n = static_cast<int>(rows.front().values.size());
      InsertRows("type" + std::to_string(type) + "_record", n + 2, Taken::Fault, rows,
                 [n](Statement& s, int at, const NewRecord& rec) {
                   s.Bind(at + 1, rec.frameId);
                   s.Bind(at + 2, rec.timeMs);
                   for (int i = 0; i < n; ++i) s.Bind(at + i + 3, rec.values[static_cast<std::size_t>(i)]);
                 });
    }
  }

  void Replay(const FrameRange& range, const std::function<bool(const ArchivedFrame&)>& each) override {
    // Without a station: each frame once with its first reception's stamp,
    // in time order (the time index serves it), frames without a time last.
    // With one: that station's receptions, in the order of its capture files
    // and of their bytes (the unique key of its receptions).
    const std::string sql =
        std::string(range.station ? "SELECT f.id, f.command, f.bytes, coalesce(r.stamp, f.stamp), f.time_ms"
                                  : "SELECT f.id, f.command, f.bytes, f.stamp, f.time_ms") +
        RangeRows(range) +
        (range.station ? " ORDER BY r.source_id, r.byte_offset" : " ORDER BY f.time_ms NULLS LAST, f.id");
    Statement s(db_, sql, shown_);
    BindRange(s, range);
    while (Step(s)) {
      ArchivedFrame a;
      a.id = sqlite3_column_int64(s.get(), 0);
      a.command = sqlite3_column_int(s.get(), 1);
      a.bytes = s.Blob(2);
      a.stamp = s.Blob(3);
      a.timeMs = s.OptInt(4);
      if (!each(a)) break;
    }
  }

  std::uint64_t Count(const FrameRange& range) override {
    Statement s(db_, "SELECT count(*)" + RangeRows(range), shown_);
    BindRange(s, range);
    Step(s);
    return static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 0));
  }

  void Receptions(const FrameRange& range, const std::function<void(const ReceptionRow&)>& each) override {
    Statement s(db_,
                "SELECT r.receive_ms, r.frame_id, r.station_id, r.kind FROM reception r JOIN station s ON s.id = "
                "r.station_id WHERE r.receive_ms IS NOT NULL AND (?3 IS NULL OR s.name = ?3) AND (?1 IS NULL OR "
                "r.receive_ms >= ?1) AND (?2 IS NULL OR r.receive_ms <= ?2) ORDER BY r.receive_ms, r.id",
                shown_);
    BindRange(s, range);
    while (Step(s)) {
      ReceptionRow row;
      row.receiveMs = sqlite3_column_int64(s.get(), 0);
      row.frameId = sqlite3_column_int64(s.get(), 1);
      row.stationId = sqlite3_column_int64(s.get(), 2);
      row.kind = sqlite3_column_int(s.get(), 3);
      each(row);
    }
  }

  std::vector<std::pair<std::int64_t, std::string>> StationNames() override {
    Statement s(db_, "SELECT id, name FROM station ORDER BY id", shown_);
    std::vector<std::pair<std::int64_t, std::string>> out;
    while (Step(s)) out.emplace_back(sqlite3_column_int64(s.get(), 0), std::string(s.Blob(1)));
    return out;
  }

 private:
  // The FROM and WHERE of the rows a range takes: frames (f), and with a
  // station its receptions (r). Only the bounds given are written out, so
  // that the time index serves them. BindRange binds them.
  static void BindLength(Statement& s, int at, const SourceKey& key) {
    if (key.prefixLength >= 0)
      s.Bind(at, key.prefixLength);
    else
      s.BindNull(at);
  }
  static std::string RangeRows(const FrameRange& range) {
    std::string sql = range.station ? " FROM reception r JOIN frame f ON f.id = r.frame_id JOIN station s ON s.id = "
                                      "r.station_id WHERE s.name = ?3"
                                    : " FROM frame f WHERE 1";
    if (range.sinceMs) sql += " AND f.time_ms >= ?1";
    if (range.untilMs) sql += " AND f.time_ms <= ?2";
    return sql;
  }
  void BindRange(Statement& s, const FrameRange& range) {
    s.Bind(1, range.sinceMs);
    s.Bind(2, range.untilMs);
    if (range.station) s.BindBlob(3, *range.station);
  }
  void Exec(const std::string& sql) {
    if (interrupted_) ThrowStopped();
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string why = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      Fail(why);
    }
  }
  [[noreturn]] void ThrowStopped() { throw ArchiveStopped(shown_ + ": stopped"); }
  // Throws the error SQLite reported last: stopped when Interrupt ended it.
  [[noreturn]] void Fail(const std::string& why) {
    const int code = sqlite3_extended_errcode(db_);
    if (interrupted_) ThrowStopped();
    if (code == SQLITE_NOTADB)
      throw ArchiveError(shown_ + ": not a Kestrova archive (not a SQLite database); nothing was changed");
    if ((code & 0xff) == SQLITE_READONLY)
      throw ArchiveError(shown_ + ": the archive is read-only; nothing was changed");
    if ((code & 0xff) == SQLITE_BUSY && gaveUp_)
      throw ArchiveError(shown_ + ": another program kept the archive locked for " +
                         std::to_string(waits_.limitMs / 1000) + " s; gave up waiting");
    throw ArchiveError(shown_ + ": " + why);
  }
  // One step; true while it yields a row.
  bool Step(Statement& s) {
    if (interrupted_) ThrowStopped();
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const std::string why = sqlite3_errmsg(db_);
    sqlite3_reset(s.get());
    Fail(why);
  }

  // SQLite's busy handler: a lock another connection holds. Waits in short
  // sleeps, so that Interrupt ends the wait at once; says whom it waits for
  // after ArchiveWaits::noticeMs and gives up after limitMs.
  static int Busy(void* self, int count) {
    auto& e = *static_cast<SqliteEngine*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) {
      e.busySince_ = now;
      e.noticed_ = false;
    }
    e.gaveUp_ = false;
    if (e.waits_.stopped && e.waits_.stopped()) e.interrupted_ = true;
    if (e.interrupted_) return 0;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - e.busySince_).count();
    if (waited >= e.waits_.limitMs) {
      e.gaveUp_ = true;
      return 0;
    }
    if (!e.noticed_ && waited >= e.waits_.noticeMs) {
      e.noticed_ = true;
      if (e.waits_.notice) e.waits_.notice(e.WaitingFor());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(count + 1, 20)));
    return 1;
  }
  // "waiting for another program writing to mission.db (pid 4242,
  // kestrova-decode)...": the process that holds a lock of the log's index,
  // as the kernel tells who holds a record lock.
  std::string WaitingFor() const {
    std::string doing = "using", who;
    const int fd = ::open((path_ + "-shm").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = ShmWriteLock;
      lock.l_len = ShmLocks;
      if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK && lock.l_pid > 0) {
        doing = lock.l_start == ShmWriteLock ? "writing to" : "reading";
        std::string name;
        std::ifstream comm("/proc/" + std::to_string(lock.l_pid) + "/comm");
        std::getline(comm, name);
        who = " (pid " + std::to_string(lock.l_pid) + (name.empty() ? "" : ", " + name) + ")";
      }
      ::close(fd);
    }
    return "waiting for another program " + doing + " " + shown_ + who + "... (giving up after " +
           std::to_string(waits_.limitMs / 1000) + " s)";
  }

  // After a reader's connection closed: the log and index it created, unless
  // another connection has come to use them. The index's connection byte
  // taken for writing (as the first connection to an index takes it) shows
  // that none is open and keeps new ones out meanwhile; the log is removed
  // only while empty, as a reader leaves it.
  void RemoveLeftBehind() {
    if (!reading_ || shmExisted_) return;
    const std::string shm = path_ + "-shm", wal = path_ + "-wal";
    const int fd = ::open(shm.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = ShmConnected;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
      struct stat st {};
      if (!walExisted_ && ::lstat(wal.c_str(), &st) == 0 && st.st_size == 0) ::unlink(wal.c_str());
      ::unlink(shm.c_str());
    }
    ::close(fd);
  }
  // What a row whose key is taken already means: a fault of this program
  // (the batch is undone), or a row that is there (a reception stored before).
  enum class Taken { Fault, Skip };
  // Rows inserted many to a statement (the rest one at a time): far fewer
  // statements to run than rows. `bind` binds a row's values from at + 1 on.
  // The statements are INSERT OR IGNORE, which SQLite runs without an undo
  // journal of their own (a statement of many rows that may fail part-way
  // needs one, and wrote each page it touched to it); a row left out is
  // found by counting the rows written.
  template <typename Row, typename Bind>
  void InsertRows(const std::string& into, int columns, Taken taken, const std::vector<Row>& rows, const Bind& bind) {
    const int limit = sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    const std::size_t many = static_cast<std::size_t>(std::clamp(limit / columns, 1, 64));
    auto sql = [&](std::size_t count) {
      std::string text = "INSERT OR IGNORE INTO " + into + " VALUES ";
      for (std::size_t r = 0; r < count; ++r) {
        text += r ? ", (" : "(";
        for (int c = 0; c < columns; ++c) text += c ? ", ?" : "?";
        text += ')';
      }
      return text;
    };
    auto run = [&](Statement& s, std::size_t count) {
      Step(s);
      if (taken == Taken::Fault && static_cast<std::size_t>(sqlite3_changes64(db_)) != count)
        throw ArchiveError(shown_ + ": a row of " + into.substr(0, into.find(' ')) +
                           " could not be written; the batch was undone");
    };
    Statement* group = rows.size() >= many ? &Stmt(sql(many)) : nullptr;
    Statement* single = rows.size() % many ? &Stmt(sql(1)) : nullptr;
    std::size_t at = 0;
    for (; rows.size() - at >= many; at += many) {
      group->Rewind();
      for (std::size_t r = 0; r < many; ++r) bind(*group, static_cast<int>(r) * columns, rows[at + r]);
      run(*group, many);
    }
    for (; at < rows.size(); ++at) {
      single->Rewind();
      bind(*single, 0, rows[at]);
      run(*single, 1);
    }
  }
  Statement& Stmt(const std::string& sql) {
    auto it = stmts_.find(sql);
    if (it == stmts_.end()) it = stmts_.emplace(sql, std::make_unique<Statement>(db_, sql, shown_)).first;
    return *it->second;
  }
  std::optional<int> Version() {
    Statement t(db_, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?1", shown_);
    t.BindText(1, MetaTable);
    Step(t);
    if (sqlite3_column_int(t.get(), 0) == 0) return std::nullopt;
    Statement s(db_, std::string("SELECT value FROM ") + MetaTable + " WHERE key = ?1", shown_);
    s.BindText(1, SchemaVersionKey);
    if (!Step(s)) throw ArchiveError(NotAnArchiveMessage(shown_));
    if (sqlite3_column_type(s.get(), 0) == SQLITE_NULL) throw ArchiveError(UnreadableSchemaMessage(shown_, {}));
    const std::string_view text = s.Blob(0);
    const std::optional<int> version = ParseSchemaVersion(text);
    if (!version) throw ArchiveError(UnreadableSchemaMessage(shown_, text));
    return version;
  }
  int TableCount() {
    Statement t(db_, "SELECT count(*) FROM sqlite_schema", shown_);
    Step(t);
    return sqlite3_column_int(t.get(), 0);
  }
  void SetVersion(int version, bool insert) {
    Statement s(db_,
                insert ? std::string("INSERT INTO ") + MetaTable + " (key, value) VALUES (?1, ?2)"
                       : std::string("UPDATE ") + MetaTable + " SET value = ?2 WHERE key = ?1",
                shown_);
    s.BindText(1, SchemaVersionKey);
    const std::string v = std::to_string(version);
    s.BindText(2, v);
    Step(s);
  }

  sqlite3* db_ = nullptr;
  std::string shown_;
  const std::string path_;
  const bool reading_;  // opened only to read
  bool readOnly_ = false;
  bool walExisted_ = false, shmExisted_ = false;  // before this connection opened the file
  const ArchiveWaits waits_;
  std::atomic<bool> interrupted_{false};
  std::chrono::steady_clock::time_point busySince_;
  bool noticed_ = false, gaveUp_ = false;
  std::unique_ptr<WalCheckpointer> checkpointer_;  // once this connection writes
  std::unordered_map<std::string, std::unique_ptr<Statement>> stmts_;
};

}  // namespace

std::unique_ptr<ArchiveEngine> OpenSqlite(const std::string& path, bool create, const ArchiveWaits& waits) {
  return std::make_unique<SqliteEngine>(path, create, waits);
}

}  // namespace kestrova
