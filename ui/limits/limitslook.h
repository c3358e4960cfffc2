// How the window shows a verdict against the limits, in one place: colours
// that also part in greyscale (white and the selection's light yellow stay
// above 240 grey, the warning's amber near 180, the critical red near 60)
// and marks that need no colour at all (an arrow for the side, a bold
// frame for critical).
#pragma once

#include <QColor>
#include <QString>

#include "limits/limits.h"

class QLineEdit;

namespace kestrova {

inline const QColor WarningFill(255, 176, 0);
inline const QColor CriticalFill(190, 0, 0);
// Lines and marks on the white chart.
inline const QColor WarningLine(215, 150, 0);
inline const QColor CriticalLine(200, 0, 0);

// A limit or a value as the limits file writes it: C locale, no group
// separators, up to 10 significant digits ("45", "-0.5").
QString LimitText(double value);

// "▲" above a high limit, "▼" below a low one, empty in limits.
QString SideMark(const Verdict& verdict);

// The value box's text with the side mark in front.
QString MarkedValue(const QString& text, const Verdict& verdict);

// Gives `box` the look of `verdict` (none: the box's own look, untouched
// otherwise) and `tip` as its tooltip. The box's "limitSeverity" property
// holds "warning", "critical" or "". Returns true when the look changed, so
// that the caller sets its own colours again.
bool ApplyBoxLook(QLineEdit& box, const Verdict& verdict, const QString& tip);

}  // namespace kestrova
