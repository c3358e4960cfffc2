// The PostgreSQL engine: one database shared by the stations of a team.
// Credentials, TLS and defaults come from the URI, the PG* environment
// variables and ~/.pgpass, as libpq reads them.
#include <bit>
#include <charconv>
#include <cstring>

#include "archive/columns.h"
#include "archive/engine.h"
#include "archive/libpq.h"
#include "archive/schema.h"
#include "telemetry/channels.h"

namespace kestrova {
namespace {

// Every writer of the archive holds this transaction lock while it decides
// which frames are new and writes them, so two stations that heard the same
// frame at once give one frame row. The key is the archive's own constant.
constexpr const char* WriterLock = "SELECT pg_advisory_xact_lock(5264917320451)";

struct Result {
  PGresult* r = nullptr;
  explicit Result(PGresult* res) : r(res) {}
  Result(const Result&) = delete;
  ~Result() { Pq().PQclear(r); }
  int Rows() const { return Pq().PQntuples(r); }
  bool Null(int row, int col) const { return Pq().PQgetisnull(r, row, col); }
  std::string_view Text(int row, int col) const {
    return {Pq().PQgetvalue(r, row, col), static_cast<std::size_t>(Pq().PQgetlength(r, row, col))};
  }
  std::int64_t Int(int row, int col) const {
    std::int64_t v = 0;
    const std::string_view t = Text(row, col);
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
  }
  std::optional<std::int64_t> OptInt(int row, int col) const {
    if (Null(row, col)) return std::nullopt;
    return Int(row, col);
  }
};

int HexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// A bytea in the text output ("\x" and hex digits).
void FromHex(std::string_view t, std::string& out) {
  out.clear();
  if (t.size() >= 2 && t[0] == '\\' && t[1] == 'x') t.remove_prefix(2);
  out.resize(t.size() / 2);
  for (std::size_t i = 0; i + 1 < t.size(); i += 2)
    out[i / 2] = static_cast<char>(HexDigit(t[i]) << 4 | HexDigit(t[i + 1]));
}

// A bytea parameter in its text form ("\x" and hex digits).
std::string HexParam(std::string_view bytes) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string hex = "\\x";
  hex.reserve(2 + 2 * bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    hex.push_back(Hex[u >> 4]);
    hex.push_back(Hex[u & 15]);
  }
  return hex;
}

// COPY's binary format: the rows of one table, each value in the server's own
// binary form, so that the server parses no text (hex bytes, decimal numbers).
// The data may be taken in pieces as it grows.
class BinaryCopy {
 public:
  BinaryCopy() { out_.append("PGCOPY\n\377\r\n\0", 11), Put32(0), Put32(0); }
  void Row(int fields) { Put16(fields); }
  void Int8(std::int64_t v) { Put32(8), Put64(static_cast<std::uint64_t>(v)); }
  void Int8(const std::optional<std::int64_t>& v) {
    if (v)
      Int8(*v);
    else
      Null();
  }
  void Int2(int v) { Put32(2), Put16(v); }
  void Real(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Put32(8), Put64(bits);
  }
  void Bytes(std::string_view b) {
    Put32(static_cast<std::uint32_t>(b.size()));
    out_.append(b);
  }
  void Null() { Put32(0xffffffffu); }
  std::size_t Size() const { return out_.size(); }
  // The data so far, which then starts anew.
  std::string& Piece() { return out_; }
  // The rest of the data with the trailer.
  std::string& Finish() {
    Put16(-1);
    return out_;
  }

