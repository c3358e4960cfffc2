// The main window's view and export commands: "Export range…", the beacon
// list and the list of keys.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include "files/exportpath.h"
#include "files/nativepath.h"
#include "ui/chart/chartwidget.h"
#include "ui/window/mainwindow.h"
#include "ui/window/shortcutsdialog.h"

namespace kestrova {

namespace {

// Returns nullopt when the dialog is closed without being accepted.
std::optional<ExportRangeChoice> ChooseRangeWithDialog(QWidget* parent, const ExportRangeOffer& offer) {
  ExportRangeDialog dialog(offer, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

}  // namespace

void MainWindow::ConnectViewCommands() {
  // Replaceable, so the export can run without a modal dialog.
  rangeChooser_ = ChooseRangeWithDialog;
  // A new run starts a new list, as it starts new records.
  connect(&model_, &MainViewModel::beaconsChanged, this, [this] {
    // Only a dialog that was already opened is refreshed.
    if (beaconsDialog_) beaconsDialog_->Refresh();
  });
}

void MainWindow::MenuViewBeacons() {
  // Created once on first use, then reused and brought to the front.
  if (!beaconsDialog_) beaconsDialog_ = new BeaconsDialog(model_.Beacons(), this);
  beaconsDialog_->Refresh();
  beaconsDialog_->show();
  beaconsDialog_->raise();
  beaconsDialog_->activateWindow();
}

void MainWindow::MenuHelpKeys() {
  if (!keysDialog_) keysDialog_ = new ShortcutsDialog(this);
  keysDialog_->show();
  keysDialog_->raise();
  keysDialog_->activateWindow();
}

void MainWindow::MenuExportRange() {
  // Does nothing during a run, or when no chooser is set.
  if (model_.Running() || !rangeChooser_) return;
  const QString current = model_.CurrentFile();
  if (current.isEmpty()) return model_.SetStatusFailure(QStringLiteral("no input file"));
  const QFileInfo info(current);
  ExportRangeOffer offer;
  // The default base is the input file's folder plus its name without the last extension.
  offer.base = info.dir().filePath(info.completeBaseName());
  // With no selection, type 1 is used.
  const int type = model_.HasSelection() ? TypeOf(model_.SelectedChannel()) : 1;
  const std::size_t first = chart_->ShownFirst(), end = chart_->ShownEnd();
  // The shown range is offered only for a selection that is zoomed in on at least one record.
  const bool zoomed = model_.HasSelection() && chart_->Zoomed() && end > first;
  if (zoomed) {
    const QLocale& loc = model_.Locale();
    // For type 1, first = 0 and end = 250, this reads "type-1 records 1–250 and the type-2 records
    // of their times". 3 − type gives the other type.
    offer.shownText =
        QStringLiteral("type-%1 records %2\u2013%3 and the type-%4 records of their times")
            .arg(type)
            .arg(loc.toString(static_cast<qulonglong>(first + 1)), loc.toString(static_cast<qulonglong>(end)))
            .arg(3 - type);
  }
  const std::optional<ExportRangeChoice> choice = rangeChooser_(this, offer);
  // A cancel or a blank base exports nothing.
  if (!choice || choice->base.trimmed().isEmpty()) return;
  const QString base = TableBase(choice->base.trimmed());
  // Both tables are checked first, so no input of the run is overwritten.
  for (int t : {1, 2})
    if (const QString path = TablePath(base, t); IsInputOfRun(path, model_.FileList()))
      return model_.SetStatusFailure(InputOfRunMessage(path));
  const std::array<TableRange, 2> ranges =
      choice->shown && zoomed ? ShownRanges(model_.Records(), type, first, end) : std::array<TableRange, 2>{};
  std::array<std::size_t, 2> written{};
  // The cursor is restored before the result is checked, so a failure does not leave the wait
  // cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const WriteResult r = WriteTableFiles(model_.Records(), ranges, base, &written);
  QApplication::restoreOverrideCursor();
  if (!r) return model_.SetStatusFailure(QStringLiteral("not exported: ") + r.error);
  const QLocale& loc = model_.Locale();
  // Reports each table's file name with its record count, using the model's locale.
  model_.SetStatusText(
      QStringLiteral("%1: %2 records, %3: %4 records written")
          .arg(ShownPath(QFileInfo(TablePath(base, 1)).fileName()), loc.toString(static_cast<qulonglong>(written[0])),
               ShownPath(QFileInfo(TablePath(base, 2)).fileName()), loc.toString(static_cast<qulonglong>(written[1]))));
}

}  // namespace kestrova
