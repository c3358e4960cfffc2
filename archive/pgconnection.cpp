/*
 * Wraps one libpq connection: PgConnection connects from a target string, runs statements and
 * parameterised queries, streams rows in single-row mode and feeds binary COPY data. PgResult owns
 * one PGresult and reads its text values. Every libpq call goes through Pq(), so the library loads
 * with the first connection. Failures become ArchiveError with the shown name in front, made one
 * line and with the target's secrets masked; after Interrupt they become ArchiveStopped. A copy
 * runs BeginCopy, then Send for each piece, then EndCopy.
 */
#include "archive/pgconnection.h"

#include <charconv>
#include <cstdlib>

#include "archive/archive.h"

namespace kestrova {
namespace {

// Setting bit 0x20 lowercases a letter, so 'B' and 'b' both give 11; digits give 0 to 9.
int HexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// A message of the server or of libpq as one line: libpq writes a hint or a
// further attempt on a line of its own ("...failed: Connection refused\n\tIs
// the server running...?\n"), which a terminal would show as escapes.
std::string OneLine(std::string_view why) {
  // Each line is trimmed and empty ones are dropped, so "...failed: Connection refused\n\tIs the
  // server running...?\n" becomes "...failed: Connection refused; Is the server running...?".
  std::string line;
  while (!why.empty()) {
    const std::size_t end = why.find('\n');
    std::string_view part = why.substr(0, end);
    why = end == std::string_view::npos ? std::string_view() : why.substr(end + 1);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t' || part.back() == '\r')) part.remove_suffix(1);
    if (part.empty()) continue;
    if (!line.empty()) line += "; ";
    line += part;
  }
  return line;
}

std::vector<const char*> Values(const std::vector<PgConnection::Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // libpq sends a nullptr as SQL NULL; the other pointers point into the params' strings, which
  // must outlive the call.
  for (const PgConnection::Param& p : params) values.push_back(p ? p->c_str() : nullptr);
  return values;
}

}  // namespace

PgResult::~PgResult() { Pq().PQclear(r_); }
int PgResult::Rows() const { return Pq().PQntuples(r_); }
bool PgResult::Null(int row, int col) const { return Pq().PQgetisnull(r_, row, col); }
std::string_view PgResult::Text(int row, int col) const {
  // A view into the result's memory, valid while this PgResult lives; libpq gives an empty string
  // for NULL.
  return {Pq().PQgetvalue(r_, row, col), static_cast<std::size_t>(Pq().PQgetlength(r_, row, col))};
}
std::int64_t PgResult::Int(int row, int col) const {
  std::int64_t v = 0;
  const std::string_view t = Text(row, col);
  // When parsing fails v stays 0, so a NULL or non-numeric value reads as 0; OptInt tells NULL
  // apart.
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}
std::optional<std::int64_t> PgResult::OptInt(int row, int col) const {
  if (Null(row, col)) return std::nullopt;
  return Int(row, col);
}
// A bytea in the text output ("\x" and hex digits).
void PgResult::Bytes(int row, int col, std::string& out) const {
  std::string_view t = Text(row, col);
  out.clear();
  if (t.size() >= 2 && t[0] == '\\' && t[1] == 'x') t.remove_prefix(2);
  // "\x4b0a" gives two bytes, 0x4b and 0x0a; a trailing odd digit is dropped by the halved size
  // and the loop bound.
  out.resize(t.size() / 2);
  for (std::size_t i = 0; i + 1 < t.size(); i += 2)
    out[i / 2] = static_cast<char>(HexDigit(t[i]) << 4 | HexDigit(t[i + 1]));
}
std::string PgResult::Bytes(int row, int col) const {
  std::string out;
  Bytes(row, col, out);
  return out;
}

// The reverse of PgResult::Bytes: bytes 0x4b and 0x0a give "\x4b0a", in lowercase, passed as a
// text bytea parameter.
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

PgConnection::PgConnection(const std::string& target, std::string shown) : shown_(std::move(shown)) {
  try {
    // Loaded first so that a missing library is reported under this connection's name.
    Pq();
  } catch (const ArchiveError& e) {
    throw ArchiveError(shown_ + ": " + e.what());
  }
  const PostgresTarget t = ParsePostgresTarget(target);
  if (!t.error.empty()) throw ArchiveError(shown_ + ": " + t.error);
  // Kept so that Clean masks them in every later message.
  secrets_ = t.secrets;
  // The target as libpq's "dbname" with expand_dbname, so that it is read as
  // a URI or key=value string; a host that never answers is given up after
  // DefaultConnectTimeout unless the target or PGCONNECT_TIMEOUT says
  // otherwise.
  std::vector<const char*> keywords, values;
  const char* envTimeout = std::getenv("PGCONNECT_TIMEOUT");
  // The default is added only when neither the target nor a non-empty PGCONNECT_TIMEOUT sets a
  // timeout.
  if (!t.hasConnectTimeout && !(envTimeout && *envTimeout)) {
    keywords.push_back("connect_timeout");
    values.push_back(DefaultConnectTimeout);
  }
  keywords.push_back("dbname");
  values.push_back(t.conninfo.c_str());
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // The final 1 is expand_dbname.
  conn_ = Pq().PQconnectdbParams(keywords.data(), values.data(), 1);
  if (!conn_ || Pq().PQstatus(conn_) != CONNECTION_OK) {
    // A null connection means libpq could not allocate one.
    const std::string why = conn_ ? Clean(Pq().PQerrorMessage(conn_)) : "out of memory";
    Pq().PQfinish(conn_);
    conn_ = nullptr;
    throw ArchiveError(shown_ + ": cannot connect: " + why);
  }
  try {
    Exec("SET client_min_messages = warning");
    // The archive's queries are index lookups and plain scans; compiling
    // them (JIT) costs more than it saves.
    Exec("SET jit = off");
    // Made once here, so that Interrupt can reach the server while a query runs.
    cancel_ = Pq().PQgetCancel(conn_);
  } catch (...) {
    Pq().PQfinish(conn_);
    conn_ = nullptr;
    throw;
  }
}

PgConnection::~PgConnection() {
  if (cancel_) Pq().PQfreeCancel(cancel_);
  Pq().PQfinish(conn_);
}

// The flag is set before the cancel, so the failure the cancel causes reaches Check or Rows as
// ArchiveStopped.
void PgConnection::Interrupt() {
  interrupted_ = true;
  Cancel();
}

void PgConnection::Cancel() {
  char why[256];
  // PQcancel's message is discarded; if the request fails, the query runs on.
  if (cancel_) Pq().PQcancel(cancel_, why, sizeof why);
}

void PgConnection::ThrowIfInterrupted() const {
  if (interrupted_) throw ArchiveStopped(shown_ + ": stopped");
}

bool PgConnection::Alive() const { return conn_ && Pq().PQstatus(conn_) == CONNECTION_OK; }

std::string PgConnection::Clean(std::string_view why) const {
  std::string line = OneLine(why);
  for (const std::string& secret : secrets_) line = MaskSecret(line, secret);
  return line;
}

std::string PgConnection::Identifier(const std::string& name) const {
  // The quoted copy belongs to libpq and is freed with PQfreemem once copied.
  char* quoted = Pq().PQescapeIdentifier(conn_, name.data(), name.size());
  if (!quoted) throw ArchiveError(Why());
  std::string out(quoted);
  Pq().PQfreemem(quoted);
  return out;
}

std::string PgConnection::Why() const { return shown_ + ": " + Clean(Pq().PQerrorMessage(conn_)); }

void PgConnection::Check(PGresult* r) {
  const ExecStatusType st = Pq().PQresultStatus(r);
  // COPY_IN (BeginCopy) and SINGLE_TUPLE (Rows) count as success, and the caller then clears r.
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_COPY_IN || st == PGRES_SINGLE_TUPLE) return;
  if (interrupted_) {
    Pq().PQclear(r);
    ThrowIfInterrupted();
  }
  const std::string why = Clean(r ? Pq().PQresultErrorMessage(r) : Pq().PQerrorMessage(conn_));
  // Copied into failedState_ before PQclear, because the field points into r; empty when there is
  // no SQLSTATE or no result.
  const char* state = r ? Pq().PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  failedState_ = state ? state : "";
  Pq().PQclear(r);
  throw ArchiveError(shown_ + ": " + why);
}

