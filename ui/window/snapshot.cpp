/*
 * Takes a snapshot in steps: hide the chosen widgets, grab the client area, restore them, write a
 * BMP atomically, then start nconvert asynchronously to make a PNG. Each step reports through
 * statusChanged or statusFailed. Every path, including a write failure, a missing converter, a
 * start failure and a finished conversion, ends with exactly one converterFinished. The
 * information box is a replaceable function object, so the "not found" message can be caught
 * without a real dialog.
 */
#include "ui/window/snapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include "files/nativepath.h"
#include "files/savefile.h"
#include "ui/model/layout.h"

namespace kestrova {

// imagePath is joined to the name directly, so it must already end with a separator. For
// "/d/pass.2.raw", completeBaseName gives "pass.2", and the path becomes
// "<imagePath>kestrova_pass.2.bmp".
QString SnapshotBmpPath(const QString& imagePath, const QString& currentFile) {
  const QString name = currentFile.isEmpty() ? QString() : QFileInfo(currentFile).completeBaseName();
  return imagePath + QStringLiteral("kestrova_") + name + QStringLiteral(".bmp");
}

// Drops the last 4 characters, which assumes the path ends in ".bmp".
QString SnapshotPngPath(const QString& bmpPath) { return bmpPath.left(bmpPath.size() - 4) + QStringLiteral(".png"); }

QStringList ConverterArguments(const QString& bmpPath) {
  // The window's background colour becomes the PNG's transparent colour.
  const QColor& transparent = WindowBackground;
  return {QStringLiteral("-out"),
          QStringLiteral("png"),
          QStringLiteral("-transpcolor"),
          QString::number(transparent.red()),
          QString::number(transparent.green()),
          QString::number(transparent.blue()),
          QStringLiteral("-colors"),
          QStringLiteral("256"),
          QStringLiteral("-quiet"),
          QStringLiteral("-D"),
          bmpPath};
}

Snapshot::Snapshot(QString programFolder, QObject* parent) : QObject(parent), programFolder_(std::move(programFolder)) {
  informationBox_ = [](QWidget* owner, const QString& title, const QString& text) {
    QMessageBox::information(owner, title, text);
  };
}

QString Snapshot::FindConverter() const {
  QString found = QStandardPaths::findExecutable(QStringLiteral("nconvert"));
  // PATH is searched first; the program's folder is only a fallback.
  if (found.isEmpty()) found = QStandardPaths::findExecutable(QStringLiteral("nconvert"), {programFolder_});
  return found;
}

void Snapshot::Take(QWidget* client, const QList<QWidget*>& hide, const QString& imagePath,
                    const QString& currentFile) {
  QList<QWidget*> hidden;
  for (QWidget* w : hide)
    if (w && w->isVisible()) {
      w->hide();
      hidden << w;
    }
  // Lets the hidden widgets repaint before the grab, so they are left out of the picture.
  QCoreApplication::processEvents();
  const QPixmap picture = client->grab();
  // Only the widgets that were visible before are shown again.
  for (QWidget* w : hidden) w->show();

  const QString bmp = SnapshotBmpPath(imagePath, currentFile);
  // Written whole or not at all: a picture of the same name stays whole if
  // this one fails.
  QString writerError;
  const WriteResult written = WriteFileAtomically(bmp, [&](QIODevice& out) {
    QImageWriter writer(&out, "bmp");
    if (writer.write(picture.toImage())) return true;
    writerError = writer.errorString();
    return false;
  });
  if (!written) {
    // When the file layer reports nothing useful, the image writer's own message is used instead.
    const QString error =
        written.error.isEmpty() || written.error == QStringLiteral("Unknown error") ? writerError : written.error;
    emit statusFailed(QStringLiteral("%1 not saved: %2").arg(ShownPath(bmp), error));
    // converterFinished is still emitted, so anyone waiting on a snapshot is not left hanging.
    emit converterFinished();
    return;
  }
  emit statusChanged(ShownPath(bmp) + QStringLiteral(" saved"));

  const QString converter = FindConverter();
  // Used both when the converter is not on disk and when it fails to start. The BMP is saved in
  // both cases.
  auto notFound = [this, client, bmp] {
    emit statusFailed(ShownPath(bmp) + QStringLiteral(" saved"));  // but not converted
    informationBox_(client->window(), QStringLiteral("Error"), QStringLiteral("nconvert.exe not found"));
    emit converterFinished();
  };
  if (converter.isEmpty()) return notFound();

  auto* process = new QProcess(this);
  const QString png = SnapshotPngPath(bmp);
  connect(process, &QProcess::finished, this, [this, process, png](int code, QProcess::ExitStatus status) {
    // Only a normal exit with code 0 counts as converted.
    if (status == QProcess::NormalExit && code == 0)
      emit statusChanged(ShownPath(png) + QStringLiteral(" converted and saved"));
    else
      emit statusFailed(
          QStringLiteral("%1 not converted: nconvert failed (exit status %2)").arg(ShownPath(png)).arg(code));
    process->deleteLater();
    emit converterFinished();
  });
  // Qt does not emit finished for a process that failed to start, so this handler is the only one
  // to clean up then. Other errors are left to the finished handler.
  connect(process, &QProcess::errorOccurred, this, [process, notFound](QProcess::ProcessError processError) {
    if (processError != QProcess::FailedToStart) return;
    process->deleteLater();
    notFound();
  });
  // The converter's output is discarded, so its pipes never fill.
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  process->start(converter, ConverterArguments(bmp));
}

}  // namespace kestrova
