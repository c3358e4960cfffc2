// The colours of a verdict against the limits, in one place for the lists'
// models and the widgets: they also part in greyscale (white and the
// selection's light yellow stay above 240 grey, the warning's amber near
// 180, the critical red near 60).
#pragma once

#include <QColor>

namespace kestrova {

inline const QColor WarningFill(255, 176, 0);
inline const QColor CriticalFill(190, 0, 0);
// Lines and marks on the white chart.
inline const QColor WarningLine(215, 150, 0);
inline const QColor CriticalLine(200, 0, 0);

}  // namespace kestrova
