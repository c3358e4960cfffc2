/*
 * Builds a read-only, two-column table of keys and what they do, one row per KeyTable entry. The
 * table has no selection, no focus and no grid. After filling it, the dialog sums the row heights
 * and column widths into a minimum size, so the whole table shows without scrolling. A Close
 * button rejects the dialog.
 */
#include "ui/window/shortcutsdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/window/keytable.h"

namespace kestrova {

ShortcutsDialog::ShortcutsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ShortcutsDialog"));
  setWindowTitle(QStringLiteral("Keyboard shortcuts"));
  auto* layout = new QVBoxLayout(this);
  const auto keys = KeyTable();
  // The row count comes from the key table, so the loop below fills every row.
  table_ = new QTableWidget(static_cast<int>(keys.size()), 2, this);
  table_->setObjectName(QStringLiteral("ShortcutsTable"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Does")});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->setShowGrid(false);
  for (int row = 0; row < table_->rowCount(); ++row) {
    const KeyEntry& k = keys[static_cast<std::size_t>(row)];
    // The key names are read as Latin-1 and the descriptions as UTF-8.
    table_->setItem(row, 0, new QTableWidgetItem(QString::fromLatin1(k.keys)));
    table_->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(k.what)));
  }
  table_->resizeColumnsToContents();
  table_->resizeRowsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  // The header, the frame and every row are added up, so the minimum height shows all rows at
  // once.
  int height = table_->horizontalHeader()->height() + 2 * table_->frameWidth();
  for (int row = 0; row < table_->rowCount(); ++row) height += table_->rowHeight(row);
  // The 8 extra pixels leave room beyond the two measured columns.
  table_->setMinimumSize(table_->columnWidth(0) + table_->columnWidth(1) + 2 * table_->frameWidth() + 8, height);
  layout->addWidget(table_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The Close button emits rejected, which closes the dialog.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

}  // namespace kestrova
