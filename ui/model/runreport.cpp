/*
 * Keeps the account of one decoding run for the status line and the title. Start resets the run
 * and BeginFile resets the per-file counters. While a file is read, FramesListed, BeaconChanged,
 * TimeToShow and ProgressText are called as the file progresses. EndOfFile turns a file that gave
 * nothing into a note. EndStatus then merges failures, a stop, notes and the other-frames text
 * into the final line. Failures and notes gather across files until the next Start.
 */
#include "ui/model/runreport.h"

#include <QFileInfo>
#include <utility>

#include "files/nativepath.h"
#include "telemetry/mission.h"

namespace kestrova {

namespace {
// Longest time the window's texts go without an update during a run.
constexpr qint64 EventInterval = 20;  // ms
}  // namespace

void RunReport::Start(qsizetype files, std::optional<QString> archiveLabel) {
  files_ = files;
  archiveLabel_ = std::move(archiveLabel);
  failures_.clear();
  notes_.clear();
  index_ = 0;
}

void RunReport::BeginFile(const QString& entry, int index, std::size_t recordsBefore) {
  index_ = index;
  file_ = entry;
  // A lastPercent_ of -1 matches no real percentage, so the file's first ProgressText always
  // yields text.
  sinceShown_.restart();
  lastPercent_ = -1;
  fileFailed_ = false;
  fileFrames_ = fileBeacons_ = 0;
  fileRecordsBefore_ = recordsBefore;
}

QString RunReport::PlaceText() const {
  if (archiveLabel_) return *archiveLabel_;
  const QString name = ShownPath(QFileInfo(file_).fileName());
  return files_ > 1 ? QStringLiteral("%1 (%2 of %3)").arg(name).arg(index_).arg(files_) : name;
}

bool RunReport::TimeToShow() {
  if (sinceShown_.elapsed() < EventInterval) return false;
  sinceShown_.restart();
  return true;
}

std::optional<QString> RunReport::ProgressText(std::uint64_t done, std::uint64_t total) {
  // A zero total counts as complete. For example, done 450 of total 1000 gives 45%; the same
  // percentage twice in a row yields nothing the second time.
  const int percent = total ? static_cast<int>(done * 100 / total) : 100;
  if (percent == lastPercent_) return std::nullopt;
  lastPercent_ = percent;
  return QStringLiteral("%1: %2%").arg(PlaceText()).arg(percent);
}

QString RunReport::FileFailed(const std::string& path, const std::string& reason) {
  failures_ << QStringLiteral("%1: %2").arg(ShownPath(PathFromNative(QByteArray::fromStdString(path))),
                                            QString::fromLocal8Bit(reason));
  fileFailed_ = true;
  return failures_.back();
}

std::optional<QString> RunReport::EndOfFile(std::size_t recordsNow, bool stopped, const QLocale& locale) {
  if (fileFailed_) return std::nullopt;
  const bool archive = archiveLabel_.has_value();
  // The records this file added: the store's count now minus the count at BeginFile.
  const std::size_t records = recordsNow - fileRecordsBefore_;
  // A stopped file was not read whole, so it is not noted as empty; beacon changes alone count as
  // content.
  if (!stopped && records + fileBeacons_ == 0) {
    const QString name = archive ? file_ : ShownPath(QFileInfo(file_).fileName());
    notes_ << (fileFrames_ == 0 ? QStringLiteral("%1: 0 frames").arg(name)
                                : QStringLiteral("%1: %2 frames, 0 from %3")
                                      .arg(name, locale.toString(static_cast<qulonglong>(fileFrames_)),
                                           QString::fromLatin1(MissionCallSign.data(),
                                                               static_cast<qsizetype>(MissionCallSign.size()))));
  }
  // An archive range shows its label as it is; a file is shown by its full path through ShownPath.
  return archive ? file_ : ShownPath(file_);
}

std::optional<RunReport::Status> RunReport::EndStatus(bool stopped, const QString& others, const QString& shown) const {
  QStringList messages = failures_;
  if (stopped) messages << QStringLiteral("stopped after %1").arg(PlaceText());
  messages += notes_;
  if (!others.isEmpty()) messages << others;
  // Any failure makes the whole line a failure, with the failures listed first.
  if (!failures_.isEmpty()) return Status{messages.join(QStringLiteral("; ")), true};
  // When the others text is the only message, it is joined to the name already shown instead of
  // replacing it.
  if (messages.size() == 1 && !others.isEmpty())
    return Status{shown + QStringLiteral(" \u2014 ") + others, false};  // the last file's name stays
  if (!messages.isEmpty()) return Status{messages.join(QStringLiteral("; ")), false};
  // Nothing to report, so the status line keeps its last text.
  return std::nullopt;
}

QString RunReport::TitleSuffix(const QStringList& files, const std::optional<QString>& archiveLabel) {
  if (archiveLabel) return QStringLiteral(" \u2014 ") + *archiveLabel;
  if (files.isEmpty()) return QString();
  return files.size() == 1 ? QStringLiteral(" \u2014 ") + QFileInfo(files.front()).fileName()
                           : QStringLiteral(" \u2014 %1 files").arg(files.size());
}

}  // namespace kestrova
