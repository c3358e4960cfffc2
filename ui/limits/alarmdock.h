// The alarm list as a dock: one row per alarm episode, the history
// included; a filter (active, unacknowledged, critical, cleared, channel),
// columns that sort on a click of their title, "Acknowledge" for the
// selected rows or all of them, Enter or a double-click to browse to an
// episode's first record, and the choice of a beep on a new critical alarm.
#pragma once

#include <QDockWidget>
#include <cstddef>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace kestrova {

class AlarmFilterModel;
class AlarmModel;
class LimitsMonitor;
struct AlarmFilter;

class AlarmDock : public QDockWidget {
  Q_OBJECT
 public:
  AlarmDock(LimitsMonitor& monitor, QWidget* parent = nullptr);

  QTableView* View() const { return view_; }
  AlarmModel* Model() const { return model_; }      // every episode, in the order they opened
  AlarmFilterModel* Rows() const { return rows_; }  // the rows shown
  void SetFilter(const AlarmFilter& filter);
  // Acknowledges the selected episodes, or every episode.
  void AcknowledgeSelected();
  void AcknowledgeAll();
  // Browses to the first record of the episode shown in `row`.
  void Open(int row);
  // The setting "Beep on a new critical alarm" (QSettings "alarms/beep").
  bool BeepOnCritical() const;

 signals:
  void browseTo(int channel, std::size_t record);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Sync();
  void SyncChannels();
  void ReadFilter();

  LimitsMonitor& monitor_;
  AlarmModel* model_ = nullptr;
  AlarmFilterModel* rows_ = nullptr;
  QTableView* view_ = nullptr;
  QLabel* summary_ = nullptr;
  QCheckBox* activeOnly_ = nullptr;
  QCheckBox* unackedOnly_ = nullptr;
  QCheckBox* criticalOnly_ = nullptr;
  QCheckBox* hideCleared_ = nullptr;
  QComboBox* channel_ = nullptr;
  QPushButton* ackSelected_ = nullptr;
  QPushButton* ackAll_ = nullptr;
  QCheckBox* beep_ = nullptr;
};

}  // namespace kestrova