void PgConnection::Exec(const std::string& sql) {
  ThrowIfInterrupted();
  PGresult* r = Pq().PQexec(conn_, sql.c_str());
  Check(r);
  // Check clears r only when it throws.
  Pq().PQclear(r);
}

void PgConnection::ExecQuietly(const char* sql) {
  // The result and any failure are discarded, and nothing is sent on a dead connection.
  if (Alive()) Pq().PQclear(Pq().PQexec(conn_, sql));
}

void PgConnection::Run(const std::string& sql, const std::vector<Param>& params) { Query(sql, params); }

PgResult PgConnection::Query(const std::string& sql, const std::vector<Param>& params) {
  ThrowIfInterrupted();
  const std::vector<const char*> values = Values(params);
  // The null type and format arrays make every parameter text, and the final 0 asks for text
  // results.
  PGresult* r = Pq().PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                  nullptr, 0);
  Check(r);
  return PgResult(r);
}

void PgConnection::Rows(const char* sql, const std::vector<Param>& params,
                        const std::function<bool(const PgResult&)>& each) {
  ThrowIfInterrupted();
  const std::vector<const char*> values = Values(params);
  if (!Pq().PQsendQueryParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
    throw ArchiveError(Why());
  // Each row then arrives as its own PGRES_SINGLE_TUPLE, and a PGRES_TUPLES_OK ends the set.
  Pq().PQsetSingleRowMode(conn_);
  std::string error;
  // Rows that come after the caller had enough, or after Interrupt, are
  // read past while the server cancels the query.
  bool enough = false;
  // Results are read until libpq returns null, as it needs before the connection takes another
  // command, even after the caller stops.
  while (PGresult* res = Pq().PQgetResult(conn_)) {
    const PgResult r(res);
    const ExecStatusType st = Pq().PQresultStatus(res);
    if (st == PGRES_SINGLE_TUPLE) {
      if (error.empty() && !enough && (interrupted_ || !each(r))) {
        enough = true;
        Cancel();
      }
    } else if (st != PGRES_TUPLES_OK && error.empty()) {
      error = Clean(Pq().PQresultErrorMessage(res));
    }
  }
  ThrowIfInterrupted();
  // An error after an early stop comes from the cancel and is not thrown.
  if (!error.empty() && !enough) throw ArchiveError(shown_ + ": " + error);
}

void PgConnection::BeginCopy(const char* table) { Exec(std::string("COPY ") + table + " FROM STDIN (FORMAT binary)"); }

bool PgConnection::Send(std::string& data) {
  // data is cleared whether or not it was sent, so a PgBinaryCopy's Piece buffer starts anew;
  // false when libpq could not queue it.
  const bool sent = Pq().PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) == 1;
  data.clear();
  return sent;
}

// After a failed send this throws even when ending succeeded; otherwise each remaining result
// passes through Check, which throws if the server rejected the COPY.
void PgConnection::EndCopy(bool sent) {
  // On a failed send the copy is ended with an error, which undoes it.
  if (Pq().PQputCopyEnd(conn_, sent ? nullptr : "the archive's data could not be sent") != 1 || !sent)
    throw ArchiveError(Why());
  while (PGresult* res = Pq().PQgetResult(conn_)) Check(res), Pq().PQclear(res);
}

}  // namespace kestrova
