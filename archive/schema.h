// The archive's tables, written once for both engines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The type names an engine gives the schema's columns.
struct SqlDialect {
  const char* id;     // a 64-bit row id
  const char* bytes;  // raw bytes
  const char* real;   // a double
  // How a time column that is searched only by range, never row by row, is
  // indexed: what comes between the table and the column list, and after it.
  const char* rangeIndex;
  const char* rangeIndexOptions;
  // FrameBytesKey of the column `bytes` (SQLite: a function the engine
  // defines on its connection).
  const char* bytesKey;
  bool postgres;
};

// The SQLite function the engine defines as FrameBytesKey.
inline constexpr const char* SqliteBytesKeyFunction = "kestrova_bytes_key";

inline constexpr SqlDialect SqliteDialect{"INTEGER", "BLOB", "REAL", "", "", "kestrova_bytes_key(bytes)", false};
// A BRIN index keeps one summary per range of table blocks, where a B-tree
// keeps an entry per row: an import, which writes row after row in time
// order, hardly pays for it, and a range of times still finds its blocks.
// A range is summarised by autovacuum once it is full (autosummarize);
// without a summary every query scans it, so that the newest rows, which
// dashboards ask for most, would be read by a scan of the whole table until
// the table was next vacuumed.
inline constexpr SqlDialect PostgresDialect{
    "bigint",
    "bytea",
    "double precision",
    " USING brin",
    " WITH (autosummarize = on)",
    "('x' || encode(substring(sha256(bytes) FROM 1 FOR 8), 'hex'))::bit(64)::bigint",
    true};

// The frame index by bytes (frame_bytes) leads with the time's bucket, a
// time shifted right by this many bits (about 70 minutes), then the bytes'
// key: each lookup is one bucket and one key, and a new frame is written into
// the newest bucket's pages rather than a random one.
inline constexpr int FrameBucketShift = 22;

// The statements that create the current schema in an empty database
// (without the version row: see SchemaVersionKey).
std::vector<std::string> CreateSchema(const SqlDialect& dialect);

// The statements that bring a schema of version `from` to version from + 1.
std::vector<std::string> MigrateSchema(int from, const SqlDialect& dialect);

// The table holding the schema version, and the key of that row.
inline constexpr const char* MetaTable = "archive_meta";
inline constexpr const char* SchemaVersionKey = "schema_version";
// PostgreSQL: the id the next reception takes (see ReceptionTable), counted
// in the writers' transactions.
inline constexpr const char* NextReceptionKey = "next_reception_id";
// That id found from the receptions themselves (a scan of the table).
inline constexpr const char* NextReceptionFromIds = "(SELECT coalesce(max(id), 0) + 1 FROM reception)";

// The schema version as stored: digits only, no sign, space or other text,
// at most what an int holds; nothing when it is anything else.
std::optional<int> ParseSchemaVersion(std::string_view text);

// The text of the errors every engine gives alike.
std::string NewerSchemaMessage(const std::string& shown, int version);
std::string NotAnArchiveMessage(const std::string& shown);
// A version row whose value is no version (`text`; none: NULL).
std::string UnreadableSchemaMessage(const std::string& shown, const std::optional<std::string_view>& text);
// An older schema met by a program that only reads.
std::string OlderSchemaMessage(const std::string& shown, int version);

}  // namespace kestrova
