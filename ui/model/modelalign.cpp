// MainViewModel's "Align by time": the records the two blocks show and
// their labels.
#include "present/aligntexts.h"
#include "ui/model/mainviewmodel.h"

namespace kestrova {

void MainViewModel::SetAlignByTime(bool on) {
  if (on == alignByTime_) return;
  alignByTime_ = on;
  ShowRecord(static_cast<std::size_t>(scrollValue_));
  emit textsChanged();
}

void MainViewModel::ShowAligned(std::size_t h) {
  const RecordStore& store = Records();
  ExtendTimeIndex();
  const std::array<const StampTimeIndex*, 2> times{&timeIndex_[0], &timeIndex_[1]};
  const int type = SelectedType();
  const bool newest = Listening() && live_.Following();
  const std::array<std::size_t, 2> shown = AlignedRecords(store, times, type, hasSelection_ ? h : 0, newest);
  shownRecords_ = shown;
  values_ =
      RecordTexts(shown[0] ? store.Body(1, shown[0]) : nullptr, shown[1] ? store.Body(2, shown[1]) : nullptr, locale_);
  SetBlockTexts();
}

// The blocks' labels for the records they show (shownRecords_).
void MainViewModel::SetBlockTexts() {
  ExtendTimeIndex();
  std::array<std::size_t, 2> shown{};
  std::array<std::optional<std::int64_t>, 2> ms;
  for (std::size_t k : {0u, 1u}) {
    if (shownRecords_[k] < 1 || shownRecords_[k] > timeIndex_[k].Indexed()) continue;
    shown[k] = shownRecords_[k];
    ms[k] = timeIndex_[k].TimeOf(shown[k] - 1);
  }
  blockTexts_ = {};
  dirty_ = true;
  if (!hasSelection_ || (!alignByTime_ && !BlocksNeedOwnTimes(ms[0], ms[1]))) return;
  const std::array<const StampTimeIndex*, 2> times{&timeIndex_[0], &timeIndex_[1]};
  const bool otherPass = ms[0] && ms[1] && !InOnePass(times, *ms[0], *ms[1]);
  for (std::size_t k : {0u, 1u})
    blockTexts_[k] = AlignedBlockText(static_cast<int>(k + 1), shown[k], ms[k], ms[1 - k], otherPass);
}

QString MainViewModel::StampOrderNote() {
  if (!hasSelection_) return {};
  const std::size_t back = TimeIndex().BackSteps();
  return back == 0 ? QString() : StampsGoBackText(back, locale_);
}

}  // namespace kestrova
