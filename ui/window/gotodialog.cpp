/*
 * Builds the Go to dialog and runs its OK through the `go` callback. An empty reason closes the
 * dialog as accepted. Any other text is shown in red under the input, and the dialog stays open
 * with the input selected for another try. The note above the input and the message below it are
 * labels that stay hidden until set. Message and Note report their text only while the label is
 * visible, so hidden leftover text reads as empty.
 */
#include "ui/window/gotodialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kestrova {

GoToDialog::GoToDialog(Go go, QWidget* parent) : QDialog(parent), go_(std::move(go)) {
  setObjectName(QStringLiteral("GoToDialog"));
  setWindowTitle(QStringLiteral("Go to"));
  auto* layout = new QVBoxLayout(this);
  auto* prompt = new QLabel(QStringLiteral("Record &number or date-time:"), this);
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("GoToNote"));
  note_->setWordWrap(true);
  note_->hide();
  layout->addWidget(note_);
  layout->addWidget(prompt);
  input_ = new QLineEdit(this);
  input_->setObjectName(QStringLiteral("GoToInput"));
  input_->setPlaceholderText(QStringLiteral("1234, 2026-12-13 08:31 or 08:31"));
  // Wide enough to show the whole placeholder, plus 24 pixels for the frame and the inner margins.
  input_->setMinimumWidth(input_->fontMetrics().horizontalAdvance(input_->placeholderText()) + 24);
  prompt->setBuddy(input_);
  layout->addWidget(input_);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("GoToMessage"));
  message_->setWordWrap(true);
  QPalette p = message_->palette();
  p.setColor(QPalette::WindowText, QColor(160, 0, 0));
  message_->setPalette(p);
  message_->hide();
  layout->addWidget(message_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &GoToDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &GoToDialog::reject);
  layout->addWidget(buttons);
}

// isVisibleTo(this) asks about the label within the dialog, so the answer is the same whether or
// not the dialog itself is on screen.
QString GoToDialog::Message() const { return message_->isVisibleTo(this) ? message_->text() : QString(); }

void GoToDialog::SetNote(const QString& note) {
  if (note.isEmpty()) {
    note_->clear();
    note_->hide();
    return;
  }
  // Capitalised as a sentence; a time finds the nearest record over all of them.
  note_->setText(note.left(1).toUpper() + note.mid(1) +
                 QStringLiteral(": a date-time goes to the record nearest at or after it, whatever the file order."));
  note_->show();
}

QString GoToDialog::Note() const { return note_->isVisibleTo(this) ? note_->text() : QString(); }

void GoToDialog::Reopen() {
  message_->clear();
  message_->hide();
  // Shrinks the dialog back after an earlier message made it taller.
  adjustSize();
  input_->selectAll();
  input_->setFocus();
}

void GoToDialog::accept() {
  // Without a callback, any text counts as accepted and the dialog closes.
  const QString reason = go_ ? go_(input_->text()) : QString();
  if (reason.isEmpty()) {
    QDialog::accept();
    return;
  }
  message_->setText(reason);
  message_->show();
  adjustSize();  // room for the wrapped message
  input_->selectAll();
  input_->setFocus();
}

}  // namespace kestrova
