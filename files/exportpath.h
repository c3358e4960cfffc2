// Where the exports go: beside the input file.
#pragma once

#include <QString>

namespace kestrova {

// The folder of `currentFile` plus its file name up to the first "." plus
// `extension` (".csv", ".tlm"). A name without "." gets the extension
// appended; a dot in a folder name never cuts the path.
QString ExportPath(const QString& currentFile, const QString& extension);

}  // namespace kestrova
