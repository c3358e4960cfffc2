/*
 * Presents a borrowed list of alarm episodes as a table. AlarmModel maps each row to one episode
 * and each column to one of its fields, answering the display, colour, font, alignment, tooltip
 * and sort roles from that episode. AlarmFilterModel sits above it, sorts by SortRole and drops
 * the rows its AlarmFilter refuses. Both hold the same list pointer, which is set through
 * AlarmFilterModel::SetEpisodes so that the proxy and its source never disagree about the list.
 */
#include "ui/model/alarmmodel.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QLocale>

#include "present/cp1252.h"
#include "telemetry/channels.h"
#include "ui/model/severitycolours.h"

namespace kestrova {

AlarmModel::AlarmModel(QObject* parent) : QAbstractTableModel(parent) {}

QString AlarmModel::RecordText(int type, std::size_t record) {
  // Uses the current locale's digit grouping, so type 2 and record 1234 give "type-2 #1,234" in an
  // English locale.
  return QStringLiteral("type-%1 #%2").arg(type).arg(QLocale().toString(static_cast<qulonglong>(record)));
}

void AlarmModel::SetEpisodes(const std::vector<AlarmEpisode>* episodes) {
  // The reset brackets the pointer swap so that views drop every cached index before rows_ is
  // recomputed; nullptr gives zero rows.
  beginResetModel();
  episodes_ = episodes;
  rows_ = episodes ? static_cast<int>(episodes->size()) : 0;
  endResetModel();
}

// The count as of the last SetEpisodes: the monitor may have replaced the
// episodes (new limits) before it says so, and a view asking meanwhile must
// not read them.
int AlarmModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int AlarmModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant AlarmModel::data(const QModelIndex& index, int role) const {
  // Rows are checked against rows_ (the count at the last reset), not against the vector's current
  // size.
  if (!index.isValid() || !episodes_ || index.row() >= rowCount()) return {};
  const AlarmEpisode& e = (*episodes_)[static_cast<std::size_t>(index.row())];
  // The channel's table entry supplies the caption and the unit used below.
  const Channel& c = ChannelTable[static_cast<std::size_t>(e.channel)];
  // On any column this gives the source row, which is the episode's index in the list.
  if (role == EpisodeRole) return index.row();
  const bool critical = e.severity == Severity::Critical;
  const int column = index.column();
  // Critical reads stronger than warning in greyscale too: dark red under
  // white bold text against amber under black.
  if (role == Qt::BackgroundRole && column == SeverityColumn) return QBrush(critical ? CriticalFill : WarningFill);
  if (role == Qt::ForegroundRole) {
    if (column == SeverityColumn) return QBrush(critical ? QColor(Qt::white) : QColor(Qt::black));
    // Cleared episodes are greyed in every column except Severity, which keeps its own contrast
    // colours.
    if (e.State() == AlarmState::Cleared) return QBrush(QColor(112, 112, 112));  // the history
    return {};
  }
  if (role == Qt::FontRole && column == SeverityColumn && critical) {
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  // Only the record, count and worst-value columns fall through to here, so only numbers are
  // right-aligned.
  if (role == Qt::TextAlignmentRole && column != ChannelColumn && column != SeverityColumn &&
      column != FirstTimeColumn && column != LastTimeColumn && column != StateColumn)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ToolTipRole && column == StateColumn && e.acknowledged)
    return tr("acknowledged by %1 at %2 UTC")
        .arg(QString::fromStdString(e.acknowledged->who),
             QDateTime::fromMSecsSinceEpoch(e.acknowledged->whenMs, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss"));
  if (role == SortRole) {
    switch (column) {
      case ChannelColumn: return e.channel;
      // A severity with value s sorts as 2s on the low side and 2s+1 on the high side, so
      // different severities never interleave.
      case SeverityColumn: return static_cast<int>(e.severity) * 2 + (e.worstHigh ? 1 : 0);
      case FirstRecordColumn: return static_cast<qulonglong>(e.firstRecord);
      case LastRecordColumn: return static_cast<qulonglong>(e.lastRecord);
      case FirstTimeColumn:
        // Stamps sort as the Latin-1 text of their raw bytes, not as parsed times.
        return QString::fromLatin1(e.firstStamp.data(), static_cast<qsizetype>(e.firstStamp.size()));
      case LastTimeColumn: return QString::fromLatin1(e.lastStamp.data(), static_cast<qsizetype>(e.lastStamp.size()));
      case RecordsColumn: return static_cast<qulonglong>(e.count);
      case WorstValueColumn: return e.worstValue;
      case StateColumn: return static_cast<int>(e.State());
      default: return {};
    }
  }
  if (role != Qt::DisplayRole) return {};
  const QLocale locale;
  switch (index.column()) {
    case ChannelColumn: return QString::number(e.channel) + ' ' + QString::fromUtf8(c.caption);
    case SeverityColumn:  // the arrow says the side without colour
      return QString::fromUtf8(e.worstHigh ? "\u25B2 " : "\u25BC ") + QString::fromLatin1(SeverityName(e.severity));
    case FirstRecordColumn: return RecordText(TypeOf(e.channel), e.firstRecord);
    case FirstTimeColumn: return FromCp1252(e.firstStamp);  // plain text: the view shows no markup
    case LastRecordColumn: return RecordText(TypeOf(e.channel), e.lastRecord);
    case LastTimeColumn: return FromCp1252(e.lastStamp);
    case RecordsColumn: return locale.toString(static_cast<qulonglong>(e.count));
    case WorstValueColumn: {
      // Up to 10 significant digits, so 0.1234567891234 shows as 0.1234567891; the unit follows
      // after a space only when the channel has one.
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
  // Titles are indexed by section, so they must stay in the order of the Column enum.
  static const char* const Titles[ColumnCount] = {"Channel",   "Severity", "First record", "First time", "Last record",
                                                  "Last time", "Records",  "Worst value",  "State"};
  return section >= 0 && section < ColumnCount ? tr(Titles[section]) : QVariant();
}

AlarmFilterModel::AlarmFilterModel(AlarmModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
  setSourceModel(source);
  // Sorting reads SortRole, so numbers and ranks decide the order rather than the display text.
  setSortRole(AlarmModel::SortRole);
}

void AlarmFilterModel::SetEpisodes(const std::vector<AlarmEpisode>* episodes) {
  // The proxy keeps its own pointer for filterAcceptsRow; the source's reset then makes the proxy
  // filter every row again against the new list.
  episodes_ = episodes;
  source_->SetEpisodes(episodes);
}

void AlarmFilterModel::SetFilter(const AlarmFilter& filter) {
  filter_ = filter;
  // Only the row filter is rerun; the current sort column and order stay as they are.
  invalidateRowsFilter();
}

int AlarmFilterModel::EpisodeAt(int row) const {
  if (row < 0 || row >= rowCount()) return -1;
  // Maps the proxy row back through sorting and filtering to the source row, which is the index
  // into the episode list.
  return mapToSource(index(row, 0)).row();
}

bool AlarmFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  // With no list, or for a row past the end of the list, the row is hidden; otherwise the filter
  // alone decides.
  return episodes_ && sourceRow >= 0 && static_cast<std::size_t>(sourceRow) < episodes_->size() &&
         filter_.Keeps((*episodes_)[static_cast<std::size_t>(sourceRow)]);
}

}  // namespace kestrova
