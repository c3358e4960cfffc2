#include "ui/window/beaconsdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "present/cp1252.h"
#include "present/escape.h"

namespace kestrova {

bool BeaconLog::Add(std::string_view stamp, std::string_view text) {
  if (!refs_.empty()) {
    const Ref& last = refs_[refs_.size() - 1];
    if (StampOf(last) == stamp && TextOf(last) == text) return false;
  }
  // Frames are far shorter than a chunk; a stamp or text that is not is cut.
  const std::size_t room = ChunkedArray<char>::PerChunk / 2;
  stamp = stamp.substr(0, room);
  text = text.substr(0, room);
  const std::size_t n = stamp.size() + text.size();
  char* at = n ? bytes_.GrowBy(n) : nullptr;
  if (n) {
    std::copy(stamp.begin(), stamp.end(), at);
    std::copy(text.begin(), text.end(), at + stamp.size());
  }
  refs_.push_back(Ref{n ? bytes_.size() - n : 0, static_cast<std::uint32_t>(stamp.size()),
                      static_cast<std::uint32_t>(text.size())});
  return true;
}

BeaconLog::Entry BeaconLog::At(std::size_t i) const {
  const Ref& r = refs_[i];
  if (r.stampLength + r.textLength == 0) return {};
  return {EscapeControls(FromCp1252(StampOf(r))), ShowControls(FromCp1252(TextOf(r)))};
}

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
  if (count < shown) table_->setRowCount(0);
  const int from = table_->rowCount();
  table_->setRowCount(count);
  // QTableWidgetItem shows its text as plain text: a beacon is never markup.
  for (int row = from; row < count; ++row) {
    const BeaconLog::Entry e = log_.At(static_cast<std::size_t>(row));
    table_->setItem(row, 0, new QTableWidgetItem(e.stamp));
    table_->setItem(row, 1, new QTableWidgetItem(e.text));
  }
  if (from == 0) table_->resizeColumnToContents(0);
  if (count > from) table_->scrollToBottom();
}

}  // namespace kestrova
