#include "ui/model/alarmmodel.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QLocale>

#include "present/cp1252.h"

namespace kestrova {

AlarmModel::AlarmModel(QObject* parent) : QAbstractTableModel(parent) {}

void AlarmModel::SetEpisodes(const std::vector<AlarmEpisode>* episodes) {
  beginResetModel();
  episodes_ = episodes;
  endResetModel();
}

int AlarmModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !episodes_ ? 0 : static_cast<int>(episodes_->size());
}

int AlarmModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant AlarmModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !episodes_ || index.row() >= rowCount()) return {};
  const AlarmEpisode& e = (*episodes_)[static_cast<std::size_t>(index.row())];
  const Channel& c = ChannelTable[static_cast<std::size_t>(e.channel)];
  if (role == EpisodeRole) return index.row();
  if (role == Qt::BackgroundRole && index.column() == SeverityColumn)
    return QBrush(e.severity == Severity::Critical ? QColor(255, 160, 160) : QColor(255, 224, 130));
  if (role == Qt::TextAlignmentRole && index.column() != ChannelColumn && index.column() != SeverityColumn &&
      index.column() != FirstTimeColumn && index.column() != LastTimeColumn && index.column() != StateColumn)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ToolTipRole && index.column() == StateColumn && e.acknowledged)
    return tr("acknowledged by %1 at %2 UTC")
        .arg(QString::fromStdString(e.acknowledged->who),
             QDateTime::fromMSecsSinceEpoch(e.acknowledged->whenMs, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss"));
  if (role != Qt::DisplayRole) return {};
  const QLocale locale;
  switch (index.column()) {
    case ChannelColumn: return QString::number(e.channel) + ' ' + QString::fromUtf8(c.caption);
    case SeverityColumn:  // the arrow says the side without colour
      return QString::fromUtf8(e.worstHigh ? "\u25B2 " : "\u25BC ") + QString::fromLatin1(SeverityName(e.severity));
    case FirstRecordColumn: return locale.toString(static_cast<qulonglong>(e.firstRecord));
    case FirstTimeColumn: return FromCp1252(e.firstStamp);  // plain text: the view shows no markup
    case LastRecordColumn: return locale.toString(static_cast<qulonglong>(e.lastRecord));
    case LastTimeColumn: return FromCp1252(e.lastStamp);
    case RecordsColumn: return locale.toString(static_cast<qulonglong>(e.count));
    case WorstValueColumn: {
      QString text = locale.toString(e.worstValue, 'g', 10);
      if (!c.unit.empty()) text += ' ' + QString::fromUtf8(c.unit);
      return text;
    }
    case StateColumn: {
      QString text = QString::fromLatin1(AlarmStateName(e.State()));
      if (e.acknowledged) text += " (" + QString::fromStdString(e.acknowledged->who) + ')';
      return text;
    }
    default: return {};
  }
}

QVariant AlarmModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const Titles[ColumnCount] = {"Channel",   "Severity", "First record", "First time", "Last record",
                                                  "Last time", "Records",  "Worst value",  "State"};
  return section >= 0 && section < ColumnCount ? tr(Titles[section]) : QVariant();
}

}  // namespace kestrova
