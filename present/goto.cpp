/*
 * Turns the Go to text into a 1-based record. A number, after an optional '#', is checked against
 * the type's count. Any other text is read as a date-time, or failing that as a time of day on the
 * shown record's UTC day, and the first record stamped at or after that time is looked up. Each
 * failure gives record 0 and a message naming the type.
 */
#include "present/goto.h"

#include "telemetry/stamptime.h"

namespace kestrova {

std::optional<std::int64_t> ParseDateTime(const QString& text) {
  QByteArray latin = text.trimmed().toLatin1();
  // A text of exactly 10 characters is taken as a date and gets its midnight appended; texts of
  // other lengths reach StampTimeMs as typed.
  if (latin.size() == 10) latin += " 00:00";  // a date alone
  return StampTimeMs(std::string_view(latin.constData(), static_cast<std::size_t>(latin.size())));
}

GoToPlace ResolveGoTo(const QString& input, const QLocale& locale, const GoToRecords& records) {
  const QString text = input.trimmed();
  const std::size_t count = records.count;
  const QString typeName = records.type == 1 ? QStringLiteral("type-1") : QStringLiteral("type-2");
  auto fail = [](QString error) { return GoToPlace{0, std::move(error)}; };
  if (text.isEmpty()) return fail(QStringLiteral("Type a record number or a date-time."));
  if (count == 0) return fail(QStringLiteral("There are no %1 records to go to.").arg(typeName));

  // A record number, perhaps with a "#" and the locale's group separators.
  QString digits = text;
  if (digits.startsWith(QLatin1Char('#'))) digits.remove(0, 1);
  bool isNumber = false;
  // The locale's reading accepts its group separators, such as "1,234" in English; the plain
  // reading is tried when that one fails.
  qlonglong number = locale.toLongLong(digits, &isNumber);
  if (!isNumber) number = digits.toLongLong(&isNumber);
  if (isNumber) {
    if (number < 1 || static_cast<unsigned long long>(number) > count)
      return fail(QStringLiteral("There is no %1 record %2: the %1 records are 1 to %3.")
                      .arg(typeName, locale.toString(number), locale.toString(static_cast<qulonglong>(count))));
    return GoToPlace{static_cast<std::size_t>(number), {}};
  }

  // A date-time, or a time of day on the shown record's day.
  std::optional<std::int64_t> ms = ParseDateTime(text);
  if (!ms) {
    const QByteArray latin = text.toLatin1();
    const std::optional<std::int64_t> timeOfDay =
        TimeOfDayMs(std::string_view(latin.constData(), static_cast<std::size_t>(latin.size())));
    if (!timeOfDay)
      return fail(
          QStringLiteral("\"%1\" is neither a record number nor a date-time such as 2026-12-13 08:31.").arg(text));
    if (!records.shownTime)
      return fail(QStringLiteral("The shown record's stamp holds no date: give the date as well."));
    constexpr std::int64_t Day = 86400000;
    const std::int64_t shown = *records.shownTime;
    // This rounds down to the UTC day's start. Division truncates toward zero, so negative times
    // are shifted first: shown -1 gives -86400000, the start of 1969-12-31.
    const std::int64_t dayStart = (shown >= 0 ? shown : shown - Day + 1) / Day * Day;
    ms = dayStart + *timeOfDay;
  }
  // This is checked only after the text parsed, so a text that is no date-time gets that message
  // first.
  if (!records.times || !records.times->AnyTime())
    return fail(QStringLiteral("No %1 record has a stamp that reads as a date-time.").arg(typeName));
  const std::optional<std::size_t> found = records.times->FirstAtOrAfter(*ms);
  if (!found) return fail(QStringLiteral("No %1 record is stamped at or after that time.").arg(typeName));
  return GoToPlace{*found, {}};
}

}  // namespace kestrova
