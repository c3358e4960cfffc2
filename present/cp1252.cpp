#include "present/cp1252.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kestrova {

namespace {
constexpr const char* CodePage = "windows-1252";

// Every byte is a whole character, so one stateless decoder serves all calls.
QStringDecoder& Decoder() {
  thread_local QStringDecoder decoder(CodePage, QStringDecoder::Flag::Stateless);
  return decoder;
}

// Opening a converter looks the code page up by name, which costs more than
// encoding a caption, so one encoder per thread serves every call too. Its
// error flag cannot be cleared once set, so whether a text fitted is told by
// reading the bytes back: a character the code page lacks comes out as the
// converter's substitute byte, which reads back as a different character.
QByteArray Encode(QStringView text, bool* fits) {
  thread_local QStringEncoder encoder(CodePage);
  encoder.resetState();
  QByteArray bytes = encoder.encode(text);
  *fits = QString(Decoder().decode(bytes)) == text;
  return bytes;
}
}  // namespace

QString FromCp1252(std::string_view bytes) {
  return Decoder().decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool FitsCp1252(const QString& text) {
  bool fits = false;
  Encode(text, &fits);
  return fits;
}

QByteArray ToCp1252(const QString& text) {
  bool fits = false;
  QByteArray bytes = Encode(text, &fits);
  if (fits) return bytes;

  // Encode one code point at a time and put '?' for those the code page lacks.
  bytes.clear();
  bytes.reserve(text.size());
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    const QByteArray part = Encode(QStringView(text).mid(i, n), &fits);
    if (!fits || part.isEmpty())
      bytes += '?';
    else
      bytes += part;
    i += n;
  }
  return bytes;
}

}  // namespace kestrova
