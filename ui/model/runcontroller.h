// The decoding run over a list of files, one block per turn of the event
// loop: the window stays responsive, and nothing else runs in the middle of
// a block.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "telemetry/filerun.h"

namespace kestrova {

class RunController : public QObject {
  Q_OBJECT
 public:
  // Blocks go through `files` to `observer`, which also decides through its
  // Progress whether a file goes on.
  RunController(FileRun& files, DecodeObserver& observer, QObject* parent = nullptr);

  // Called before each file (1-based index); false ends the run there.
  std::function<bool(const QString& file, int index)> BeforeFile;

  // Starts decoding `files` in order; `finished` follows the last one.
  void Start(const QStringList& files);
  bool Running() const { return running_; }

 signals:
  void finished();

 private:
  void Turn();  // one block, or the next file

  FileRun& files_;
  DecodeObserver& observer_;
  QTimer turn_;
  QStringList list_;
  int next_ = 0;         // index of the next file to open
  bool inFile_ = false;  // a file is open
  bool running_ = false;
};

}  // namespace kestrova
