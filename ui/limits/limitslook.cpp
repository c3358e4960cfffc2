/*
 * Turns a verdict against the limits into texts and a look for a value box. LimitText formats
 * numbers, SideMark and MarkedValue put an arrow for the violated side in front, and ApplyBoxLook
 * sets the tooltip and a warning or critical style sheet.
 */
#include "ui/limits/limitslook.h"

#include <QLineEdit>
#include <QLocale>
#include <QVariant>

#include "ui/common/plaintext.h"

namespace kestrova {

QString LimitText(double value) {
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::OmitGroupSeparator);
  // The C locale keeps '.' as the decimal point; 'g' with 10 significant digits gives "0.5" for
  // 0.5 and switches to exponent form for numbers with more than 10 integer digits.
  return c.toString(value, 'g', 10);
}

QString SideMark(const Verdict& verdict) {
  if (verdict.severity == Severity::None) return {};
  return verdict.high ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC");
}

QString MarkedValue(const QString& text, const Verdict& verdict) {
  // Empty text stays empty, so an arrow never stands alone.
  if (verdict.severity == Severity::None || text.isEmpty()) return text;
  return SideMark(verdict) + text;
}

bool ApplyBoxLook(QLineEdit& box, const Verdict& verdict, const QString& tip) {
  const QString plainTip = PlainToolTip(tip);
  if (box.toolTip() != plainTip) box.setToolTip(plainTip);
  const QString severity = QString::fromLatin1(SeverityName(verdict.severity));
  // The tooltip is refreshed on every call, but the style sheet only when the severity name stored
  // on the box changes; an unchanged severity returns false.
  if (box.property("limitSeverity").toString() == severity) return false;
  box.setProperty("limitSeverity", severity);
  switch (verdict.severity) {
    case Severity::None: box.setStyleSheet(QString()); break;
    case Severity::Warning:
      box.setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; color: black; border: 1px solid black; }")
                            .arg(WarningFill.name()));
      break;
    case Severity::Critical:
      box.setStyleSheet(
          QStringLiteral(
              "QLineEdit { background-color: %1; color: white; border: 2px solid black; font-weight: bold; }")
              .arg(CriticalFill.name()));
      break;
  }
  return true;
}

}  // namespace kestrova