 private:
  // Network byte order.
  template <typename U>
  void Put(U v) {
    if constexpr (std::endian::native == std::endian::little) {
      if constexpr (sizeof(U) == 2) v = __builtin_bswap16(v);
      if constexpr (sizeof(U) == 4) v = __builtin_bswap32(v);
      if constexpr (sizeof(U) == 8) v = __builtin_bswap64(v);
    }
    char bytes[sizeof(U)];
    std::memcpy(bytes, &v, sizeof(U));
    out_.append(bytes, sizeof(U));
  }
  void Put16(int v) { Put(static_cast<std::uint16_t>(v)); }
  void Put32(std::uint32_t v) { Put(v); }
  void Put64(std::uint64_t v) { Put(v); }
  std::string out_;
};

class PostgresEngine : public ArchiveEngine {
 public:
  PostgresEngine(const std::string& uri, const std::string& shown) : shown_(shown) {
    try {
      Pq();
    } catch (const ArchiveError& e) {
      throw ArchiveError(shown_ + ": " + e.what());
    }
    conn_ = Pq().PQconnectdb(uri.c_str());
    if (!conn_ || Pq().PQstatus(conn_) != CONNECTION_OK) {
      std::string why = conn_ ? Pq().PQerrorMessage(conn_) : "out of memory";
      while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
      Pq().PQfinish(conn_);
      conn_ = nullptr;
      throw ArchiveError(shown_ + ": cannot connect: " + why);
    }
    try {
      Exec("SET client_min_messages = warning");
      // The archive's queries are index lookups and plain scans; compiling
      // them (JIT) costs more than it saves.
      Exec("SET jit = off");
    } catch (...) {
      Pq().PQfinish(conn_);
      conn_ = nullptr;
      throw;
    }
  }
  ~PostgresEngine() override { Pq().PQfinish(conn_); }

  void PrepareSchema(bool create) override {
    std::optional<int> version = Version();
    if (version && *version > ArchiveSchemaVersion) throw ArchiveError(NewerSchemaMessage(shown_, *version));
    if (version && *version == ArchiveSchemaVersion) return;
    if (!version && !create) throw ArchiveError(shown_ + ": the database holds no archive");
    Exec("BEGIN");
    try {
      Exec(WriterLock);
      version = Version();
      if (version && *version > ArchiveSchemaVersion) throw ArchiveError(NewerSchemaMessage(shown_, *version));
      if (!version) {
        Result own(
            Params("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename IN "
                   "('station', 'source', 'frame', 'reception', 'channel', 'type1_record', 'type2_record')",
                   {}));
        if (own.Int(0, 0) > 0) throw ArchiveError(NotAnArchiveMessage(shown_));
        for (const std::string& sql : CreateSchema(PostgresDialect)) Exec(sql);
        for (const Channel& c : ChannelTable) {
          const std::string number = std::to_string(c.number), type = std::to_string(c.type),
                            column = ChannelColumn(c.number);
          Run("INSERT INTO channel VALUES ($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
              {number, column, std::string(c.caption), std::string(c.unit), type});
        }
        Run(std::string("INSERT INTO ") + MetaTable + " VALUES ($1, $2)",
            {SchemaVersionKey, std::to_string(ArchiveSchemaVersion)});
      } else if (*version < ArchiveSchemaVersion) {
        for (int v = *version; v < ArchiveSchemaVersion; ++v)
          for (const std::string& sql : MigrateSchema(v, PostgresDialect)) Exec(sql);
        Run(std::string("UPDATE ") + MetaTable + " SET value = $2 WHERE key = $1",
            {SchemaVersionKey, std::to_string(ArchiveSchemaVersion)});
      }
      Exec("COMMIT");
    } catch (...) {
      Rollback();
      throw;
    }
  }

  void BeginWrite() override {
    Exec("BEGIN");
    try {
      Exec(WriterLock);
    } catch (...) {
      Rollback();
      throw;
    }
  }
  void Commit() override { Exec("COMMIT"); }
  void Rollback() override {
    if (conn_ && Pq().PQstatus(conn_) == CONNECTION_OK) Pq().PQclear(Pq().PQexec(conn_, "ROLLBACK"));
  }
  std::int64_t NextId(const char* table) override {
    Result r(Params(std::string("SELECT coalesce(max(id), 0) + 1 FROM ") + table, {}));
    return r.Int(0, 0);
  }

