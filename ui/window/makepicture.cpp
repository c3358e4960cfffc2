// kestrova-makepicture: writes the pictures made from the satellite drawing.
//
//   kestrova-makepicture OUT.png               the About box's picture (285 x 204)
//   kestrova-makepicture --icon SIZE OUT.png   the program's icon, SIZE x SIZE
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

#include "present/programinfo.h"
#include "ui/window/satellitepicture.h"

namespace {

// The drawing without its name plate, square, in a rounded frame with
// transparent corners. Small sizes are scaled down from 64 pixels, where
// the satellite's lines still have room.
QImage Icon(int size) {
  if (size < 48) return Icon(64).scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath frame;
  const double radius = size * 0.18;
  frame.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
  p.setClipPath(frame);
  p.drawImage(0, 0, kestrova::DrawSatellitePicture(QSize(size, size), false));
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("kestrova-makepicture"));
  QGuiApplication::setApplicationVersion(QString::fromLatin1(kestrova::ProgramVersion));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Writes the About box's picture, or with --icon the program's icon."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption icon(QStringLiteral("icon"), QStringLiteral("Write the icon, <size> pixels square."),
                                QStringLiteral("size"));
  parser.addOption(icon);
  parser.addPositionalArgument(QStringLiteral("OUT"), QStringLiteral("The PNG file to write."),
                               QStringLiteral("OUT.png"));
  parser.process(app);
  const QStringList out = parser.positionalArguments();
  if (out.size() != 1) {
    std::fprintf(stderr, "kestrova-makepicture: give one output file\n");
    return 2;
  }
  QImage image;
  if (parser.isSet(icon)) {
    bool ok = false;
    const int size = parser.value(icon).toInt(&ok);
    if (!ok || size < 16 || size > 1024) {
      std::fprintf(stderr, "kestrova-makepicture: --icon needs a size from 16 to 1024\n");
      return 2;
    }
    image = Icon(size);
  } else {
    image = kestrova::DrawSatellitePicture(QSize(285, 204));
  }
  if (image.save(out.front(), "png")) return 0;
  std::fprintf(stderr, "kestrova-makepicture: cannot write %s\n", qPrintable(out.front()));
  return 1;
}
