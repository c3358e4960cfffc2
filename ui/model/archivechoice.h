// What the "Open archive" dialog decides, without its widgets: the counts it
// shows for the passes, the range the operator chose (typed times read as
// typed) and that choice remembered in the settings.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"

class QSettings;

namespace kestrova {

// A pass list's row: start (UTC), duration, stations with their receptions,
// frames (each once however many stations heard it), receptions.
QStringList PassRowTexts(const PassSummary& pass, const QLocale& locale);
// "mission.db: 12 passes, 27 frames, 54 receptions, 2 stations".
QString PassListSummary(const QString& archive, const std::vector<PassSummary>& passes, const QLocale& locale);

enum class RangeKind { SelectedPass, LastPass, Day, Week, All, Between };

// The range the dialog's controls give.
struct RangeInput {
  RangeKind kind = RangeKind::All;
  const PassSummary* pass = nullptr;  // the selected pass, or the last one
  std::int64_t nowMs = 0;             // what "last 24 hours" counts back from
  QString from, to;                   // typed, for Between
  std::optional<std::string> station;
  QString stationShown;
};

struct RangeResult {
  FrameRange range;
  QString text;   // "last pass (2026-12-13 08:31 UTC)", "all", ...
  QString error;  // why the typed times give no range (nothing else set)
};

// "From" and "To" are read by the one date parser (present/goto.h), exactly
// as typed; "To" takes in its whole second. Either may be left empty (no
// bound); a "From" after "To" is refused.
RangeResult ChooseRange(const RangeInput& input);

// The chosen range, as the settings keep it between sessions.
struct RememberedRange {
  RangeKind kind = RangeKind::All;
  QString from, to;
  std::optional<std::int64_t> passStartMs;  // the selected pass
  std::optional<std::string> station;
};
RememberedRange LoadArchiveRange(QSettings& settings);
void SaveArchiveRange(QSettings& settings, const RememberedRange& range);

}  // namespace kestrova
