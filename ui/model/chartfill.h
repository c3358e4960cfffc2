// What the channel chart shows: rows, values, label spacing and row labels.
// Plain functions, no painting, so the fill rules can be checked directly.
#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <vector>

#include "telemetry/records.h"
#include "telemetry/timeindex.h"

namespace kestrova {

// Category axis: automatic labelling, or a label and a tick every `every`
// categories.
struct ChartAxis {
  bool automatic = true;
  std::size_t every = 1;
};

// Up to 40 rows: automatic labelling; more: a label every rows / 40
// categories, rounded to the nearest integer with ties to even
// (41 -> 1, 60 -> 2, 100 -> 2, 120 -> 3).
ChartAxis ChartAxisFor(std::size_t rows);

// Label of row i (1-based) of the chart of `channel`:
//  - channels 0 to 32: characters 12 to 16 of the record's stamp (fewer when
//    the stamp is shorter, so a 10-character stamp gives an empty label);
//  - channels 33 to 39: the 5 characters starting 13 characters before the
//    first "UTC" of the stamp; a stamp whose first "UTC" starts before its
//    14th character, or that has none, gives the record number;
//  - an empty stamp gives the record number.
QString ChartRowLabelFromStamp(int channel, std::string_view cp1252Stamp, std::size_t i);
QString ChartRowLabel(const RecordStore& store, int channel, std::size_t i);

// One fill of the chart: a copy of the channel's values, and a reference to
// the record store for the labels, which are made on demand for the rows that
// are painted.
struct ChartContent {
  int channel = -1;  // -1: nothing charted
  bool bars = true;
  ChartAxis axis;
  std::shared_ptr<const std::vector<double>> values = std::make_shared<std::vector<double>>();
  // Labels of the rows that are painted, made from the store when asked.
  // Valid while the store holds the records of this fill; the window clears
  // the chart before the store is reset.
  const RecordStore* store = nullptr;
  // The stamps' times of the channel's type, when the owner of the store
  // keeps them (the chart reads them itself otherwise). Used only while it
  // has indexed exactly Rows() records.
  const StampTimeIndex* times = nullptr;

  // Further channels charted as strips under this one, on the same records
  // (the same type); empty for the single-channel chart.
  std::vector<ChartContent> stacked;

  std::size_t Rows() const { return values->size(); }
  QString Label(std::size_t i) const;  // 1-based
};

// The content of the chart of `channel` over all records of its
// type. Never stops early.
ChartContent ChartFill(const RecordStore& store, int channel, bool bars);

}  // namespace kestrova
