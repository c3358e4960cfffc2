// "Export range…": the records of the shown range (the chart's zoomed range,
// or all records) of both types as tables (files/table.h).
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>

#include "files/table.h"
#include "telemetry/records.h"

class QLineEdit;
class QRadioButton;

namespace kestrova {

// The ranges of both types for the chart's shown records [first, end)
// (0-based) of `type`: those records, and the other type's records stamped
// within the earliest and latest time among them (none when none of them
// has a time).
std::array<TableRange, 2> ShownRanges(const RecordStore& store, int type, std::size_t first, std::size_t end);

struct ExportRangeOffer {
  QString shownText;  // "type-1 records 120–1,500 (the chart's zoomed range)"; empty: not zoomed
  QString base;       // suggested name: the tables get "-type1.csv" and "-type2.csv"
};
struct ExportRangeChoice {
  bool shown = false;  // the shown range; otherwise all records
  QString base;
};

class ExportRangeDialog : public QDialog {
  Q_OBJECT
 public:
  ExportRangeDialog(const ExportRangeOffer& offer, QWidget* parent = nullptr);
  ExportRangeChoice Choice() const;

 private:
  QRadioButton* shown_ = nullptr;
  QLineEdit* base_ = nullptr;
};

}  // namespace kestrova
