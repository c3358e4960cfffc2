// Help → "Keyboard shortcuts": every key of the window, from the key table.
#pragma once

#include <QDialog>

class QTableWidget;

namespace kestrova {

class ShortcutsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ShortcutsDialog(QWidget* parent = nullptr);
  QTableWidget* Table() const { return table_; }

 private:
  QTableWidget* table_ = nullptr;
};

}  // namespace kestrova
