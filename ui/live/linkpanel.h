// The link panel: while listening, a small window of its own beside the main
// window shows the TNC link whole — its state in colour (connected, retrying
// in N s, stopped), the frames by type, the frames that were not telemetry,
// the age of the last frame, the recording's file and state, and the
// outputs fed as records arrive, when the session has any (one not read,
// given up or failed in red), and the forwarding to telemetry servers: sent,
// waiting in the spool, refused (a server not reached or a full spool in
// red).
#pragma once

#include <QFrame>
#include <functional>

class QLabel;

namespace kestrova {

class LiveSession;

class LinkPanel : public QFrame {
  Q_OBJECT
 public:
  // `live` gives the window's current live session (or nullptr). The panel
  // shows itself when a listening starts and follows it twice a second.
  LinkPanel(std::function<const LiveSession*()> live, QWidget* window);

  void Refresh();
  QLabel* StateLabel() const { return state_; }

 private:
  std::function<const LiveSession*()> live_;
  QLabel* state_ = nullptr;
  QLabel* frames_ = nullptr;
  QLabel* lastFrame_ = nullptr;
  QLabel* recording_ = nullptr;
  QLabel* outputs_ = nullptr;
  QLabel* forwarding_ = nullptr;
  bool wasListening_ = false;
};

// Asks before closing while a recording is being written; true to go on
// (also when nothing is being recorded).
bool ConfirmStopRecording(QWidget* window, const LiveSession* live);

}  // namespace kestrova
