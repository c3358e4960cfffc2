// The main window's View → "Align by time" and the label of each block.
#include <QAction>
#include <QLabel>
#include <QMenu>

#include "ui/common/plaintext.h"
#include "ui/model/layout.h"
#include "ui/window/mainwindow.h"

namespace kestrova {

namespace {

// Each block's label sits right of the RTC box of its first row, two lines
// at most.
constexpr Twips BlockLabelPlace[2] = {{7785, 60, 2190, 405}, {7785, 3300, 2190, 405}};
// The labels' font size in pixels.
constexpr int BlockLabelPixels = 10;

}  // namespace

// Adds the checkable action and makes one hidden label per block. SyncBlockLabels decides which
// labels show.
void MainWindow::BuildAlignControls(QMenu* view) {
  alignAction_ = view->addAction(QStringLiteral("Align by &time"));
  alignAction_->setObjectName(QStringLiteral("ViewAlignByTime"));
  alignAction_->setCheckable(true);
  alignAction_->setToolTip(
      QStringLiteral("Each block shows its own type's latest record at or before the shown record's time"));
  // The model holds the align state; the action only forwards its toggles.
  connect(alignAction_, &QAction::toggled, &model_, &MainViewModel::SetAlignByTime);

  QWidget* client = centralWidget();
  for (std::size_t k = 0; k < blockLabel_.size(); ++k) {
    auto* label = new QLabel(client);
    label->setObjectName(QStringLiteral("BlockLabel%1").arg(k + 1));
    // The place is given in twips and converted to a rectangle in the client area.
    label->setGeometry(BlockLabelPlace[k].Rect());
    label->setFont(ControlFont(client->font(), BlockLabelPixels));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(90, 90, 90));
    label->setPalette(p);
    label->hide();
    blockLabel_[k] = label;
  }
  connect(&model_, &MainViewModel::textsChanged, this, &MainWindow::SyncBlockLabels);
}

// setChecked emits toggled only when the state changes, so this updates the model through the
// connection above.
void MainWindow::SetAlignByTime(bool on) { alignAction_->setChecked(on); }

// A label shows only when aligning is on and its block has text; otherwise it stays hidden.
void MainWindow::SyncBlockLabels() {
  for (std::size_t k = 0; k < blockLabel_.size(); ++k) {
    const QString& text = model_.BlockTexts()[k];
    SetPlainText(*blockLabel_[k], text);
    blockLabel_[k]->setVisible(model_.AlignByTime() && !text.isEmpty());
  }
}

}  // namespace kestrova
