// How the window shows a verdict against the limits, in one place: the
// colours of ui/model/severitycolours.h and marks that need no colour at all
// (an arrow for the side, a bold frame for critical).
#pragma once

#include <QColor>
#include <QString>

#include "limits/limits.h"
#include "ui/model/severitycolours.h"

class QLineEdit;

namespace kestrova {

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
