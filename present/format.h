// Display forms: a stored channel value as the text a value box shows.
#pragma once

#include <QLocale>
#include <QString>

#include "telemetry/channels.h"

namespace kestrova {

// Text of `value` in display form `form`, with the locale's decimal separator
// (and its date and time patterns for DT). Never groups digits. Every value
// has a text.
QString FormatValue(double value, Form form, const QLocale& locale);

// Mode names of channel 3, values 0 to 7.
QString ModeName(int mode);

// 1970-01-01 00:00:00 UTC plus `seconds`, in the locale's short date, a space
// and its long time (without time zone); the date alone at 00:00:00.
QString UnixToDateText(qint64 seconds, const QLocale& locale);

}  // namespace kestrova
