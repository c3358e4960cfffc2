// The About box's picture: a stylised Kestrova-1 over the Earth's limb,
// drawn by this program (ui/resources/satellite.png is made from it by the
// kestrova-makepicture tool).
#pragma once

#include <QImage>
#include <QSize>

namespace kestrova {

QImage DrawSatellitePicture(QSize size);

}  // namespace kestrova
