// "Import into archive…": capture files imported into the mission archive on
// a worker thread, with progress and the counts at the end.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "archive/archive.h"

namespace kestrova {

struct ArchiveImportJob {
  std::string target;  // a SQLite file (created if new) or a postgresql:// URI, password included
  QString shown;       // the target as it may be shown
  StationInfo station;
  QStringList files;
};

struct ArchiveImportResult {
  ImportCounts counts;
  QStringList failures;  // files that could not be read, or the archive's fault
  bool cancelled = false;
};

class ArchiveImport : public QObject {
  Q_OBJECT
 public:
  explicit ArchiveImport(QObject* parent = nullptr);
  ~ArchiveImport() override;  // cancels and waits

  void Start(const ArchiveImportJob& job);
  bool Running() const { return running_; }
  // What was imported stays: every batch is whole. The archive's statement
  // is interrupted, so that a wait for it ends at once; `finished` follows.
  void Cancel();

  // "mission.db, 1,234 new frames, 56 duplicates, 1,290 receptions" and the rest.
  static QString ResultText(const QString& shown, const ArchiveImportResult& result, const QLocale& locale);

 signals:
  void progress(const QString& text);  // "importing pass1.kss (1 of 3): 45%"
  void finished(const ArchiveImportResult& result);

 private:
  void Work(ArchiveImportJob job);
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  Archive* archive_ = nullptr;  // the worker's, while it is open
  bool running_ = false;
};

}  // namespace kestrova
