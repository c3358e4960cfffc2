// View → "Beacons": the beacons received, each with the stamp it came with.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QTableWidget;

namespace kestrova {

// The beacons of the run and of listening, as the decoder reports them: a
// beacon text that changed, with the stamp current then.
class BeaconLog {
 public:
  struct Entry {
    QString stamp, text;  // shown as they are, as plain text
  };
  // A beacon reported again with the same stamp is kept once.
  bool Add(const QString& stamp, const QString& text);
  void Clear() { entries_.clear(); }
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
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
