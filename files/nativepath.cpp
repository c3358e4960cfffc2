#include "files/nativepath.h"

#include <sys/stat.h>

#include <QFile>

#include "present/escape.h"

namespace kestrova {

namespace {

// Length of the valid UTF-8 sequence at s[0..n), or 0.
int Utf8Sequence(const unsigned char* s, qsizetype n) {
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  int len;
  unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (n < len || s[1] < lo || s[1] > hi) return 0;
  for (int i = 2; i < len; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return len;
}

}  // namespace

QString PathFromNative(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    const int len = Utf8Sequence(s + i, n - i);
    if (len == 0) {
      out += QChar(char16_t(0xDC00 + s[i]));
      ++i;
    } else {
      out += QString::fromUtf8(bytes.constData() + i, len);
      i += len;
    }
  }
  return out;
}

QByteArray NativePath(const QString& path) {
  QByteArray out;
  out.reserve(path.size());
  qsizetype start = 0;  // first character not yet converted
  for (qsizetype i = 0; i < path.size(); ++i) {
    const char16_t c = path[i].unicode();
    const bool escaped = c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !path[i - 1].isHighSurrogate());
    if (!escaped) continue;
    out += QStringView(path).mid(start, i - start).toUtf8();
    out += static_cast<char>(c & 0xFF);
    start = i + 1;
  }
  out += QStringView(path).mid(start).toUtf8();
  return out;
}

QString ShownPath(const QString& path) { return EscapeControls(path); }

std::optional<QString> ChosenPath(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  // The text must come back from its bytes as it was, and a replacement
  // character must really be in the name, not stand for a byte Qt could not
  // decode.
  if (QFile::decodeName(bytes) != path) return std::nullopt;
  struct stat st;
  if (path.contains(QChar(QChar::ReplacementCharacter)) && ::lstat(bytes.constData(), &st) != 0) return std::nullopt;
  return PathFromNative(bytes);
}

std::optional<QString> ChosenPath(const QUrl& url) {
  if (!url.isLocalFile()) return std::nullopt;
  // The percent-encoded path holds the name's bytes exactly.
  return PathFromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

bool IsInputOfRun(const QString& output, const QStringList& inputs) {
  struct stat out;
  if (::stat(NativePath(output).constData(), &out) != 0) return false;
  for (const QString& input : inputs) {
    struct stat in;
    if (::stat(NativePath(input).constData(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      return true;
  }
  return false;
}

QString InputOfRunMessage(const QString& output) {
  return ShownPath(output) + QStringLiteral(": is an input of this run, not overwritten");
}

}  // namespace kestrova
