// The pass list for views: one row per pass with its times, records and
// alarms, and the statistics of one chosen channel.
#pragma once

#include <QAbstractTableModel>
#include <cstddef>
#include <vector>

#include "limits/passstats.h"
#include "telemetry/passgroups.h"

namespace kestrova {

class PassModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    PassColumn,
    StartColumn,
    EndColumn,
    DurationColumn,
    Type1Column,
    Type2Column,
    AlarmsColumn,
    MinColumn,
    MeanColumn,
    MaxColumn,
    ViolationsColumn,
    ColumnCount
  };

  explicit PassModel(QObject* parent = nullptr);

  // Shows the passes (not owned); `stats` and `alarms` hold one entry per
  // pass. Any may be nullptr (no passes, or no statistics or alarms).
  void SetPasses(const PassList* passes, const std::vector<PassStats>* stats, const std::vector<std::size_t>* alarms);
  // The channel whose minimum, mean, maximum and violations are shown.
  void SetChannel(int channel);
  // Statistics of the shown channel alone (one entry per pass), read in
  // place of the `stats` of SetPasses; nullptr: back to those.
  void SetChannelStats(int channel, const std::vector<ChannelStats>* stats);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  const PassList* passes_ = nullptr;
  const std::vector<PassStats>* stats_ = nullptr;
  const std::vector<std::size_t>* alarms_ = nullptr;
  const std::vector<ChannelStats>* channelStats_ = nullptr;
  int channel_ = 35;
};

}  // namespace kestrova
