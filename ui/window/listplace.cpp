#include "ui/window/listplace.h"

#include <algorithm>

namespace kestrova {

ListPlace PlaceList(const ListRoom& r) {
  ListPlace p;
  const int need = r.list.height();
  if (r.otherDocked || r.spare >= need) return p;  // Docked
  const int grow = need - r.spare;
  const int roomBelow = r.screen.bottom() - r.window.bottom(), roomAbove = r.window.top() - r.screen.top();
  if (!r.maximised && roomBelow + roomAbove >= grow) {
    p.how = ListPlace::Grown;
    p.window = r.window.adjusted(0, 0, 0, grow);
    if (p.window.bottom() > r.screen.bottom()) p.window.moveBottom(r.screen.bottom());
    return p;
  }
  p.how = ListPlace::Floating;
  // Beside the window, on the wider side, as tall as the window.
  const int roomRight = r.screen.right() - r.window.right(), roomLeft = r.window.left() - r.screen.left();
  const int side = std::max(roomRight, roomLeft);
  if (side >= r.narrowest) {
    const int width = std::min(side, std::max(r.list.width(), r.narrowest));
    const int left = roomRight >= roomLeft ? r.window.right() + 1 : r.window.left() - width;
    p.list = QRect(left, r.window.top(), width, std::min(r.window.height(), r.screen.height()));
    return p;
  }
  // Below or above, as wide as the window.
  if (roomBelow >= need || roomAbove >= need) {
    const int top = roomBelow >= need ? r.window.bottom() + 1 : r.window.top() - need;
    p.list = QRect(r.window.left(), top, r.window.width(), need);
    return p;
  }
  // The window moves to a side of the screen to make room beside it.
  if (!r.maximised && r.screen.width() - r.window.width() >= r.narrowest) {
    p.windowMoved = true;
    p.window = r.window;
    p.window.moveLeft(r.screen.left());
    const int width = std::min(r.screen.width() - r.window.width(), std::max(r.list.width(), r.narrowest));
    p.list = QRect(p.window.right() + 1, p.window.top(), width, std::min(r.window.height(), r.screen.height()));
    return p;
  }
  // No room anywhere (a maximised window on a small screen): over the channel
  // grid, leaving the menu bar, the chart and the status line clear.
  p.list = QRect(r.window.left(), r.window.top() + r.gridTop, r.window.width(),
                 std::max(0, std::min(need, r.gridBottom - r.gridTop)));
  return p;
}

QRect HalfOf(const QRect& place, bool second) {
  if (place.width() >= place.height()) {
    const int half = place.width() / 2;
    return second ? QRect(place.left() + half, place.top(), place.width() - half, place.height())
                  : QRect(place.left(), place.top(), half, place.height());
  }
  const int half = place.height() / 2;
  return second ? QRect(place.left(), place.top() + half, place.width(), place.height() - half)
                : QRect(place.left(), place.top(), place.width(), half);
}

}  // namespace kestrova
