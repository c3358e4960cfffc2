// Fuzzes the settings-file parser: any bytes must parse without fault; what a
// text does not set keeps its default, and a text that sets nothing changes
// nothing.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "files/settings.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString folder = QStringLiteral("/opt/kestrova");
  const kestrova::Settings s = kestrova::ParseSettings(text, folder);
  if (!text.contains('=')) {
    Check(s.ImagePath == folder + u'/' && s.snapshotButton);
  }
  // A value never carries a line end or the spaces around it.
  Check(!s.ImagePath.contains(u'\n'));
  if (s.ImagePath != folder + u'/' && !s.ImagePath.isEmpty())
    Check(!s.ImagePath.front().isSpace() && !s.ImagePath.back().isSpace());
  // Parsing is a pure function of the text.
  const kestrova::Settings again = kestrova::ParseSettings(text, folder);
  Check(again.ImagePath == s.ImagePath && again.snapshotButton == s.snapshotButton);
  return 0;
}
