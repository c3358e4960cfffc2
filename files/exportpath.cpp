#include "files/exportpath.h"

#include <QFileInfo>

namespace kestrova {

QString ExportPath(const QString& currentFile, const QString& extension) {
  if (currentFile.isEmpty()) return {};
  // Only the file name is cut at its first "."; the folder stays as given.
  const QString name = QFileInfo(currentFile).fileName();
  const QString folder = currentFile.left(currentFile.size() - name.size());
  const qsizetype dot = name.indexOf(u'.');
  return folder + (dot < 0 ? name : name.left(dot)) + extension;
}

}  // namespace kestrova
