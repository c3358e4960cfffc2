// The chart's keys from every control of the window: MainWindow's key
// filter passes them on to the chart.
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "ui/chart/chartwidget.h"
#include "ui/window/mainwindow.h"

namespace kestrova {

namespace {

// A control the operator types text into: it keeps every key.
bool TakesTyping(const QWidget* w) {
  if (!w) return false;
  if (const auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
  if (const auto* combo = qobject_cast<const QComboBox*>(w)) return combo->isEditable();
  return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

}  // namespace

bool MainWindow::ChartKey(const QWidget* focus, const QKeyEvent& key) {
  if (TakesTyping(focus)) return false;
  const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
  const bool shiftArrow = key.key() == Qt::Key_Left || key.key() == Qt::Key_Right;
  // The beacon box keeps Shift+Left/Right to select its text.
  if (shiftArrow && focus == beaconBox_) return false;
  if (key.key() == Qt::Key_Escape) return false;  // Esc stops a run; in the chart it shows all records
  if (key.key() == Qt::Key_B && modifiers == Qt::NoModifier) {
    barCheck_->click();
    return true;
  }
  return chart_->ChartKey(key.key(), key.modifiers());
}

}  // namespace kestrova
