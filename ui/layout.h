// Window layout is given in twips: 15 twips per pixel at 96 dpi.
#pragma once

#include <QRect>

namespace kestrova {

constexpr int Px(int twips) { return twips / 15; }

struct Twips {
  int left, top, width, height;
  QRect Rect() const { return QRect(Px(left), Px(top), Px(width), Px(height)); }
};

}  // namespace kestrova
