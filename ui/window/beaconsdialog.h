// View → "Beacons": the beacons received, each with the stamp it came with.
#pragma once

#include <QDialog>

#include "present/beaconlog.h"

class QTableWidget;

namespace kestrova {

class BeaconsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit BeaconsDialog(const BeaconLog& log, QWidget* parent = nullptr);
  // Shows the log's entries anew (new ones at the end).
  void Refresh();
  QTableWidget* Table() const { return table_; }

 private:
  const BeaconLog& log_;
  QTableWidget* table_ = nullptr;
};

}  // namespace kestrova
