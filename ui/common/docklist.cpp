/*
 * Builds the two parts each dock list shares: a plain-text summary label appended to the caller's
 * layout, and a read-only table whose rows are selected whole and all share one fixed height, so
 * the view never asks for each row's size.
 */
#include "ui/common/docklist.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace kestrova {

QLabel* NewDockSummary(QWidget* parent, QVBoxLayout* layout, const QString& name) {
  auto* summary = new QLabel(parent);
  summary->setObjectName(name);
  summary->setTextFormat(Qt::PlainText);
  layout->addWidget(summary);
  return summary;
}

QTableView* NewDockList(QWidget* parent, const QString& name, QAbstractItemModel* model,
                        QAbstractItemView::SelectionMode mode) {
  auto* view = new QTableView(parent);
  view->setObjectName(name);
  view->setModel(model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(mode);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->setTabKeyNavigation(false);
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Row height is the font's line height plus 4 pixels, and Fixed mode makes every row take
  // exactly that value.
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
  view->verticalHeader()->hide();
  return view;
}

}  // namespace kestrova
