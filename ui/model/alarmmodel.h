// The alarm list for views: one row per alarm episode. The episodes stay
// where they are (an AlarmTracker's list); the model reads them on demand,
// so 100,000 rows cost nothing until they are shown.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "limits/alarms.h"

namespace kestrova {

class AlarmModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    ChannelColumn,
    SeverityColumn,
    FirstRecordColumn,
    FirstTimeColumn,
    LastRecordColumn,
    LastTimeColumn,
    RecordsColumn,
    WorstValueColumn,
    StateColumn,
    ColumnCount
  };
  // The episode's position in the list, for double-click and acknowledge.
  static constexpr int EpisodeRole = Qt::UserRole + 1;

  explicit AlarmModel(QObject* parent = nullptr);

  // Shows `episodes` (not owned; nullptr: none). Call again after the list
  // changed (new records, acknowledgement).
  void SetEpisodes(const std::vector<AlarmEpisode>* episodes);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  const std::vector<AlarmEpisode>* episodes_ = nullptr;
};

}  // namespace kestrova
