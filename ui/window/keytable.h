// Every key of the main window in one table: Help → "Keyboard shortcuts"
// lists it, and the menu commands take their shortcuts from it.
#pragma once

#include <QString>
#include <span>

class QWidget;

namespace kestrova {

struct KeyEntry {
  const char* keys;    // as the list shows them; for a menu command its QKeySequence text
  const char* action;  // object name of the menu command it triggers, or nullptr
  const char* what;
};

std::span<const KeyEntry> KeyTable();

// Gives each menu command of `window` named in the table its key.
void InstallShortcuts(QWidget* window);

}  // namespace kestrova
