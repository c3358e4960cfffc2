// The chart within reach of the whole window: the channel buttons add
// channels to the chart and show which are charted.
#pragma once

#include <QObject>
#include <array>

#include "telemetry/channels.h"

class QFrame;
class QMenu;
class QRadioButton;
class QWidget;

namespace kestrova {

class MainViewModel;

// Ctrl+click on a channel button charts that channel as a further strip, or
// takes it off the chart; the buttons' context menu (also the Menu key or
// Shift+F10 on a focused button) offers "Add to chart" and "Remove from
// chart". While more than one channel is charted, a bar in
// its strip's colour stands left of each charted channel's button.
class ChartChannelButtons : public QObject {
  Q_OBJECT
 public:
  ChartChannelButtons(MainViewModel& model, const std::array<QRadioButton*, ChannelCount>& buttons, QObject* parent);

  // Ctrl+click's work: adds the channel or takes it off the chart.
  void Toggle(int channel);
  // The chart's context menu, so strips are stacked from the keyboard too:
  // "Add a strip" lists the charted type's other channels, "Remove strip" the
  // strips that can go.
  void AddStripItems(QMenu* menu);
  // The markers follow the model's charted channels.
  void Sync();
  const QFrame* Marker(int channel) const { return markers_[static_cast<std::size_t>(channel)]; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowMenu(int channel, const QPoint& at);
  int ChannelOf(QObject* button) const;

  MainViewModel& model_;
  std::array<QRadioButton*, ChannelCount> buttons_;
  std::array<QFrame*, ChannelCount> markers_{};
};

}  // namespace kestrova
