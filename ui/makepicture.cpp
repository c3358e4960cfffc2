// kestrova-makepicture OUT.png: writes the About box's picture.
#include <QGuiApplication>
#include <cstdio>

#include "ui/satellitepicture.h"

// Saves the 285 by 204 satellite picture as PNG to its one argument; exits 2 on wrong usage, 1
// when saving fails.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrova-makepicture OUT.png\n");
    return 2;
  }
  return kestrova::DrawSatellitePicture(QSize(285, 204)).save(QString::fromLocal8Bit(argv[1]), "png") ? 0 : 1;
}
