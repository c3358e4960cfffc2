// Windows-1252 texts: stamps and beacons come from the capture in this code
// page, and the exports are written in it.
#pragma once

#include <QByteArray>
#include <QString>
#include <string_view>

namespace kestrova {

QString FromCp1252(std::string_view bytes);
QByteArray ToCp1252(const QString& text);  // characters it lacks become '?'
bool FitsCp1252(const QString& text);      // every character has a byte

}  // namespace kestrova
