#include "ui/window/limitspanel.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <memory>

#include "files/limitspath.h"
#include "files/nativepath.h"
#include "telemetry/channels.h"
#include "ui/chart/chartlimits.h"
#include "ui/chart/chartwidget.h"
#include "ui/limits/alarmdock.h"
#include "ui/limits/alarmindicator.h"
#include "ui/limits/limitslook.h"
#include "ui/limits/passesdock.h"
#include "ui/model/limitsmonitor.h"
#include "ui/window/keytable.h"
#include "ui/window/listplace.h"
#include "ui/window/mainwindow.h"

namespace kestrova {

namespace {

// "warning: ▼ below yellow low 7900 mV".
QString CrossedText(const ChannelLimits& l, const Verdict& v, const QString& unit) {
  const bool critical = v.severity == Severity::Critical;
  const std::optional<double>& at = critical ? (v.high ? l.redHigh : l.redLow) : (v.high ? l.yellowHigh : l.yellowLow);
  return QStringLiteral("%1: %2 %3 %4%5")
      .arg(QLatin1String(SeverityName(v.severity)),
           v.high ? QStringLiteral("\u25B2 above") : QStringLiteral("\u25BC below"),
           QString::fromLatin1(critical ? "red" : "yellow") + (v.high ? " high" : " low"),
           at ? LimitText(*at) : QString(), unit.isEmpty() ? QString() : ' ' + unit);
}

}  // namespace

LimitsPanel::LimitsPanel(MainWindow& window) : QObject(&window), window_(window) {
  MainViewModel& model = window.Model();
  monitor_ = new LimitsMonitor(model.Records(), this);
  alarms_ = new AlarmDock(*monitor_, &window);
  passes_ = new PassesDock(*monitor_, &window);
  // Side by side when both are docked, never as tabs: a tab behind another
  // would be ticked in the View menu and not seen.
  window.addDockWidget(Qt::BottomDockWidgetArea, alarms_);
  window.addDockWidget(Qt::BottomDockWidgetArea, passes_);
  alarms_->hide();
  passes_->hide();
  passes_->InputFiles = [this] {
    QStringList inputs = window_.Model().FileList();
    if (!monitor_->LimitsPath().isEmpty()) inputs << monitor_->LimitsPath();
    return inputs;
  };
  Beep = [] { QApplication::beep(); };

  indicator_ = new AlarmIndicator(*monitor_, window.menuBar());
  window.menuBar()->setCornerWidget(indicator_, Qt::TopRightCorner);
  connect(indicator_, &QToolButton::clicked, this, [this] { OpenList(alarms_); });
  auto* showAlarms = new QAction(tr("Alarm list"), &window);
  showAlarms->setObjectName(QStringLiteral("ShowAlarmList"));
  window.addAction(showAlarms);
  connect(showAlarms, &QAction::triggered, this, [this] { OpenList(alarms_); });
  connect(monitor_, &LimitsMonitor::episodesChanged, indicator_, &AlarmIndicator::Sync);
  connect(monitor_, &LimitsMonitor::limitsChanged, indicator_, &AlarmIndicator::Sync);

  if (auto* file = window.menuBar()->findChild<QMenu*>(QStringLiteral("MnuFile"))) {
    auto* open = new QAction(tr("Open limi&ts\u2026"), file);
    open->setObjectName(QStringLiteral("MenuFileOpenLimits"));
    connect(open, &QAction::triggered, this, &LimitsPanel::MenuOpenLimits);
    const QList<QAction*> actions = file->actions();
    file->insertAction(actions.size() > 1 ? actions[1] : nullptr, open);
  }
  // The View menu's ticks follow what is shown; ticking opens the list where
  // it fits.
  for (QDockWidget* dock : {static_cast<QDockWidget*>(alarms_), static_cast<QDockWidget*>(passes_)}) {
    auto* toggle = new QAction(dock == alarms_ ? tr("&Alarms") : tr("&Passes"), &window);
    toggle->setObjectName(dock == alarms_ ? QStringLiteral("ViewAlarms") : QStringLiteral("ViewPasses"));
    toggle->setCheckable(true);
    (dock == alarms_ ? viewAlarms_ : viewPasses_) = toggle;
    if (auto* view = window.menuBar()->findChild<QMenu*>(QStringLiteral("MnuView"))) view->addAction(toggle);
    connect(toggle, &QAction::triggered, dock, [this, dock](bool on) {
      if (on)
        OpenList(dock);
      else
        dock->close();
    });
    connect(dock, &QDockWidget::visibilityChanged, this, [this, dock](bool visible) { ListShown(dock, visible); });
    connect(dock, &QDockWidget::topLevelChanged, this, [this, dock] { ListShown(dock, dock->isVisible()); });
  }
  InstallShortcuts(&window);

  connect(&model, &MainViewModel::runningChanged, monitor_, [this](bool running) {
    monitor_->SetRunning(running);
    if (running)
      monitor_->Restart();
    else
      monitor_->Update();
  });
  connect(&model, &MainViewModel::textsChanged, this, [this] {
    const MainViewModel& m = window_.Model();
    if (!m.Running()) monitor_->Update();
    if (m.HasSelection()) passes_->SetChannel(m.SelectedChannel());
  });
  connect(&model, &MainViewModel::chartChanged, this, &LimitsPanel::SyncChart);
  connect(monitor_, &LimitsMonitor::limitsChanged, this, [this] {
    SyncChart();
    emit window_.Model().textsChanged();  // the boxes and the title
  });
  // While listening, the newest alarm stays whole at the end of the status
  // line (the window fits the rest around it).
  connect(monitor_, &LimitsMonitor::alarmsOpened, this, [this](const QString& text) {
    if (!window_.Model().Listening()) return;
    liveAlarm_ = text;
    emit window_.Model().textsChanged();
  });
  connect(monitor_, &LimitsMonitor::criticalOpened, this, [this] {
    if (window_.Model().Listening() && alarms_->BeepOnCritical() && Beep) Beep();
  });
  connect(&model, &MainViewModel::listeningChanged, this, [this](bool listening) {
    if (!listening) liveAlarm_.clear();
  });
  connect(alarms_, &AlarmDock::browseTo, this, &LimitsPanel::BrowseTo);
  connect(passes_, &PassesDock::passChosen, this, [this](const Pass& pass) {
    MainViewModel& m = window_.Model();
    const int type = TypeOf(m.SelectedChannel());
    const auto& ranges = pass.ranges[static_cast<std::size_t>(type - 1)];
    if (ranges.empty()) return m.SetStatusText(tr("This pass holds no records of the selected channel's type"));
    const std::size_t first = ranges.front().first, end = ranges.back().end;
    m.SetScrollValue(static_cast<int>(std::min<std::size_t>(first, INT_MAX)));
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
  if (!path.isEmpty()) Open(path);
}

QString LimitsPanel::Open(const QString& path) {
  const QString error = monitor_->Load(path);
  MainViewModel& m = window_.Model();
  if (!error.isEmpty()) {
    m.SetStatusFailure(tr("Limits refused, %1 (%2)")
                           .arg(error, monitor_->Limits() ? tr("the limits in force stay") : tr("no limits in force")));
    return error;
  }
  m.SetStatusText(
      tr("Limits in force: %1 (%2 channels)").arg(ShownPath(path)).arg(monitor_->Limits()->Channels().size()));
  return {};
}

void LimitsPanel::MenuOpenLimits() {
  const QString chosen = LimitsChooser ? LimitsChooser(&window_)
                                       : QFileDialog::getOpenFileName(&window_, tr("Open limits"), QString(),
                                                                      tr("Limits files (*.ini);;All files (*)"));
  if (chosen.isEmpty()) return;
  const std::optional<QString> path = ChosenPath(chosen);
  if (!path) return window_.Model().SetStatusFailure(tr("%1: the name cannot be carried").arg(ShownPath(chosen)));
  Open(*path);
}

QString LimitsPanel::BoxText(int channel, const QString& value) const {
  if (value.isEmpty()) return value;
  return MarkedValue(value, monitor_->VerdictAt(channel, window_.Model().ShownRecord(TypeOf(channel))));
}

bool LimitsPanel::StyleBox(QLineEdit& box, int channel) const {
  const ChannelLimits* l = monitor_->For(channel);
  const MainViewModel& m = window_.Model();
  const bool shown = !m.ValueTexts()[static_cast<std::size_t>(channel)].isEmpty();
  const Verdict v = l && shown ? monitor_->VerdictAt(channel, m.ShownRecord(TypeOf(channel))) : Verdict{};
  QString tip;
  if (l) {
    tip = monitor_->LimitsText(channel);
    if (v.severity != Severity::None)
      tip = CrossedText(*l, v, m.Units()[static_cast<std::size_t>(channel)]) + '\n' + tip;
  }
  return ApplyBoxLook(box, v, tip);
}

QString LimitsPanel::TitleSuffix() const { return monitor_->TitleSuffix(); }

bool LimitsPanel::OwnsKeys(const QWidget* widget) const {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (w == alarms_ || w == passes_) return true;
  return false;
}

void LimitsPanel::OpenList(QDockWidget* dock) {
  auto focus = [dock] {
    dock->raise();
    if (dock->isFloating()) dock->activateWindow();
    if (auto* list = dock->findChild<QTableView*>()) list->setFocus();
  };
  if (dock->isVisible()) return focus();
  QDockWidget* other = dock == alarms_ ? static_cast<QDockWidget*>(passes_) : static_cast<QDockWidget*>(alarms_);
  const bool otherOpen = other->isVisible();
  QWidget* client = window_.centralWidget();
  ListRoom room;
  if (QScreen* s = window_.screen()) room.screen = s->availableGeometry();
  room.window = window_.frameGeometry();
  room.spare = client->height() - client->minimumHeight();
  // As a window of its own: as wide as the room beside allows, up to what
  // shows every column.
  room.list = QSize(std::max(dock->sizeHint().width(), 900), dock->sizeHint().height());
  room.maximised = window_.isMaximized() || window_.isFullScreen();
  room.otherDocked = otherOpen && !other->isFloating();
  const int frameTop = window_.geometry().top() - window_.frameGeometry().top();
  room.gridTop = frameTop + client->mapTo(&window_, QPoint(0, 0)).y();
  if (const QWidget* chart = window_.Chart()->parentWidget())
    room.gridBottom = frameTop + chart->mapTo(&window_, QPoint(0, 0)).y();
  if (otherOpen && other->isFloating()) {
    // The other list's place, shared.
    const QRect place = other->frameGeometry();
    other->setGeometry(HalfOf(place, false));
    dock->setFloating(true);
    dock->setGeometry(HalfOf(place, true));
    dock->show();
    return focus();
  }
  const ListPlace p = PlaceList(room);
  switch (p.how) {
    case ListPlace::Grown:
      grownFrom_ = window_.size();
      window_.resize(window_.width(), window_.height() + p.window.height() - room.window.height());
      window_.move(p.window.topLeft());
      grownTo_ = window_.size();
      [[fallthrough]];
    case ListPlace::Docked:
      dock->setFloating(false);
      if (room.otherDocked) window_.splitDockWidget(other, dock, Qt::Horizontal);
      break;
    case ListPlace::Floating:
      if (p.windowMoved) window_.move(p.window.topLeft());
      dock->setFloating(true);
      dock->setGeometry(p.list);
      break;
  }
  dock->show();
  focus();
}

void LimitsPanel::ListShown(QDockWidget* dock, bool visible) {
  QAction* tick = dock == alarms_ ? viewAlarms_ : viewPasses_;
  if (tick && tick->isChecked() != visible) tick->setChecked(visible);
  // A docked list adds to the window's smallest size, so that a smaller
  // window never squeezes the chart and the status line under it.
  if (const QSize smallest = window_.minimumSizeHint(); smallest.isValid()) window_.setMinimumSize(smallest);
  if (visible || alarms_->isVisible() || passes_->isVisible()) return;
  // Both closed: a window grown for them goes back, unless resized since.
  if (grownTo_.isValid() && window_.size() == grownTo_ && !window_.isMaximized()) window_.resize(grownFrom_);
  grownFrom_ = grownTo_ = QSize();
}

void LimitsPanel::SyncChart() {
  ChartWidget* chart = window_.Chart();
  const int channel = window_.Model().Chart().channel;
  const ChannelLimits* l = channel >= 0 ? monitor_->For(channel) : nullptr;
  if (!l) return chart->SetLimits(nullptr);
  auto limits = std::make_shared<ChartLimits>();
  limits->channel = channel;
  limits->limits = *l;
  limits->severities = monitor_->Severities(channel);
  chart->SetLimits(std::move(limits));
}

void LimitsPanel::BrowseTo(int channel, std::size_t record) {
  MainViewModel& m = window_.Model();
  if (!m.HasSelection() || m.SelectedChannel() != channel) m.Option1_Click(channel);
  m.SetScrollValue(static_cast<int>(std::min<std::size_t>(record, INT_MAX)));
}

}  // namespace kestrova
