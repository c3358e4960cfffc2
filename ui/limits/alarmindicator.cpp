/*
 * Keeps a menu-bar button in step with the limits monitor. Sync counts the episodes, asks
 * IndicatorFor for the text and level, and rewrites the text, style sheet and tooltip only where
 * they changed. Look turns a level into a style sheet, and sizeHint fixes the width to the longest
 * expected text.
 */
#include "ui/limits/alarmindicator.h"

#include <QLocale>

#include "ui/limits/limitslook.h"
#include "ui/model/limitsmonitor.h"

namespace kestrova {

namespace {

QString Look(AlarmLevel level) {
  // The same fills as the value boxes: apart in greyscale too (critical near
  // 60 grey under white, warning near 180 under black).
  const QString base =
      QStringLiteral("QToolButton { padding: 0px 6px; border: 1px solid %1; background: %2; color: %3; %4 }");
  auto rgb = [](const QColor& c) { return c.name(); };
  switch (level) {
    case AlarmLevel::Critical:
      // Critical and warning use the shared fills, a border in a darker shade of the fill, and
      // bold text.
      return base.arg(rgb(CriticalFill.darker(130)), rgb(CriticalFill), QStringLiteral("white"),
                      QStringLiteral("font-weight: bold;"));
    case AlarmLevel::Warning:
      return base.arg(rgb(WarningFill.darker(130)), rgb(WarningFill), QStringLiteral("black"),
                      QStringLiteral("font-weight: bold;"));
    case AlarmLevel::Quiet:
      return base.arg(QStringLiteral("#a0a0a0"), QStringLiteral("#f0f0f0"), QStringLiteral("#006000"), QString());
    // NoLimits, like any level without a case, falls through to the grey look below.
    case AlarmLevel::NoLimits: break;
  }
  return base.arg(QStringLiteral("#c0c0c0"), QStringLiteral("#f0f0f0"), QStringLiteral("#707070"), QString());
}

}  // namespace

AlarmIndicator::AlarmIndicator(const LimitsMonitor& monitor, QWidget* parent) : QToolButton(parent), monitor_(monitor) {
  setObjectName(QStringLiteral("AlarmIndicator"));
  setFocusPolicy(Qt::NoFocus);  // the key is Ctrl+Shift+A
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Sync restyles only when the level differs from level_, so this starting value decides whether
  // the first Sync applies a style.
  level_ = AlarmLevel::Critical;  // differs from the first level: styled at once
  Sync();
}

QSize AlarmIndicator::sizeHint() const {
  QFont bold = font();
  bold.setBold(true);
  const int widest = QFontMetrics(bold).horizontalAdvance(QString::fromUtf8("\u25A0 CRITICAL: 100,000 unacknowledged"));
  // The width is the bold sample text plus 16 px; the height is the tool button's own.
  return {widest + 16, QToolButton::sizeHint().height()};
}

void AlarmIndicator::Sync() {
  const AlarmCounts counts = CountAlarms(monitor_.Episodes());
  const QLocale locale;
  const AlarmIndication shown =
      IndicatorFor(monitor_.Limits() != nullptr, counts, locale.groupSeparator().toStdString());
  const QString text = QString::fromStdString(shown.text);
  if (this->text() != text) setText(text);
  if (shown.level != level_) {
    level_ = shown.level;
    setStyleSheet(Look(level_));
    // The level is also exposed as an integer property, readable from outside the class.
    setProperty("alarmLevel", static_cast<int>(level_));
  }
  QString tip = monitor_.Limits() ? tr("Alarms: %1 in all, %2 active, %3 unacknowledged")
                                        .arg(locale.toString(static_cast<qulonglong>(counts.episodes)),
                                             locale.toString(static_cast<qulonglong>(counts.active)),
                                             locale.toString(static_cast<qulonglong>(counts.unacknowledged)))
                                  : tr("No limits in force (File \u2192 Open limits\u2026)");
  tip += tr("\nClick or Ctrl+Shift+A: the alarm list");
  if (toolTip() != tip) setToolTip(tip);
}

}  // namespace kestrova
