// The CSV export: written on a thread of its own while the window goes on,
// its progress and result reported as status texts. While it works nothing
// may add to the record store it reads (the start rules ask Exporting()).
#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <atomic>
#include <thread>

#include "telemetry/records.h"

namespace kestrova {

class ExportController : public QObject {
  Q_OBJECT
 public:
  explicit ExportController(QObject* parent = nullptr) : QObject(parent) {}
  // Cancels an export in progress and waits for its thread: the store it
  // reads must outlive this object.
  ~ExportController() override;

  // Writes `store` as CSV to `path`; returns at once. The store must not
  // change until exportingChanged(false).
  void Start(const RecordStore& store, const QLocale& locale, const QString& path);
  bool Exporting() const { return exporting_; }
  // Ends the export early (the program is ending); its result still comes.
  void Cancel() { cancel_ = true; }

 signals:
  void exportingChanged(bool exporting);
  // "name.csv: 42%", "… has been written", or the failure (`failure` true).
  void status(const QString& text, bool failure);

 private:
  void Progress(const QString& name, int percent);
  void Finished(const QString& path, bool ok, const QString& error);

  bool exporting_ = false;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};

}  // namespace kestrova
