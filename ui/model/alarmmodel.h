// The alarm list for views: one row per alarm episode. The episodes stay
// where they are (an AlarmTracker's list); the model reads them on demand,
// so 100,000 rows cost nothing until they are shown. AlarmFilterModel above
// it keeps the rows a filter keeps, in the order of a column.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <vector>

#include "limits/alarms.h"
#include "limits/alarmview.h"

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
  // What a column sorts by: numbers as numbers, severity and state by rank.
  static constexpr int SortRole = Qt::UserRole + 2;

  explicit AlarmModel(QObject* parent = nullptr);
  // A record number with its type: "type-2 #1,234".
  static QString RecordText(int type, std::size_t record);

  // Shows `episodes` (not owned; nullptr: none). Call again after the list
  // changed (new records, acknowledgement).
  void SetEpisodes(const std::vector<AlarmEpisode>* episodes);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  const std::vector<AlarmEpisode>* episodes_ = nullptr;
  int rows_ = 0;
};

class AlarmFilterModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  // Over `source`, which reads `episodes()` (not owned).
  AlarmFilterModel(AlarmModel* source, QObject* parent = nullptr);

  void SetEpisodes(const std::vector<AlarmEpisode>* episodes);
  void SetFilter(const AlarmFilter& filter);
  const AlarmFilter& Filter() const { return filter_; }
  // The episode shown in `row`, -1 for none.
  int EpisodeAt(int row) const;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  AlarmModel* source_;
  const std::vector<AlarmEpisode>* episodes_ = nullptr;
  AlarmFilter filter_;
};

}  // namespace kestrova
