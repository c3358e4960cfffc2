// The PostgreSQL engine: one database shared by the stations of a team.
// Credentials, TLS and defaults come from the URI, the PG* environment
// variables and ~/.pgpass, as libpq reads them.
//
// The archive's tables live in a schema of their own, so that a database
// shared with other programs keeps its tables apart: the schema "kestrova",
// or the one the connection names as its search_path (the target's
// options=-csearch_path=NAME, or PGOPTIONS). Earlier releases wrote them
// into the connection's current schema (normally public); such an archive
// is moved into the archive's schema by the first writer that opens it
// (readers leave an archive of an older schema version as it is).
#include <algorithm>
#include <charconv>
#include <memory>
#include <unordered_map>

#include "archive/columns.h"
#include "archive/engine.h"
#include "archive/pgconnection.h"
#include "archive/schema.h"
#include "telemetry/channels.h"

namespace kestrova {
namespace {

// Every writer of the archive holds this transaction lock while it decides
// which frames are new and writes them, so two stations that heard the same
// frame at once give one frame row. The key is the archive's own constant.
constexpr const char* WriterLock = "SELECT pg_advisory_xact_lock(5264917320451)";
// Who holds that lock.
constexpr const char* WriterLockHolder =
    "SELECT a.pid, a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = "
    "'advisory' AND l.granted AND (l.classid::bigint << 32 | l.objid::bigint) = 5264917320451";

// The archive's schema unless the connection names another.
constexpr const char* DefaultSchema = "kestrova";

// The newest schema version earlier releases wrote outside the archive's
// schema, and the tables of those versions.
constexpr int LastSharedSchemaVersion = 5;
constexpr const char* SharedSchemaTables[] = {"archive_meta", "station", "frame",        "source",
                                              "reception",    "channel", "type1_record", "type2_record"};

class PostgresEngine : public ArchiveEngine {
 public:
  PostgresEngine(const std::string& uri, const std::string& shown, const ArchiveWaits& waits)
      : shown_(shown), waits_(waits), db_(uri, shown) {
    ChooseSchema();
  }

  void PrepareSchema(bool create) override {
    AdoptEarlierArchive(create);
    std::optional<int> version = Version();
    if (version && *version > ArchiveSchemaVersion) throw ArchiveError(NewerSchemaMessage(shown_, *version));
    if (version && *version == ArchiveSchemaVersion) return;
    if (!version && !create) throw ArchiveError(shown_ + ": the database holds no archive");
    // A reader leaves an older archive as it is, as it does in SQLite.
    if (version && !create) throw ArchiveError(OlderSchemaMessage(shown_, *version));
    db_.Exec("BEGIN");
    try {
      db_.Exec(WriterLock);
      version = Version();
      if (version && *version > ArchiveSchemaVersion) throw ArchiveError(NewerSchemaMessage(shown_, *version));
      if (!version) {
        const PgResult own = db_.Query(
            "SELECT count(*) FROM pg_tables WHERE schemaname = $1 AND tablename IN "
            "('station', 'source', 'frame', 'reception', 'channel', 'type1_record', 'type2_record')",
            {schema_});
        if (own.Int(0, 0) > 0) throw ArchiveError(NotAnArchiveMessage(shown_));
        db_.Exec("CREATE SCHEMA IF NOT EXISTS " + db_.Identifier(schema_));
        for (const std::string& sql : CreateSchema(PostgresDialect)) db_.Exec(sql);
        for (const Channel& c : ChannelTable) {
          const std::string number = std::to_string(c.number), type = std::to_string(c.type),
                            column = ChannelColumn(c.number);
          db_.Run("INSERT INTO channel VALUES ($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
                  {number, column, std::string(c.caption), std::string(c.unit), type});
        }
        db_.Run(std::string("INSERT INTO ") + MetaTable + " VALUES ($1, $2)",
                {SchemaVersionKey, std::to_string(ArchiveSchemaVersion)});
      } else if (*version < ArchiveSchemaVersion) {
        for (int v = *version; v < ArchiveSchemaVersion; ++v)
          for (const std::string& sql : MigrateSchema(v, PostgresDialect)) db_.Exec(sql);
        db_.Run(std::string("UPDATE ") + MetaTable + " SET value = $2 WHERE key = $1",
                {SchemaVersionKey, std::to_string(ArchiveSchemaVersion)});
      }
      db_.Exec("COMMIT");
    } catch (...) {
      db_.ExecQuietly("ROLLBACK");
      throw;
    }
  }

