// The "S" button: a picture of the window's client area as BMP, converted to
// PNG by the external program nconvert.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace kestrova {

// ImagePath + "kestrova_" + the name of currentFile without its last
// extension + ".bmp"; "kestrova_.bmp" when no file was decoded.
QString SnapshotBmpPath(const QString& imagePath, const QString& currentFile);
// The same name with ".png".
QString SnapshotPngPath(const QString& bmpPath);
// nconvert's arguments for converting `bmpPath` (the BMP is deleted by it).
QStringList ConverterArguments(const QString& bmpPath);

class Snapshot : public QObject {
  Q_OBJECT
 public:
  // `programFolder` is searched for nconvert after PATH.
  explicit Snapshot(QString programFolder, QObject* parent = nullptr);

  // Shows the "converter not found" message; tests replace it.
  using InformationBox = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
  void SetInformationBox(InformationBox box) { informationBox_ = std::move(box); }

  // Hides `hide` (the "B" box and the "S" button), grabs `client`, saves
  // it under SnapshotBmpPath, shows `hide` again and starts the converter.
  // Progress and outcome go to statusChanged.
  void Take(QWidget* client, const QList<QWidget*>& hide, const QString& imagePath, const QString& currentFile);

  // The converter's path, or empty when it is not found.
  QString FindConverter() const;

 signals:
  void statusChanged(const QString& text);
  void statusFailed(const QString& text);  // a failure: not saved, not converted
  void converterFinished();                // the converter of the last snapshot has ended (or failed to start)

 private:
  QString programFolder_;
  InformationBox informationBox_;
};

}  // namespace kestrova
