/*
 * Joins the base text and an alarm with a spaced em dash, then fits the result to a pixel width.
 * The alarm is kept whole as long as it fits: the base is elided from its end, or dropped when
 * fewer than about ten characters of it would remain. Only an alarm that is wider than the line by
 * itself is cut.
 */
#include "ui/window/statusfit.h"

#include <QFontMetrics>

namespace kestrova {

namespace {

const QString Dash = QStringLiteral(" \u2014 ");

}  // namespace

QString JoinStatusLine(const QString& base, const QString& alarm) {
  if (alarm.isEmpty()) return base;
  return base.isEmpty() ? alarm : base + Dash + alarm;
}

QString FitStatusLine(const QString& base, const QString& alarm, int width, const QFontMetrics& metrics) {
  // With no alarm, the base loses its middle, so both its start and its end stay readable.
  if (alarm.isEmpty()) return metrics.elidedText(base, Qt::ElideMiddle, width);
  const QString whole = JoinStatusLine(base, alarm);
  if (metrics.horizontalAdvance(whole) <= width) return whole;
  // The pixels left for the base after the dash and the alarm.
  const int room = width - metrics.horizontalAdvance(Dash + alarm);
  // A few characters of the link's text say nothing: then the alarm alone.
  if (!base.isEmpty() && room >= metrics.horizontalAdvance(QStringLiteral("0000000000\u2026"))) {
    const QString left = metrics.elidedText(base, Qt::ElideRight, room);
    // elidedText can return an empty string when nothing fits; then the alarm is shown alone.
    if (!left.isEmpty()) return left + Dash + alarm;
  }
  if (metrics.horizontalAdvance(alarm) <= width) return alarm;
  return metrics.elidedText(alarm, Qt::ElideRight, width);
}

}  // namespace kestrova
