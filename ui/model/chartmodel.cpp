/*
 * Keeps the channels stacked under the selection and the filled chart content. CannotAdd guards
 * Add, which records the channel and fills only its new strip. Fill rebuilds the main series and
 * every stacked strip of the same type. A strip is shown only when its row count equals the main
 * series'.
 */
#include "ui/model/chartmodel.h"

#include <algorithm>

namespace kestrova {

std::vector<int> ChartModel::Channels(int selected) const {
  std::vector<int> channels;
  // Without a selection the list is empty, so IsCharted is false for every channel.
  if (selected < 0) return channels;
  channels.push_back(selected);
  channels.insert(channels.end(), stacked_.begin(), stacked_.end());
  return channels;
}

bool ChartModel::IsCharted(int selected, int channel) const {
  const std::vector<int> charted = Channels(selected);
  return std::find(charted.begin(), charted.end(), channel) != charted.end();
}

QString ChartModel::CannotAdd(int selected, int channel, const ChannelTexts& captions) const {
  if (channel < 0 || channel >= ChannelCount) return QStringLiteral("No such channel");
  if (selected < 0) return QStringLiteral("Select a channel first");
  // The caption is read only after the range check, so the index is valid.
  const QString& caption = captions[static_cast<std::size_t>(channel)];
  if (IsCharted(selected, channel)) return QStringLiteral("%1 is charted already").arg(caption);
  if (TypeOf(channel) != TypeOf(selected))
    return QStringLiteral("%1 is a type-%2 channel; the chart shows type-%3 records")
        .arg(caption)
        .arg(TypeOf(channel))
        .arg(TypeOf(selected));
  // Counts the selected channel too, so MaxChannels 4 leaves room for three strips.
  if (Channels(selected).size() >= MaxChannels)
    return QStringLiteral("The chart shows at most %1 channels").arg(MaxChannels);
  return QString();
}

void ChartModel::Add(const RecordStore& store, int channel) {
  stacked_.push_back(channel);
  ChartContent strip = ChartFill(store, channel, barStyle_);
  // The channel stays in stacked_ even when its strip is dropped for a row mismatch, so a later
  // Fill tries it again.
  if (strip.Rows() == content_.Rows()) {
    strip.times = content_.times;
    content_.stacked.push_back(std::move(strip));
  }
}

void ChartModel::Unstack(int channel) {
  if (const auto it = std::find(stacked_.begin(), stacked_.end(), channel); it != stacked_.end()) stacked_.erase(it);
}

void ChartModel::Fill(const RecordStore& store, int channel, const StampTimeIndex* times) {
  content_ = ChartFill(store, channel, barStyle_);
  content_.times = times;  // the chart's time axis reads the same index
  const std::size_t rows = content_.Rows();
  for (int further : stacked_) {
    // Stacked channels of another type stay listed but get no strip.
    if (TypeOf(further) != TypeOf(channel)) continue;
    ChartContent strip = ChartFill(store, further, barStyle_);
    if (strip.Rows() != rows) continue;
    strip.times = times;
    content_.stacked.push_back(std::move(strip));
  }
}

}  // namespace kestrova
