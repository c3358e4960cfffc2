// The status line's text for its width: a live alarm stays whole at the end,
// the rest (the link's state and counts, a file's name) gives way first.
#pragma once

#include <QString>

class QFontMetrics;

namespace kestrova {

// `base` and `alarm` joined by a dash, fitted to `width` pixels of `metrics`.
// Without an alarm, a long `base` loses its middle; with one, `base` loses
// its end, or goes whole when too little of it would be left. Only an alarm
// wider than the line by itself is shortened.
QString FitStatusLine(const QString& base, const QString& alarm, int width, const QFontMetrics& metrics);

// The whole text, as the tooltip gives it when the line shows less.
QString JoinStatusLine(const QString& base, const QString& alarm);

}  // namespace kestrova
