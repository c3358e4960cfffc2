/*
 * Lists the beacon log in a read-only, two-column table. Refresh appends only the entries beyond
 * the rows already shown, and redraws from the start when the log has become shorter than the
 * table. The dialog holds a reference to the log, so the log must outlive the dialog.
 */
#include "ui/window/beaconsdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kestrova {

BeaconsDialog::BeaconsDialog(const BeaconLog& log, QWidget* parent) : QDialog(parent), log_(log) {
  setObjectName(QStringLiteral("BeaconsDialog"));
  setWindowTitle(QStringLiteral("Beacons"));
  auto* layout = new QVBoxLayout(this);
  table_ = new QTableWidget(0, 2, this);
  table_->setObjectName(QStringLiteral("BeaconsTable"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Stamp"), QStringLiteral("Beacon")});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setMinimumSize(640, 320);
  layout->addWidget(table_);
  auto* note = new QLabel(QStringLiteral("Each line is a change of the beacon text as the decoder reported it."), this);
  note->setTextFormat(Qt::PlainText);
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  Refresh();
}

void BeaconsDialog::Refresh() {
  const int shown = table_->rowCount();
  const int count = static_cast<int>(log_.size());
  // The log shrank, for example after being cleared, so every row is refilled from row 0;
  // otherwise the rows already shown are kept.
  if (count < shown) table_->setRowCount(0);
  const int from = table_->rowCount();
  table_->setRowCount(count);
  // QTableWidgetItem shows its text as plain text: a beacon is never markup.
  for (int row = from; row < count; ++row) {
    const BeaconLog::Entry e = log_.At(static_cast<std::size_t>(row));
    table_->setItem(row, 0, new QTableWidgetItem(e.stamp));
    table_->setItem(row, 1, new QTableWidgetItem(e.text));
  }
  // The stamp column is sized only when rows are filled from the start.
  if (from == 0) table_->resizeColumnToContents(0);
  // The table scrolls only when rows were added, so a refresh with nothing new leaves the view
  // where it was.
  if (count > from) table_->scrollToBottom();
}

}  // namespace kestrova
