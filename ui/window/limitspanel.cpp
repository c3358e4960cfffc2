/*
 * Connects the limits monitor to the main window. The constructor creates the monitor over the
 * model's records, the Alarms and Passes docks, a File menu item and View toggles. It then wires
 * the model's signals so that the monitor re-evaluates when a run starts or ends or the texts
 * change. Limit changes flow back as a fresh chart limit set and a textsChanged from the model,
 * which redraws the boxes and the title. The window calls BoxText and StyleBox for each value box,
 * and calls OwnsKeys from its key filter.
 */
#include "ui/window/limitspanel.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <algorithm>
#include <climits>
#include <memory>

#include "files/limitspath.h"
#include "files/nativepath.h"
#include "telemetry/channels.h"
#include "ui/chart/chartlimits.h"
#include "ui/chart/chartwidget.h"
#include "ui/limits/alarmdock.h"
#include "ui/limits/limitslook.h"
#include "ui/limits/passesdock.h"
#include "ui/model/limitsmonitor.h"
#include "ui/window/mainwindow.h"

namespace kestrova {

namespace {

// "warning: ▼ below yellow low 7900 mV".
QString CrossedText(const ChannelLimits& l, const Verdict& v, const QString& unit) {
  // Picks the limit that was crossed: red for critical, yellow otherwise, with the side taken from
  // the verdict. For example, a low warning reads yellowLow.
  const bool critical = v.severity == Severity::Critical;
  const std::optional<double>& at = critical ? (v.high ? l.redHigh : l.redLow) : (v.high ? l.yellowHigh : l.yellowLow);
  // An unset limit leaves the number empty, and an empty unit drops the space before it.
  return QStringLiteral("%1: %2 %3 %4%5")
      .arg(QLatin1String(SeverityName(v.severity)),
           v.high ? QStringLiteral("\u25B2 above") : QStringLiteral("\u25BC below"),
           QString::fromLatin1(critical ? "red" : "yellow") + (v.high ? " high" : " low"),
           at ? LimitText(*at) : QString(), unit.isEmpty() ? QString() : ' ' + unit);
}

}  // namespace

LimitsPanel::LimitsPanel(MainWindow& window) : QObject(&window), window_(window) {
  MainViewModel& model = window.Model();
  // The monitor is a child of the panel; the docks are children of the window.
  monitor_ = new LimitsMonitor(model.Records(), this);
  alarms_ = new AlarmDock(*monitor_, &window);
  passes_ = new PassesDock(*monitor_, &window);
  window.addDockWidget(Qt::BottomDockWidgetArea, alarms_);
  window.addDockWidget(Qt::BottomDockWidgetArea, passes_);
  // Both docks share one tabbed bottom area and start hidden until their View toggles show them.
  window.tabifyDockWidget(alarms_, passes_);
  alarms_->hide();
  passes_->hide();
  // The pass list's input files are the model's capture files plus the limits file in force, if
  // there is one.
  passes_->InputFiles = [this] {
    QStringList inputs = window_.Model().FileList();
    if (!monitor_->LimitsPath().isEmpty()) inputs << monitor_->LimitsPath();
    return inputs;
  };

  if (auto* file = window.menuBar()->findChild<QMenu*>(QStringLiteral("MnuFile"))) {
    auto* open = new QAction(tr("Open limi&ts\u2026"), file);
    open->setObjectName(QStringLiteral("MenuFileOpenLimits"));
    connect(open, &QAction::triggered, this, &LimitsPanel::MenuOpenLimits);
    const QList<QAction*> actions = file->actions();
    // Inserted before the second File item, which places it just after the first; when the menu
    // has at most one item, it is appended.
    file->insertAction(actions.size() > 1 ? actions[1] : nullptr, open);
  }
  if (auto* view = window.menuBar()->findChild<QMenu*>(QStringLiteral("MnuView"))) {
    // Each dock's own toggle action goes in the View menu under a new name, so the menu's check
    // mark and the dock's visibility stay in step.
    for (QDockWidget* dock : {static_cast<QDockWidget*>(alarms_), static_cast<QDockWidget*>(passes_)}) {
      QAction* toggle = dock->toggleViewAction();
      toggle->setText(dock == alarms_ ? tr("&Alarms") : tr("&Passes"));
      toggle->setObjectName(dock == alarms_ ? QStringLiteral("ViewAlarms") : QStringLiteral("ViewPasses"));
      view->addAction(toggle);
      // Shown from the menu: the list takes the keyboard.
      connect(toggle, &QAction::triggered, dock, [dock](bool on) {
        if (!on) return;
        dock->raise();
        if (auto* list = dock->findChild<QTableView*>()) list->setFocus();
      });
    }
  }

  // The monitor is told the run state before it is restarted or updated.
  connect(&model, &MainViewModel::runningChanged, monitor_, [this](bool running) {
    monitor_->SetRunning(running);
    if (running)
      monitor_->Restart();
    else
      monitor_->Update();
  });
  connect(&model, &MainViewModel::textsChanged, this, [this] {
    const MainViewModel& m = window_.Model();
    // During a run the update waits; the runningChanged handler calls Update when the run ends.
    if (!m.Running()) monitor_->Update();
    // The pass list follows the selected channel.
    if (m.HasSelection()) passes_->SetChannel(m.SelectedChannel());
    ShowLiveAlarm();
  });
  connect(&model, &MainViewModel::chartChanged, this, &LimitsPanel::SyncChart);
  connect(monitor_, &LimitsMonitor::limitsChanged, this, [this] {
    SyncChart();
    // Re-emitted on the model, so that MainWindow::SyncTexts restyles the value boxes and retitles
    // the window with the limits' suffix.
    emit window_.Model().textsChanged();  // the boxes and the title
  });
  // While listening, the newest alarm stays at the end of the status line,
  // which each refresh writes anew.
  connect(monitor_, &LimitsMonitor::alarmsOpened, this, [this](const QString& text) {
    // Alarms opened while not listening are not carried to the status line.
    if (!window_.Model().Listening()) return;
    liveAlarm_ = text;
    ShowLiveAlarm();
  });
  connect(&model, &MainViewModel::listeningChanged, this, [this](bool listening) {
    // The kept alarm is dropped when listening ends, so ShowLiveAlarm has nothing more to append.
    if (!listening) liveAlarm_.clear();
  });
  connect(alarms_, &AlarmDock::browseTo, this, &LimitsPanel::BrowseTo);
  connect(passes_, &PassesDock::passChosen, this, [this](const Pass& pass) {
    MainViewModel& m = window_.Model();
    const int type = TypeOf(m.SelectedChannel());
    // pass.ranges is indexed by record type minus one, so type 1 reads ranges[0].
    const auto& ranges = pass.ranges[static_cast<std::size_t>(type - 1)];
    if (ranges.empty()) return m.SetStatusText(tr("This pass holds no records of the selected channel's type"));
    // The pass spans from its first range's start to its last range's end. The chart takes 0-based
    // bounds, so both shift down by one: first 120 and end 450 give ShowRecords(119, 449).
    const std::size_t first = ranges.front().first, end = ranges.back().end;
    // The scroll value is an int, so a record number beyond INT_MAX is clamped.
    m.SetScrollValue(static_cast<int>(std::min<std::size_t>(first, INT_MAX)));
    // A missing start or end time is passed to the chart as 0.
    window_.Chart()->ShowRecords(first - 1, end - 1, pass.startMs ? static_cast<double>(*pass.startMs) : 0,
                                 pass.endMs ? static_cast<double>(*pass.endMs) : 0);
  });
  connect(passes_, &PassesDock::statusMessage, this, [this](const QString& text, bool failure) {
    if (failure)
      window_.Model().SetStatusFailure(text);
    else
      window_.Model().SetStatusText(text);
  });
}

void LimitsPanel::LoadFromSearchPath(const QString& programFolder) {
  const QString path = FindLimitsFile(programFolder);
  // When no limits file is found, nothing is loaded and the status line stays as it is.
  if (!path.isEmpty()) Open(path);
}

QString LimitsPanel::Open(const QString& path) {
  // After a failed load, Limits() shows whether earlier limits remain, and that picks the second
  // half of the message.
  const QString error = monitor_->Load(path);
  MainViewModel& m = window_.Model();
  if (!error.isEmpty()) {
    m.SetStatusFailure(tr("Limits refused, %1 (%2)")
                           .arg(error, monitor_->Limits() ? tr("the limits in force stay") : tr("no limits in force")));
    return error;
  }
  // The channel count comes from the limits just loaded.
  m.SetStatusText(
      tr("Limits in force: %1 (%2 channels)").arg(ShownPath(path)).arg(monitor_->Limits()->Channels().size()));
  return {};
}

void LimitsPanel::MenuOpenLimits() {
  // LimitsChooser, when set, replaces the file dialog. An empty result means cancelled.
  const QString chosen = LimitsChooser ? LimitsChooser(&window_)
                                       : QFileDialog::getOpenFileName(&window_, tr("Open limits"), QString(),
                                                                      tr("Limits files (*.ini);;All files (*)"));
  if (chosen.isEmpty()) return;
  // A name that ChosenPath cannot turn into a path is reported on the status line instead of being
  // opened.
  const std::optional<QString> path = ChosenPath(chosen);
  if (!path) return window_.Model().SetStatusFailure(tr("%1: the name cannot be carried").arg(ShownPath(chosen)));
  Open(*path);
}

QString LimitsPanel::BoxText(int channel, const QString& value) const {
  // An empty value, meaning no record is shown, gets no mark. Otherwise the monitor's verdict for
  // the shown record of the channel's type decides the mark.
  if (value.isEmpty()) return value;
  return MarkedValue(value, monitor_->VerdictAt(channel, window_.Model().ShownRecord(TypeOf(channel))));
}

bool LimitsPanel::StyleBox(QLineEdit& box, int channel) const {
  const ChannelLimits* l = monitor_->For(channel);
  const MainViewModel& m = window_.Model();
  // A box with no value is not judged against its limits, even when its channel has them.
  const bool shown = !m.ValueTexts()[static_cast<std::size_t>(channel)].isEmpty();
  const Verdict v = l && shown ? monitor_->VerdictAt(channel, m.ShownRecord(TypeOf(channel))) : Verdict{};
  QString tip;
  if (l) {
    tip = monitor_->LimitsText(channel);
    // A crossing puts the crossed limit first in the tooltip, above the channel's limits text.
    if (v.severity != Severity::None)
      tip = CrossedText(*l, v, m.Units()[static_cast<std::size_t>(channel)]) + '\n' + tip;
  }
  // ApplyBoxLook's result is passed on: true tells SyncTexts to apply its background again.
  return ApplyBoxLook(box, v, tip);
}

void LimitsPanel::ShowLiveAlarm() {
  MainViewModel& m = window_.Model();
  // Returns early when there is no alarm, when listening has stopped, or when the status already
  // ends with the alarm, so repeated calls never append it twice.
  if (liveAlarm_.isEmpty() || !m.Listening() || m.StatusText().endsWith(liveAlarm_)) return;
  // Joined with an em dash: "Listening" and "warning: …" give "Listening — warning: …". On an
  // empty status the alarm stands alone.
  const QString text = m.StatusText().isEmpty() ? liveAlarm_ : m.StatusText() + QStringLiteral(" \u2014 ") + liveAlarm_;
  // The status keeps its failure or news colour.
  if (m.StatusIsFailure())
    m.SetStatusFailure(text);
  else
    m.SetStatusText(text);
}

QString LimitsPanel::TitleSuffix() const { return monitor_->TitleSuffix(); }

bool LimitsPanel::OwnsKeys(const QWidget* widget) const {
  // Walks up through the parents, so any child of either dock counts.
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (w == alarms_ || w == passes_) return true;
  return false;
}

void LimitsPanel::SyncChart() {
  ChartWidget* chart = window_.Chart();
  const int channel = window_.Model().Chart().channel;
  // A negative channel (none charted) or a channel without limits gets no limit lines.
  const ChannelLimits* l = channel >= 0 ? monitor_->For(channel) : nullptr;
  if (!l) return chart->SetLimits(nullptr);
  // A fresh ChartLimits is built on each sync and moved into the chart.
  auto limits = std::make_shared<ChartLimits>();
  limits->channel = channel;
  limits->limits = *l;
  limits->severities = monitor_->Severities(channel);
  chart->SetLimits(std::move(limits));
}

void LimitsPanel::BrowseTo(int channel, std::size_t record) {
  MainViewModel& m = window_.Model();
  // Selects the channel only when it is not already selected, then scrolls to the record, clamped
  // to int.
  if (!m.HasSelection() || m.SelectedChannel() != channel) m.Option1_Click(channel);
  m.SetScrollValue(static_cast<int>(std::min<std::size_t>(record, INT_MAX)));
}

}  // namespace kestrova
