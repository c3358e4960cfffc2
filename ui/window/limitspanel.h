// The window's side of the limits: File → "Open limits…", the limits found
// by the search path at start, the value boxes' looks, the chart's limit
// lines, the alarm indicator, the newest live alarm for the status line, and
// the Alarms and Passes lists (View menu), opened where they cover neither
// the chart nor the status line. MainWindow holds one and asks it about each
// value box.
#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <functional>

class QAction;
class QDockWidget;
class QLineEdit;
class QWidget;

namespace kestrova {

class AlarmDock;
class AlarmIndicator;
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
  AlarmIndicator* Indicator() const { return indicator_; }
  // Opens the list (alarms_ or passes_) where it fits, or gives it the
  // keyboard when it is open.
  void OpenList(QDockWidget* dock);
  // The newest alarm while listening, for the end of the status line.
  const QString& LiveAlarm() const { return liveAlarm_; }
  // What sounds on a new critical alarm while listening, when the alarm
  // list's setting asks for it; tests replace it.
  std::function<void()> Beep;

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
  void ListShown(QDockWidget* dock, bool visible);
  void BrowseTo(int channel, std::size_t record);

  MainWindow& window_;
  LimitsMonitor* monitor_ = nullptr;
  AlarmDock* alarms_ = nullptr;
  PassesDock* passes_ = nullptr;
  AlarmIndicator* indicator_ = nullptr;
  QAction* viewAlarms_ = nullptr;
  QAction* viewPasses_ = nullptr;
  // The window grown to make room for a list: its size before and after, to
  // go back when the lists close and the size was left alone.
  QSize grownFrom_, grownTo_;
  QString liveAlarm_;  // the newest alarm while listening
};

}  // namespace kestrova
