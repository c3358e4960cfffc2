// The chart's caption on the time axis where stamps go back in time: how
// many records the shown span holds, and where the stamps go back.
#pragma once

#include <QLocale>
#include <QString>
#include <cstddef>

#include "telemetry/timeindex.h"

namespace kestrova {

// "1,234 of 5,000 records shown by their own times; stamps go back in time
// at 2 places" for the span [t0, t1) of `rows` records placed by `times`,
// with "; 3 without a time left out" when some have none.
QString TimeAxisCaption(const StampTimeIndex& times, double t0, double t1, std::size_t rows, const QLocale& locale);

}  // namespace kestrova