  // The writers' lock is waited for in the server's queue; a wait longer
  // than ArchiveWaits::noticeMs says who holds it (and queues anew), one
  // longer than limitMs gives up. Interrupt cancels the wait.
  void BeginWrite() override {
    int waitMs = waits_.noticeMs;
    for (bool noticed = false;; noticed = true) {
      db_.Exec("BEGIN");
      try {
        db_.Exec("SET LOCAL lock_timeout = " + std::to_string(std::max(waitMs, 1)));
        db_.Exec(WriterLock);
        db_.Exec("SET LOCAL lock_timeout = 0");
        return;
      } catch (const ArchiveStopped&) {
        Rollback();
        throw;
      } catch (const ArchiveError&) {
        Rollback();
        if (db_.FailedState() != "55P03") throw;
        if (noticed)
          throw ArchiveError(shown_ + ": another program kept the archive locked for " +
                             std::to_string(waits_.limitMs / 1000) + " s; gave up waiting");
      }
      if (waits_.notice) waits_.notice(WaitingFor());
      waitMs = waits_.limitMs - waits_.noticeMs;
    }
  }
  void Commit() override { db_.Exec("COMMIT"); }
  void Rollback() override { db_.ExecQuietly("ROLLBACK"); }

  std::int64_t NextId(const char* table) override {
    // The next reception id kept in the meta table or, where that row is
    // missing (removed by hand), one past the largest id, found the slow way.
    if (std::string_view(table) == "reception")
      return db_
          .Query(std::string("SELECT coalesce((SELECT value::bigint FROM ") + MetaTable + " WHERE key = $1), " +
                     NextReceptionFromIds + ")",
                 {std::string(NextReceptionKey)})
          .Int(0, 0);
    return db_.Query(std::string("SELECT coalesce(max(id), 0) + 1 FROM ") + table, {}).Int(0, 0);
  }

  std::int64_t UpsertStation(const StationInfo& st) override {
    BeginWrite();
    try {
      const std::string name = HexParam(st.name);
      const std::optional<std::string> lat = st.latitude ? std::optional(ToText(*st.latitude)) : std::nullopt;
      const std::optional<std::string> lon = st.longitude ? std::optional(ToText(*st.longitude)) : std::nullopt;
      const std::int64_t id =
          db_.Query(
                 "INSERT INTO station (id, name, locator, latitude, longitude) "
                 "VALUES ((SELECT coalesce(max(id), 0) + 1 FROM station), $1::bytea, $2, $3, $4) "
                 "ON CONFLICT (name) DO UPDATE SET locator = CASE WHEN excluded.locator <> '' THEN "
                 "excluded.locator ELSE station.locator END, latitude = coalesce(excluded.latitude, "
                 "station.latitude), longitude = coalesce(excluded.longitude, station.longitude) RETURNING id",
                 {name, st.locator, lat, lon})
              .Int(0, 0);
      Commit();
      return id;
    } catch (...) {
      Rollback();
      throw;
    }
  }

  std::optional<std::int64_t> SourceByFingerprint(const std::string& fingerprint) override {
    const PgResult r = db_.Query("SELECT id FROM source WHERE fingerprint = $1::bytea", {HexParam(fingerprint)});
    if (r.Rows() == 0) return std::nullopt;
    return r.Int(0, 0);
  }

