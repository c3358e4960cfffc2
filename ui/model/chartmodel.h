// The chart's content: the selected channel's series and the further
// channels charted under it as stacked strips, in line or bar style. The
// selected channel is the view model's; each call names it (-1: none yet).
#pragma once

#include <QString>
#include <cstddef>
#include <vector>

#include "present/recordtexts.h"
#include "telemetry/records.h"
#include "telemetry/timeindex.h"
#include "ui/model/chartfill.h"

namespace kestrova {

class ChartModel {
 public:
  static constexpr std::size_t MaxChannels = 4;

  const ChartContent& Content() const { return content_; }
  bool BarStyle() const { return barStyle_; }
  void SetBarStyle(bool bars) { barStyle_ = bars; }

  // `selected` first, then the channels stacked under it; empty without a
  // selection.
  std::vector<int> Channels(int selected) const;
  bool IsCharted(int selected, int channel) const;
  // Why `channel` cannot be added under `selected`, or empty when it can.
  QString CannotAdd(int selected, int channel, const ChannelTexts& captions) const;
  // Adds `channel` as a strip (only the new strip is filled); the caller
  // checked CannotAdd.
  void Add(const RecordStore& store, int channel);
  // The channels under the selected one, in strip order.
  const std::vector<int>& Stacked() const { return stacked_; }
  void SetStacked(std::vector<int> channels) { stacked_ = std::move(channels); }
  void Unstack(int channel);

  // The chart of `channel` and the stacked channels of its type over every
  // record; `times` are the stamps' times of that type (or nullptr).
  void Fill(const RecordStore& store, int channel, const StampTimeIndex* times);
  // Nothing charted: the content holds no reference into a store.
  void Clear() { content_ = ChartContent{}; }

 private:
  ChartContent content_;
  std::vector<int> stacked_;  // charted under the selected channel
  bool barStyle_ = true;
};

}  // namespace kestrova
