#include "archive/schema.h"

#include <charconv>

#include "archive/archive.h"
#include "archive/columns.h"
#include "telemetry/channels.h"

namespace kestrova {
namespace {

// The kind of a reception's frame (as frame.kind), version 7.
std::string KindColumn() { return "kind smallint NOT NULL DEFAULT -1"; }

// A record's frame_id is SQLite's row id and costs nothing. PostgreSQL keeps
// it without an index (version 7): the program never looks a record up by
// its frame, and the frame's own key already refuses a batch that would
// write a frame, and with it its record, twice.
std::string RecordTable(int type, const SqlDialect& d) {
  std::string sql = "CREATE TABLE type" + std::to_string(type) + "_record (frame_id " + d.id +
                    (d.postgres ? " NOT NULL" : " PRIMARY KEY") + ", time_ms " + d.id;
  for (int ch = 0; ch < ChannelCount; ++ch)
    if (TypeOf(ch) == type) sql += ", " + ChannelColumn(ch) + ' ' + d.real + " NOT NULL";
  return sql + ")";
}

// The reception table under `name`. Its stamp is NULL where it is the
// frame's own (the stamp of the frame's first reception), which is most of
// them: one copy of the stamp per frame, not two.
//
// A reception is who heard it and where in what (station, source, byte
// offset); its id numbers the receptions in the order they were archived.
// In SQLite the id is the table's row id and costs nothing. PostgreSQL keys
// the table by the reception itself and keeps the id without an index, each
// index being paid for by every row an import writes; the next id is counted
// in the meta table (NextReceptionKey).
//
// The frame's kind is kept beside each reception (version 7; `withKind`
// false: the table as versions 2 to 6 had it), so that the pass list reads
// the receptions alone, in the order of their time index, without a lookup
// of each one's frame.
std::string ReceptionTable(const std::string& name, const SqlDialect& d, bool withKind) {
  const std::string id = d.id;
  return "CREATE TABLE " + name + " (id " + id + (d.postgres ? " NOT NULL" : " PRIMARY KEY") + ", frame_id " + id +
         " NOT NULL, station_id " + id + " NOT NULL, source_id " + id + " NOT NULL, receive_ms " + id +
         ", byte_offset " + id + " NOT NULL, stamp " + d.bytes + (withKind ? ", " + KindColumn() : std::string()) +
         (d.postgres ? ", PRIMARY KEY" : ", UNIQUE") + " (station_id, source_id, byte_offset))";
}

// PostgreSQL: the next reception's id, from the receptions there are.
std::string CountReceptions() {
  return std::string("INSERT INTO ") + MetaTable + " VALUES ('" + NextReceptionKey + "', " + NextReceptionFromIds +
         "::text)";
}

// Capture files and listenings by a small number, so that the reception key
// stays short. A source is its fingerprint (see sourcekey.h); the name is the
// one last given, for messages. Sources of a schema before 6 have neither
// fingerprint nor length until a capture with the same name and the same
// bytes at their offsets claims them.
std::string SourceTable(const std::string& name, const SqlDialect& d) {
  return "CREATE TABLE " + name + " (id " + d.id + " PRIMARY KEY, name " + d.bytes + " NOT NULL, fingerprint " +
         d.bytes + " UNIQUE, prefix_length " + d.id + ")";
}

// A frame's bytes' key (version 8), its index by the time's bucket and the
// key (see FrameBucketShift).
std::string BytesKeyColumn(const SqlDialect& d) { return std::string("bytes_key ") + d.id + " NOT NULL DEFAULT 0"; }
std::string FrameBytesIndex() {
  return "CREATE INDEX frame_bytes ON frame ((time_ms >> " + std::to_string(FrameBucketShift) + "), bytes_key)";
}

std::string ReceptionFrameIndex() { return "CREATE INDEX reception_frame ON reception (frame_id)"; }
// Receive times are searched by range and read in order (the pass list):
// a B-tree in both engines (SQLite's holds the row id after the time). In
// PostgreSQL, versions 3 to 6 had a BRIN index here (`ordered` false), which
// finds a range but left every pass list to sort its receptions.
std::string ReceptionTimeIndex(const SqlDialect& d, bool ordered) {
  if (ordered)
    return d.postgres ? "CREATE INDEX reception_time ON reception (receive_ms, id)"
                      : "CREATE INDEX reception_time ON reception (receive_ms)";
  return std::string("CREATE INDEX reception_time ON reception") + d.rangeIndex + " (receive_ms)" + d.rangeIndexOptions;
}
// Records' times are searched by range by whoever reads the tables (a
// channel over a week); the program itself finds records by their frames.
std::string RecordTimeIndex(int type, const SqlDialect& d) {
  const std::string table = "type" + std::to_string(type) + "_record";
  return "CREATE INDEX " + table + "_time ON " + table + d.rangeIndex + " (time_ms)" + d.rangeIndexOptions;
}

}  // namespace

std::vector<std::string> CreateSchema(const SqlDialect& d) {
  const std::string id = d.id, bytes = d.bytes, real = d.real;
  std::vector<std::string> sql = {
      std::string("CREATE TABLE ") + MetaTable + " (key text PRIMARY KEY, value text NOT NULL)",
      "CREATE TABLE station (id " + id + " PRIMARY KEY, name " + bytes +
          " NOT NULL UNIQUE, locator text NOT NULL, latitude " + real + ", longitude " + real + ")",
      // An import looks its duplicates up by time (frame_time); a server,
      // whose batch holds few frames from many stations, by their bytes
      // (frame_bytes).
      "CREATE TABLE frame (id " + id + " PRIMARY KEY, command smallint NOT NULL, kind smallint NOT NULL, bytes " +
          bytes + " NOT NULL, time_ms " + id + ", stamp " + bytes + " NOT NULL, " + BytesKeyColumn(d) + ")",
      "CREATE INDEX frame_time ON frame (time_ms)",
      FrameBytesIndex(),
      SourceTable("source", d),
      ReceptionTable("reception", d, true),
      ReceptionFrameIndex(),
      ReceptionTimeIndex(d, true),
      "CREATE TABLE channel (number integer PRIMARY KEY, column_name text NOT NULL, caption text NOT NULL, "
      "unit text NOT NULL, frame_type integer NOT NULL)",
      RecordTable(1, d),
      RecordTable(2, d),
      RecordTimeIndex(1, d),
      RecordTimeIndex(2, d),
  };
  if (d.postgres) sql.push_back(CountReceptions());
  return sql;
}

std::vector<std::string> MigrateSchema(int from, const SqlDialect& d) {
  switch (from) {
    case 1:
      // 1 to 2: a reception's stamp is NULL where it is its frame's.
      if (d.postgres)
        return {"ALTER TABLE reception ALTER COLUMN stamp DROP NOT NULL",
                "UPDATE reception r SET stamp = NULL FROM frame f WHERE f.id = r.frame_id AND r.stamp = f.stamp"};
      // SQLite changes a column's constraints by copying the table.
      return {ReceptionTable("reception_v2", d, false),
              "INSERT INTO reception_v2 SELECT r.id, r.frame_id, r.station_id, r.source_id, r.receive_ms, "
              "r.byte_offset, CASE WHEN r.stamp = f.stamp THEN NULL ELSE r.stamp END FROM reception r JOIN frame f "
              "ON f.id = r.frame_id",
              "DROP TABLE reception",
              "ALTER TABLE reception_v2 RENAME TO reception",
              ReceptionFrameIndex(),
              ReceptionTimeIndex(d, false)};
    case 2: {
      // 2 to 3: the time indexes searched only by range become BRIN indexes
      // in PostgreSQL (SQLite keeps its B-trees).
      if (!d.postgres) return {};
      std::vector<std::string> sql = {"DROP INDEX reception_time", ReceptionTimeIndex(d, false)};
      for (int type = 1; type <= 2; ++type) {
        sql.push_back("DROP INDEX type" + std::to_string(type) + "_record_time");
        sql.push_back(RecordTimeIndex(type, d));
      }
      return sql;
    }
    case 3: {
      // 3 to 4: PostgreSQL's BRIN indexes are summarised as their ranges
      // fill, and the ranges written so far at once.
      if (!d.postgres) return {};
      std::vector<std::string> sql;
      for (const char* index : {"reception_time", "type1_record_time", "type2_record_time"}) {
        sql.push_back(std::string("ALTER INDEX ") + index + " SET (autosummarize = on)");
        sql.push_back(std::string("SELECT brin_summarize_new_values('") + index + "')");
      }
      return sql;
    }
    case 4:
      // 4 to 5: PostgreSQL keys a reception by station, source and byte
      // offset; its id loses its index (see ReceptionTable).
      if (!d.postgres) return {};
      return {"ALTER TABLE reception DROP CONSTRAINT reception_pkey",
              "ALTER TABLE reception DROP CONSTRAINT reception_station_id_source_id_byte_offset_key",
              "ALTER TABLE reception ADD PRIMARY KEY (station_id, source_id, byte_offset)", CountReceptions()};
    case 5:
      // 5 to 6: a source is known by a fingerprint of its bytes, no longer
      // by its name, which two captures may share.
      if (d.postgres)
        return {"ALTER TABLE source DROP CONSTRAINT source_name_key",
                "ALTER TABLE source ADD COLUMN fingerprint bytea UNIQUE, ADD COLUMN prefix_length bigint"};
      return {SourceTable("source_v6", d), "INSERT INTO source_v6 SELECT id, name, NULL, NULL FROM source",
              "DROP TABLE source", "ALTER TABLE source_v6 RENAME TO source"};
    case 6: {
      // 6 to 7: each reception keeps its frame's kind (the pass list reads
      // the receptions alone); PostgreSQL reads their times in the order of
      // a B-tree, no longer sorting them, and drops the records' keys, which
      // no query used.
      std::vector<std::string> sql = {
          "ALTER TABLE reception ADD COLUMN " + KindColumn(),
          "UPDATE reception SET kind = coalesce((SELECT f.kind FROM frame f WHERE f.id = reception.frame_id), -1)"};
      if (!d.postgres) return sql;
      sql.insert(sql.end(), {"DROP INDEX reception_time", ReceptionTimeIndex(d, true),
                             "ALTER TABLE type1_record DROP CONSTRAINT type1_record_pkey",
                             "ALTER TABLE type2_record DROP CONSTRAINT type2_record_pkey"});
      return sql;
    }
    case 7:
      // 7 to 8: a frame is found by its bytes as well as by its time.
      return {"ALTER TABLE frame ADD COLUMN " + BytesKeyColumn(d),
              std::string("UPDATE frame SET bytes_key = ") + d.bytesKey, FrameBytesIndex()};
    default: return {};
  }
}

std::string NewerSchemaMessage(const std::string& shown, int version) {
  return shown + ": the archive has schema version " + std::to_string(version) + ", newer than this program's " +
         std::to_string(ArchiveSchemaVersion) + "; it was left untouched (use a newer kestrova-decode)";
}

std::string NotAnArchiveMessage(const std::string& shown) {
  return shown + ": not a Kestrova archive (it holds other tables); nothing was changed";
}

std::optional<int> ParseSchemaVersion(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int version = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
  // Versions count from 1.
  if (error != std::errc() || end != text.data() + text.size() || version < 1) return std::nullopt;
  return version;
}

std::string UnreadableSchemaMessage(const std::string& shown, const std::optional<std::string_view>& text) {
  constexpr std::size_t Shown = 40;  // of a long value, its beginning
  std::string value =
      text ? '"' + std::string(text->substr(0, Shown)) + (text->size() > Shown ? "...\"" : "\"") : std::string("NULL");
  return shown + ": the archive's schema version is unreadable (" + value + "); nothing was changed";
}

std::string OlderSchemaMessage(const std::string& shown, int version) {
  return shown + ": the archive has schema version " + std::to_string(version) + ", older than this program's " +
         std::to_string(ArchiveSchemaVersion) + "; it was left untouched (an import into it brings it up to date)";
}

}  // namespace kestrova
