// What a decoding run says on the status line and in the title: where it
// is ("pass02.kss (2 of 12): 45%"), the files that failed, the files that
// held no Kestrova-1 frame, and how it ended. The view model owns the run;
// this keeps its account.
#pragma once

#include <QElapsedTimer>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

class RunReport {
 public:
  // A new run over `files` files, or over the archive range labelled
  // `archiveLabel`.
  void Start(qsizetype files, std::optional<QString> archiveLabel);
  // File `index` (1-based; the archive range is file 1) begins;
  // `recordsBefore` records were loaded before it.
  void BeginFile(const QString& entry, int index, std::size_t recordsBefore);
  // "pass02.kss (2 of 12)", the file's name for a single file, or the
  // archive range's label.
  QString PlaceText() const;

  void FramesListed(std::size_t frames) { fileFrames_ += frames; }
  void BeaconChanged() { ++fileBeacons_; }
  // True at most every few milliseconds: time to show the run's progress.
  bool TimeToShow();
  // "PLACE: 45%" when the percentage differs from the one shown last.
  std::optional<QString> ProgressText(std::uint64_t done, std::uint64_t total);
  // The failure's text for the status line (kept for the run's end).
  QString FileFailed(const std::string& path, const std::string& reason);
  // At the end of a file read whole: the status text (its name), or nullopt
  // when it failed and the failure stays shown. A file that held no
  // Kestrova-1 frame is noted for the run's end unless the run was stopped.
  std::optional<QString> EndOfFile(std::size_t recordsNow, bool stopped, const QLocale& locale);

  struct Status {
    QString text;
    bool failure = false;
  };
  // The status line at the run's end, given the one shown and the text of
  // the frames that were not the satellite's (`others`, may be empty); nullopt
  // when the line stays as it is.
  std::optional<Status> EndStatus(bool stopped, const QString& others, const QString& shown) const;
  // " — pass1.kss", " — 12 files", " — LABEL" for an archive range, or empty.
  static QString TitleSuffix(const QStringList& files, const std::optional<QString>& archiveLabel);

 private:
  qsizetype files_ = 0;
  std::optional<QString> archiveLabel_;
  QString file_;  // the file being decoded
  int index_ = 0;
  QStringList failures_;  // files that could not be read
  QStringList notes_;     // files that held no Kestrova-1 frame
  QElapsedTimer sinceShown_;
  int lastPercent_ = -1;
  bool fileFailed_ = false;
  std::size_t fileFrames_ = 0, fileBeacons_ = 0, fileRecordsBefore_ = 0;
};

}  // namespace kestrova
