// The further channels charted under the selected one as stacked strips.
#include <algorithm>

#include "ui/model/mainviewmodel.h"

namespace kestrova {

std::vector<int> MainViewModel::ChartChannels() const {
  std::vector<int> channels;
  if (!hasSelection_) return channels;
  channels.push_back(selectedChannel_);
  channels.insert(channels.end(), stackedChannels_.begin(), stackedChannels_.end());
  return channels;
}

bool MainViewModel::IsCharted(int channel) const {
  const std::vector<int> charted = ChartChannels();
  return std::find(charted.begin(), charted.end(), channel) != charted.end();
}

QString MainViewModel::CannotAddToChart(int channel) const {
  if (channel < 0 || channel >= ChannelCount) return QStringLiteral("No such channel");
  if (!hasSelection_) return QStringLiteral("Select a channel first");
  if (IsCharted(channel))
    return QStringLiteral("%1 is charted already").arg(captions_[static_cast<std::size_t>(channel)]);
  if (TypeOf(channel) != SelectedType())
    return QStringLiteral("%1 is a type-%2 channel; the chart shows type-%3 records")
        .arg(captions_[static_cast<std::size_t>(channel)])
        .arg(TypeOf(channel))
        .arg(SelectedType());
  if (ChartChannels().size() >= MaxChartChannels)
    return QStringLiteral("The chart shows at most %1 channels").arg(MaxChartChannels);
  return QString();
}

bool MainViewModel::AddChartChannel(int channel) {
  if (const QString why = CannotAddToChart(channel); !why.isEmpty()) {
    SetStatusText(why);
    return false;
  }
  stackedChannels_.push_back(channel);
  // Only the new strip is filled; the others stay as they are.
  ChartContent strip = ChartFill(Records(), channel, barStyle_);
  if (strip.Rows() == chart_.Rows()) {
    strip.times = chart_.times;
    chart_.stacked.push_back(std::move(strip));
  }
  emit chartChanged();
  emit textsChanged();
  return true;
}

bool MainViewModel::RemoveChartChannel(int channel) {
  if (!IsCharted(channel) || stackedChannels_.empty()) return false;
  if (channel == selectedChannel_) {
    // The next strip's channel becomes the selected one and keeps the others.
    std::vector<int> rest(stackedChannels_.begin() + 1, stackedChannels_.end());
    const int next = stackedChannels_.front();
    Option1_Click(next);
    stackedChannels_ = std::move(rest);
  } else {
    stackedChannels_.erase(std::find(stackedChannels_.begin(), stackedChannels_.end(), channel));
  }
  FillChart();
  emit chartChanged();
  emit textsChanged();
  return true;
}

void MainViewModel::FillStacked() {
  chart_.stacked.clear();
  const std::size_t rows = chart_.Rows();
  for (int channel : stackedChannels_) {
    if (TypeOf(channel) != SelectedType()) continue;
    ChartContent strip = ChartFill(Records(), channel, barStyle_);
    if (strip.Rows() != rows) continue;
    strip.times = chart_.times;
    chart_.stacked.push_back(std::move(strip));
  }
}

}  // namespace kestrova
