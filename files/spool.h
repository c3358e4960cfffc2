// A spool: an unnamed temporary file that holds output until its turn comes
// (the batch command streams records to several outputs at once, but writes
// them one after the other). It is gone when closed, whatever happens.
#pragma once

#include <QFile>
#include <QString>

namespace kestrova {

class Spool {
 public:
  Spool();
  // Whether the spool could be made; Error gives the reason when not.
  bool Ok() const { return file_.isOpen(); }
  const QString& Error() const { return error_; }
  QIODevice& Device() { return file_; }
  // Everything written so far, appended to `out`. False when reading the
  // spool or writing `out` failed (out.errorString() or Error() says why).
  bool CopyTo(QIODevice& out);

 private:
  QFile file_;
  QString error_;
};

}  // namespace kestrova
