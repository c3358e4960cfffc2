/*
 * Paints the About box's picture into an RGB32 image of any size, with every coordinate scaled
 * from the width and height so the picture keeps its layout at each size. It paints in layers,
 * each over the last: a sky gradient with stars, an Earth-limb disc, the satellite, radio arcs,
 * then an optional name plate. The star positions come from a fixed seed, so every call with the
 * same size gives the same image. The painter's transform is moved for the satellite and reset
 * before the arcs, so only the satellite is drawn rotated.
 */
#include "ui/window/satellitepicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

namespace kestrova {

QImage DrawSatellitePicture(QSize size, bool namePlate) {
  QImage image(size, QImage::Format_RGB32);
  const double w = size.width(), h = size.height();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // Night sky with a few fixed stars.
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(8, 12, 40));
  sky.setColorAt(1, QColor(20, 34, 80));
  p.fillRect(image.rect(), sky);
  // A fixed seed gives the same 70 stars on every call and at every size, scaled with the image.
  QRandomGenerator stars(20151212);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 70; ++i) {
    // Stars stay in the top 70% of the height, above the Earth's limb.
    const double x = stars.bounded(w), y = stars.bounded(h * 0.7);
    // bounded(135) returns 0 to 134, so the alpha ranges from 120 to 254.
    const int a = 120 + stars.bounded(135);
    p.setBrush(QColor(255, 255, 255, a));
    p.drawEllipse(QPointF(x, y), 0.8, 0.8);
  }

  // The Earth's limb at the bottom.
  QRadialGradient earth(QPointF(w * 0.5, h * 2.4), h * 1.8);
  // The disc's centre is 2.4h below the top and its radius is 1.8h, so only its top edge shows,
  // starting at 0.6h. The stops from 0.985 to 1.0 fade to transparent and make a thin glow at the
  // rim.
  earth.setColorAt(0.0, QColor(30, 110, 60));
  earth.setColorAt(0.93, QColor(40, 110, 190));
  earth.setColorAt(0.985, QColor(150, 200, 255));
  earth.setColorAt(1.0, QColor(150, 200, 255, 0));
  p.setBrush(earth);
  p.drawEllipse(QPointF(w * 0.5, h * 2.4), h * 1.8, h * 1.8);

  // The satellite: a small cube with two solar wings and a whip antenna.
  p.translate(w * 0.52, h * 0.40);
  // A negative angle turns the satellite counter-clockwise on screen, because y grows downward.
  p.rotate(-18);
  // The cube's side; for h = 200, s = 32.
  const double s = h * 0.16;
  QLinearGradient panel(0, -s * 0.4, 0, s * 0.4);
  panel.setColorAt(0, QColor(40, 60, 150));
  panel.setColorAt(1, QColor(15, 25, 90));
  p.setPen(QPen(QColor(190, 200, 220), 1));
  for (int side : {-1, 1}) {
    p.drawLine(QPointF(side * s * 0.5, 0), QPointF(side * s * 0.8, 0));
    // Each wing starts 0.8s from the centre and is 1.9s wide. For s = 32 the right wing spans x
    // 25.6 to 86.4 and the left wing spans x −86.4 to −25.6.
    const QRectF wing(side > 0 ? s * 0.8 : -s * 0.8 - s * 1.9, -s * 0.38, s * 1.9, s * 0.76);
    p.setBrush(panel);
    p.drawRect(wing);
    // Three lines at the quarters split each wing into four cells.
    for (int k = 1; k < 4; ++k) {
      const double x = wing.left() + wing.width() * k / 4;
      p.drawLine(QPointF(x, wing.top()), QPointF(x, wing.bottom()));
    }
    p.drawLine(QPointF(wing.left(), 0), QPointF(wing.right(), 0));
  }
  QLinearGradient body(-s / 2, -s / 2, s / 2, s / 2);
  body.setColorAt(0, QColor(235, 235, 240));
  body.setColorAt(1, QColor(150, 150, 165));
  p.setBrush(body);
  p.setPen(QPen(QColor(90, 90, 100), 1));
  p.drawRect(QRectF(-s / 2, -s / 2, s, s));
  p.setBrush(QColor(230, 180, 60));
  p.drawEllipse(QPointF(0, 0), s * 0.14, s * 0.14);
  p.setPen(QPen(QColor(220, 220, 230), 1.2));
  p.drawLine(QPointF(0, -s / 2), QPointF(-s * 0.15, -s * 1.35));

  // Radio waves towards the ground.
  p.resetTransform();
  p.setBrush(Qt::NoBrush);
  for (int k = 1; k <= 3; ++k) {
    p.setPen(QPen(QColor(255, 210, 90, 230 - k * 55), 1.6));
    const double r = h * 0.07 * k;
    // Qt gives arc angles in sixteenths of a degree. This arc runs from 220° through 100° to 320°,
    // the lower part of the circle, centred a little below the satellite.
    p.drawArc(QRectF(w * 0.52 - r, h * 0.52 - r, 2 * r, 2 * r), 220 * 16, 100 * 16);
  }

  // Without the plate, the picture is finished here.
  if (!namePlate) return image;

  // Name plate.
  QFont font(QStringLiteral("Sans Serif"));
  // The font is at least 10 pixels high, so small images still get readable text.
  font.setPixelSize(qMax(10, static_cast<int>(h * 0.07)));
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(230, 235, 255));
  // The text is aligned right, 8 pixels in from the edge, in a band from 4% to 14% of the height.
  p.drawText(QRectF(0, h * 0.04, w - 8, h * 0.1), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("KESTROVA-1"));
  return image;
}

}  // namespace kestrova