  std::vector<ShortSource> ShorterSources(std::int64_t bytes) override {
    const PgResult r =
        db_.Query("SELECT id, fingerprint, prefix_length FROM source WHERE prefix_length BETWEEN 1 AND $1::bigint - 1",
                  {std::to_string(bytes)});
    std::vector<ShortSource> out;
    for (int i = 0; i < r.Rows(); ++i) out.push_back({r.Int(i, 0), r.Bytes(i, 1), r.Int(i, 2)});
    return out;
  }

  std::optional<std::int64_t> UnkeyedSource(const std::string& name) override {
    const PgResult r = db_.Query(
        "SELECT id FROM source WHERE fingerprint IS NULL AND name = $1::bytea ORDER BY id LIMIT 1", {HexParam(name)});
    if (r.Rows() == 0) return std::nullopt;
    return r.Int(0, 0);
  }

  std::int64_t AddSource(const SourceKey& key) override {
    return db_
        .Query(
            "INSERT INTO source (id, name, fingerprint, prefix_length) VALUES ((SELECT coalesce(max(id), 0) + 1 "
            "FROM source), $1::bytea, $2::bytea, $3::bigint) RETURNING id",
            {HexParam(key.name), HexParam(key.fingerprint), Length(key)})
        .Int(0, 0);
  }

  void UpdateSource(std::int64_t id, const SourceKey& key) override {
    db_.Run("UPDATE source SET name = $2::bytea, fingerprint = $3::bytea, prefix_length = $4::bigint WHERE id = $1",
            {std::to_string(id), HexParam(key.name), HexParam(key.fingerprint), Length(key)});
  }

  std::vector<FrameCandidate> Candidates(std::span<const std::pair<std::int64_t, std::int64_t>> windows,
                                         std::int64_t stationId) override {
    std::vector<FrameCandidate> out;
    if (windows.empty()) return out;
    std::string from = "{", to = "{";
    char buf[24];
    for (const auto& [lo, hi] : windows) {
      if (from.size() > 1) from.push_back(','), to.push_back(',');
      from.append(buf, std::to_chars(buf, buf + sizeof buf, lo).ptr);
      to.append(buf, std::to_chars(buf, buf + sizeof buf, hi).ptr);
    }
    from.push_back('}');
    to.push_back('}');
    const PgResult r = db_.Query(
        // A row per frame and reception of the station's (one row of NULLs
        // for a frame the station has not heard). Frames are found by their
        // time; no ORDER BY, which would have them read in the order of their
        // ids, all of them. The station is tested on the frame's receptions,
        // not searched by (OFFSET 0 keeps the planner from it): its index
        // would visit every reception of the station.
        "SELECT f.id, f.command, f.bytes, f.time_ms, h.source_id, h.byte_offset, h.receive_ms FROM "
        "unnest($1::bigint[], $2::bigint[]) AS w (lo, hi) CROSS JOIN LATERAL (SELECT * FROM frame WHERE time_ms "
        "BETWEEN w.lo AND w.hi) AS f LEFT JOIN LATERAL (SELECT r.station_id, r.source_id, r.byte_offset, "
        "r.receive_ms FROM reception r WHERE r.frame_id = f.id OFFSET 0) AS h ON h.station_id = $3::bigint",
        {from, to, std::to_string(stationId)});
    std::unordered_map<std::int64_t, std::size_t> at;  // a frame's place in `out`
    for (int i = 0; i < r.Rows(); ++i) {
      const auto [it, added] = at.try_emplace(r.Int(i, 0), out.size());
      if (added) {
        FrameCandidate& c = out.emplace_back();
        c.id = it->first;
        c.command = static_cast<int>(r.Int(i, 1));
        r.Bytes(i, 2, c.bytes);
        c.timeMs = r.OptInt(i, 3);
      }
      if (const std::optional<std::int64_t> source = r.OptInt(i, 4))
        out[it->second].own.push_back({*source, r.Int(i, 5), r.OptInt(i, 6)});
    }
    return out;
  }

