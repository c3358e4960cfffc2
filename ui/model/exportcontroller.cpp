/*
 * Runs WriteCsvFile on a worker thread. The progress callback posts queued calls back to this
 * object, where Progress and Finished emit status texts. cancel_ is shared as an atomic, and the
 * callback returns false once it is set, which ends the write. Start joins the previous thread
 * first, so at most one export runs.
 */
#include "ui/model/exportcontroller.h"

#include <QFileInfo>

#include "files/csv.h"
#include "files/nativepath.h"

namespace kestrova {

ExportController::~ExportController() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

void ExportController::Start(const RecordStore& store, const QLocale& locale, const QString& path) {
  const QString name = QFileInfo(path).fileName();
  // Assigning to a std::thread that is still joinable would terminate the program.
  if (thread_.joinable()) thread_.join();  // the previous export has ended
  exporting_ = true;
  cancel_ = false;
  emit exportingChanged(true);
  emit status(QStringLiteral("%1: 0%").arg(name), false);
  // The thread only reads the store. Its progress and result come back as
  // queued calls on this object.
  thread_ = std::thread([this, &store, path, name, locale] {
    int lastPercent = 0;
    const auto progress = [&](std::size_t done, std::size_t total) {
      // Integer percent, and 100 when there is nothing to write: 250 of 1000 gives 25. A call is
      // posted only when the percent changes.
      const int percent = total ? static_cast<int>(done * 100 / total) : 100;
      if (percent != lastPercent) {
        lastPercent = percent;
        QMetaObject::invokeMethod(
            this, [this, name, percent] { Progress(name, percent); }, Qt::QueuedConnection);
      }
      return !cancel_.load();
    };
    const WriteResult r = WriteCsvFile(store, locale, path, progress);
    QMetaObject::invokeMethod(
        this, [this, path, ok = bool(r), error = r.error] { Finished(path, ok, error); }, Qt::QueuedConnection);
  });
}

void ExportController::Progress(const QString& name, int percent) {
  // Progress that arrives while no export is marked running is dropped.
  if (exporting_) emit status(QStringLiteral("%1: %2%").arg(name).arg(percent), false);
}

void ExportController::Finished(const QString& path, bool ok, const QString& error) {
  // Finished is the thread's last posted call, so this join waits only for the thread to return.
  if (thread_.joinable()) thread_.join();
  exporting_ = false;
  if (ok)
    emit status(ShownPath(path) + QStringLiteral(" has been written"), false);
  else
    emit status(QStringLiteral("%1: %2").arg(ShownPath(path), error), true);
  emit exportingChanged(false);
}

}  // namespace kestrova
