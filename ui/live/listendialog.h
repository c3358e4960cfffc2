// The "Listen to TNC…" dialog: the source, whether and where to record, and
// whether to archive what arrives (the archive and this station's name).
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;

namespace kestrova {

struct ListenChoice {
  QString source = QStringLiteral("localhost:8001");
  bool record = true;
  QString folder;  // default: the user's documents folder
  bool archive = false;
  QString archiveTarget{};  // a SQLite file or a postgresql:// URI
  QString station{};        // default: STATION of conf.ini
  QString forwardTo{};      // URLs to forward frames to, separated by spaces; empty: none
};

// The URLs of a "Forward to" text.
QStringList ForwardUrls(const QString& text);

// The choice remembered from the last listen (QSettings group "listen").
ListenChoice LoadListenChoice(QSettings& settings);
void SaveListenChoice(QSettings& settings, const ListenChoice& choice);

// Why `folder` cannot take a recording (empty, missing, not a folder, not
// writable), or nullopt.
std::optional<QString> RecordingFolderProblem(const QString& folder);

class ListenDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ListenDialog(const ListenChoice& initial, QWidget* parent = nullptr);
  ListenChoice Choice() const;
  QLineEdit* SourceEdit() const { return source_; }
  QCheckBox* RecordCheck() const { return record_; }
  QLineEdit* FolderEdit() const { return folder_; }
  QCheckBox* ArchiveCheck() const { return archive_; }
  QLineEdit* ArchiveEdit() const { return archiveTarget_; }
  QLineEdit* ForwardEdit() const { return forwardTo_; }
  QLineEdit* StationEdit() const { return station_; }

  void accept() override;  // only with a source that reads as one

 private:
  QLineEdit* source_ = nullptr;
  QCheckBox* record_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QPushButton* browse_ = nullptr;
  QCheckBox* archive_ = nullptr;
  QLineEdit* archiveTarget_ = nullptr;
  QLineEdit* forwardTo_ = nullptr;
  QLineEdit* station_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace kestrova
