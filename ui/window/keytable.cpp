/*
 * Holds the single table of the window's keys. KeyTable hands it out for the keyboard list.
 * InstallShortcuts walks it once and gives each named menu command of a window the key parsed from
 * the entry's text. Entries with a null action only describe keys that other code handles, so they
 * are listed but bound to nothing. The keys text of a named entry is therefore fed to QKeySequence
 * as it stands.
 */
#include "ui/window/keytable.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace kestrova {

namespace {

// Rows appear in the list in this order. Esc is here three times, but only the first row names an
// action, so only that one becomes a shortcut; the other two describe where other widgets take
// Esc.
constexpr KeyEntry Keys[] = {
    {"Ctrl+O", "MenuFileOpen", "Open capture files"},
    {"Ctrl+Shift+O", "MenuFileOpenArchive", "Open a pass or a time range of the mission archive"},
    {"Ctrl+G", "MenuFileGoTo", "Go to a record number or a date-time"},
    {"Esc", "MenuFileStop", "Stop the decoding run (keeps what was decoded)"},
    {"Ctrl+L", "MenuFileListen", "Listen to a TNC"},
    {"Ctrl+Shift+L", "MenuFileStopListening", "Stop listening"},
    {"Ctrl+Q", "MenuFileExit", "Exit"},
    {"Ctrl+E", "ExportRange", "Export the shown range as tables"},
    {"Ctrl+B", "ViewBeacons", "List the beacons received"},
    {"F1", "HelpKeys", "This list of keys"},
    {"Left / Right", nullptr, "Previous / next record"},
    {"PgUp / PgDn", nullptr, "100 records back / on"},
    {"Home / End", nullptr, "First / last record"},
    {"Up / Down", nullptr, "Previous / next channel (Ctrl+Up / Ctrl+Down in the beacon box)"},
    {"+ / -", nullptr, "Chart: zoom in / out around the shown record"},
    {"Shift+Left / Shift+Right", nullptr, "Chart: pan (in the beacon box they select text)"},
    {"P", nullptr, "Chart: zoom to the shown record's pass"},
    {"Shift+drag, right-drag", nullptr, "Chart: zoom to the dragged range"},
    {"Esc", nullptr, "Chart: all records again (chart focused, zoomed)"},
    {"T", nullptr, "Chart: time axis on / off"},
    {"B", nullptr, "Chart: bars / line"},
    {"Ctrl+click a channel", nullptr,
     "Chart: add it as a further strip (up to 4), or take it off; from the keyboard: the chart's menu, \"Add a "
     "strip\""},
    {"Menu key / Shift+F10", nullptr,
     "On the chart: its menu (time axis, zoom, add or remove a strip, save); on a channel: add it to the chart or "
     "remove it"},
    {"Alt+letter", nullptr, "Open a menu by its underlined letter"},
    {"Esc", nullptr, "Close the About box, a dialog or this list"},
};

}  // namespace

std::span<const KeyEntry> KeyTable() { return Keys; }

void InstallShortcuts(QWidget* window) {
  for (const KeyEntry& k : Keys) {
    // Descriptive rows bind nothing.
    if (!k.action) continue;
    // A name with no matching QAction under the window is skipped silently, so the menus must be
    // built before this runs.
    if (auto* action = window->findChild<QAction*>(QString::fromLatin1(k.action)))
      action->setShortcut(QKeySequence(QString::fromLatin1(k.keys)));
  }
}

}  // namespace kestrova
