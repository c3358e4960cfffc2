#include "present/escape.h"

namespace kestrova {

namespace {

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool IsEscapedByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Characters that are invisible yet act on what follows: format characters
// (bidi overrides and isolates, marks, zero-width joiners, the byte-order
// mark, tags) and the line and paragraph separators, which a terminal may
// take for a line break.
bool IsInvisible(char32_t c) {
  const QChar::Category category = QChar::category(c);
  return category == QChar::Other_Format || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

void AppendHex(QString& out, unsigned byte) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  out += QLatin1String("\\x");
  out += QLatin1Char(Hex[(byte >> 4) & 15]);
  out += QLatin1Char(Hex[byte & 15]);
}

// "\u202E", or "\U000E0001" beyond the basic plane.
void AppendCodePoint(QString& out, char32_t c) {
  const bool wide = c > 0xFFFF;
  out += QLatin1String(wide ? "\\U" : "\\u");
  out += QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(wide ? 8 : 4, QLatin1Char('0'));
}

QString Escape(QStringView text, bool pictures) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      const char32_t code = QChar::surrogateToUcs4(c, text[i + 1].unicode());
      if (IsInvisible(code)) {
        AppendCodePoint(out, code);
      } else {
        out += text[i];
        out += text[i + 1];
      }
      ++i;
    } else if (IsEscapedByte(c)) {
      AppendHex(out, c & 0xFF);
    } else if (QChar::isSurrogate(c)) {
      out += QChar(QChar::ReplacementCharacter);
    } else if (pictures && c < 0x20) {
      out += QChar(char16_t(0x2400 + c));
    } else if (pictures && c == 0x7F) {
      out += QChar(char16_t(0x2421));
    } else if (IsControl(c)) {
      AppendHex(out, c);
    } else if (IsInvisible(c)) {
      AppendCodePoint(out, c);
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

QString EscapeControls(QStringView text) { return Escape(text, false); }
QString ShowControls(QStringView text) { return Escape(text, true); }

}  // namespace kestrova
