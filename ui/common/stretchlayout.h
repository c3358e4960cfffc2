// The window's resizing: the controls keep the places they were built at for
// the window's original size, and the extra room of a larger client area
// goes to the controls that were given a share of it.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

class QWidget;

namespace kestrova {

class StretchLayout : public QObject {
  Q_OBJECT
 public:
  // What a control does with the extra room (the client area's size beyond
  // its original size), horizontally and vertically.
  enum Share {
    Stay = 0,       // keeps its place and size
    MoveRight = 1,  // moves by the extra width
    MoveDown = 2,   // moves by the extra height
    GrowWide = 4,   // grows by the extra width
    GrowTall = 8,   // grows by the extra height
  };
  // `client` is watched; its size at this call is the original size.
  explicit StretchLayout(QWidget* client);

  // `widget` (on the client or inside a control on it) at its present
  // geometry, the one it has at the original size.
  void Add(QWidget* widget, int shares);
  QSize OriginalSize() const { return original_; }
  // Called after the controls were placed anew.
  std::function<void()> Placed;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Item {
    QWidget* widget;
    QRect original;
    int shares;
  };
  void Place();
  QWidget* client_;
  QSize original_;
  std::vector<Item> items_;
};

}  // namespace kestrova
