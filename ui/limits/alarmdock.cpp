#include "ui/limits/alarmdock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "files/nativepath.h"
#include "limits/alarmview.h"
#include "present/recordtexts.h"
#include "ui/common/docklist.h"
#include "ui/model/alarmmodel.h"
#include "ui/model/limitsmonitor.h"

namespace kestrova {

namespace {

const QString BeepKey = QStringLiteral("alarms/beep");

QCheckBox* NewCheck(const QString& text, const char* name, QWidget* parent, QHBoxLayout* row) {
  auto* check = new QCheckBox(text, parent);
  check->setObjectName(QString::fromLatin1(name));
  row->addWidget(check);
  return check;
}

}  // namespace

AlarmDock::AlarmDock(LimitsMonitor& monitor, QWidget* parent) : QDockWidget(tr("Alarms"), parent), monitor_(monitor) {
  setObjectName(QStringLiteral("AlarmDock"));
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 2, 4, 4);
  summary_ = NewDockSummary(body, layout, QStringLiteral("AlarmSummary"));

  auto* filters = new QHBoxLayout;
  auto* only = new QLabel(tr("Only:"), body);
  only->setMinimumWidth(only->sizeHint().width());  // whole before the first layout too
  filters->addWidget(only);
  activeOnly_ = NewCheck(tr("ac&tive"), "AlarmActiveOnly", body, filters);
  activeOnly_->setToolTip(tr("Episodes still beyond their limits"));
  unackedOnly_ = NewCheck(tr("&unacknowledged"), "AlarmUnacknowledgedOnly", body, filters);
  criticalOnly_ = NewCheck(tr("c&ritical"), "AlarmCriticalOnly", body, filters);
  hideCleared_ = NewCheck(tr("&Hide cleared"), "AlarmHideCleared", body, filters);
  hideCleared_->setToolTip(tr("Hide the history: episodes acknowledged and back in limits"));
  channel_ = new QComboBox(body);
  channel_->setObjectName(QStringLiteral("AlarmChannel"));
  channel_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  filters->addWidget(channel_);
  filters->addStretch();
  layout->addLayout(filters);

  model_ = new AlarmModel(this);
  rows_ = new AlarmFilterModel(model_, this);
  // 100,000 rows: columns as wide as their titles and typical texts, so that
  // nothing is measured row by row.
  view_ = NewDockList(body, QStringLiteral("AlarmList"), rows_, QAbstractItemView::ExtendedSelection);
  const QFontMetrics fm = view_->fontMetrics();
  const char* const widest[AlarmModel::ColumnCount] = {"33 Battery Voltage",
                                                       "\u25B2 critical",
                                                       "type-2 #1,000,000",
                                                       "2026-12-13 08:31:07.123 UTC",
                                                       "type-2 #1,000,000",
                                                       "2026-12-13 08:31:07.123 UTC",
                                                       "100,000",
                                                       "-12345.5 mV",
                                                       "acknowledged (operator)"};
  QFont bold = view_->font();
  bold.setBold(true);
  for (int c = 0; c < AlarmModel::ColumnCount; ++c)
    view_->setColumnWidth(c, std::max(QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(widest[c])),
                                      fm.horizontalAdvance(model_->headerData(c, Qt::Horizontal).toString())) +
                                 24);
  view_->horizontalHeader()->setStretchLastSection(true);
  // Opening order until a column's title is clicked; a third click gives it back.
  view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  view_->horizontalHeader()->setSortIndicatorClearable(true);
  view_->setSortingEnabled(true);
  view_->installEventFilter(this);
  layout->addWidget(view_);

  auto* buttons = new QHBoxLayout;
  ackSelected_ = new QPushButton(tr("&Acknowledge"), body);
  ackSelected_->setObjectName(QStringLiteral("AcknowledgeSelected"));
  ackAll_ = new QPushButton(tr("Acknowledge a&ll"), body);
  ackAll_->setObjectName(QStringLiteral("AcknowledgeAll"));
  buttons->addWidget(ackSelected_);
  buttons->addWidget(ackAll_);
  buttons->addStretch();
  beep_ = new QCheckBox(tr("&Beep on a new critical alarm"), body);
  beep_->setObjectName(QStringLiteral("AlarmBeep"));
  beep_->setToolTip(tr("While listening, the system's beep sounds when a critical alarm opens"));
  beep_->setChecked(QSettings().value(BeepKey, false).toBool());
  buttons->addWidget(beep_);
  layout->addLayout(buttons);
  setWidget(body);

  connect(ackSelected_, &QPushButton::clicked, this, &AlarmDock::AcknowledgeSelected);
  connect(ackAll_, &QPushButton::clicked, this, &AlarmDock::AcknowledgeAll);
  connect(beep_, &QCheckBox::toggled, this, [](bool on) { QSettings().setValue(BeepKey, on); });
  for (QCheckBox* check : {activeOnly_, unackedOnly_, criticalOnly_, hideCleared_})
    connect(check, &QCheckBox::toggled, this, &AlarmDock::ReadFilter);
  connect(channel_, &QComboBox::currentIndexChanged, this, &AlarmDock::ReadFilter);
  connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { Open(index.row()); });
  connect(&monitor_, &LimitsMonitor::episodesChanged, this, &AlarmDock::Sync);
  connect(&monitor_, &LimitsMonitor::limitsChanged, this, [this] {
    SyncChannels();
    Sync();
  });
  SyncChannels();
  Sync();
}

