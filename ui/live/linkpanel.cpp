/*
 * Shows a live session's TNC link state in a small tool window, polling the session every 500 ms
 * through a timer. Each Refresh reads the session through the callback given at construction and
 * pops the panel up when listening starts. It then rewrites the link state, frame counts,
 * recording, outputs and forwarding as plain text, colouring trouble red. ConfirmStopRecording
 * asks before a close would cut short an active recording.
 */
#include "ui/live/linkpanel.h"

#include <QDateTime>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "files/nativepath.h"
#include "live/forwarding.h"
#include "live/session.h"
#include "ui/common/plaintext.h"

namespace kestrova {

namespace {

// Connected is green, Connecting amber, Waiting red, and Stopped or any other value grey.
QColor StateColour(KissSource::State state) {
  switch (state) {
    case KissSource::State::Connected: return {0, 128, 0};
    case KissSource::State::Connecting: return {160, 96, 0};
    case KissSource::State::Waiting: return {192, 0, 0};
    case KissSource::State::Stopped: break;
  }
  return {96, 96, 96};
}

QLabel* AddRow(QFormLayout* form, const QString& caption, const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  // Values wrap and can be selected for copying, but not edited.
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(caption, label);
  return label;
}

}  // namespace

LinkPanel::LinkPanel(std::function<const LiveSession*()> live, QWidget* window)
    : QFrame(window, Qt::Tool), live_(std::move(live)) {
  setObjectName(QStringLiteral("LinkPanel"));
  setWindowTitle(QStringLiteral("TNC link"));
  auto* form = new QFormLayout(this);
  // The panel grows with its texts (a long path, an output's trouble)
  // instead of cutting them.
  form->setSizeConstraint(QLayout::SetMinimumSize);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  state_ = AddRow(form, QStringLiteral("Link:"), "LinkState", this);
  QFont bold = state_->font();
  bold.setBold(true);
  state_->setFont(bold);
  frames_ = AddRow(form, QStringLiteral("Frames:"), "LinkFrames", this);
  lastFrame_ = AddRow(form, QStringLiteral("Last frame:"), "LinkLastFrame", this);
  recording_ = AddRow(form, QStringLiteral("Recording:"), "LinkRecording", this);
  outputs_ = AddRow(form, QStringLiteral("Outputs:"), "LinkOutputs", this);
  // The outputs and forwarding rows start hidden; Refresh shows them only when there is something
  // to list.
  form->setRowVisible(outputs_, false);
  forwarding_ = AddRow(form, QStringLiteral("Forwarding:"), "LinkForwarding", this);
  form->setRowVisible(forwarding_, false);
  setMinimumWidth(380);
  auto* timer = new QTimer(this);
  timer->setInterval(500);
  connect(timer, &QTimer::timeout, this, &LinkPanel::Refresh);
  timer->start();
}

void LinkPanel::Refresh() {
  const LiveSession* live = live_();
  const bool listening = live && live->Listening();
  // The panel opens itself only on the change from not listening to listening. If the user closes
  // it while listening, it stays closed until listening stops and starts again.
  if (listening && !wasListening_ && !isVisible()) {
    // It is placed 8 px right of the window frame's top-right corner.
    if (QWidget* w = parentWidget()) move(w->frameGeometry().topRight() + QPoint(8, 0));
    show();
  }
  wasListening_ = listening;
  // With no session, or with the panel hidden, all the text work below is skipped.
  if (!live || !isVisible()) return;

  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const KissSource* source = live->Source();
  const KissSource::State state = source ? source->CurrentState() : KissSource::State::Stopped;
  QString stateText = source ? source->Address().Text() + ' ' + source->StateText() : QStringLiteral("stopped");
  // A non-empty silence text is appended to the state and turns the state red, whatever the link
  // state.
  if (const QString silence = live->SilenceText(now); !silence.isEmpty()) stateText += QStringLiteral(" — ") + silence;
  SetPlainText(*state_, stateText);
  QPalette palette = state_->palette();
  palette.setColor(QPalette::WindowText, live->SilenceText(now).isEmpty() ? StateColour(state) : QColor(192, 0, 0));
  state_->setPalette(palette);

  SetPlainText(*frames_, live->FramesText());
  // Seconds since the last frame round down and never go negative: a frame 2,500 ms ago shows as
  // "2 s ago"; zero means no frame yet.
  SetPlainText(*lastFrame_,
               live->LastFrameMs() > 0
                   ? QStringLiteral("%1 s ago").arg(std::max<qint64>(0, (now - live->LastFrameMs()) / 1000))
                   : QStringLiteral("none yet"));
  QString recording = QStringLiteral("off");
  // A recording shows its path followed by "failed" with the error, "recording" while listening,
  // or "closed" once listening has stopped.
  if (live->RecordingOn()) {
    recording = ShownPath(live->RecordingPath()) + QStringLiteral(" — ");
    recording += live->RecordingFailed() ? QStringLiteral("failed: ") + live->RecordingError()
                 : listening             ? QStringLiteral("recording")
                                         : QStringLiteral("closed");
  }
  SetPlainText(*recording_, recording);
  palette = recording_->palette();
  palette.setColor(QPalette::WindowText, live->RecordingFailed() ? QColor(192, 0, 0) : QColor(0, 0, 0));
  recording_->setPalette(palette);

  QStringList outputs;
  bool outputTrouble = false;
  for (const auto& output : live->Outputs()) {
    const QString trouble = output->StatusText();
    outputTrouble = outputTrouble || !trouble.isEmpty();
    // Each output lists its trouble text if it has any, otherwise its What and Where texts; any
    // trouble turns the whole row red.
    outputs << (trouble.isEmpty()
                    ? output->What() + QStringLiteral(" to ") + output->Where() + QStringLiteral(" — read")
                    : trouble);
  }
  if (auto* form = qobject_cast<QFormLayout*>(layout())) form->setRowVisible(outputs_, !outputs.isEmpty());
  SetPlainText(*outputs_, outputs.join('\n'));
  palette = outputs_->palette();
  palette.setColor(QPalette::WindowText, outputTrouble ? QColor(192, 0, 0) : QColor(0, 0, 0));
  outputs_->setPalette(palette);

  const ForwardRun* forwarding = live->Forwarding();
  // The forwarding row shows only while a forward run exists, and turns red when the run needs
  // attention.
  if (auto* form = qobject_cast<QFormLayout*>(layout())) form->setRowVisible(forwarding_, forwarding != nullptr);
  SetPlainText(*forwarding_, forwarding ? forwarding->StatusTexts().join('\n') : QString());
  palette = forwarding_->palette();
  palette.setColor(QPalette::WindowText,
                   forwarding && forwarding->NeedsAttention() ? QColor(192, 0, 0) : QColor(0, 0, 0));
  forwarding_->setPalette(palette);
}

bool ConfirmStopRecording(QWidget* window, const LiveSession* live) {
  // No question is asked unless a session is listening with a recording on that has not failed.
  if (!live || !live->Listening() || !live->RecordingOn() || live->RecordingFailed()) return true;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Close"), QString(), QMessageBox::Yes | QMessageBox::No,
                  window);
  box.setObjectName(QStringLiteral("ConfirmClose"));
  box.setTextFormat(Qt::PlainText);
  box.setText(QStringLiteral("Still recording to %1.\nStop listening, end the recording and close?")
                  .arg(ShownPath(live->RecordingPath())));
  // No is the default, so pressing Enter alone does not close during a recording.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace kestrova
