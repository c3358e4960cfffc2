#include "ui/chart/chartreach.h"

#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <algorithm>

#include "ui/chart/chartpaint.h"
#include "ui/model/mainviewmodel.h"

namespace kestrova {

namespace {
constexpr int MarkerWidth = 4;
}

ChartChannelButtons::ChartChannelButtons(MainViewModel& model, const std::array<QRadioButton*, ChannelCount>& buttons,
                                         QObject* parent)
    : QObject(parent), model_(model), buttons_(buttons) {
  for (int ch = 0; ch < ChannelCount; ++ch) {
    QRadioButton* button = buttons_[static_cast<std::size_t>(ch)];
    if (!button) continue;
    button->installEventFilter(this);
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this,
            [this, button, ch](const QPoint& pos) { ShowMenu(ch, button->mapToGlobal(pos)); });
  }
  connect(&model_, &MainViewModel::chartChanged, this, &ChartChannelButtons::Sync);
}

int ChartChannelButtons::ChannelOf(QObject* button) const {
  const auto it = std::find(buttons_.begin(), buttons_.end(), button);
  return it == buttons_.end() ? -1 : static_cast<int>(it - buttons_.begin());
}

void ChartChannelButtons::Toggle(int channel) {
  if (model_.IsCharted(channel) && model_.ChartChannels().size() > 1)
    model_.RemoveChartChannel(channel);
  else
    model_.AddChartChannel(channel);
}

bool ChartChannelButtons::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
    return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton || !(mouse->modifiers() & Qt::ControlModifier)) return false;
  // Ctrl+click never selects: the press and the release are the chart's.
  if (type == QEvent::MouseButtonRelease) {
    if (const int channel = ChannelOf(watched); channel >= 0) Toggle(channel);
  }
  return true;
}

void ChartChannelButtons::ShowMenu(int channel, const QPoint& at) {
  auto* menu = new QMenu(buttons_[static_cast<std::size_t>(channel)]);
  menu->setObjectName(QStringLiteral("ChannelMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* add =
      menu->addAction(QStringLiteral("Add to chart"), this, [this, channel] { model_.AddChartChannel(channel); });
  add->setObjectName(QStringLiteral("ChannelAddToChart"));
  const QString why = model_.CannotAddToChart(channel);
  add->setEnabled(why.isEmpty());
  if (!why.isEmpty()) add->setToolTip(why);
  QAction* remove = menu->addAction(QStringLiteral("Remove from chart"), this,
                                    [this, channel] { model_.RemoveChartChannel(channel); });
  remove->setObjectName(QStringLiteral("ChannelRemoveFromChart"));
  remove->setEnabled(model_.IsCharted(channel) && model_.ChartChannels().size() > 1);
  menu->setToolTipsVisible(true);
  menu->popup(at);
}

void ChartChannelButtons::Sync() {
  const std::vector<int> charted = model_.ChartChannels();
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const auto i = static_cast<std::size_t>(ch);
    QRadioButton* button = buttons_[i];
    if (!button) continue;
    const auto at = std::find(charted.begin(), charted.end(), ch);
    const bool shown = charted.size() > 1 && at != charted.end();
    if (!shown) {
      if (markers_[i]) markers_[i]->hide();
      continue;
    }
    if (!markers_[i]) {
      markers_[i] = new QFrame(button->parentWidget());
      markers_[i]->setObjectName(QStringLiteral("ChartMarker_%1").arg(ch));
      markers_[i]->setAutoFillBackground(true);
    }
    QFrame* marker = markers_[i];
    const std::size_t strip = static_cast<std::size_t>(at - charted.begin());
    QPalette palette = marker->palette();
    palette.setColor(QPalette::Window, StripColour(strip));
    marker->setPalette(palette);
    const QRect g = button->geometry();
    marker->setGeometry(g.left() - MarkerWidth - 2, g.top() + 2, MarkerWidth, g.height() - 4);
    marker->setToolTip(QStringLiteral("charted in strip %1").arg(strip + 1));
    marker->show();
    marker->raise();
  }
}

}  // namespace kestrova