  std::int64_t UpsertStation(const StationInfo& st) override {
    BeginWrite();
    try {
      const std::string name = HexParam(st.name);
      const std::optional<std::string> lat = st.latitude ? std::optional(ToText(*st.latitude)) : std::nullopt;
      const std::optional<std::string> lon = st.longitude ? std::optional(ToText(*st.longitude)) : std::nullopt;
      Result r(
          Params("INSERT INTO station (id, name, locator, latitude, longitude) "
                 "VALUES ((SELECT coalesce(max(id), 0) + 1 FROM station), $1::bytea, $2, $3, $4) "
                 "ON CONFLICT (name) DO UPDATE SET locator = CASE WHEN excluded.locator <> '' THEN excluded.locator "
                 "ELSE station.locator END, latitude = coalesce(excluded.latitude, station.latitude), "
                 "longitude = coalesce(excluded.longitude, station.longitude) RETURNING id",
                 {name, st.locator, lat, lon}));
      const std::int64_t id = r.Int(0, 0);
      Commit();
      return id;
    } catch (...) {
      Rollback();
      throw;
    }
  }

  std::int64_t SourceId(const std::string& name) override {
    const std::string hex = HexParam(name);
    Run("INSERT INTO source (id, name) VALUES ((SELECT coalesce(max(id), 0) + 1 FROM source), $1::bytea) "
        "ON CONFLICT (name) DO NOTHING",
        {hex});
    Result r(Params("SELECT id FROM source WHERE name = $1::bytea", {hex}));
    return r.Int(0, 0);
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
    Result r(
        // The station is tested on the frame's receptions, not searched by:
        // its index would visit every reception of the station.
        Params("SELECT f.id, f.command, f.bytes, f.time_ms, coalesce(h.heard, false), h.at FROM unnest($1::bigint[], "
               "$2::bigint[]) AS w (lo, hi) CROSS JOIN LATERAL (SELECT * FROM frame WHERE time_ms BETWEEN w.lo AND "
               "w.hi) AS f LEFT JOIN LATERAL (SELECT bool_or(r.station_id = $3) AS heard, max(r.receive_ms) FILTER "
               "(WHERE r.station_id = $3) AS at FROM reception r WHERE r.frame_id = f.id) AS h ON true",
               {from, to, std::to_string(stationId)}));
    for (int i = 0; i < r.Rows(); ++i) {
      FrameCandidate c;
      c.id = r.Int(i, 0);
      c.command = static_cast<int>(r.Int(i, 1));
      FromHex(r.Text(i, 2), c.bytes);
      c.timeMs = r.OptInt(i, 3);
      c.heardByStation = r.Text(i, 4) == "t";
      c.stationMs = r.OptInt(i, 5);
      out.push_back(std::move(c));
    }
    return out;
  }

  std::vector<std::int64_t> StoredOffsets(std::int64_t stationId, std::int64_t sourceId, std::int64_t from,
                                          std::int64_t to) override {
    Result r(Params(
        "SELECT byte_offset FROM reception WHERE station_id = $1 AND source_id = $2 AND byte_offset BETWEEN $3 AND $4",
        {std::to_string(stationId), std::to_string(sourceId), std::to_string(from), std::to_string(to)}));
    std::vector<std::int64_t> out;
    for (int i = 0; i < r.Rows(); ++i) out.push_back(r.Int(i, 0));
    return out;
  }

  // The batch goes in with COPY, straight into the tables: the writers' lock
  // held since BeginWrite makes its ids and receptions new (StoredOffsets),
  // and the unique constraints would refuse the batch whole, never double a
  // row, should anything else have written them.
  void Write(const WriteBatch& b) override {
    Copy("frame", b.frames.size(), [&b](BinaryCopy& c, std::size_t i) {
      const NewFrame& n = b.frames[i];
      c.Row(6);
      c.Int8(n.id);
      c.Int2(n.command);
      c.Int2(n.kind);
      c.Bytes(n.bytes);
      c.Int8(n.timeMs);
      c.Bytes(n.stamp);
    });
    Copy("reception", b.receptions.size(), [&b](BinaryCopy& c, std::size_t i) {
      const NewReception& n = b.receptions[i];
      c.Row(7);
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
    });
    for (int type = 1; type <= 2; ++type) {
      const std::vector<NewRecord>& rows = type == 1 ? b.type1 : b.type2;
      Copy(type == 1 ? "type1_record" : "type2_record", rows.size(), [&rows](BinaryCopy& c, std::size_t i) {
        const NewRecord& rec = rows[i];
        c.Row(static_cast<int>(rec.values.size()) + 2);
        c.Int8(rec.frameId);
        c.Int8(rec.timeMs);
        for (const double v : rec.values) c.Real(v);
      });
    }
  }

