// Where the alarm or pass list opens so that it never covers the chart or
// the status line: docked below them when the window has the room, the
// window grown when the screen has it, else as a window of its own beside,
// below or above the main window.
#pragma once

#include <QRect>
#include <QSize>

namespace kestrova {

struct ListRoom {
  QRect screen;              // the screen's available area
  QRect window;              // the main window's frame
  int spare = 0;             // the client area's height beyond its smallest
  QSize list;                // the list's wanted size
  int narrowest = 360;       // the narrowest useful list, as a window of its own
  bool maximised = false;    // maximised or full screen: the window keeps its size
  bool otherDocked = false;  // the other list is docked: this one goes beside it
  // From the window's top: the band of the channel grid, between the menu bar
  // (with the alarm indicator) and the chart, that a list may cover when
  // nothing else is left.
  int gridTop = 0, gridBottom = 0;
};

struct ListPlace {
  enum How { Docked, Grown, Floating } how = Docked;
  QRect window;  // Grown, and Floating when the window moved aside: its new frame
  QRect list;    // Floating: the list's frame
  bool windowMoved = false;
};

ListPlace PlaceList(const ListRoom& room);

// Two lists floating in one place share it: the first takes the first half
// along its longer side, the second the other.
QRect HalfOf(const QRect& place, bool second);

}  // namespace kestrova
