// Paths as the system has them. On Linux a path is bytes, not text: a name
// need not be valid UTF-8. A QString carries such a name losslessly here:
// each byte that is not part of valid UTF-8 becomes U+DC80..U+DCFF (a lone
// low surrogate, which no valid text holds), and NativePath gives the same
// bytes back. Every file this program opens by a QString goes through
// NativePath; every name it shows goes through ShownPath.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace kestrova {

QString PathFromNative(const QByteArray& bytes);
QByteArray NativePath(const QString& path);

// The path for a terminal or a status line: control characters and bytes
// that are not UTF-8 written as \xNN (see EscapeControls), never replaced.
QString ShownPath(const QString& path);

// A path a dialog or a drop gave as text. Qt decodes names that are not
// UTF-8 with replacement characters, so the text may no longer name the
// file; nullopt then (the name could not be carried). A local file URL keeps
// its bytes and always works.
std::optional<QString> ChosenPath(const QString& path);
std::optional<QString> ChosenPath(const QUrl& url);

// Whether `output` is the same file (device and inode: hard and symbolic
// links count) as one of `inputs`. An output that does not exist is none.
bool IsInputOfRun(const QString& output, const QStringList& inputs);

// "<path>: is an input of this run, not overwritten"
QString InputOfRunMessage(const QString& output);

}  // namespace kestrova
