// View → "Beacons": the beacons received, each with the stamp it came with.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string_view>

#include "telemetry/chunked.h"

class QTableWidget;

namespace kestrova {

// The beacons of the run and of listening, as the decoder reports them: a
// beacon text that changed, with the stamp current then. A long run brings
// millions: each is kept as the decoder's bytes (Windows-1252), stamp and
// text side by side, 16 bytes beside them, and made a text when shown.
class BeaconLog {
 public:
  struct Entry {
    QString stamp, text;  // shown as they are, as plain text
  };
  // A beacon reported again with the same stamp is kept once.
  bool Add(std::string_view cp1252Stamp, std::string_view cp1252Text);
  void Clear() {
    bytes_.clear();
    refs_.clear();
  }
  std::size_t size() const { return refs_.size(); }
  // Entry i (0-based) as the window shows it: controls escaped in the stamp
  // and shown in the text.
  Entry At(std::size_t i) const;

 private:
  struct Ref {
    std::uint64_t offset;
    std::uint32_t stampLength, textLength;
  };
  std::string_view StampOf(const Ref& r) const { return {&bytes_[r.offset], r.stampLength}; }
  std::string_view TextOf(const Ref& r) const { return {&bytes_[r.offset] + r.stampLength, r.textLength}; }
  ChunkedArray<char> bytes_;
  ChunkedArray<Ref> refs_;
};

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