  void Replay(const FrameRange& range, const std::function<bool(const ArchivedFrame&)>& each) override {
    const char* sql =
        range.station
            ? "SELECT f.id, f.command, f.bytes, coalesce(r.stamp, f.stamp), f.time_ms FROM reception r JOIN frame f ON "
              "f.id = "
              "r.frame_id JOIN station s ON s.id = r.station_id WHERE s.name = $3::bytea AND ($1::bigint IS NULL OR "
              "f.time_ms >= $1) AND ($2::bigint IS NULL OR f.time_ms <= $2) ORDER BY r.id"
            : "SELECT f.id, f.command, f.bytes, f.stamp, f.time_ms FROM frame f WHERE ($1::bigint IS NULL OR "
              "f.time_ms >= $1) AND ($2::bigint IS NULL OR f.time_ms <= $2) AND $3::bytea IS NULL ORDER BY f.id";
    std::string bytes, stamp;
    bool go = true;
    Rows(sql, RangeParams(range), [&](const Result& r) {
      if (!go) return;
      ArchivedFrame a;
      a.id = r.Int(0, 0);
      a.command = static_cast<int>(r.Int(0, 1));
      FromHex(r.Text(0, 2), bytes);
      FromHex(r.Text(0, 3), stamp);
      a.bytes = bytes;
      a.stamp = stamp;
      a.timeMs = r.OptInt(0, 4);
      go = each(a);
    });
  }

  std::uint64_t Count(const FrameRange& range) override {
    std::uint64_t n = 0;
    Rows(range.station ? "SELECT count(*) FROM reception r JOIN frame f ON f.id = r.frame_id JOIN station s ON s.id = "
                         "r.station_id WHERE s.name = $3::bytea AND ($1::bigint IS NULL OR f.time_ms >= $1) AND "
                         "($2::bigint IS NULL OR f.time_ms <= $2)"
                       : "SELECT count(*) FROM frame f WHERE ($1::bigint IS NULL OR f.time_ms >= $1) AND ($2::bigint "
                         "IS NULL OR f.time_ms <= $2) AND $3::bytea IS NULL",
         RangeParams(range), [&](const Result& r) { n = static_cast<std::uint64_t>(r.Int(0, 0)); });
    return n;
  }

  void Receptions(const FrameRange& range, const std::function<void(const ReceptionRow&)>& each) override {
    Rows(
        "SELECT r.receive_ms, r.frame_id, r.station_id, f.kind FROM reception r JOIN frame f ON f.id = r.frame_id "
        "JOIN station s ON s.id = r.station_id WHERE r.receive_ms IS NOT NULL AND ($3::bytea IS NULL OR s.name = $3) "
        "AND ($1::bigint IS NULL OR r.receive_ms >= $1) AND ($2::bigint IS NULL OR r.receive_ms <= $2) "
        "ORDER BY r.receive_ms, r.id",
        RangeParams(range), [&](const Result& r) {
          ReceptionRow row;
          row.receiveMs = r.Int(0, 0);
          row.frameId = r.Int(0, 1);
          row.stationId = r.Int(0, 2);
          row.kind = static_cast<int>(r.Int(0, 3));
          each(row);
        });
  }

  std::vector<std::pair<std::int64_t, std::string>> StationNames() override {
    Result r(Params("SELECT id, name FROM station ORDER BY id", {}));
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (int i = 0; i < r.Rows(); ++i) {
      std::string name;
      FromHex(r.Text(i, 1), name);
      out.emplace_back(r.Int(i, 0), std::move(name));
    }
    return out;
  }

 private:
  using Param = std::optional<std::string>;

