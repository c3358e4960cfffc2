/*
 * Drives a decoding run over a list of files from a zero-interval timer. Each timeout either steps
 * the open file once or opens the next file in the list. When the list runs out, or BeforeFile
 * refuses a file, the timer stops and finished is emitted.
 */
#include "ui/model/runcontroller.h"

#include "files/nativepath.h"

namespace kestrova {

RunController::RunController(FileRun& files, DecodeObserver& observer, QObject* parent)
    : QObject(parent), files_(files), observer_(observer) {
  turn_.setInterval(0);
  connect(&turn_, &QTimer::timeout, this, &RunController::Turn);
}

void RunController::Start(const QStringList& files) {
  list_ = files;
  next_ = 0;
  inFile_ = false;
  running_ = true;
  turn_.start();
}

void RunController::Turn() {
  if (inFile_) {
    // When Step returns false this file is done, and the next turn moves on to the following file.
    inFile_ = files_.Step(observer_);
    return;
  }
  if (next_ < list_.size()) {
    const QString file = list_[next_++];
    if (!BeforeFile || BeforeFile(file, next_)) {
      inFile_ = files_.Open(std::filesystem::path(NativePath(file).toStdString()), observer_);
      return;
    }
  }
  turn_.stop();
  running_ = false;
  emit finished();
}

}  // namespace kestrova
