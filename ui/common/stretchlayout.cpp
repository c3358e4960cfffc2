/*
 * Repositions registered controls whenever the watched client widget is resized, measuring the
 * extra room against the client's size at construction. Add records each widget's geometry at that
 * moment with its Share flags, and on each resize Place rebuilds every geometry from the recorded
 * one and then calls Placed if it is set.
 */
#include "ui/common/stretchlayout.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace kestrova {

StretchLayout::StretchLayout(QWidget* client) : QObject(client), client_(client), original_(client->size()) {
  client->installEventFilter(this);
}

void StretchLayout::Add(QWidget* widget, int shares) {
  if (widget) items_.push_back({widget, widget->geometry(), shares});
}

bool StretchLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client_ && event->type() == QEvent::Resize) Place();
  // Returning false lets the resize reach the client as usual.
  return false;
}

void StretchLayout::Place() {
  // A client smaller than the original (only while the window is being
  // built) leaves every control at its original place.
  const int dx = std::max(0, client_->width() - original_.width());
  const int dy = std::max(0, client_->height() - original_.height());
  for (const Item& item : items_) {
    QRect r = item.original;
    // Flags combine: with an original of 800x600, a client of 1000x650 and MoveRight|GrowTall, a
    // control moves 200 px right and grows 50 px taller.
    if (item.shares & MoveRight) r.translate(dx, 0);
    if (item.shares & MoveDown) r.translate(0, dy);
    if (item.shares & GrowWide) r.setWidth(r.width() + dx);
    if (item.shares & GrowTall) r.setHeight(r.height() + dy);
    if (item.widget->geometry() != r) item.widget->setGeometry(r);
  }
  if (Placed) Placed();
}

}  // namespace kestrova
