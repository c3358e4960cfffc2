#include "present/cp1252.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kestrova {

namespace {
constexpr const char* CodePage = "windows-1252";
}

QString FromCp1252(std::string_view bytes) {
  // Every byte is a whole character, so one stateless decoder serves all calls.
  thread_local QStringDecoder decoder(CodePage, QStringDecoder::Flag::Stateless);
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool FitsCp1252(const QString& text) {
  QStringEncoder encoder(CodePage);
  [[maybe_unused]] const QByteArray bytes = encoder.encode(text);
  return !encoder.hasError();
}

QByteArray ToCp1252(const QString& text) {
  QStringEncoder encoder(CodePage);
  QByteArray bytes = encoder.encode(text);
  if (!encoder.hasError()) return bytes;

  // The converter marks characters the code page lacks with its own
  // substitute byte; encode one code point at a time and put '?' for those.
  bytes.clear();
  bytes.reserve(text.size());
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    QStringEncoder one(CodePage);
    const QByteArray part = one.encode(QStringView(text).mid(i, n));
    if (one.hasError() || part.isEmpty())
      bytes += '?';
    else
      bytes += part;
    i += n;
  }
  return bytes;
}

}  // namespace kestrova
