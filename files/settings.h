// The settings file conf.ini: in the program's folder, or for an installed
// program /etc/kestrova/conf.ini.
#pragma once

#include <QString>

namespace kestrova {

struct Settings {
  QString ImagePath;           // folder prefix for snapshots, used as a plain prefix
  bool snapshotButton = true;  // the "S" button is offered
  QString station;             // STATION: this receiving station's name in the archive
  QString locator;             // LOCATOR: its Maidenhead locator
  // Where the station is and which satellite it receives, for forwarding
  // frames: LATITUDE and LONGITUDE (degrees, "49.73145" or "49.73145N"),
  // NORAD_ID (the satellite's catalogue number). As written; the forwarder
  // reads them.
  QString latitude, longitude, noradId;
};

// Settings from the text of a settings file, starting from the defaults
// (ImagePath = pictureFolder + "/").
Settings ParseSettings(const QByteArray& text, const QString& pictureFolder);

// Where window pictures go unless the settings say otherwise: the program's
// folder; for an installed program (in /usr/bin or /usr/local/bin, where a
// user may not and root should not write) the user's picture folder, or the
// home folder when there is none.
QString DefaultPictureFolder(const QString& programFolder);

// The settings file of an installed program, read when its folder holds none.
inline constexpr const char* SystemSettingsFile = "/etc/kestrova/conf.ini";

// Reads programFolder/conf.ini or, when that cannot be read, `systemFile`;
// when neither can be read the defaults stay (DefaultPictureFolder).
Settings ReadSettings(const QString& programFolder,
                      const QString& systemFile = QString::fromLatin1(SystemSettingsFile));

}  // namespace kestrova