bool AlarmDock::BeepOnCritical() const { return beep_->isChecked(); }

void AlarmDock::SyncChannels() {
  const int chosen = channel_->currentData().isValid() ? channel_->currentData().toInt() : -1;
  const QSignalBlocker block(channel_);
  channel_->clear();
  channel_->addItem(tr("All channels"), -1);
  if (const LimitSet* limits = monitor_.Limits())
    for (const int ch : limits->Channels()) channel_->addItem(QString::number(ch) + ' ' + Caption(ch), ch);
  channel_->setCurrentIndex(std::max(0, channel_->findData(chosen)));
  ReadFilter();
}

void AlarmDock::ReadFilter() {
  AlarmFilter f;
  f.activeOnly = activeOnly_->isChecked();
  f.unacknowledgedOnly = unackedOnly_->isChecked();
  f.criticalOnly = criticalOnly_->isChecked();
  f.hideCleared = hideCleared_->isChecked();
  f.channel = channel_->currentData().isValid() ? channel_->currentData().toInt() : -1;
  rows_->SetFilter(f);
  Sync();
}

void AlarmDock::SetFilter(const AlarmFilter& f) {
  {
    const QSignalBlocker b1(activeOnly_), b2(unackedOnly_), b3(criticalOnly_), b4(hideCleared_), b5(channel_);
    activeOnly_->setChecked(f.activeOnly);
    unackedOnly_->setChecked(f.unacknowledgedOnly);
    criticalOnly_->setChecked(f.criticalOnly);
    hideCleared_->setChecked(f.hideCleared);
    channel_->setCurrentIndex(std::max(0, channel_->findData(f.channel)));
  }
  ReadFilter();
}

void AlarmDock::Sync() {
  // Keep the current episode across a refresh where it is still shown.
  const int current = rows_->EpisodeAt(view_->currentIndex().row());
  rows_->SetEpisodes(&monitor_.Episodes());
  const int shown = rows_->rowCount();
  if (current >= 0 && shown > 0) {
    const QModelIndex at = rows_->mapFromSource(model_->index(current, 0));
    view_->setCurrentIndex(at.isValid() ? at : rows_->index(std::min(view_->currentIndex().row(), shown - 1), 0));
  }
  QString text;  // made while shown, the label's width then known
  if (!isVisible())
    text.clear();
  else if (!monitor_.Limits())
    text = tr("No limits in force (File \u2192 Open limits\u2026)");
  else {
    const AlarmCounts counts = CountAlarms(monitor_.Episodes());
    const QLocale locale;
    auto n = [&](std::size_t v) { return locale.toString(static_cast<qulonglong>(v)); };
    text = tr("%1 of %2 alarms shown, %3 active, %4 unacknowledged; limits: %5")
               .arg(n(static_cast<std::size_t>(shown)), n(counts.episodes), n(counts.active), n(counts.unacknowledged),
                    ShownPath(monitor_.LimitsPath()));
  }
  summary_->setText(text);
  ackSelected_->setEnabled(shown > 0);
  ackAll_->setEnabled(model_->rowCount() > 0);
}

void AlarmDock::showEvent(QShowEvent* event) {
  QDockWidget::showEvent(event);
  Sync();
}

void AlarmDock::AcknowledgeSelected() {
  std::vector<int> episodes;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows())
    episodes.push_back(rows_->EpisodeAt(index.row()));
  if (episodes.empty() && view_->currentIndex().isValid())
    episodes.push_back(rows_->EpisodeAt(view_->currentIndex().row()));
  std::vector<std::size_t> chosen;
  for (const int e : episodes)
    if (e >= 0) chosen.push_back(static_cast<std::size_t>(e));
  monitor_.Acknowledge(chosen);
}

void AlarmDock::AcknowledgeAll() { monitor_.AcknowledgeAll(); }

void AlarmDock::Open(int row) {
  const auto& episodes = monitor_.Episodes();
  const int episode = rows_->EpisodeAt(row);
  if (episode < 0 || static_cast<std::size_t>(episode) >= episodes.size()) return;
  const AlarmEpisode& e = episodes[static_cast<std::size_t>(episode)];
  emit browseTo(e.channel, e.firstRecord);
}

bool AlarmDock::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Open(view_->currentIndex().row());
      return true;
    }
  }
  return QDockWidget::eventFilter(watched, event);
}

}  // namespace kestrova
