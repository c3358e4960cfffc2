// What the chart's window tests share: a capture of two passes, and the
// wheel and hover as an operator gives them.
#pragma once

#include <QApplication>
#include <QDateTime>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>
#include <string>

#include "ui/chart/chartwidget.h"
#include "ui_fixture.h"

namespace kestrova::testing {

// Two passes of 1000 type-1 records 5 s apart, the first crossing midnight
// (13 to 14 Dec 2026), three hours between them; channel 11 is 100 + i % 50,
// channel 3 (the mode) is 2. With `someUntimed`, every 100th stamp does not
// read as a time.
inline Bytes TwoPasses(bool someUntimed) {
  Bytes out;
  for (int i = 0; i < 2000; ++i) {
    const long long t = 1797202800LL /* 2026-12-13 23:00:00 */ + i * 5 + (i >= 1000 ? 3 * 3600 : 0);
    std::string stamp =
        QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString() +
        " UTC";
    if (someUntimed && i % 100 == 50) stamp = "no fix";
    const Bytes meta = Metadata(stamp);
    const Bytes rec = T1(100 + i % 50, 2);
    out.insert(out.end(), meta.begin(), meta.end());
    out.insert(out.end(), rec.begin(), rec.end());
  }
  return out;
}

// Starts `fx` with a new window; its chart, which writes numbers in the C
// locale.
inline ChartWidget* StartWithChart(WindowFixture& fx) {
  fx.Reset();
  fx.Start();
  ChartWidget* chart = fx.window->Chart();
  chart->setLocale(QLocale::c());
  return chart;
}

inline void Wheel(QWidget* w, QPoint at, int notches) {
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

// The hover text at `at` as shown (capture text in a tooltip is escaped),
// empty when none shows.
inline QString Hover(QWidget* w, QPoint at) {
  QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &e);
  if (!QToolTip::isVisible()) return QString();
  QTextDocument doc;
  doc.setHtml(QToolTip::text());
  return doc.toPlainText();
}

}  // namespace kestrova::testing
