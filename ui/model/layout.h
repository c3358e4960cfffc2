// Window layout: places are given in twips (15 twips per pixel at 96 dpi),
// the controls share one narrow sans serif font and one background grey.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStringList>

namespace kestrova {

// The window's background grey. Snapshot pictures make it transparent.
inline const QColor WindowBackground(240, 240, 240);

constexpr int Px(int twips) { return twips / 15; }

struct Twips {
  int left, top, width, height;
  QRect Rect() const { return QRect(Px(left), Px(top), Px(width), Px(height)); }
};

// Pixel size at which every caption and value fits its control.
constexpr int ControlFontPixels = 11;

// `base` in the first installed of a few narrow sans serif families (metric
// twins of the classic 8-point dialog font), at `pixels`.
inline QFont ControlFont(QFont base, int pixels = ControlFontPixels) {
  base.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"),
                    QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans Condensed")});
  base.setPixelSize(pixels);
  return base;
}

}  // namespace kestrova
