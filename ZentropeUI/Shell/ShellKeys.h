#pragma once
// The one table of the menu bar's key sequences and of the shortcuts
// sheet's rows. The menu bar gives each action its sequence from here and
// the sheet writes the same sequences as text, so the two cannot drift.
// The deck keys are the key filter's (KeyboardShortcuts.h): they have no
// sequence here, only their texts on the sheet. Main thread or any: pure.
#include <QKeySequence>
#include <QString>

#include <vector>

namespace qf::ShellKeys {

// File
inline QKeySequence loadDeckA() { return QKeySequence(Qt::CTRL | Qt::Key_O); }
inline QKeySequence loadDeckB() { return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O); }
inline QKeySequence importFolder() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O); }
inline QKeySequence newCrate() { return QKeySequence(Qt::CTRL | Qt::Key_N); }
inline QKeySequence quit() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }
// Edit
inline QKeySequence undo() { return QKeySequence(Qt::CTRL | Qt::Key_Z); }
inline QKeySequence redo() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z); }
inline QKeySequence cut() { return QKeySequence(Qt::CTRL | Qt::Key_X); }
inline QKeySequence copy() { return QKeySequence(Qt::CTRL | Qt::Key_C); }
inline QKeySequence paste() { return QKeySequence(Qt::CTRL | Qt::Key_V); }
inline QKeySequence selectAll() { return QKeySequence(Qt::CTRL | Qt::Key_A); }
// View: the browser tabs Library … Sampler, i = 0 … 5.
QKeySequence tab(int i);
inline QKeySequence themes() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T); }
inline QKeySequence waveforms() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W); }
inline QKeySequence clearFilters() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K); }
inline QKeySequence fullScreen() { return QKeySequence(Qt::Key_F11); }
// Library: Alt with the digit of the stars, 0 … 5.
QKeySequence rating(int stars);
inline QKeySequence editTags() { return QKeySequence(Qt::CTRL | Qt::Key_I); }
inline QKeySequence findDuplicates() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D); }
// Window and Help
inline QKeySequence minimize() { return QKeySequence(Qt::CTRL | Qt::Key_M); }
inline QKeySequence mainWindow() { return QKeySequence(Qt::CTRL | Qt::Key_0); }
inline QKeySequence shortcuts() { return QKeySequence(Qt::CTRL | Qt::Key_Slash); }

// As the menus write it ("Ctrl+Alt+O").
QString text(const QKeySequence& keys);

// The sheet: three groups, each a title and its rows (key text, action).
struct ShortcutRow {
    QString keys;
    QString action;
};
struct ShortcutGroup {
    QString title;
    std::vector<ShortcutRow> rows;
};
const std::vector<ShortcutGroup>& shortcutGroups();
QString shortcutsFooter();

} // namespace qf::ShellKeys
