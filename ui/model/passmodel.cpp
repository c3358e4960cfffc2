/*
 * Presents the pass list as a Qt table model. SetPasses swaps in pointers to the passes, their
 * statistics and their alarm counts inside a model reset; none of these are owned. data() then
 * reads from them by row on every call. The four channel columns come either from the per-pass
 * statistics at index channel_ or, once SetChannelStats has given a vector, from that vector
 * alone. A missing value shows as empty text.
 */
#include "ui/model/passmodel.h"

#include <QDateTime>
#include <QLocale>

namespace kestrova {

namespace {

// An unknown time gives empty text; a known one is shown in UTC to the second, with milliseconds
// dropped.
QString Utc(const std::optional<std::int64_t>& ms) {
  return ms ? QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss") : QString();
}

// "12:34" minutes and seconds, hours in front when there are any.
QString Duration(std::int64_t ms) {
  // Whole seconds, truncated. For example, 3725400 ms gives 3725 s: 62 % 60 = 2 minutes, 5 seconds
  // and 1 hour, shown as 1:02:05. 125000 ms gives 02:05.
  const std::int64_t s = ms / 1000;
  const QString minSec = QString("%1:%2").arg(s / 60 % 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
  return s >= 3600 ? QString::number(s / 3600) + ':' + minSec : minSec;
}

}  // namespace

PassModel::PassModel(QObject* parent) : QAbstractTableModel(parent) {}

void PassModel::SetPasses(const PassList* passes, const std::vector<PassStats>* stats,
                          const std::vector<std::size_t>* alarms) {
  // The pointers change between the begin and end of the reset, so attached views re-read the row
  // count and every cell.
  beginResetModel();
  passes_ = passes;
  stats_ = stats;
  alarms_ = alarms;
  endResetModel();
}

void PassModel::SetChannel(int channel) {
  // channel_ later indexes the statistics and ChannelTable without a check, so out-of-range values
  // never reach it; the channel already shown is ignored.
  if (channel < 0 || channel >= ChannelCount || channel == channel_) return;
  channel_ = channel;
  headerDataChanged(Qt::Horizontal, MinColumn, ViolationsColumn);
  // Only the channel columns change. With no rows there is no valid index to report.
  if (rowCount() > 0) dataChanged(index(0, MinColumn), index(rowCount() - 1, ViolationsColumn));
}

void PassModel::SetChannelStats(int channel, const std::vector<ChannelStats>* stats) {
  channelStats_ = stats;
  // An invalid channel keeps the current one, while the statistics still switch; nullptr goes back
  // to the statistics given to SetPasses.
  if (channel >= 0 && channel < ChannelCount) channel_ = channel;
  headerDataChanged(Qt::Horizontal, MinColumn, ViolationsColumn);
  if (rowCount() > 0) dataChanged(index(0, MinColumn), index(rowCount() - 1, ViolationsColumn));
}

int PassModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent has no children, and no pass list means no rows.
  return parent.isValid() || !passes_ ? 0 : static_cast<int>(passes_->Passes().size());
}

int PassModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant PassModel::data(const QModelIndex& index, int role) const {
  // rowCount() is 0 while passes_ is null, so every read of passes_ below happens only when a list
  // is present.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const std::size_t row = static_cast<std::size_t>(index.row());
  // Times are left-aligned and numbers right-aligned. This role is answered before the DisplayRole
  // check so that it covers every column.
  if (role == Qt::TextAlignmentRole)
    return index.column() == StartColumn || index.column() == EndColumn
               ? QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter)
               : QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  const Pass& p = passes_->Passes()[row];
  const QLocale locale;
  // channelStats_ takes precedence over stats_. A row past the end of either vector gives no
  // statistics, and its channel cells stay empty.
  const ChannelStats* s = channelStats_ ? (row < channelStats_->size() ? &(*channelStats_)[row] : nullptr)
                          : stats_ && row < stats_->size() ? &(*stats_)[row][static_cast<std::size_t>(channel_)]
                                                           : nullptr;
  switch (index.column()) {
    // Rows are numbered from 1 for display.
    case PassColumn: return index.row() + 1;
    case StartColumn: return Utc(p.startMs);
    case EndColumn: return Utc(p.endMs);
    // A duration needs both ends of the pass.
    case DurationColumn: return p.startMs && p.endMs ? Duration(*p.endMs - *p.startMs) : QString();
    case Type1Column: return locale.toString(static_cast<qulonglong>(p.records[0]));
    case Type2Column: return locale.toString(static_cast<qulonglong>(p.records[1]));
    case AlarmsColumn:
      return alarms_ && row < alarms_->size() ? locale.toString(static_cast<qulonglong>((*alarms_)[row])) : QString();
    // A count of zero means no sample of the channel in this pass, so all four channel cells stay
    // empty.
    case MinColumn: return s && s->count ? locale.toString(s->min, 'g', 10) : QString();
    case MeanColumn: return s && s->count ? locale.toString(s->Mean(), 'f', 2) : QString();
    case MaxColumn: return s && s->count ? locale.toString(s->max, 'g', 10) : QString();
    case ViolationsColumn: return s && s->count ? locale.toString(static_cast<qulonglong>(s->violations)) : QString();
    default: return {};
  }
}

QVariant PassModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The chosen channel's caption prefixes the four channel headers, as in caption + " min".
  const QString caption = QString::fromUtf8(ChannelTable[static_cast<std::size_t>(channel_)].caption);
  switch (section) {
    case PassColumn: return tr("Pass");
    case StartColumn: return tr("Start (UTC)");
    case EndColumn: return tr("End (UTC)");
    case DurationColumn: return tr("Duration");
    case Type1Column: return tr("Type-1 records");
    case Type2Column: return tr("Type-2 records");
    case AlarmsColumn: return tr("Alarms");
    case MinColumn: return caption + ' ' + tr("min");
    case MeanColumn: return caption + ' ' + tr("mean");
    case MaxColumn: return caption + ' ' + tr("max");
    case ViolationsColumn: return caption + ' ' + tr("violations");
    default: return {};
  }
}

}  // namespace kestrova
