/*
 * Joins the running executable's folder with a fixed relative path, then cleans it.
 */
#include "apps/commanddir.h"

#include <QCoreApplication>
#include <QDir>

#include "apps/commandpaths.h"

namespace kestrova {

QString CommandDir() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + '/' + QString::fromUtf8(FrontDirFromFull));
}

}  // namespace kestrova