  static std::string ToText(double v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }
  std::vector<Param> RangeParams(const FrameRange& range) {
    std::vector<Param> p(3);
    if (range.sinceMs) p[0] = std::to_string(*range.sinceMs);
    if (range.untilMs) p[1] = std::to_string(*range.untilMs);
    if (range.station) p[2] = HexParam(*range.station);
    return p;
  }
  std::string Why() {
    std::string why = Pq().PQerrorMessage(conn_);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return shown_ + ": " + why;
  }
  void Check(PGresult* r) {
    const ExecStatusType st = Pq().PQresultStatus(r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_COPY_IN || st == PGRES_SINGLE_TUPLE) return;
    std::string why = r ? Pq().PQresultErrorMessage(r) : Pq().PQerrorMessage(conn_);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    Pq().PQclear(r);
    throw ArchiveError(shown_ + ": " + why);
  }
  void Exec(const std::string& sql) {
    PGresult* r = Pq().PQexec(conn_, sql.c_str());
    Check(r);
    Pq().PQclear(r);
  }
  // A statement whose result nobody reads.
  void Run(const std::string& sql, const std::vector<Param>& params) { Pq().PQclear(Params(sql, params)); }
  PGresult* Params(const std::string& sql, const std::vector<Param>& params) {
    std::vector<const char*> values;
    for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
    PGresult* r = Pq().PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                    nullptr, nullptr, 0);
    Check(r);
    return r;
  }
  // The rows of a query one at a time, never the whole result in memory.
  void Rows(const char* sql, const std::vector<Param>& params, const std::function<void(const Result&)>& each) {
    std::vector<const char*> values;
    for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
    if (!Pq().PQsendQueryParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                                0))
      throw ArchiveError(Why());
    Pq().PQsetSingleRowMode(conn_);
    std::string error;
    while (PGresult* res = Pq().PQgetResult(conn_)) {
      Result r(res);
      const ExecStatusType st = Pq().PQresultStatus(res);
      if (st == PGRES_SINGLE_TUPLE) {
        if (error.empty()) each(r);
      } else if (st != PGRES_TUPLES_OK && error.empty()) {
        error = Pq().PQresultErrorMessage(res);
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
      }
    }
    if (!error.empty()) throw ArchiveError(shown_ + ": " + error);
  }
  // `count` rows into `table` by COPY; `row(c, i)` adds row i to `c`. The
  // data goes to the server in pieces as it is made, so that the server
  // stores the first rows while the rest are made.
  template <typename Row>
  void Copy(const char* table, std::size_t count, const Row& row) {
    if (count == 0) return;
    constexpr std::size_t PieceBytes = 256 * 1024;
    PGresult* r = Pq().PQexec(conn_, (std::string("COPY ") + table + " FROM STDIN (FORMAT binary)").c_str());
    Check(r);
    Pq().PQclear(r);
    BinaryCopy c;
    bool sent = true;
    auto send = [&](std::string& data) {
      sent = sent && Pq().PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) == 1;
      data.clear();
    };
    for (std::size_t i = 0; i < count && sent; ++i) {
      row(c, i);
      if (c.Size() >= PieceBytes) send(c.Piece());
    }
    if (sent) send(c.Finish());
    // On a failed send the copy is ended with an error, which undoes it.
    if (Pq().PQputCopyEnd(conn_, sent ? nullptr : "the archive's data could not be sent") != 1 || !sent)
      throw ArchiveError(Why());
    while (PGresult* res = Pq().PQgetResult(conn_)) Check(res), Pq().PQclear(res);
  }
  std::optional<int> Version() {
    // A catalog query, not to_regclass: it sees a table another importer
    // created while this one waited for the writers' lock.
    Result t(Params("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename = $1",
                    {std::string(MetaTable)}));
    if (t.Int(0, 0) == 0) return std::nullopt;
    Result v(
        Params(std::string("SELECT value FROM ") + MetaTable + " WHERE key = $1", {std::string(SchemaVersionKey)}));
    if (v.Rows() == 0) throw ArchiveError(NotAnArchiveMessage(shown_));
    return std::atoi(std::string(v.Text(0, 0)).c_str());
  }

  PGconn* conn_ = nullptr;
  std::string shown_;
};

}  // namespace

std::unique_ptr<ArchiveEngine> OpenPostgres(const std::string& uri, const std::string& shown) {
  return std::make_unique<PostgresEngine>(uri, shown);
}

}  // namespace kestrova
