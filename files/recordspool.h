// Records held back until their turn: the batch command writes the JSON
// Lines of type-2 records after those of type-1 records, and keeps the
// type-2 records meanwhile as their frame bodies and the stamps they carry
// (a tenth of their text) in a spool (files/spool.h), not in memory.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "files/spool.h"

namespace kestrova {

class RecordSpool {
 public:
  // Bodies of `bodyLen` bytes.
  explicit RecordSpool(std::size_t bodyLen);
  // Whether everything so far was kept; Error says why not.
  bool Ok() const { return ok_; }
  const QString& Error() const { return error_; }
  // The records added from now on carry `stamp`.
  void Stamp(std::string_view stamp);
  void Add(const std::uint8_t* body);
  // Everything added, in order: visit(stamp, body) for each record, until it
  // returns false. False when keeping or reading a record failed (Error) or
  // `visit` returned false.
  bool ReadBack(const std::function<bool(std::string_view stamp, const std::uint8_t* body)>& visit);

 private:
  bool WriteBlock();
  bool VisitBlock(std::string_view block, std::string& stamp,
                  const std::function<bool(std::string_view, const std::uint8_t*)>& visit);

  std::size_t bodyLen_;
  bool ok_ = true;
  QString error_;
  Spool spool_;
  bool spooled_ = false;  // whether a block went to the spool
  std::string block_;     // the records not yet in the spool
};

}  // namespace kestrova
