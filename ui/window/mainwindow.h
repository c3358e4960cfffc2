// The main window: the channel grid, browsing, the chart and the commands.
// A thin binding of widgets to MainViewModel.
#pragma once

#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <optional>

#include "files/settings.h"
#include "ui/archive/archivedialog.h"
#include "ui/archive/archiveimport.h"
#include "ui/live/listendialog.h"
#include "ui/model/mainviewmodel.h"
#include "ui/window/aboutbox.h"
#include "ui/window/beaconsdialog.h"
#include "ui/window/exportrange.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace kestrova {

class ChartChannelButtons;
class ChartWidget;
class GoToDialog;
class LimitsPanel;
class Snapshot;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // `programFolder` holds conf.ini and may hold nconvert; by default the
  // folder of the running program.
  explicit MainWindow(const QString& programFolder = QString(), QWidget* parent = nullptr);
  ~MainWindow() override;

  MainViewModel& Model() { return model_; }
  const Settings& CurrentSettings() const { return settings_; }
  ChartWidget* Chart() const { return chart_; }
  Snapshot& SnapshotTaker() { return *snapshot_; }
  QWidget* ClientArea() const { return centralWidget(); }
  AboutBox* About() const { return about_; }
  GoToDialog* GoToBox() const { return goTo_; }
  LimitsPanel& Limits() const { return *limits_; }

  // The file dialog of the open command; returns the chosen files, or
  // nullopt when cancelled. Tests replace it.
  using FileChooser = std::function<std::optional<QStringList>(QWidget* parent)>;
  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  // The listen dialog; returns the choice, or nullopt when cancelled. Tests
  // replace it.
  using ListenChooser = std::function<std::optional<ListenChoice>(QWidget* parent, const ListenChoice& last)>;
  void SetListenChooser(ListenChooser chooser) { listenChooser_ = std::move(chooser); }
  // What "Exit" does after abandoning a run; by default leaves the event loop.
  std::function<void()> ExitProgram;

  // Menu commands.
  void MenuFileOpen();
  void MenuFileGoTo();  // opens the "Go to" dialog
  void MenuFileStop();  // stops the run in progress
  void MenuFileExit();
  void WriteCsvFile();
  void WriteTlmFile();
  void MnuInfo();
  void Command1_Click();  // snapshot
  // An open with these files chosen (drag and drop, command line).
  void OpenFiles(const QStringList& files);
  // "Listen to TNC…" and "Stop listening".
  void MenuFileListen();
  void MenuFileStopListening();
  // "Export range…", View → "Beacons", Help → "Keyboard shortcuts"
  // (windowcommands.cpp).
  void MenuExportRange();
  void MenuViewBeacons();
  void MenuHelpKeys();
  // "Open archive…" and "Import into archive…" (archivecommands.cpp).
  void MenuFileOpenArchive();
  void MenuFileImportArchive();
  void OpenArchiveChoice(const ArchiveChoice& choice);  // loads the chosen range
  bool Importing() const;
  // The dialogs; return the choice, or nullopt when cancelled. Tests replace them.
  using ArchiveChooser = std::function<std::optional<ArchiveChoice>(QWidget* parent, const ArchiveTarget& last)>;
  void SetArchiveChooser(ArchiveChooser chooser) { archiveChooser_ = std::move(chooser); }
  using ImportChooser = std::function<std::optional<ArchiveImportChoice>(
      QWidget* parent, const ArchiveTarget& last, const QString& station, const QStringList& files)>;
  void SetImportChooser(ImportChooser chooser) { importChooser_ = std::move(chooser); }
  // The "Export range" dialog; returns the choice, or nullopt when
  // cancelled. Tests replace it.
  using RangeChooser = std::function<std::optional<ExportRangeChoice>(QWidget* parent, const ExportRangeOffer& offer)>;
  void SetRangeChooser(RangeChooser chooser) { rangeChooser_ = std::move(chooser); }
  // Listening started without the dialog (command line): no recording.
  bool Listen(const QString& source);
  // Size, place and maximised state, and "Align by time", are restored now
  // and saved on closing (QSettings "window/geometry", "view/alignByTime");
  // the program does this, tests do not.
  void RememberGeometry();
  // View → "Align by time" set as the menu sets it.
  void SetAlignByTime(bool on);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Browsing keys reach the record scroll bar from every control of the
  // window but the beacon box.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls(QWidget* client);
  void BuildMenus();
  void BuildChartControls(QWidget* client);
  void BuildStretching(QWidget* client);
  void BuildAlignControls(QMenu* view);  // windowalign.cpp
  void SyncBlockLabels();
  void ConnectViewCommands();
  void SelectAdjacentChannel(int step);  // Up/Down: -1 the channel before, 1 the one after
  void SyncTexts();
  void SyncChart();
  void SetRunning(bool running);
  void SetExporting(bool exporting);
  void SyncStatus();
  bool BrowseKey(int key);
  bool ChartKey(const QWidget* focus, const QKeyEvent& key);  // the chart's keys from any control (windowchartkeys.cpp)
  void SetListening(bool listening);
  void UpdateActions();
  void BuildArchiveMenu(QMenu* file);
  void UpdateArchiveActions();
  ArchiveTarget LastArchive() const;

  MainViewModel model_;
  Settings settings_;
  QString programFolder_;
  FileChooser chooser_;
  Snapshot* snapshot_ = nullptr;
  QPointer<AboutBox> about_;
  GoToDialog* goTo_ = nullptr;
  QString title_;  // the caption the title starts with
  bool centred_ = false;
  bool rememberGeometry_ = false;

  std::array<QRadioButton*, ChannelCount> channelOption_{};
  std::array<QLineEdit*, ChannelCount> valueBox_{};
  std::array<QLabel*, ChannelCount> unitLabel_{};
  std::array<QColor, ChannelCount> shownBackground_{};
  std::array<QFont, ChannelCount> boxFont_{};  // each value box's own font, before any shrinking
  QLabel* stampLabel_ = nullptr;
  QLineEdit* beaconBox_ = nullptr;
  QLabel* beaconLabel_ = nullptr;
  QGroupBox* chartFrame_ = nullptr;
  ChartWidget* chart_ = nullptr;
  ChartChannelButtons* channelButtons_ = nullptr;
  QCheckBox* barCheck_ = nullptr;
  QCheckBox* timeCheck_ = nullptr;  // "T": the chart's time axis
  QPushButton* snapshotButton_ = nullptr;
  QLineEdit* statusLine_ = nullptr;
  QLineEdit* counter_ = nullptr;
  QFont counterFont_;
  QScrollBar* recordScroll_ = nullptr;
  QAction* openAction_ = nullptr;
  QAction* csvAction_ = nullptr;
  QAction* tlmAction_ = nullptr;
  QAction* goToAction_ = nullptr;
  QAction* stopAction_ = nullptr;
  QAction* listenAction_ = nullptr;
  QAction* stopListeningAction_ = nullptr;
  ListenChooser listenChooser_;
  QAction* exportRangeAction_ = nullptr;
  RangeChooser rangeChooser_;
  QPointer<BeaconsDialog> beaconsDialog_;
  QPointer<QDialog> keysDialog_;
  QAction* openArchiveAction_ = nullptr;
  QAction* importArchiveAction_ = nullptr;
  ArchiveChooser archiveChooser_;
  ImportChooser importChooser_;
  ArchiveTarget lastArchive_;  // this session's, password included (never stored)
  ArchiveImport* import_ = nullptr;
  QAction* alignAction_ = nullptr;       // View → "Align by time"
  std::array<QLabel*, 2> blockLabel_{};  // each block's label while aligned
  LimitsPanel* limits_ = nullptr;        // limits, alarms and passes (limitspanel.h)
};

}  // namespace kestrova
