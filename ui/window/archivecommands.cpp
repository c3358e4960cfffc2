// The main window's archive commands: "Open archive…" loads a pass or a time
// range of the mission archive as a run; "Import into archive…" stores the
// capture files loaded now, on a thread of its own.
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

#include "archive/target.h"
#include "files/nativepath.h"
#include "ui/model/limitsmonitor.h"
#include "ui/window/limitspanel.h"
#include "ui/window/mainwindow.h"

namespace kestrova {

namespace {

// `limits`: the window's, for the pass list's alarms (none: no such column).
std::optional<ArchiveChoice> ChooseArchiveWithDialog(QWidget* parent, const ArchiveTarget& last,
                                                     const LimitSet* limits) {
  // exec blocks until the dialog closes. A null `limits` leaves the dialog without any limits set.
  ArchiveDialog dialog(last, parent);
  if (limits) dialog.SetLimits(*limits);
  // Any result other than Accepted, such as Cancel or closing the window, yields nothing.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

std::optional<ArchiveImportChoice> ChooseImportWithDialog(QWidget* parent, const ArchiveTarget& last,
                                                          const QString& station, const QStringList& files) {
  ArchiveImportDialog dialog(last, station, files, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

// Where exports of an archive's records go by default: beside a SQLite
// file, named after it; for a PostgreSQL database, in the home folder.
QString ExportBase(const ArchiveTarget& t) {
  // A PostgreSQL target has no file to sit beside, so the base goes in the home folder. A SQLite
  // path has its surrounding spaces trimmed and, if relative, is made absolute against the working
  // directory.
  if (IsPostgresTarget(t.target.toStdString())) return QDir::home().filePath(QStringLiteral("kestrova-archive"));
  return QFileInfo(t.target.trimmed()).absoluteFilePath();
}

}  // namespace

void MainWindow::BuildArchiveMenu(QMenu* file) {
  // The lambda reads the limits at each call, so the dialog gets the limits in force when it
  // opens, not those from when the menu was built.
  archiveChooser_ = [this](QWidget* parent, const ArchiveTarget& last) {
    return ChooseArchiveWithDialog(parent, last, limits_ ? limits_->Monitor().Limits() : nullptr);
  };
  importChooser_ = ChooseImportWithDialog;
  // Parented to the window, which owns it.
  import_ = new ArchiveImport(this);
  openArchiveAction_ = file->addAction(QStringLiteral("Open &archive\u2026"), this, &MainWindow::MenuFileOpenArchive);
  openArchiveAction_->setObjectName(QStringLiteral("MenuFileOpenArchive"));
  importArchiveAction_ =
      file->addAction(QStringLiteral("I&mport into archive\u2026"), this, &MainWindow::MenuFileImportArchive);
  importArchiveAction_->setObjectName(QStringLiteral("MenuFileImportArchive"));
  importArchiveAction_->setEnabled(false);  // until capture files are loaded
  connect(import_, &ArchiveImport::progress, &model_, &MainViewModel::SetStatusText);
  // A clean import gives plain status text, and any failure marks the status as a failure. The
  // actions are refreshed because a running import no longer holds them back.
  connect(import_, &ArchiveImport::finished, this, [this](const ArchiveImportResult& result) {
    const QString text = ArchiveImport::ResultText(lastArchive_.Shown(), result, model_.Locale());
    if (result.failures.isEmpty())
      model_.SetStatusText(text);
    else
      model_.SetStatusFailure(text);
    UpdateActions();
  });
  // Loaded capture files make the import possible.
  connect(&model_, &MainViewModel::runningChanged, this, &MainWindow::UpdateArchiveActions);
}

void MainWindow::UpdateArchiveActions() {
  openArchiveAction_->setEnabled(model_.CanOpen());
  // Importing needs a loaded file list, with no decoding run and no other import going on.
  importArchiveAction_->setEnabled(!model_.Running() && !import_->Running() && !model_.FileList().isEmpty());
  // Stop serves both a decoding run and an import. stopAction_ is checked for null before use.
  if (stopAction_) stopAction_->setEnabled(model_.CanStop() || import_->Running());
}

bool MainWindow::Importing() const { return import_->Running(); }

ArchiveTarget MainWindow::LastArchive() const {
  // The archive chosen in this session wins. Before any choice, the target saved in the settings
  // is used, with an empty shown name.
  if (!lastArchive_.target.isEmpty()) return lastArchive_;
  QSettings settings;
  return {LoadArchiveTarget(settings), QString()};
}

void MainWindow::MenuFileOpenArchive() {
  // Does nothing while opening is not possible or when no chooser is set.
  if (!model_.CanOpen() || !archiveChooser_) return;
  const std::optional<ArchiveChoice> choice = archiveChooser_(this, LastArchive());
  if (choice) OpenArchiveChoice(*choice);
}

void MainWindow::OpenArchiveChoice(const ArchiveChoice& choice) {
  if (!model_.CanOpen()) return;
  // A range the dialog could not read goes to the status line as a failure; nothing opens and
  // lastArchive_ stays as it was.
  if (!choice.rangeError.isEmpty()) return model_.SetStatusFailure(choice.rangeError);
  lastArchive_ = choice.target;
  ArchiveLoad load;
  load.target = choice.target.Full();
  load.range = choice.range;
  // The label reads as "TARGET, RANGE" and names the run in the status line and the title.
  load.label = choice.target.Shown() + QStringLiteral(", ") + choice.rangeText;
  load.exportBase = ExportBase(choice.target);
  model_.OpenArchive(load);
}

void MainWindow::MenuFileImportArchive() {
  const QStringList files = model_.FileList();
  // These are the same conditions UpdateArchiveActions enables the action under, checked again
  // here before any dialog opens.
  if (model_.Running() || import_->Running() || files.isEmpty() || !importChooser_) return;
  const std::optional<ArchiveImportChoice> choice = importChooser_(this, LastArchive(), settings_.station, files);
  // A choice without a target or a station imports nothing and saves nothing.
  if (!choice || choice->target.target.isEmpty() || choice->station.isEmpty()) return;
  lastArchive_ = choice->target;
  QSettings settings;
  // Only the target string is saved; LastArchive reads it back in a later session.
  SaveArchiveTarget(settings, choice->target.target);
  ArchiveImportJob job;
  job.target = choice->target.Full();
  job.shown = choice->target.Shown();
  job.station.name = NativePath(choice->station).toStdString();
  // The locator belongs to the station in settings_, so it is sent only when that station was
  // chosen.
  if (choice->station == settings_.station) job.station.locator = settings_.locator.toStdString();
  job.files = files;
  import_->Start(job);
  model_.SetStatusText(QStringLiteral("importing into %1\u2026").arg(job.shown));
  UpdateActions();
}

}  // namespace kestrova
