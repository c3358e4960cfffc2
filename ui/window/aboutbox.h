// The About box ("Info"): title, version, notices, contact and a picture.
#pragma once

#include <QWidget>

class QKeyEvent;

namespace kestrova {

// A top-level window of its own (no parent window), so an About box left open
// keeps the program running after the main window is closed. Fixed size,
// white, modeless.
class AboutBox : public QWidget {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // Esc closes it
};

}  // namespace kestrova
