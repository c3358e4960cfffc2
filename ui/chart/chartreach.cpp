/*
 * Links each channel's radio button to the model's charted strips. Ctrl+click toggles a channel. A
 * context menu opened by mouse, the Menu key or Shift+F10 adds or removes it, and a submenu lists
 * strips to add or remove. The buttons only call AddChartChannel and RemoveChartChannel on the
 * model. Sync runs on every chartChanged and redraws a coloured marker beside each charted button,
 * so the markers follow the model rather than the clicks. Null entries in the button array are
 * skipped throughout.
 */
#include "ui/chart/chartreach.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <algorithm>

#include "ui/chart/chartpaint.h"
#include "ui/chart/chartwidget.h"
#include "ui/model/mainviewmodel.h"

namespace kestrova {

namespace {
// Pixel width of the strip marker, which sits 2 px left of its button.
constexpr int MarkerWidth = 4;
}

ChartChannelButtons::ChartChannelButtons(MainViewModel& model, const std::array<QRadioButton*, ChannelCount>& buttons,
                                         QObject* parent)
    : QObject(parent), model_(model), buttons_(buttons) {
  for (int ch = 0; ch < ChannelCount; ++ch) {
    QRadioButton* button = buttons_[static_cast<std::size_t>(ch)];
    if (!button) continue;
    // The filter sees Ctrl+clicks and menu keys before the radio button acts on them.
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

// The last charted channel is never removed: with a single strip the call goes to AddChartChannel
// instead.
void ChartChannelButtons::Toggle(int channel) {
  if (model_.IsCharted(channel) && model_.ChartChannels().size() > 1)
    model_.RemoveChartChannel(channel);
  else
    model_.AddChartChannel(channel);
}

// Only channels of the first charted channel's type are listed. The '&' is removed so the mnemonic
// marker does not show in item names. A reason from CannotAddToChart disables the item and becomes
// its tooltip.
void ChartChannelButtons::AddStripItems(QMenu* menu) {
  const std::vector<int> charted = model_.ChartChannels();
  if (charted.empty()) return;
  menu->addSeparator();
  QMenu* add = menu->addMenu(QStringLiteral("A&dd a strip"));
  add->setObjectName(QStringLiteral("ChartAddStrip"));
  QMenu* remove = menu->addMenu(QStringLiteral("&Remove strip"));
  remove->setObjectName(QStringLiteral("ChartRemoveStrip"));
  const int type = TypeOf(charted.front());
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const QRadioButton* button = buttons_[static_cast<std::size_t>(ch)];
    if (!button || TypeOf(ch) != type) continue;
    const QString name = button->text().remove(QLatin1Char('&'));
    if (model_.IsCharted(ch)) {
      QAction* off = remove->addAction(name, this, [this, ch] { model_.RemoveChartChannel(ch); });
      off->setObjectName(QStringLiteral("ChartRemoveStrip_%1").arg(ch));
      off->setEnabled(charted.size() > 1);
    } else {
      QAction* on = add->addAction(name, this, [this, ch] { model_.AddChartChannel(ch); });
      on->setObjectName(QStringLiteral("ChartAddStrip_%1").arg(ch));
      const QString why = model_.CannotAddToChart(ch);
      on->setEnabled(why.isEmpty());
      if (!why.isEmpty()) on->setToolTip(why);
    }
  }
  add->setToolTipsVisible(true);
  add->setEnabled(charted.size() < MainViewModel::MaxChartChannels);
  remove->setEnabled(charted.size() > 1);
}

bool ChartChannelButtons::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The Menu key and Shift+F10 open the focused button's menu (some
  // platforms also send a context-menu event for the Menu key: one menu).
  if (type == QEvent::ContextMenu)
    return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
  if (type == QEvent::KeyPress) {
    const int channel = ChannelOf(watched);
    if (!IsMenuKey(*static_cast<QKeyEvent*>(event)) || channel < 0) return false;
    QWidget* button = buttons_[static_cast<std::size_t>(channel)];
    ShowMenu(channel, button->mapToGlobal(button->rect().center()));
    return true;
  }
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
    return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  // Only left clicks with Ctrl are taken. The press and double-click are swallowed too, so the
  // button is never checked. The toggle happens once per click, on release.
  if (mouse->button() != Qt::LeftButton || !(mouse->modifiers() & Qt::ControlModifier)) return false;
  // Ctrl+click never selects: the press and the release are the chart's.
  if (type == QEvent::MouseButtonRelease) {
    if (const int channel = ChannelOf(watched); channel >= 0) Toggle(channel);
  }
  return true;
}

void ChartChannelButtons::ShowMenu(int channel, const QPoint& at) {
  // The menu is a child of its button and is deleted on close, so opening it repeatedly leaves no
  // menus behind.
  auto* menu = new QMenu(buttons_[static_cast<std::size_t>(channel)]);
  menu->setObjectName(QStringLiteral("ChannelMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* add =
      menu->addAction(QStringLiteral("&Add to chart"), this, [this, channel] { model_.AddChartChannel(channel); });
  add->setObjectName(QStringLiteral("ChannelAddToChart"));
  const QString why = model_.CannotAddToChart(channel);
  add->setEnabled(why.isEmpty());
  if (!why.isEmpty()) add->setToolTip(why);
  QAction* remove = menu->addAction(QStringLiteral("&Remove from chart"), this,
                                    [this, channel] { model_.RemoveChartChannel(channel); });
  remove->setObjectName(QStringLiteral("ChannelRemoveFromChart"));
  remove->setEnabled(model_.IsCharted(channel) && model_.ChartChannels().size() > 1);
  menu->setToolTipsVisible(true);
  menu->popup(at);
  // From the keyboard, Enter takes the first item that can be taken.
  menu->setActiveAction(add->isEnabled() ? add : remove->isEnabled() ? remove : nullptr);
}

void ChartChannelButtons::Sync() {
  const std::vector<int> charted = model_.ChartChannels();
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const auto i = static_cast<std::size_t>(ch);
    QRadioButton* button = buttons_[i];
    if (!button) continue;
    const auto at = std::find(charted.begin(), charted.end(), ch);
    // Markers appear only when more than one strip is charted. A channel's position in the charted
    // list is its strip, so the marker takes the chart's colour. Example: charted {7, 3} gives
    // button 3 StripColour(1) and the tooltip "charted in strip 2".
    const bool shown = charted.size() > 1 && at != charted.end();
    if (!shown) {
      if (markers_[i]) markers_[i]->hide();
      continue;
    }
    if (!markers_[i]) {
      // Created on first use in the button's parent, so it can sit beside the button.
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
    // raise keeps the marker from being hidden behind sibling widgets.
    marker->raise();
  }
}

}  // namespace kestrova
