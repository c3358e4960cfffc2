// One connection to a PostgreSQL server and the ways the engine talks over
// it: statements with bound parameters, results row by row, and COPY in the
// binary format. Every value reaches the server as a parameter or as COPY
// data, never inside a statement's text.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/libpq.h"
#include "archive/pgbinarycopy.h"
#include "archive/target.h"

namespace kestrova {

class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r) {}
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  ~PgResult();
  int Rows() const;
  bool Null(int row, int col) const;
  std::string_view Text(int row, int col) const;
  std::int64_t Int(int row, int col) const;
  std::optional<std::int64_t> OptInt(int row, int col) const;
  // A bytea column's bytes.
  std::string Bytes(int row, int col) const;
  void Bytes(int row, int col, std::string& out) const;

 private:
  PGresult* r_;
};

// A bytea parameter in its text form ("\x" and hex digits).
std::string HexParam(std::string_view bytes);

class PgConnection {
 public:
  using Param = std::optional<std::string>;

  // Connects to `target` (a URI or key=value string); `shown` (the target
  // with its password masked) names the archive in messages, which never
  // hold the password. Throws ArchiveError.
  PgConnection(const std::string& target, std::string shown);
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;
  ~PgConnection();

  bool Alive() const;
  // `name` quoted as an identifier for a statement's text.
  std::string Identifier(const std::string& name) const;
  // Ends the statement running now, and every later one, with
  // ArchiveStopped (the server is asked to cancel it). From any thread.
  void Interrupt();
  // The SQLSTATE of the last statement that failed ("55P03": a lock wait
  // that ran out of lock_timeout).
  const std::string& FailedState() const { return failedState_; }
  // A statement without parameters or result.
  void Exec(const std::string& sql);
  // The same, where a failure is of no further interest (ending a transaction
  // that is being abandoned).
  void ExecQuietly(const char* sql);
  // A statement whose result nobody reads.
  void Run(const std::string& sql, const std::vector<Param>& params);
  PgResult Query(const std::string& sql, const std::vector<Param>& params);
  // The rows of a query one at a time, never the whole result in memory.
  // The query is cancelled once `each` returns false.
  void Rows(const char* sql, const std::vector<Param>& params, const std::function<bool(const PgResult&)>& each);

  // `count` rows into `table` by COPY; `row(c, i)` adds row i to `c`. The
  // data goes to the server in pieces as it is made, so that the server
  // stores the first rows while the rest are made.
  template <typename Row>
  void Copy(const char* table, std::size_t count, const Row& row) {
    if (count == 0) return;
    constexpr std::size_t PieceBytes = 256 * 1024;
    BeginCopy(table);
    PgBinaryCopy c;
    bool sent = true;
    for (std::size_t i = 0; i < count && sent; ++i) {
      row(c, i);
      if (c.Size() >= PieceBytes) sent = Send(c.Piece());
    }
    if (sent) sent = Send(c.Finish());
    EndCopy(sent);
  }

 private:
  void BeginCopy(const char* table);
  bool Send(std::string& data);
  void EndCopy(bool sent);
  void Check(PGresult* r);
  std::string Why() const;
  // A message of libpq or the server as one line, without the passwords.
  std::string Clean(std::string_view why) const;

  void Cancel();
  void ThrowIfInterrupted() const;

  PGconn* conn_ = nullptr;
  PGcancel* cancel_ = nullptr;
  std::atomic<bool> interrupted_{false};
  std::string failedState_;
  std::string shown_;
  std::vector<std::string> secrets_;
};

// The seconds a connection may take when the target does not say
// (connect_timeout): a host that never answers is reported, not waited for
// until TCP gives up.
inline constexpr const char* DefaultConnectTimeout = "10";

}  // namespace kestrova
