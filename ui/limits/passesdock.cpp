/*
 * Presents the monitor's passes and one channel's statistics in a single-selection table,
 * refreshed lazily. The recordsJudged and limitsChanged signals mark the dock stale and rebuild it
 * only while it is visible, and showEvent rebuilds a stale dock. SetChannel switches the
 * statistics columns. Export checks the target against the input files, then writes every
 * channel's statistics through WritePassesFile. Selecting exactly one row emits passChosen.
 */
#include "ui/limits/passesdock.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "files/nativepath.h"
#include "files/outputcheck.h"
#include "files/passexport.h"
#include "present/recordtexts.h"
#include "ui/common/docklist.h"
#include "ui/model/limitsmonitor.h"
#include "ui/model/passmodel.h"

namespace kestrova {

PassesDock::PassesDock(LimitsMonitor& monitor, QWidget* parent) : QDockWidget(tr("Passes"), parent), monitor_(monitor) {
  setObjectName(QStringLiteral("PassesDock"));
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 2, 4, 4);
  summary_ = NewDockSummary(body, layout, QStringLiteral("PassSummary"));
  model_ = new PassModel(this);
  view_ = NewDockList(body, QStringLiteral("PassList"), model_, QAbstractItemView::SingleSelection);
  const QFontMetrics fm = view_->fontMetrics();
  for (int c = 0; c < PassModel::ColumnCount; ++c) {
    // Start and end columns are sized for a timestamp and the others for a six-digit count. The
    // sample caption counts in full from MinColumn on and at half its width before it, plus 16 px.
    const QString sample = c == PassModel::StartColumn || c == PassModel::EndColumn ? "2026-12-13 08:31:07" : "100,000";
    view_->setColumnWidth(
        c, std::max(fm.horizontalAdvance(sample),
                    fm.horizontalAdvance(QString("Battery Voltage min")) / (c >= PassModel::MinColumn ? 1 : 2)) +
               16);
  }
  layout->addWidget(view_);
  auto* buttons = new QHBoxLayout;
  export_ = new QPushButton(tr("&Export pass statistics\u2026"), body);
  export_->setObjectName(QStringLiteral("ExportPassStatistics"));
  buttons->addWidget(export_);
  buttons->addStretch();
  layout->addLayout(buttons);
  setWidget(body);

  connect(export_, &QPushButton::clicked, this, &PassesDock::ExportWithDialog);
  // A selected row, not the current one: the list taking the focus makes a
  // row current without choosing it.
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const QModelIndexList chosen = view_->selectionModel()->selectedRows();
    const auto& passes = monitor_.Passes().Passes();
    // Only a single selected row inside the pass list emits passChosen; a cleared selection emits
    // nothing.
    if (chosen.size() == 1 && static_cast<std::size_t>(chosen[0].row()) < passes.size())
      emit passChosen(passes[static_cast<std::size_t>(chosen[0].row())]);
  });
  connect(&monitor_, &LimitsMonitor::recordsJudged, this, [this] {
    stale_ = true;
    if (isVisible()) Refresh();
  });
  connect(&monitor_, &LimitsMonitor::limitsChanged, this, [this] {
    stale_ = true;
    if (isVisible()) Refresh();
  });
}

void PassesDock::showEvent(QShowEvent* event) {
  QDockWidget::showEvent(event);
  if (stale_) Refresh();
}

void PassesDock::SetChannel(int channel) {
  // An unchanged channel on a fresh list needs no work.
  if (channel == channel_ && !stale_) return;
  channel_ = channel;
  if (!isVisible()) {
    // While the dock is hidden the channel is only noted; the next Refresh, on show, loads its
    // statistics.
    stale_ = true;
    return;
  }
  model_->SetChannelStats(channel_, &monitor_.ChannelStatistics(channel_));
}

void PassesDock::Refresh() {
  stale_ = false;
  const int current = view_->currentIndex().row();
  {
    // With selection signals blocked, resetting the model and restoring the current row cannot
    // emit passChosen.
    const QSignalBlocker block(view_->selectionModel());
    model_->SetPasses(&monitor_.Passes(), nullptr, &monitor_.AlarmsPerPass());
    model_->SetChannelStats(channel_, &monitor_.ChannelStatistics(channel_));
    // The current row is kept only if it still exists; unlike the alarm list, it is not clamped.
    if (current >= 0 && current < model_->rowCount()) view_->setCurrentIndex(model_->index(current, 0));
  }
  const QLocale locale;
  summary_->setText(tr("%1 passes (a gap of more than 10 minutes starts a pass); statistics of %2")
                        .arg(locale.toString(model_->rowCount()), Caption(channel_)));
  export_->setEnabled(model_->rowCount() > 0);
}

QString PassesDock::Export(const QString& path, bool* ok) {
  // ok starts false, so every early return reports failure.
  if (ok) *ok = false;
  // A path that clashes with an input file returns the clash text without writing; with no
  // InputFiles callback, the list of inputs is empty.
  if (const auto clash = OutputClash({{tr("Export pass statistics"), path}}, InputFiles ? InputFiles() : QStringList()))
    return *clash;
  // Statistics are computed for every channel, not just the one shown.
  const std::vector<PassStats> stats = monitor_.AllStatistics();
  PassTable table;
  table.passes = &monitor_.Passes();
  table.stats = &stats;
  table.alarms = &monitor_.AlarmsPerPass();
  const WriteResult written = WritePassesFile(table, TableFormat::Csv, path);
  if (ok) *ok = bool(written);
  return written ? tr("%1 has been written (%2 passes)").arg(ShownPath(path)).arg(table.passes->Passes().size())
                 : QStringLiteral("%1: %2").arg(ShownPath(path), written.error);
}

void PassesDock::ExportWithDialog() {
  const QString chosen =
      ExportPathChooser ? ExportPathChooser(this)
                        : QFileDialog::getSaveFileName(this, tr("Export pass statistics"), QStringLiteral("passes.csv"),
                                                       tr("CSV files (*.csv);;All files (*)"));
  // An empty name means the dialog was cancelled, and nothing is reported.
  if (chosen.isEmpty()) return;
  const std::optional<QString> path = ChosenPath(chosen);
  if (!path) {
    // A name ChosenPath cannot carry is reported as a failure status and not exported.
    emit statusMessage(tr("%1: the name cannot be carried; choose another").arg(ShownPath(chosen)), true);
    return;
  }
  bool ok = false;
  const QString text = Export(*path, &ok);
  emit statusMessage(text, !ok);
}

}  // namespace kestrova
