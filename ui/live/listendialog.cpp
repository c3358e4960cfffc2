/*
 * Implements the "Listen to TNC" dialog and keeps its choices between sessions. LoadListenChoice
 * and SaveListenChoice read and write a ListenChoice under the QSettings group "listen". They
 * strip the archive URI's password and the forward URLs' credentials both when saving and when
 * loading. The dialog lays out the source, the recording folder, the archive with the station, and
 * the forward URLs; each check box enables or disables its own fields. accept() checks the fields
 * in a fixed order, shows the first problem in a red label, focuses that field, and closes only
 * when every check passes.
 */
#include "ui/live/listendialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "archive/target.h"
#include "files/nativepath.h"
#include "files/settings.h"
#include "forward/target.h"
#include "live/source.h"

namespace kestrova {

QStringList ForwardUrls(const QString& text) { return text.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

namespace {

// The URLs as they may be remembered: without user, password or token (for
// this session only, as an archive's password).
QString WithoutSecrets(const QString& text) {
  QStringList urls;
  for (const QString& url : ForwardUrls(text)) {
    const ForwardTarget t = ParseForwardTarget(url.toStdString());
    // A URL that does not parse is kept as typed, not dropped.
    urls << (t.error.empty() ? QString::fromStdString(t.url) : url);
  }
  return urls.join(QLatin1Char(' '));
}

}  // namespace

ListenChoice LoadListenChoice(QSettings& settings) {
  ListenChoice c;
  // Set before the group is read so that it serves as the default when no "folder" key is stored.
  c.folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  settings.beginGroup(QStringLiteral("listen"));
  // Each key falls back to the ListenChoice field's own default when it is absent, e.g. source
  // "localhost:8001" and record true.
  c.source = settings.value(QStringLiteral("source"), c.source).toString();
  c.record = settings.value(QStringLiteral("record"), c.record).toBool();
  c.folder = settings.value(QStringLiteral("folder"), c.folder).toString();
  c.archive = settings.value(QStringLiteral("archive"), c.archive).toBool();
  // Written without a password; one an earlier release kept is not offered.
  c.archiveTarget = QString::fromStdString(
      TargetWithoutPassword(settings.value(QStringLiteral("archiveTarget")).toString().toStdString()));
  c.station = settings.value(QStringLiteral("station")).toString();
  c.forwardTo = WithoutSecrets(settings.value(QStringLiteral("forwardTo")).toString());
  // An empty stored station is filled from conf.ini's STATION. This read goes to a different file
  // from the QSettings being read.
  if (c.station.isEmpty()) c.station = ReadSettings(QCoreApplication::applicationDirPath()).station;
  settings.endGroup();
  return c;
}

void SaveListenChoice(QSettings& settings, const ListenChoice& choice) {
  settings.beginGroup(QStringLiteral("listen"));
  settings.setValue(QStringLiteral("source"), choice.source);
  settings.setValue(QStringLiteral("record"), choice.record);
  settings.setValue(QStringLiteral("folder"), choice.folder);
  settings.setValue(QStringLiteral("archive"), choice.archive);
  // A password typed into the URI is for this session only: never stored.
  settings.setValue(QStringLiteral("archiveTarget"),
                    QString::fromStdString(TargetWithoutPassword(choice.archiveTarget.toStdString())));
  settings.setValue(QStringLiteral("station"), choice.station);
  // Forward URLs are stripped the same way as on loading, so a token typed this session is not
  // written.
  settings.setValue(QStringLiteral("forwardTo"), WithoutSecrets(choice.forwardTo));
  settings.endGroup();
  // sync() writes the group to storage now rather than at some later point.
  settings.sync();
}

ListenDialog::ListenDialog(const ListenChoice& initial, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ListenDialog"));
  setWindowTitle(QStringLiteral("Listen to TNC"));
  auto* form = new QFormLayout;
  source_ = new QLineEdit(initial.source, this);
  source_->setObjectName(QStringLiteral("Source"));
  source_->setToolTip(
      QStringLiteral("KISS over TCP: HOST:PORT (Dire Wolf: localhost:8001)\n"
                     "Serial TNC: serial:DEVICE:BAUD (e.g. serial:/dev/ttyUSB0:9600)"));
  source_->setMinimumWidth(320);
  auto* sourceLabel = new QLabel(QStringLiteral("&Source:"), this);
  sourceLabel->setBuddy(source_);
  form->addRow(sourceLabel, source_);

  record_ = new QCheckBox(QStringLiteral("&Record to a capture file"), this);
  record_->setObjectName(QStringLiteral("Record"));
  record_->setChecked(initial.record);
  form->addRow(QString(), record_);

  folder_ = new QLineEdit(initial.folder, this);
  folder_->setObjectName(QStringLiteral("Folder"));
  browse_ = new QPushButton(QStringLiteral("&Browse…"), this);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folder_);
  folderRow->addWidget(browse_);
  auto* folderLabel = new QLabel(QStringLiteral("&Folder:"), this);
  folderLabel->setBuddy(folder_);
  form->addRow(folderLabel, folderRow);
  // The folder picker opens at the folder currently typed. Cancelling returns an empty string, and
  // that leaves the text unchanged.
  connect(browse_, &QPushButton::clicked, this, [this] {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Recording folder"), folder_->text());
    if (!dir.isEmpty()) folder_->setText(dir);
  });
  auto enableFolder = [this] {
    folder_->setEnabled(record_->isChecked());
    browse_->setEnabled(record_->isChecked());
  };
  connect(record_, &QCheckBox::toggled, this, enableFolder);
  // Called once here so that the folder row matches `initial.record` before any toggle happens.
  // enableArchive is applied the same way below.
  enableFolder();

  archive_ = new QCheckBox(QStringLiteral("&Archive into"), this);
  archive_->setObjectName(QStringLiteral("Archive"));
  archive_->setChecked(initial.archive);
  archiveTarget_ = new QLineEdit(initial.archiveTarget, this);
  archiveTarget_->setObjectName(QStringLiteral("ArchiveTarget"));
  archiveTarget_->setPlaceholderText(QStringLiteral("archive.db or postgresql://user@host/db"));
  archiveTarget_->setToolTip(
      QStringLiteral("A SQLite file, or a PostgreSQL database as postgresql://USER@HOST/DB\n"
                     "(keep its password in ~/.pgpass rather than here)"));
  // The check box itself takes the label's place in this row.
  form->addRow(archive_, archiveTarget_);
  station_ = new QLineEdit(initial.station, this);
  station_->setObjectName(QStringLiteral("Station"));
  station_->setPlaceholderText(QStringLiteral("STATION of conf.ini"));
  auto* stationLabel = new QLabel(QStringLiteral("S&tation:"), this);
  stationLabel->setBuddy(station_);
  form->addRow(stationLabel, station_);
  auto enableArchive = [this] {
    archiveTarget_->setEnabled(archive_->isChecked());
    station_->setEnabled(archive_->isChecked());
  };
  connect(archive_, &QCheckBox::toggled, this, enableArchive);
  enableArchive();

  forwardTo_ = new QLineEdit(initial.forwardTo, this);
  forwardTo_->setObjectName(QStringLiteral("ForwardTo"));
  forwardTo_->setPlaceholderText(QStringLiteral("https://host/path (several: separated by spaces)"));
  forwardTo_->setToolTip(
      QStringLiteral("Telemetry servers that get every frame of the satellite, with STATION, LATITUDE,\n"
                     "LONGITUDE and NORAD_ID of conf.ini. A token goes in as https://:TOKEN@host/path\n"
                     "(for this session only: it is not remembered)."));
  auto* forwardLabel = new QLabel(QStringLiteral("Forward t&o:"), this);
  forwardLabel->setBuddy(forwardTo_);
  form->addRow(forwardLabel, forwardTo_);

  error_ = new QLabel(this);
  // The error label stays hidden until accept() finds a problem, and then it shows in red above
  // the buttons.
  error_->setStyleSheet(QStringLiteral("color: #c00000"));
  error_->hide();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Listen"));
  // `accepted` goes to the overridden accept(), so pressing Listen runs the checks before the
  // dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &ListenDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ListenDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(error_);
  layout->addWidget(buttons);
}

// Checks run in order: empty, then stat failing (reported as missing), then not a directory, then
// no write or search permission. Search permission is what lets a file be created inside the
// folder.
std::optional<QString> RecordingFolderProblem(const QString& folder) {
  if (folder.isEmpty()) return QStringLiteral("Give the folder to record into.");
  const QByteArray native = NativePath(folder);
  struct stat st;
  if (::stat(native.constData(), &st) != 0)
    return QStringLiteral("The folder %1 does not exist.").arg(ShownPath(folder));
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder.").arg(ShownPath(folder));
  if (::access(native.constData(), W_OK | X_OK) != 0)
    return QStringLiteral("The folder %1 cannot be written to.").arg(ShownPath(folder));
  return std::nullopt;
}

ListenChoice ListenDialog::Choice() const {
  // The aggregate initialiser depends on ListenChoice's field order: source, record, folder,
  // archive, archiveTarget, station, forwardTo. Reordering those QString fields would silently
  // swap their values.
  return {
      source_->text().trimmed(),        record_->isChecked(),       folder_->text().trimmed(),   archive_->isChecked(),
      archiveTarget_->text().trimmed(), station_->text().trimmed(), forwardTo_->text().trimmed()};
}

void ListenDialog::accept() {
  QString error;
  // Only whether the source parses matters here, and the parsed result is discarded. The error
  // text comes from ParseSource itself.
  if (!ParseSource(source_->text(), &error)) {
    error_->setText(error);
    error_->show();
    source_->setFocus();
    return;
  }
  if (record_->isChecked()) {
    // The folder is checked only when recording is on, and it is checked trimmed, as Choice()
    // returns it.
    if (const std::optional<QString> problem = RecordingFolderProblem(folder_->text().trimmed())) {
      error_->setText(*problem);
      error_->show();
      folder_->setFocus();
      return;
    }
  }
  // Only emptiness is checked here; the target is not opened.
  if (archive_->isChecked() && archiveTarget_->text().trimmed().isEmpty()) {
    error_->setText(QStringLiteral("Give the archive to write into."));
    error_->show();
    archiveTarget_->setFocus();
    return;
  }
  // The first URL that fails to parse stops the loop, and the message shows it through ShownUrl
  // together with the parser's error text.
  for (const QString& url : ForwardUrls(forwardTo_->text())) {
    const ForwardTarget target = ParseForwardTarget(url.toStdString());
    if (target.error.empty()) continue;
    error_->setText(
        QStringLiteral("Forward to: %1 is %2.")
            .arg(QString::fromStdString(ShownUrl(url.toStdString())), QString::fromStdString(target.error)));
    error_->show();
    forwardTo_->setFocus();
    return;
  }
  // Reached only when every check above has passed.
  QDialog::accept();
}

}  // namespace kestrova
