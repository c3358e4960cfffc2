#include "archive/schema.h"

#include "archive/archive.h"
#include "archive/columns.h"
#include "telemetry/channels.h"

namespace kestrova {
namespace {

std::string RecordTable(int type, const SqlDialect& d) {
  std::string sql =
      "CREATE TABLE type" + std::to_string(type) + "_record (frame_id " + d.id + " PRIMARY KEY, time_ms " + d.id;
  for (int ch = 0; ch < ChannelCount; ++ch)
    if (TypeOf(ch) == type) sql += ", " + ChannelColumn(ch) + ' ' + d.real + " NOT NULL";
  return sql + ")";
}

}  // namespace

std::vector<std::string> CreateSchema(const SqlDialect& d) {
  const std::string id = d.id, bytes = d.bytes, real = d.real;
  return {
      std::string("CREATE TABLE ") + MetaTable + " (key text PRIMARY KEY, value text NOT NULL)",
      "CREATE TABLE station (id " + id + " PRIMARY KEY, name " + bytes +
          " NOT NULL UNIQUE, locator text NOT NULL, latitude " + real + ", longitude " + real + ")",
      // Duplicates are looked up by time (frame_time), never by a hash of
      // the bytes: a hash index takes a random page per new frame.
      "CREATE TABLE frame (id " + id + " PRIMARY KEY, command smallint NOT NULL, kind smallint NOT NULL, bytes " +
          bytes + " NOT NULL, time_ms " + id + ", stamp " + bytes + " NOT NULL)",
      "CREATE INDEX frame_time ON frame (time_ms)",
      // Capture files and TNC sources by a small number, so that the
      // reception key stays short.
      "CREATE TABLE source (id " + id + " PRIMARY KEY, name " + bytes + " NOT NULL UNIQUE)",
      "CREATE TABLE reception (id " + id + " PRIMARY KEY, frame_id " + id + " NOT NULL, station_id " + id +
          " NOT NULL, source_id " + id + " NOT NULL, receive_ms " + id + ", byte_offset " + id + " NOT NULL, stamp " +
          bytes + " NOT NULL, UNIQUE (station_id, source_id, byte_offset))",
      "CREATE INDEX reception_frame ON reception (frame_id)",
      "CREATE INDEX reception_time ON reception (receive_ms)",
      "CREATE TABLE channel (number integer PRIMARY KEY, column_name text NOT NULL, caption text NOT NULL, "
      "unit text NOT NULL, frame_type integer NOT NULL)",
      RecordTable(1, d),
      RecordTable(2, d),
      "CREATE INDEX type1_record_time ON type1_record (time_ms)",
      "CREATE INDEX type2_record_time ON type2_record (time_ms)",
  };
}

std::vector<std::string> MigrateSchema(int /*from*/, const SqlDialect& /*dialect*/) {
  // Version 1 is the first; each later version adds its step here.
  return {};
}

std::string NewerSchemaMessage(const std::string& shown, int version) {
  return shown + ": the archive has schema version " + std::to_string(version) + ", newer than this program's " +
         std::to_string(ArchiveSchemaVersion) + "; it was left untouched (use a newer kestrova-decode)";
}

std::string NotAnArchiveMessage(const std::string& shown) {
  return shown + ": not a Kestrova archive (it holds other tables); nothing was changed";
}

}  // namespace kestrova
