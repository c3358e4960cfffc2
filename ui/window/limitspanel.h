// The window's side of the limits: File → "Open limits…", the limits found
// by the search path at start, the value boxes' looks, the chart's limit
// lines, and the Alarms and Passes docks (View menu). MainWindow holds one
// and asks it about each value box.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QLineEdit;
class QWidget;

namespace kestrova {

class AlarmDock;
class LimitsMonitor;
class MainWindow;
class PassesDock;

class LimitsPanel : public QObject {
  Q_OBJECT
 public:
  explicit LimitsPanel(MainWindow& window);

  LimitsMonitor& Monitor() const { return *monitor_; }
  AlarmDock* Alarms() const { return alarms_; }
  PassesDock* Passes() const { return passes_; }

  // Reads the first limits file of the search path, if any (at start).
  void LoadFromSearchPath(const QString& programFolder);
  // Puts the limits file at `path` in force; a bad file is refused whole and
  // the status line says why. Returns the error, empty on success.
  QString Open(const QString& path);
  // File → "Open limits…".
  void MenuOpenLimits();
  // The file dialog of "Open limits…"; tests replace it. Empty: cancelled.
  std::function<QString(QWidget* parent)> LimitsChooser;

  // For each value box: the text with its side mark, and the look of the
  // shown record's verdict (true when the look changed: the caller applies
  // its own colours again).
  QString BoxText(int channel, const QString& value) const;
  bool StyleBox(QLineEdit& box, int channel) const;
  QString TitleSuffix() const;
  // Widgets whose keys are their own (the docks' lists), not browsing keys.
  bool OwnsKeys(const QWidget* widget) const;

 private:
  void SyncChart();
  void ShowLiveAlarm();
  void BrowseTo(int channel, std::size_t record);

  MainWindow& window_;
  LimitsMonitor* monitor_ = nullptr;
  AlarmDock* alarms_ = nullptr;
  PassesDock* passes_ = nullptr;
  QString liveAlarm_;  // the newest alarm while listening
};

}  // namespace kestrova
