/*
 * Loads the PostgreSQL client library at run time with dlopen and fills a LibPq table with a
 * pointer to each function the engine calls. Pq does this once, on its first call, through a
 * function-local static whose initialisation C++ runs once even when threads race, and afterwards
 * returns the same table or throws the same error.
 */
#include "archive/libpq.h"

#include <dlfcn.h>

#include <string>

#include "archive/archive.h"

namespace kestrova {
namespace {

// The soname of the client library's ABI the headers describe.
constexpr const char* LibraryName = "libpq.so.5";

struct Loaded {
  // Value-initialised, so a function that is not found stays a null pointer.
  LibPq lib{};
  std::string error;  // empty when every function was found
};

// Only the first missing name is kept in the error; the lookups after it still run.
template <typename F>
void Find(void* handle, const char* name, F& f, std::string& error) {
  f = reinterpret_cast<F>(::dlsym(handle, name));
  if (!f && error.empty()) error = std::string("the PostgreSQL client library lacks ") + name;
}

Loaded Load() {
  Loaded l;
  // RTLD_NOW resolves the library's own undefined symbols at load, so a broken install fails here;
  // RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded later.
  void* handle = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    // dlerror can return null, and the library's name is used then.
    l.error = std::string("cannot load the PostgreSQL client library: ") + (why ? why : LibraryName) +
              " (install the package libpq5)";
    return l;
  }
  LibPq& p = l.lib;
  std::string& e = l.error;
  Find(handle, "PQconnectdbParams", p.PQconnectdbParams, e);
  Find(handle, "PQconninfoParse", p.PQconninfoParse, e);
  Find(handle, "PQconninfoFree", p.PQconninfoFree, e);
  Find(handle, "PQfreemem", p.PQfreemem, e);
  Find(handle, "PQescapeIdentifier", p.PQescapeIdentifier, e);
  Find(handle, "PQfinish", p.PQfinish, e);
  Find(handle, "PQstatus", p.PQstatus, e);
  Find(handle, "PQerrorMessage", p.PQerrorMessage, e);
  Find(handle, "PQexec", p.PQexec, e);
  Find(handle, "PQexecParams", p.PQexecParams, e);
  Find(handle, "PQsendQueryParams", p.PQsendQueryParams, e);
  Find(handle, "PQsetSingleRowMode", p.PQsetSingleRowMode, e);
  Find(handle, "PQgetResult", p.PQgetResult, e);
  Find(handle, "PQresultStatus", p.PQresultStatus, e);
  Find(handle, "PQresultErrorMessage", p.PQresultErrorMessage, e);
  Find(handle, "PQclear", p.PQclear, e);
  Find(handle, "PQntuples", p.PQntuples, e);
  Find(handle, "PQgetvalue", p.PQgetvalue, e);
  Find(handle, "PQgetlength", p.PQgetlength, e);
  Find(handle, "PQgetisnull", p.PQgetisnull, e);
  Find(handle, "PQputCopyData", p.PQputCopyData, e);
  Find(handle, "PQputCopyEnd", p.PQputCopyEnd, e);
  Find(handle, "PQresultErrorField", p.PQresultErrorField, e);
  Find(handle, "PQgetCancel", p.PQgetCancel, e);
  Find(handle, "PQcancel", p.PQcancel, e);
  Find(handle, "PQfreeCancel", p.PQfreeCancel, e);
  // The handle stays open for the life of the process.
  return l;
}

}  // namespace

const LibPq& Pq() {
  static const Loaded loaded = Load();
  // The failure is kept in the static, so every later call throws it again, and a library
  // installed after the first call is not picked up while the process runs.
  if (!loaded.error.empty()) throw ArchiveError(loaded.error);
  return loaded.lib;
}

}  // namespace kestrova
