// The lists of the window's docks (alarms, passes): a summary line over a
// table of read-only rows, each row as high as the first so that a list of
// 100,000 rows is never measured row by row.
#pragma once

#include <QAbstractItemView>
#include <QString>

class QAbstractItemModel;
class QLabel;
class QTableView;
class QVBoxLayout;

namespace kestrova {

// A plain-text summary label named `name`, added to `layout`.
QLabel* NewDockSummary(QWidget* parent, QVBoxLayout* layout, const QString& name);

// A table named `name` over `model`: whole rows selected as `mode` allows,
// no editing, no wrapping, Tab leaves it, fixed row height, no row header.
QTableView* NewDockList(QWidget* parent, const QString& name, QAbstractItemModel* model,
                        QAbstractItemView::SelectionMode mode);

}  // namespace kestrova
