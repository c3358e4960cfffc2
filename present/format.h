// Display forms: a stored channel value as the text a value box shows.
#pragma once

#include <QLocale>
#include <QString>
#include <cstddef>
#include <optional>
#include <string_view>

#include "telemetry/channels.h"

namespace kestrova {

// Text of `value` in display form `form`, with the locale's decimal separator
// (and its date and time patterns for DT). Never groups digits. Every value
// has a text.
//  I:  nearest integer, ties to even; "-" for negative values.
//  D1, D2: one or two decimals, rounded half away from zero on the value's
//      decimal form at 15 significant digits (10.25 -> "10.3"); a value that
//      rounds to zero never shows a minus sign.
//  DT: I taken as seconds after 1970-01-01 00:00:00 UTC (UnixToDateText).
//  M:  the mode name for 0 to ModeCount - 1, otherwise as I.
QString FormatValue(double value, Form form, const QLocale& locale);

// Mode names of the mode channel, values 0 to ModeCount - 1 (empty outside).
QString ModeName(int mode);

// 1970-01-01 00:00:00 UTC plus `seconds`, in the locale's short date, a space
// and its long time (without time zone); the date alone at 00:00:00.
QString UnixToDateText(qint64 seconds, const QLocale& locale);

// The locale a POSIX locale name stands for: "de_DE", "de_DE.UTF-8",
// "de_DE@euro", "de-DE"; "C", "POSIX" and "C.UTF-8" give the C locale. The
// codeset and modifier play no part (texts are always Windows-1252 in files
// and Unicode on screen). nullopt for a name no locale has.
std::optional<QLocale> LocaleFromName(const QString& name);

// Whether the digits and the decimal separator of `locale` can be
// written in Windows-1252, the code page of the files.
bool LocaleFitsCp1252(const QLocale& locale);

// The locale the texts follow: `locale` itself, or where its numbers cannot
// be written in Windows-1252 (Arabic and Persian digits and separators) the
// C locale: Latin digits, "." as separator, and dates in Latin digits too.
// `replaced` tells which.
QLocale WritableLocale(const QLocale& locale, bool* replaced = nullptr);

// Room that WriteFixed and WriteInteger may need for any finite double.
inline constexpr std::size_t NumberTextMax = 352;

// Plain ASCII writers behind FormatValue, for bulk output such as the CSV.
// Each writes at `out` (room for NumberTextMax bytes plus the decimal point)
// and returns the end of what it wrote.
// WriteFixed: `decimals` decimals (0 to 15), rounding as D1/D2, with
// `decimalPoint` between the integer digits and the decimals.
char* WriteFixed(char* out, double value, int decimals, std::string_view decimalPoint);
// The same texts by the general rule alone (WriteFixed takes a shortcut
// wherever it gives the same text).
char* WriteFixedGeneral(char* out, double value, int decimals, std::string_view decimalPoint);
// WriteInteger: form I.
char* WriteInteger(char* out, double value);

}  // namespace kestrova
