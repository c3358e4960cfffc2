/*
 * Runs one archive import on a worker thread with its own connection, reporting progress and the
 * result back on the object's thread through queued signals. Start launches Work and ignores calls
 * while a job runs. Cancel sets a flag that Work and its progress callback check, and interrupts
 * the open archive under a mutex. The finished callback joins the worker before clearing running_,
 * so Start can then begin another job.
 */
#include "ui/archive/archiveimport.h"

#include <QFileInfo>
#include <QLocale>

#include "files/nativepath.h"

namespace kestrova {
namespace {

// Thrown from the progress report to end an import at the next block.
struct Cancelled {};

}  // namespace

ArchiveImport::ArchiveImport(QObject* parent) : QObject(parent) {}

// Cancels, then blocks until the worker returns.
ArchiveImport::~ArchiveImport() {
  Cancel();
  if (worker_.joinable()) worker_.join();
}

// The mutex keeps Interrupt from reaching an archive that Work has already released.
void ArchiveImport::Cancel() {
  cancel_ = true;
  const std::lock_guard lock(mutex_);
  if (archive_) archive_->Interrupt();
}

// A finished worker may still need joining before the thread object is reused; the job is copied
// into the thread.
void ArchiveImport::Start(const ArchiveImportJob& job) {
  if (running_) return;
  if (worker_.joinable()) worker_.join();
  cancel_ = false;
  running_ = true;
  worker_ = std::thread(&ArchiveImport::Work, this, job);
}

// The worker's thread: its own connection to the archive.
void ArchiveImport::Work(ArchiveImportJob job) {
  ArchiveImportResult result;
  Archive::ImportState state;
  int index = 0, lastPercent = -1;
  QString name;
  ArchiveOptions options;
  // Throwing Cancelled aborts ImportFile mid-file. Percent is done*100/total: 512 of 2048 gives
  // 25, and 0 when total is 0. Only changes are posted.
  options.progress = [&](const std::string&, std::uint64_t done, std::uint64_t total) {
    if (cancel_) throw Cancelled{};
    const int percent = total ? static_cast<int>(done * 100 / total) : 0;
    if (percent == lastPercent) return;
    lastPercent = percent;
    const QString text =
        job.files.size() > 1
            ? QStringLiteral("importing %1 (%2 of %3): %4%").arg(name).arg(index).arg(job.files.size()).arg(percent)
            : QStringLiteral("importing %1: %2%").arg(name).arg(percent);
    QMetaObject::invokeMethod(
        this, [this, text] { emit progress(text); }, Qt::QueuedConnection);
  };
  ArchiveWaits waits;
  waits.notice = [this](const std::string& message) {
    const QString text = QString::fromLocal8Bit(message);
    QMetaObject::invokeMethod(
        this, [this, text] { emit progress(text); }, Qt::QueuedConnection);
  };
  std::unique_ptr<Archive> archive;
  try {
    archive = Archive::Open(job.target, true, waits);
    {
      const std::lock_guard lock(mutex_);
      archive_ = archive.get();
    }
    if (cancel_) throw Cancelled{};
    // The station is looked up once and used for every file.
    const std::int64_t stationId = archive->Station(job.station);
    for (const QString& file : job.files) {
      if (cancel_) throw Cancelled{};
      ++index;
      lastPercent = -1;
      name = ShownPath(QFileInfo(file).fileName());
      const std::string path = NativePath(file).toStdString();
      std::string error;
      // A failed file is recorded and the rest are still imported.
      if (!archive->ImportFile(stationId, path, path, options, state, error))
        result.failures << QStringLiteral("%1: %2").arg(ShownPath(file), QString::fromLocal8Bit(error));
    }
  } catch (const Cancelled&) {
    result.cancelled = true;
  } catch (const ArchiveStopped&) {
    result.cancelled = true;
  } catch (const ArchiveError& e) {
    result.failures << QString::fromLocal8Bit(e.what());
  } catch (const std::bad_alloc&) {
    result.failures << QStringLiteral("out of memory");
  }
  {
    // Cleared before the archive is destroyed, so Cancel cannot interrupt a freed connection.
    const std::lock_guard lock(mutex_);
    archive_ = nullptr;
  }
  archive.reset();
  // The counts include files imported before a cancel or an error.
  result.counts = state.counts;
  QMetaObject::invokeMethod(
      this,
      [this, result] {
        // Runs on the owner's thread after Work has posted; the join waits for the worker to
        // finish returning.
        if (worker_.joinable()) worker_.join();
        running_ = false;
        emit finished(result);
      },
      Qt::QueuedConnection);
}

// Numbers are shown with the locale's digit grouping; the already-archived count is added only
// when non-zero.
QString ArchiveImport::ResultText(const QString& shown, const ArchiveImportResult& r, const QLocale& locale) {
  auto n = [&locale](std::uint64_t v) { return locale.toString(static_cast<qulonglong>(v)); };
  QString text = QStringLiteral("%1: %2 new frames, %3 duplicates, %4 receptions")
                     .arg(shown, n(r.counts.newFrames), n(r.counts.duplicates), n(r.counts.receptions));
  if (r.counts.alreadyHere) text += QStringLiteral(", %1 already archived").arg(n(r.counts.alreadyHere));
  if (r.cancelled) text += QStringLiteral(" (import stopped; what was imported stays)");
  if (!r.failures.isEmpty()) text += QStringLiteral("; ") + r.failures.join(QStringLiteral("; "));
  return text;
}

}  // namespace kestrova
