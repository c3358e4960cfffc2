/*
 * Pure functions for time-aligned blocks, sharing no state. AlignedRecords maps the operator's
 * record to the other type's latest record through the two StampTimeIndex lookups.
 * AlignedBlockText labels each block with a UTC date and AgeText's distance to the other block.
 * InOnePass walks both indexes between two times, checking each gap with StartsNewPass.
 * RecordAfterTypeChange and BlocksNeedOwnTimes decide the record and labels when the type or
 * alignment changes.
 */
#include "present/aligntexts.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cstdlib>

namespace kestrova {

std::array<std::size_t, 2> AlignedRecords(const RecordStore& store, const std::array<const StampTimeIndex*, 2>& times,
                                          int type, std::size_t shown, bool newest) {
  std::array<std::size_t, 2> records{};
  // Types are 1 and 2, so other is the remaining one, and own and them are the matching array
  // indexes 0 and 1.
  const int other = 3 - type;
  const auto own = static_cast<std::size_t>(type - 1), them = static_cast<std::size_t>(other - 1);
  // An out-of-range shown value leaves 0, meaning none.
  if (shown >= 1 && shown <= store.Count(type)) records[own] = shown;
  if (newest) {
    records[them] = store.Count(other);
    return records;
  }
  if (!records[own] || !times[own] || !times[them]) return records;
  // TimeOf takes a 0-based position, and value_or(0) marks that no record lies at or before that
  // time.
  if (const std::optional<std::int64_t> t = times[own]->TimeOf(shown - 1))
    records[them] = times[them]->LatestAtOrBefore(*t).value_or(0);
  return records;
}

QString AgeText(std::int64_t ms, std::int64_t otherMs) {
  // 125 500 ms apart gives d = 125, which reads as "2 min 5 s". 90 061 s gives "1 d 1 h", because
  // a zero lower unit and the seconds above an hour are dropped.
  const std::int64_t d = std::llabs(ms - otherMs) / 1000;  // whole seconds
  if (d == 0) return QStringLiteral("same time");
  QString span;
  if (d < 60)
    span = QStringLiteral("%1 s").arg(d);
  else if (d < 3600)
    span = d % 60 ? QStringLiteral("%1 min %2 s").arg(d / 60).arg(d % 60) : QStringLiteral("%1 min").arg(d / 60);
  else if (d < 86400)
    span = d / 60 % 60 ? QStringLiteral("%1 h %2 min").arg(d / 3600).arg(d / 60 % 60)
                       : QStringLiteral("%1 h").arg(d / 3600);
  else
    span = d / 3600 % 24 ? QStringLiteral("%1 d %2 h").arg(d / 86400).arg(d / 3600 % 24)
                         : QStringLiteral("%1 d").arg(d / 86400);
  return span + (ms < otherMs ? QStringLiteral(" earlier") : QStringLiteral(" later"));
}

namespace {

// UTC keeps the labels independent of the local time zone.
QDateTime Utc(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

// "13 Dec 2026 14:24:58": the date always, so that a block of another day
// or year never reads as one of the shown day.
QString TimeText(std::int64_t ms) { return QLocale::c().toString(Utc(ms), QStringLiteral("d MMM yyyy HH:mm:ss")); }

}  // namespace

QString AlignedBlockText(int type, std::size_t record, std::optional<std::int64_t> ms,
                         std::optional<std::int64_t> otherMs, bool otherPass) {
  const QString name = QStringLiteral("type-%1").arg(type);
  if (!record) {
    if (!otherMs) return name + QStringLiteral(": none");
    return name + QStringLiteral(": none at or before\n") + TimeText(*otherMs);
  }
  if (!ms) return name + QStringLiteral(": stamp is not a time");
  QString text = name + QStringLiteral(": ") + TimeText(*ms);
  if (otherMs) text += QLatin1Char('\n') + AgeText(*ms, *otherMs);
  if (otherMs && otherPass) text += QStringLiteral(", another pass");
  return text;
}

std::size_t RecordAfterTypeChange(bool aligned, const std::array<std::size_t, 2>& shown, int newType,
                                  std::size_t record, std::size_t newCount) {
  // Unaligned, or with no records of the new type, the record number stays as it is.
  if (!aligned || newCount == 0) return record;
  const std::size_t own = shown[newType == 2 ? 1 : 0];
  // With shown {5, 0}, newType 1 and newCount 10 the result is 5, while a shown 12 falls back to
  // 1.
  return own >= 1 && own <= newCount ? own : 1;
}

bool BlocksNeedOwnTimes(std::optional<std::int64_t> type1Ms, std::optional<std::int64_t> type2Ms) {
  // Only a gap strictly over 60 000 ms counts.
  return type1Ms && type2Ms && std::llabs(*type1Ms - *type2Ms) > OwnTimeLabelMs;
}

bool InOnePass(const std::array<const StampTimeIndex*, 2>& times, std::int64_t a, std::int64_t b) {
  const std::int64_t last = std::max(a, b);
  // From the earlier time on, each next record time of either type: a gap
  // that starts a pass ends the walk (records of one pass are few minutes).
  for (std::int64_t at = std::min(a, b); at < last;) {
    std::int64_t next = last;
    for (const StampTimeIndex* index : times) {
      if (!index) continue;
      // The first time of this index above at. When neither index has one, next stays last and
      // only the final gap is checked.
      const std::size_t k = index->PositionLowerBound(at + 1);
      if (k < index->Timed()) next = std::min(next, index->TimeAtPosition(k));
    }
    if (StartsNewPass(at, next)) return false;
    at = next;
  }
  return true;
}

QString StampsGoBackText(std::size_t places, const QLocale& locale) {
  // The count is grouped by locale, so 1234 reads "1,234" in English.
  return places == 1 ? QStringLiteral("stamps go back in time at 1 place")
                     : QStringLiteral("stamps go back in time at %1 places")
                           .arg(locale.toString(static_cast<qulonglong>(places)));
}

}  // namespace kestrova