  std::vector<HeardFrame> HeardFrames(std::span<const KeyWindow> windows) override {
    // One bucket of frame_bytes per row of the arrays, its key sought within it.
    std::vector<HeardFrame> out;
    std::string buckets = "{", keys = "{", from = "{", to = "{";
    char buf[24];
    auto add = [&buf](std::string& list, std::int64_t v) {
      if (list.size() > 1) list.push_back(',');
      list.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    };
    for (const KeyWindow& w : windows)
      for (std::int64_t bucket = w.from >> FrameBucketShift; bucket <= w.to >> FrameBucketShift; ++bucket) {
        add(buckets, bucket);
        add(keys, w.key);
        add(from, w.from);
        add(to, w.to);
      }
    if (buckets.size() == 1) return out;
    for (std::string* list : {&buckets, &keys, &from, &to}) list->push_back('}');
    const std::string bucket = "(time_ms >> " + std::to_string(FrameBucketShift) + ")";
    const PgResult r = db_.Query(
        "SELECT f.id, f.command, f.bytes, f.time_ms, h.station_id, h.source_id, h.byte_offset, h.receive_ms FROM "
        "unnest($1::bigint[], $2::bigint[], $3::bigint[], $4::bigint[]) AS w (bucket, key, lo, hi) CROSS JOIN LATERAL "
        "(SELECT * FROM frame WHERE " +
            bucket +
            " = w.bucket AND bytes_key = w.key AND time_ms BETWEEN w.lo AND w.hi) AS f LEFT JOIN LATERAL (SELECT "
            "r.station_id, r.source_id, r.byte_offset, r.receive_ms FROM reception r WHERE r.frame_id = f.id) AS h ON "
            "true",
        {buckets, keys, from, to});
    std::unordered_map<std::int64_t, std::size_t> at;  // a frame's place in `out`
    for (int i = 0; i < r.Rows(); ++i) {
      const auto [it, added] = at.try_emplace(r.Int(i, 0), out.size());
      if (added) {
        FrameCandidate& c = out.emplace_back().frame;
        c.id = it->first;
        c.command = static_cast<int>(r.Int(i, 1));
        r.Bytes(i, 2, c.bytes);
        c.timeMs = r.OptInt(i, 3);
      }
      if (const std::optional<std::int64_t> station = r.OptInt(i, 4)) {
        HeardFrame& h = out[it->second];
        h.stations.push_back(*station);
        h.frame.own.push_back({r.Int(i, 5), r.Int(i, 6), r.OptInt(i, 7)});
      }
    }
    return out;
  }

  std::vector<StoredAt> StoredAtPlaces(std::int64_t sourceId, std::span<const Place> places) override {
    std::vector<StoredAt> out;
    if (places.empty()) return out;
    std::string stations = "{", offsets = "{";
    char buf[24];
    for (const Place& p : places) {
      if (stations.size() > 1) stations.push_back(','), offsets.push_back(',');
      stations.append(buf, std::to_chars(buf, buf + sizeof buf, p.stationId).ptr);
      offsets.append(buf, std::to_chars(buf, buf + sizeof buf, p.offset).ptr);
    }
    stations.push_back('}');
    offsets.push_back('}');
    const PgResult r = db_.Query(
        "SELECT r.station_id, r.byte_offset, f.command, f.bytes FROM unnest($1::bigint[], $2::bigint[]) AS p "
        "(station_id, byte_offset) JOIN reception r ON r.station_id = p.station_id AND r.source_id = $3 AND "
        "r.byte_offset = p.byte_offset JOIN frame f ON f.id = r.frame_id",
        {stations, offsets, std::to_string(sourceId)});
    for (int i = 0; i < r.Rows(); ++i) {
      const std::int64_t offset = r.Int(i, 1);
      out.push_back({{r.Int(i, 0), offset}, {offset, static_cast<int>(r.Int(i, 2)), r.Bytes(i, 3)}});
    }
    return out;
  }

