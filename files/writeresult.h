#pragma once

#include <QString>

namespace kestrova {

// Outcome of writing a file: on failure, the system's reason.
struct WriteResult {
  bool ok = false;
  QString error;
  explicit operator bool() const { return ok; }
};

}  // namespace kestrova
