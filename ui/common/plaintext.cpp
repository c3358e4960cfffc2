#include "ui/common/plaintext.h"

#include <QLabel>
#include <QTextDocument>

namespace kestrova {

void SetPlainText(QLabel& label, const QString& text) {
  if (label.textFormat() != Qt::PlainText) label.setTextFormat(Qt::PlainText);
  if (label.text() != text) label.setText(text);
}

QString PlainToolTip(const QString& text) {
  // A tooltip guesses whether its text is markup: as markup of our own, the
  // text is escaped and always shown as written.
  return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

}  // namespace kestrova