  std::vector<StoredOffset> StoredOffsets(std::int64_t stationId, std::int64_t sourceId, std::int64_t from,
                                          std::int64_t to) override {
    const PgResult r = db_.Query(
        "SELECT r.byte_offset, f.command, f.bytes FROM reception r JOIN frame f ON f.id = r.frame_id WHERE "
        "r.station_id = $1 AND r.source_id = $2 AND r.byte_offset BETWEEN $3 AND $4",
        {std::to_string(stationId), std::to_string(sourceId), std::to_string(from), std::to_string(to)});
    std::vector<StoredOffset> out;
    for (int i = 0; i < r.Rows(); ++i) out.push_back({r.Int(i, 0), static_cast<int>(r.Int(i, 1)), r.Bytes(i, 2)});
    return out;
  }

  // The batch goes in with COPY, straight into the tables: the writers' lock
  // held since BeginWrite makes its ids and receptions new (StoredOffsets),
  // and the unique constraints would refuse the batch whole, never double a
  // row, should anything else have written them.
  void Write(const WriteBatch& b) override {
    db_.Copy("frame", b.frames.size(), [&b](PgBinaryCopy& c, std::size_t i) {
      const NewFrame& n = b.frames[i];
      c.Row(7);
      c.Int8(n.id);
      c.Int2(n.command);
      c.Int2(n.kind);
      c.Bytes(n.bytes);
      c.Int8(n.timeMs);
      c.Bytes(n.stamp);
      c.Int8(FrameBytesKey(n.bytes));
    });
    db_.Copy("reception", b.receptions.size(), [&b](PgBinaryCopy& c, std::size_t i) {
      const NewReception& n = b.receptions[i];
      c.Row(8);
      c.Int8(n.id);
      c.Int8(n.frameId);
      c.Int8(n.stationId);
      c.Int8(n.sourceId);
      c.Int8(n.receiveMs);
      c.Int8(n.offset);
      if (n.stamp)
        c.Bytes(*n.stamp);
      else
        c.Null();
      c.Int2(n.kind);
    });
    if (!b.receptions.empty())
      db_.Run(std::string("INSERT INTO ") + MetaTable + " VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = $2",
              {std::string(NextReceptionKey), std::to_string(b.receptions.back().id + 1)});
    for (int type = 1; type <= 2; ++type) {
      const std::vector<NewRecord>& rows = type == 1 ? b.type1 : b.type2;
      db_.Copy(type == 1 ? "type1_record" : "type2_record", rows.size(), [&rows](PgBinaryCopy& c, std::size_t i) {
        const NewRecord& rec = rows[i];
        c.Row(static_cast<int>(rec.values.size()) + 2);
        c.Int8(rec.frameId);
        c.Int8(rec.timeMs);
        for (const double v : rec.values) c.Real(v);
      });
    }
  }

  void Replay(const FrameRange& range, const std::function<bool(const ArchivedFrame&)>& each) override {
    std::vector<Param> params = RangeParams(range);
    if (range.station) {
      // The station by its id, so that its receptions are read in the order
      // of the table's key (its capture files, each in the order of its bytes).
      const PgResult s = db_.Query("SELECT id FROM station WHERE name = $1::bytea", {params[2]});
      if (s.Rows() == 0) return;
      params[2] = std::to_string(s.Int(0, 0));
    }
    // Without a station: in time order (the time index serves it), frames
    // without a time last.
    const char* sql =
        range.station
            ? "SELECT f.id, f.command, f.bytes, coalesce(r.stamp, f.stamp), f.time_ms FROM reception r JOIN frame f ON "
              "f.id = r.frame_id WHERE r.station_id = $3::bigint AND ($1::bigint IS NULL OR f.time_ms >= $1) AND "
              "($2::bigint IS NULL OR f.time_ms <= $2) ORDER BY r.source_id, r.byte_offset"
            : "SELECT f.id, f.command, f.bytes, f.stamp, f.time_ms FROM frame f WHERE ($1::bigint IS NULL OR "
              "f.time_ms >= $1) AND ($2::bigint IS NULL OR f.time_ms <= $2) AND $3::bytea IS NULL ORDER BY f.time_ms "
              "NULLS "
              "LAST, f.id";
    std::string bytes, stamp;
    db_.Rows(sql, params, [&](const PgResult& r) {
      ArchivedFrame a;
      a.id = r.Int(0, 0);
      a.command = static_cast<int>(r.Int(0, 1));
      r.Bytes(0, 2, bytes);
      r.Bytes(0, 3, stamp);
      a.bytes = bytes;
      a.stamp = stamp;
      a.timeMs = r.OptInt(0, 4);
      return each(a);
    });
  }

