/*
 * Turns the archive dialog's state into text and ranges. Passes become row texts and a one-line
 * summary. The chosen RangeKind and the typed times become a FrameRange with a caption, or an
 * error. The choice is kept in QSettings under "archive/" keys. KindNames maps each RangeKind, by
 * its position, to the name stored in the settings, so the enum order and this array must match.
 */
#include "ui/model/archivechoice.h"

#include <QDateTime>
#include <QSettings>
#include <algorithm>
#include <array>

#include "files/nativepath.h"
#include "present/escape.h"
#include "present/goto.h"

namespace kestrova {
namespace {

constexpr std::int64_t HourMs = 3600 * 1000;

// The default format includes seconds; ChooseRange passes a shorter format for pass captions.
QString Utc(std::int64_t ms, const char* format = "yyyy-MM-dd HH:mm:ss") {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QString::fromLatin1(format));
}

QString Duration(std::int64_t ms) {
  // Rounds to the nearest second first: 3,599,500 ms becomes 3600 s and shows "1 h 00 min", while
  // 59,400 ms shows "0 min 59 s".
  const std::int64_t s = (ms + 500) / 1000;
  if (s >= 3600) return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString Count(std::uint64_t n, const QLocale& locale) { return locale.toString(static_cast<qulonglong>(n)); }

constexpr std::array<const char*, 6> KindNames = {"selected-pass", "last-pass", "day", "week", "all", "between"};

}  // namespace

QStringList PassRowTexts(const PassSummary& p, const QLocale& locale) {
  QStringList names;
  // Station names are raw bytes. They are decoded from the native path encoding and have their
  // controls escaped before their reception counts are added.
  for (const auto& [name, count] : p.stations)
    names << QStringLiteral("%1 (%2)").arg(EscapeControls(PathFromNative(QByteArray::fromStdString(name))),
                                           Count(count, locale));
  return {Utc(p.startMs), Duration(p.endMs - p.startMs), names.join(QStringLiteral(", ")),
          Count(p.uniqueFrames, locale), Count(p.frames, locale)};
}

QString PassListSummary(const QString& archive, const std::vector<PassSummary>& passes, const QLocale& locale) {
  // frames sums each pass's unique frames and receptions sums its total frames; stations collects
  // the distinct names across all passes by a linear search.
  std::uint64_t frames = 0, receptions = 0;
  std::vector<std::string> stations;
  for (const PassSummary& p : passes) {
    frames += p.uniqueFrames;
    receptions += p.frames;
    for (const auto& [name, count] : p.stations)
      if (std::find(stations.begin(), stations.end(), name) == stations.end()) stations.push_back(name);
  }
  // Each noun takes its plural unless the count is exactly 1, so one pass gives "1 pass" and zero
  // or two give "0 passes" and "2 passes".
  return QStringLiteral("%1: %2 pass%3, %4 frame%5, %6 reception%7, %8 station%9")
      .arg(archive, Count(passes.size(), locale), passes.size() == 1 ? QString() : QStringLiteral("es"),
           Count(frames, locale), frames == 1 ? QString() : QStringLiteral("s"), Count(receptions, locale),
           receptions == 1 ? QString() : QStringLiteral("s"), Count(stations.size(), locale),
           stations.size() == 1 ? QString() : QStringLiteral("s"));
}

RangeResult ChooseRange(const RangeInput& in) {
  RangeResult r;
  switch (in.kind) {
    case RangeKind::SelectedPass:
    case RangeKind::LastPass:
      // With no pass the range stays unbounded and reads "all", just as for RangeKind::All.
      if (!in.pass) {
        r.text = QStringLiteral("all");
        break;
      }
      r.range.sinceMs = in.pass->startMs;
      r.range.untilMs = in.pass->endMs;
      r.text = in.kind == RangeKind::LastPass
                   ? QStringLiteral("last pass (%1 UTC)").arg(Utc(in.pass->startMs, "yyyy-MM-dd HH:mm"))
                   : QStringLiteral("pass %1 UTC").arg(Utc(in.pass->startMs, "yyyy-MM-dd HH:mm"));
      break;
    case RangeKind::Day:
    case RangeKind::Week:
      // Sets only a lower bound: Day counts back 24 h (86,400,000 ms) from nowMs, and Week counts
      // back 168 h.
      r.range.sinceMs = in.nowMs - (in.kind == RangeKind::Day ? 24 : 7 * 24) * HourMs;
      r.text = in.kind == RangeKind::Day ? QStringLiteral("last 24 hours") : QStringLiteral("last 7 days");
      break;
    case RangeKind::All: r.text = QStringLiteral("all"); break;
    case RangeKind::Between: {
      // A blank field gives nullopt with no error, meaning no bound. Unparsable text also gives
      // nullopt but sets r.error, which is how the caller tells the two apart.
      auto read = [&r](const QString& text, const char* name) -> std::optional<std::int64_t> {
        if (text.trimmed().isEmpty()) return std::nullopt;
        const std::optional<std::int64_t> ms = ParseDateTime(text);
        if (!ms)
          r.error = QStringLiteral("%1 \"%2\" is not a date-time such as 2026-12-13 08:31:00 (UTC).")
                        .arg(QString::fromLatin1(name), EscapeControls(text.trimmed()));
        return ms;
      };
      const std::optional<std::int64_t> from = read(in.from, "From");
      // Returning early leaves the range and text empty whenever there is an error.
      if (!r.error.isEmpty()) return r;
      std::optional<std::int64_t> to = read(in.to, "To");
      if (!r.error.isEmpty()) return r;
      // A whole-second To is widened to its last millisecond, so a To of 08:31:00 keeps frames up
      // to 08:31:00.999; a To that already carries milliseconds is kept as it is.
      if (to && *to % 1000 == 0) *to += 999;  // the whole last second
      // The comparison runs after the widening, so a From and a To in the same second are
      // accepted.
      if (from && to && *from > *to) {
        // The message quotes both times as the operator typed them, trimmed.
        r.error = QStringLiteral("From %1 is later than To %2.").arg(in.from.trimmed(), in.to.trimmed());
        return r;
      }
      r.range.sinceMs = from;
      r.range.untilMs = to;
      r.text = QStringLiteral("%1 \u2013 %2 UTC")
                   .arg(from ? Utc(*from) : QStringLiteral("first"), to ? Utc(*to) : QStringLiteral("last"));
      break;
    }
  }
  // The station is applied after any range that has no error, whatever its kind; stationShown only
  // labels it in the text.
  if (in.station) {
    r.range.station = in.station;
    r.text += QStringLiteral(", station ") + in.stationShown;
  }
  return r;
}

RememberedRange LoadArchiveRange(QSettings& settings) {
  RememberedRange r;
  const QString kind = settings.value(QStringLiteral("archive/range")).toString();
  // A missing or unknown name leaves the kind at All.
  for (std::size_t i = 0; i < KindNames.size(); ++i)
    if (kind == QLatin1String(KindNames[i])) r.kind = static_cast<RangeKind>(i);
  r.from = settings.value(QStringLiteral("archive/from")).toString();
  r.to = settings.value(QStringLiteral("archive/to")).toString();
  bool ok = false;
  // The pass is kept only when the stored value reads as an integer; otherwise passStartMs stays
  // empty.
  const qlonglong pass = settings.value(QStringLiteral("archive/pass")).toLongLong(&ok);
  if (ok) r.passStartMs = pass;
  // Checking for the key keeps an absent station apart from an empty name.
  if (settings.contains(QStringLiteral("archive/station")))
    r.station = settings.value(QStringLiteral("archive/station")).toByteArray().toStdString();
  return r;
}

void SaveArchiveRange(QSettings& settings, const RememberedRange& r) {
  // The kind indexes KindNames directly, so it must be one of the six enumerators.
  settings.setValue(QStringLiteral("archive/range"), QLatin1String(KindNames[static_cast<std::size_t>(r.kind)]));
  settings.setValue(QStringLiteral("archive/from"), r.from);
  settings.setValue(QStringLiteral("archive/to"), r.to);
  // Removing the key when there is no value stops an older choice from coming back on the next
  // load.
  if (r.passStartMs)
    settings.setValue(QStringLiteral("archive/pass"), static_cast<qlonglong>(*r.passStartMs));
  else
    settings.remove(QStringLiteral("archive/pass"));
  if (r.station)
    settings.setValue(QStringLiteral("archive/station"), QByteArray::fromStdString(*r.station));
  else
    settings.remove(QStringLiteral("archive/station"));
}

}  // namespace kestrova
