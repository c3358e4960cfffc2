// The About box's picture: a stylised Kestrova-1 over the Earth's limb,
// drawn by this program (ui/window/resources/satellite.png and the
// program's icons are made from it by the kestrova-makepicture tool).
#pragma once

#include <QImage>
#include <QSize>

namespace kestrova {

// `namePlate`: the "KESTROVA-1" text at the top right (left out of the
// program's icons, where it cannot be read).
QImage DrawSatellitePicture(QSize size, bool namePlate = true);

}  // namespace kestrova