  std::uint64_t Count(const FrameRange& range) override {
    std::uint64_t n = 0;
    db_.Rows(range.station
                 ? "SELECT count(*) FROM reception r JOIN frame f ON f.id = r.frame_id JOIN station s ON s.id = "
                   "r.station_id WHERE s.name = $3::bytea AND ($1::bigint IS NULL OR f.time_ms >= $1) AND "
                   "($2::bigint IS NULL OR f.time_ms <= $2)"
                 : "SELECT count(*) FROM frame f WHERE ($1::bigint IS NULL OR f.time_ms >= $1) AND ($2::bigint "
                   "IS NULL OR f.time_ms <= $2) AND $3::bytea IS NULL",
             RangeParams(range), [&](const PgResult& r) {
               n = static_cast<std::uint64_t>(r.Int(0, 0));
               return true;
             });
    return n;
  }

  void Receptions(const FrameRange& range, const std::function<void(const ReceptionRow&)>& each) override {
    db_.Rows(
        // In the order of the time index (receive_ms, id), each reception
        // with its frame's kind: no sort and no lookup of the frames.
        "SELECT r.receive_ms, r.frame_id, r.station_id, r.kind FROM reception r JOIN station s ON s.id = "
        "r.station_id WHERE r.receive_ms IS NOT NULL AND ($3::bytea IS NULL OR s.name = $3) AND ($1::bigint IS "
        "NULL OR r.receive_ms >= $1) AND ($2::bigint IS NULL OR r.receive_ms <= $2) ORDER BY r.receive_ms, r.id",
        RangeParams(range), [&](const PgResult& r) {
          ReceptionRow row;
          row.receiveMs = r.Int(0, 0);
          row.frameId = r.Int(0, 1);
          row.stationId = r.Int(0, 2);
          row.kind = static_cast<int>(r.Int(0, 3));
          each(row);
          return true;
        });
  }

  std::vector<std::pair<std::int64_t, std::string>> StationNames() override {
    const PgResult r = db_.Query("SELECT id, name FROM station ORDER BY id", {});
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (int i = 0; i < r.Rows(); ++i) out.emplace_back(r.Int(i, 0), r.Bytes(i, 1));
    return out;
  }

  void Interrupt() override { db_.Interrupt(); }

  // "waiting for another program writing to postgresql://… (pid 4242,
  // kestrova-decode)...".
  std::string WaitingFor() {
    std::string who;
    const PgResult r = db_.Query(WriterLockHolder, {});
    if (r.Rows() > 0)
      who = " (server process " + std::string(r.Text(0, 0)) +
            (r.Text(0, 1).empty() ? std::string() : ", " + std::string(r.Text(0, 1))) + ")";
    return "waiting for another program writing to " + shown_ + who + "... (giving up after " +
           std::to_string(waits_.limitMs / 1000) + " s)";
  }

 private:
  using Param = PgConnection::Param;

  static std::string ToText(double v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }
  static Param Length(const SourceKey& key) {
    if (key.prefixLength < 0) return std::nullopt;
    return std::to_string(key.prefixLength);
  }
  static std::vector<Param> RangeParams(const FrameRange& range) {
    std::vector<Param> p(3);
    if (range.sinceMs) p[0] = std::to_string(*range.sinceMs);
    if (range.untilMs) p[1] = std::to_string(*range.untilMs);
    if (range.station) p[2] = HexParam(*range.station);
    return p;
  }

