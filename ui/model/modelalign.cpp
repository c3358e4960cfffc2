// MainViewModel's "Align by time": the records the two blocks show and
// their labels.
#include "present/aligntexts.h"
#include "ui/model/mainviewmodel.h"

namespace kestrova {

void MainViewModel::SetAlignByTime(bool on) {
  // Repeating the current setting does nothing.
  if (on == alignByTime_) return;
  alignByTime_ = on;
  // Switching off empties the block labels; both blocks then show the same record number.
  if (!on) blockTexts_ = {};
  ShowRecord(static_cast<std::size_t>(scrollValue_));
  emit textsChanged();
}

void MainViewModel::ShowAligned(std::size_t h) {
  const RecordStore& store = Records();
  ExtendTimeIndex();
  const std::array<const StampTimeIndex*, 2> times{&timeIndex_[0], &timeIndex_[1]};
  const int type = SelectedType();
  const bool newest = Listening() && live_.Following();
  // Without a selection, 0 is passed, meaning no reference record.
  const std::array<std::size_t, 2> shown = AlignedRecords(store, times, type, hasSelection_ ? h : 0, newest);
  shownRecords_ = shown;
  values_ =
      RecordTexts(shown[0] ? store.Body(1, shown[0]) : nullptr, shown[1] ? store.Body(2, shown[1]) : nullptr, locale_);
  std::array<std::optional<std::int64_t>, 2> ms;
  for (std::size_t k : {0u, 1u})
    if (shown[k]) ms[k] = timeIndex_[k].TimeOf(shown[k] - 1);
  // Each label is built from its own record's time and the other block's time.
  for (std::size_t k : {0u, 1u}) blockTexts_[k] = AlignedBlockText(static_cast<int>(k + 1), shown[k], ms[k], ms[1 - k]);
  dirty_ = true;
}

QString MainViewModel::StampOrderNote() {
  if (!hasSelection_) return {};
  const std::size_t back = TimeIndex().BackSteps();
  return back == 0 ? QString() : StampsGoBackText(back, locale_);
}

}  // namespace kestrova
