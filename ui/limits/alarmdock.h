// The alarm list as a dock: one row per alarm episode, "Acknowledge" for
// the selected rows or all of them, and Enter or a double-click to browse to
// an episode's first record.
#pragma once

#include <QDockWidget>
#include <cstddef>

class QLabel;
class QPushButton;
class QTableView;

namespace kestrova {

class AlarmModel;
class LimitsMonitor;

class AlarmDock : public QDockWidget {
  Q_OBJECT
 public:
  AlarmDock(LimitsMonitor& monitor, QWidget* parent = nullptr);

  QTableView* View() const { return view_; }
  AlarmModel* Model() const { return model_; }
  // Acknowledges the selected episodes, or every episode.
  void AcknowledgeSelected();
  void AcknowledgeAll();
  // Browses to the first record of the episode in `row`.
  void Open(int row);

 signals:
  void browseTo(int channel, std::size_t record);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Sync();

  LimitsMonitor& monitor_;
  AlarmModel* model_ = nullptr;
  QTableView* view_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* ackSelected_ = nullptr;
  QPushButton* ackAll_ = nullptr;
};

}  // namespace kestrova
