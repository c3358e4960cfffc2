// The PostgreSQL client library, loaded when the first PostgreSQL archive is
// opened rather than when a program starts: libpq brings TLS, Kerberos and
// LDAP with it, whose loading and set-up would cost every run of the
// programs (most of which never touch PostgreSQL) a few tens of
// milliseconds.
#pragma once

#include <libpq-fe.h>

namespace kestrova {

// The functions the PostgreSQL engine calls, under their own names.
struct LibPq {
  decltype(&::PQconnectdbParams) PQconnectdbParams;
  decltype(&::PQconninfoParse) PQconninfoParse;
  decltype(&::PQconninfoFree) PQconninfoFree;
  decltype(&::PQfreemem) PQfreemem;
  decltype(&::PQescapeIdentifier) PQescapeIdentifier;
  decltype(&::PQfinish) PQfinish;
  decltype(&::PQstatus) PQstatus;
  decltype(&::PQerrorMessage) PQerrorMessage;
  decltype(&::PQexec) PQexec;
  decltype(&::PQexecParams) PQexecParams;
  decltype(&::PQsendQueryParams) PQsendQueryParams;
  decltype(&::PQsetSingleRowMode) PQsetSingleRowMode;
  decltype(&::PQgetResult) PQgetResult;
  decltype(&::PQresultStatus) PQresultStatus;
  decltype(&::PQresultErrorMessage) PQresultErrorMessage;
  decltype(&::PQclear) PQclear;
  decltype(&::PQntuples) PQntuples;
  decltype(&::PQgetvalue) PQgetvalue;
  decltype(&::PQgetlength) PQgetlength;
  decltype(&::PQgetisnull) PQgetisnull;
  decltype(&::PQputCopyData) PQputCopyData;
  decltype(&::PQputCopyEnd) PQputCopyEnd;
  decltype(&::PQresultErrorField) PQresultErrorField;
  decltype(&::PQgetCancel) PQgetCancel;
  decltype(&::PQcancel) PQcancel;
  decltype(&::PQfreeCancel) PQfreeCancel;
};

// The library, loaded on the first call (thread-safe). Throws ArchiveError
// naming the library when it is not installed or lacks a function.
const LibPq& Pq();

}  // namespace kestrova
