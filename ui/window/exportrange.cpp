/*
 * Works out the record ranges a zoomed export covers, and offers the export in a dialog.
 * ShownRanges takes the shown slice of one record type by index and gives the other type the time
 * span of that slice's stamps. The dialog chooses between that range and all records and takes a
 * base name; Choice returns both, with the name trimmed.
 */
#include "ui/window/exportrange.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "telemetry/stamptime.h"

namespace kestrova {

std::array<TableRange, 2> ShownRanges(const RecordStore& store, int type, std::size_t first, std::size_t end) {
  std::array<TableRange, 2> ranges;
  // Types 1 and 2 map to slots 0 and 1, and `other` is the remaining slot.
  const auto own = static_cast<std::size_t>(type - 1), other = 1 - own;
  end = std::min(end, store.Count(type));
  // `first` counts the records before the slice and `end` is its last 1-based index. For example,
  // first 10 and end 25 give records 11 to 25, with end first clamped to the number of records
  // stored.
  ranges[own].first[own] = first + 1;
  ranges[own].last[own] = end;
  std::optional<std::int64_t> earliest, latest;
  // Stamps need not be in order, so the span is the minimum and maximum over the slice's timed
  // records; stamps with no time are skipped.
  for (std::size_t i = first + 1; i <= end; ++i) {
    const std::optional<std::int64_t> ms = StampTimeMs(store.Stamp(type, i));
    if (!ms) continue;
    earliest = earliest ? std::min(*earliest, *ms) : *ms;
    latest = latest ? std::max(*latest, *ms) : *ms;
  }
  // The other type is matched by this time span alone; both ends come from stamps of the shown
  // type.
  if (earliest) {
    ranges[other].sinceMs = earliest;
    ranges[other].untilMs = latest;
  } else {
    ranges[other].last[other] = 0;  // no time to match the other type by
  }
  return ranges;
}

ExportRangeDialog::ExportRangeDialog(const ExportRangeOffer& offer, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ExportRangeDialog"));
  setWindowTitle(QStringLiteral("Export range"));
  auto* layout = new QVBoxLayout(this);
  shown_ = new QRadioButton(offer.shownText.isEmpty() ? QStringLiteral("&Shown range (the chart is not zoomed)")
                                                      : QStringLiteral("&Shown range: ") + offer.shownText,
                            this);
  shown_->setObjectName(QStringLiteral("ExportShown"));
  // With no zoomed range, the shown option is disabled and All records is preselected.
  shown_->setEnabled(!offer.shownText.isEmpty());
  auto* all = new QRadioButton(QStringLiteral("&All records"), this);
  all->setObjectName(QStringLiteral("ExportAll"));
  (offer.shownText.isEmpty() ? all : shown_)->setChecked(true);
  layout->addWidget(shown_);
  layout->addWidget(all);
  auto* note = new QLabel(QStringLiteral("Both types, one file each: NAME-type1.csv and NAME-type2.csv.\n"
                                         "With the shown range, the other type's records of the same times."),
                          this);
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("&Name:"), this);
  base_ = new QLineEdit(offer.base, this);
  base_->setObjectName(QStringLiteral("ExportBase"));
  base_->setMinimumWidth(360);
  label->setBuddy(base_);
  auto* browse = new QPushButton(QStringLiteral("&Browse\u2026"), this);
  connect(browse, &QPushButton::clicked, this, [this] {
    // A cancelled file dialog returns empty text, which keeps the name already typed.
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Export range"), base_->text());
    if (!chosen.isEmpty()) base_->setText(chosen);
  });
  row->addWidget(label);
  row->addWidget(base_, 1);
  row->addWidget(browse);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// The base name loses its surrounding spaces here; an empty name is passed on as it is.
ExportRangeChoice ExportRangeDialog::Choice() const { return {shown_->isChecked(), base_->text().trimmed()}; }

}  // namespace kestrova
