/*
 * Shows the limits monitor's alarm episodes in a table with a summary line and two acknowledge
 * buttons. Sync points the model at the monitor's episode list, restores the current row, and
 * rewrites the summary and button states. It runs when the monitor reports changed episodes or
 * limits, and again when the dock is shown. A double-click, Return or Enter goes through Open,
 * which emits browseTo with an episode's channel and first record.
 */
#include "ui/limits/alarmdock.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "files/nativepath.h"
#include "ui/common/docklist.h"
#include "ui/model/alarmmodel.h"
#include "ui/model/limitsmonitor.h"

namespace kestrova {

AlarmDock::AlarmDock(LimitsMonitor& monitor, QWidget* parent) : QDockWidget(tr("Alarms"), parent), monitor_(monitor) {
  setObjectName(QStringLiteral("AlarmDock"));
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 2, 4, 4);
  summary_ = NewDockSummary(body, layout, QStringLiteral("AlarmSummary"));
  model_ = new AlarmModel(this);
  // 100,000 rows: columns as wide as their titles and typical texts, so that
  // nothing is measured row by row.
  view_ = NewDockList(body, QStringLiteral("AlarmList"), model_, QAbstractItemView::ExtendedSelection);
  const QFontMetrics fm = view_->fontMetrics();
  const char* const widest[AlarmModel::ColumnCount] = {
      "33 Battery Voltage",          "\u25B2 critical", "1,000,000",   "2026-12-13 08:31:07.123 UTC", "1,000,000",
      "2026-12-13 08:31:07.123 UTC", "100,000",         "-12345.5 mV", "acknowledged (operator)"};
  // Each column gets the wider of its sample text and its header title, plus 16 px of room.
  for (int c = 0; c < AlarmModel::ColumnCount; ++c)
    view_->setColumnWidth(c, std::max(fm.horizontalAdvance(QString::fromUtf8(widest[c])),
                                      fm.horizontalAdvance(model_->headerData(c, Qt::Horizontal).toString())) +
                                 16);
  view_->horizontalHeader()->setStretchLastSection(true);
  // The dock filters the list's keys so that Return and Enter open an episode instead of reaching
  // the view.
  view_->installEventFilter(this);
  layout->addWidget(view_);

  auto* buttons = new QHBoxLayout;
  ackSelected_ = new QPushButton(tr("&Acknowledge"), body);
  ackSelected_->setObjectName(QStringLiteral("AcknowledgeSelected"));
  ackAll_ = new QPushButton(tr("Acknowledge a&ll"), body);
  ackAll_->setObjectName(QStringLiteral("AcknowledgeAll"));
  buttons->addWidget(ackSelected_);
  buttons->addWidget(ackAll_);
  buttons->addStretch();
  layout->addLayout(buttons);
  setWidget(body);

  connect(ackSelected_, &QPushButton::clicked, this, &AlarmDock::AcknowledgeSelected);
  connect(ackAll_, &QPushButton::clicked, this, &AlarmDock::AcknowledgeAll);
  connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { Open(index.row()); });
  connect(&monitor_, &LimitsMonitor::episodesChanged, this, &AlarmDock::Sync);
  connect(&monitor_, &LimitsMonitor::limitsChanged, this, &AlarmDock::Sync);
  Sync();
}

void AlarmDock::Sync() {
  // Keep the current row across a refresh where it still exists.
  const int current = view_->currentIndex().row();
  model_->SetEpisodes(&monitor_.Episodes());
  const int rows = model_->rowCount();
  // The old row is clamped to the new last row: row 7 of a list now 5 rows long becomes row 4;
  // with no rows, nothing is set.
  if (current >= 0 && rows > 0) view_->setCurrentIndex(model_->index(std::min(current, rows - 1), 0));
  QString text;  // made while shown, the label's width then known
  // While the dock is hidden the summary is left empty; showEvent calls Sync again, so the summary
  // is filled once the dock is shown.
  if (!isVisible())
    text.clear();
  else if (!monitor_.Limits())
    text = tr("No limits in force (File \u2192 Open limits\u2026)");
  else {
    std::size_t active = 0;
    // Active episodes are counted here, while the listed total is the model's row count.
    for (const AlarmEpisode& e : monitor_.Episodes()) active += e.State() == AlarmState::Active ? 1 : 0;
    const QLocale locale;
    text = tr("%1 alarms listed, %2 active; limits: %3")
               .arg(locale.toString(static_cast<qulonglong>(rows)), locale.toString(static_cast<qulonglong>(active)),
                    ShownPath(monitor_.LimitsPath()));
  }
  summary_->setText(text);
  // Both buttons are off while the list is empty.
  ackSelected_->setEnabled(rows > 0);
  ackAll_->setEnabled(rows > 0);
}

void AlarmDock::showEvent(QShowEvent* event) {
  QDockWidget::showEvent(event);
  Sync();
}

void AlarmDock::AcknowledgeSelected() {
  std::vector<int> rows;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows()) rows.push_back(index.row());
  // With no selection, only the current row is acknowledged.
  if (rows.empty() && view_->currentIndex().isValid()) rows.push_back(view_->currentIndex().row());
  // From the last row up: acknowledging may drop a row from the list.
  std::sort(rows.rbegin(), rows.rend());
  // Blocking the monitor's signals keeps Sync from running once per acknowledged row; the single
  // Sync below updates after all of them. Sorted descending, rows 2, 5 and 3 are handled as 5, 3,
  // 2.
  const QSignalBlocker block(&monitor_);
  for (const int row : rows) monitor_.Acknowledge(static_cast<std::size_t>(row));
  Sync();
}

void AlarmDock::AcknowledgeAll() { monitor_.AcknowledgeAll(); }

void AlarmDock::Open(int row) {
  const auto& episodes = monitor_.Episodes();
  // Rows outside the episode list, such as -1 for no current index, do nothing.
  if (row < 0 || static_cast<std::size_t>(row) >= episodes.size()) return;
  const AlarmEpisode& e = episodes[static_cast<std::size_t>(row)];
  emit browseTo(e.channel, e.firstRecord);
}

bool AlarmDock::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Open(view_->currentIndex().row());
      // Consuming the key keeps the table from handling Return or Enter itself.
      return true;
    }
  }
  return QDockWidget::eventFilter(watched, event);
}

}  // namespace kestrova
