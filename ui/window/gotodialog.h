// The "Go to" dialog: asks for a record number or a date-time and hands it
// to the window; stays open with the reason when the window cannot go there.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;

namespace kestrova {

class GoToDialog : public QDialog {
  Q_OBJECT
 public:
  // `go` browses to what the text names and returns an empty text, or
  // returns the reason it could not.
  using Go = std::function<QString(const QString& text)>;
  explicit GoToDialog(Go go, QWidget* parent = nullptr);

  QLineEdit* Input() const { return input_; }
  QString Message() const;
  // Shown afresh: the last input selected, no message.
  void Reopen();
  // A standing note above the input ("stamps go back in time at 2 places");
  // hidden when empty.
  void SetNote(const QString& note);
  QString Note() const;

  void accept() override;

 private:
  Go go_;
  QLineEdit* input_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* note_ = nullptr;
};

}  // namespace kestrova
