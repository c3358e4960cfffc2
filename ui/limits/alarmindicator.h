// The alarm indicator: a button at the right end of the menu bar, so that it
// shows at every size and scale, with the number of unacknowledged alarms
// and the worst one's severity in text and colour. A click opens the alarm
// list.
#pragma once

#include <QToolButton>

#include "limits/alarmview.h"

namespace kestrova {

class LimitsMonitor;

class AlarmIndicator : public QToolButton {
  Q_OBJECT
 public:
  AlarmIndicator(const LimitsMonitor& monitor, QWidget* parent = nullptr);

  AlarmLevel Level() const { return level_; }
  void Sync();
  // As wide as the widest text, whatever it shows: the menu bar places its
  // corner once, and the button never moves or cuts its text.
  QSize sizeHint() const override;

 private:
  const LimitsMonitor& monitor_;
  AlarmLevel level_ = AlarmLevel::NoLimits;
};

}  // namespace kestrova
