// The pass list as a dock: one row per pass with its times, records and
// alarms, and the selected channel's minimum, mean, maximum and violations.
// Choosing a pass asks the window to show it; "Export pass statistics…"
// writes every channel's statistics as CSV.
#pragma once

#include <QDockWidget>
#include <QStringList>
#include <cstddef>
#include <functional>

class QLabel;
class QPushButton;
class QTableView;

namespace kestrova {

class LimitsMonitor;
class PassModel;
struct Pass;

class PassesDock : public QDockWidget {
  Q_OBJECT
 public:
  PassesDock(LimitsMonitor& monitor, QWidget* parent = nullptr);

  QTableView* View() const { return view_; }
  PassModel* Model() const { return model_; }
  // The channel whose statistics are shown.
  void SetChannel(int channel);
  // Makes the list again from the records (when shown; else when next shown).
  void Refresh();
  // Writes the statistics to `path` (CSV, atomically); returns the status text.
  QString Export(const QString& path, bool* ok = nullptr);
  void ExportWithDialog();
  // The save dialog; tests replace it. An empty name cancels.
  std::function<QString(QWidget* parent)> ExportPathChooser;
  // The files an export must never replace (the captures, the limits file).
  std::function<QStringList()> InputFiles;

 signals:
  void passChosen(const Pass& pass);
  void statusMessage(const QString& text, bool failure);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  LimitsMonitor& monitor_;
  PassModel* model_ = nullptr;
  QTableView* view_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* export_ = nullptr;
  int channel_ = 0;
  bool stale_ = true;
};

}  // namespace kestrova