  // The archive's schema: the connection's search_path when the target or
  // PGOPTIONS gave one (the first schema it names), else DefaultSchema. The
  // session then searches that schema alone (and the system catalog), so
  // that no statement of the archive meets another program's table.
  void ChooseSchema() {
    const PgResult path = db_.Query(
        "SELECT source = 'client', setting, current_schema() FROM pg_settings WHERE name = 'search_path'", {});
    schema_ = DefaultSchema;
    if (path.Rows() > 0 && path.Text(0, 0) == "t") {
      try {
        schema_ = std::string(
            db_.Query("SELECT (parse_ident(trim(split_part($1, ',', 1))))[1]", {std::string(path.Text(0, 1))})
                .Text(0, 0));
      } catch (const ArchiveError&) {
        throw ArchiveError(shown_ + ": the search_path of the target's options does not name a schema");
      }
    } else if (path.Rows() > 0 && !path.Null(0, 2)) {
      earlier_ = std::string(path.Text(0, 2));
    }
    UseSchema(schema_);
  }

  void UseSchema(const std::string& schema) {
    db_.Run("SELECT set_config('search_path', $1, false)", {db_.Identifier(schema)});
  }

  // An archive of an earlier release in the connection's current schema, and
  // none in the archive's: a writer moves its tables into the archive's
  // schema in one transaction; a reader reads it where it is.
  void AdoptEarlierArchive(bool create) {
    if (!earlier_ || *earlier_ == schema_ || Version() || !EarlierVersion()) return;
    if (!create) {
      schema_ = *earlier_;
      UseSchema(schema_);
      return;
    }
    db_.Exec("BEGIN");
    try {
      db_.Exec(WriterLock);
      // Another writer may have moved it while this one waited.
      if (!Version() && EarlierVersion()) {
        const std::string to = db_.Identifier(schema_), from = db_.Identifier(*earlier_);
        db_.Exec("CREATE SCHEMA IF NOT EXISTS " + to);
        for (const char* table : SharedSchemaTables)
          db_.Exec("ALTER TABLE " + from + '.' + table + " SET SCHEMA " + to);
      }
      db_.Exec("COMMIT");
    } catch (...) {
      db_.ExecQuietly("ROLLBACK");
      throw;
    }
  }

  // The version of an earlier release's archive in the current schema of
  // the connection, or none (also where another program's tables are).
  std::optional<int> EarlierVersion() {
    try {
      const std::optional<int> v = Version(*earlier_);
      if (v && *v <= LastSharedSchemaVersion) return v;
    } catch (const ArchiveError&) {
    }
    return std::nullopt;
  }

  std::optional<int> Version() { return Version(schema_); }
  std::optional<int> Version(const std::string& schema) {
    // A catalog query, not to_regclass: it sees a table another importer
    // created while this one waited for the writers' lock.
    const PgResult t = db_.Query("SELECT count(*) FROM pg_tables WHERE schemaname = $1 AND tablename = $2",
                                 {schema, std::string(MetaTable)});
    if (t.Int(0, 0) == 0) return std::nullopt;
    const PgResult v = db_.Query("SELECT value FROM " + db_.Identifier(schema) + '.' + MetaTable + " WHERE key = $1",
                                 {std::string(SchemaVersionKey)});
    if (v.Rows() == 0) throw ArchiveError(NotAnArchiveMessage(shown_));
    if (v.Null(0, 0)) throw ArchiveError(UnreadableSchemaMessage(shown_, {}));
    const std::optional<int> version = ParseSchemaVersion(v.Text(0, 0));
    if (!version) throw ArchiveError(UnreadableSchemaMessage(shown_, v.Text(0, 0)));
    return version;
  }

  const std::string shown_;
  const ArchiveWaits waits_;
  PgConnection db_;
  std::string schema_;                  // where the archive's tables are
  std::optional<std::string> earlier_;  // where an earlier release would have put them
};

}  // namespace

std::unique_ptr<ArchiveEngine> OpenPostgres(const std::string& uri, const std::string& shown,
                                            const ArchiveWaits& waits) {
  return std::make_unique<PostgresEngine>(uri, shown, waits);
}

}  // namespace kestrova
