// The further channels charted under the selected one as stacked strips
// (ChartModel); what changes the selection stays here.
#include "ui/model/mainviewmodel.h"

namespace kestrova {

std::vector<int> MainViewModel::ChartChannels() const { return chart_.Channels(hasSelection_ ? selectedChannel_ : -1); }

bool MainViewModel::IsCharted(int channel) const {
  return chart_.IsCharted(hasSelection_ ? selectedChannel_ : -1, channel);
}

QString MainViewModel::CannotAddToChart(int channel) const {
  return chart_.CannotAdd(hasSelection_ ? selectedChannel_ : -1, channel, captions_);
}

bool MainViewModel::AddChartChannel(int channel) {
  if (const QString why = CannotAddToChart(channel); !why.isEmpty()) {
    SetStatusText(why);
    return false;
  }
  chart_.Add(Records(), channel);
  emit chartChanged();
  emit textsChanged();
  return true;
}

bool MainViewModel::RemoveChartChannel(int channel) {
  const std::vector<int>& stacked = chart_.Stacked();
  if (!IsCharted(channel) || stacked.empty()) return false;
  if (channel == selectedChannel_) {
    // The next strip's channel becomes the selected one and keeps the others.
    std::vector<int> rest(stacked.begin() + 1, stacked.end());
    Option1_Click(stacked.front());
    chart_.SetStacked(std::move(rest));
  } else {
    chart_.Unstack(channel);
  }
  FillChart();
  emit chartChanged();
  emit textsChanged();
  return true;
}

}  // namespace kestrova
