// The settings file conf.ini in the program's folder.
#pragma once

#include <QString>

namespace kestrova {

struct Settings {
  QString ImagePath;           // folder prefix for snapshots, used as a plain prefix
  bool SnapshotButton = true;  // the "S" button is offered
};

// Settings from the text of a settings file, starting from the defaults for
// `programFolder` (ImagePath = programFolder + "/").
Settings ParseSettings(const QByteArray& text, const QString& programFolder);

// Reads programFolder/conf.ini; a missing or unreadable file keeps the defaults.
Settings ReadSettings(const QString& programFolder);

}  // namespace kestrova
