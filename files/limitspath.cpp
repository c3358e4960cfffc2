/*
 * Looks for the limits file in a fixed order of places and loads the first one found. Before
 * parsing, its QString path is turned back into the system's bytes. Error texts join the path as
 * shown to a user with the line and the reason.
 */
#include "files/limitspath.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "files/nativepath.h"

namespace kestrova {

QStringList LimitsSearchPath(const QString& programFolder) {
  QStringList paths = {QDir(programFolder).filePath("limits.ini"), "/etc/kestrova/limits.ini"};
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  // Where Qt reports no writable configuration folder, that place is left out, so the list has
  // only two entries.
  if (!config.isEmpty()) paths << QDir(config).filePath("kestrova/limits.ini");
  return paths;
}

QString FindLimitsFile(const QString& programFolder) {
  for (const QString& path : LimitsSearchPath(programFolder))
    if (QFileInfo(path).isFile()) return path;
  return {};
}

LimitsParse LoadLimits(const QString& path) {
  const QByteArray bytes = NativePath(path);
  // The bytes go to the parser unchanged as a std::string, so a name that is not valid UTF-8 still
  // reaches the same file.
  return ReadLimitsFile(std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

QString LimitsErrorText(const LimitsError& error, const QString& path) {
  QString text = ShownPath(path);
  // A line of 0 or below means the error is not tied to a line, so only "PATH: reason" is written.
  if (error.line > 0) text += ':' + QString::number(error.line);
  return text + ": " + QString::fromStdString(error.reason);
}

}  // namespace kestrova
