/*
 * Builds the caption under the time axis: it counts the records whose own times fall in [t0, t1)
 * by looking up both ends in the time index, then adds where stamps go back and how many records
 * have no time.
 */
#include "ui/chart/charttime.h"

#include <algorithm>
#include <cmath>

#include "present/aligntexts.h"

namespace kestrova {

QString TimeAxisCaption(const StampTimeIndex& times, double t0, double t1, std::size_t rows, const QLocale& locale) {
  const std::size_t first = times.PositionLowerBound(static_cast<std::int64_t>(std::ceil(t0)));
  const std::size_t end = times.PositionLowerBound(static_cast<std::int64_t>(std::ceil(t1)));
  const std::size_t shown = end > first ? end - first : 0;
  QString text =
      QStringLiteral("%1 of %2 records shown by their own times; ")
          .arg(locale.toString(static_cast<qulonglong>(shown)), locale.toString(static_cast<qulonglong>(rows))) +
      StampsGoBackText(times.BackSteps(), locale);
  // Capping Timed at rows keeps rows - timed from going below zero.
  const std::size_t timed = std::min(times.Timed(), rows);
  if (timed < rows)
    text += QStringLiteral("; %1 without a time left out").arg(locale.toString(static_cast<qulonglong>(rows - timed)));
  return text;
}

}  // namespace kestrova
