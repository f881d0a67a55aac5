/*
 * Builds the numbered tab and rating sequences and the table behind the shortcuts sheet. Rows for
 * menu actions turn their QKeySequence into text through the same functions the menu uses, while
 * the deck keys and the Shift+arrow row are written out as literals. The table is built on the
 * first call and shared by reference from then on.
 */
#include "ZentropeUI/Shell/ShellKeys.h"

#include <algorithm>
#include <array>

namespace qf::ShellKeys {

// The clamp keeps the array index in range: tab(-1) gives Ctrl+1 and tab(9) gives Ctrl+6.
QKeySequence tab(int i) {
    static constexpr std::array<Qt::Key, 6> digits = {Qt::Key_1, Qt::Key_2, Qt::Key_3,
                                                      Qt::Key_4, Qt::Key_5, Qt::Key_6};
    return QKeySequence(Qt::CTRL | digits[std::size_t(std::clamp(i, 0, 5))]);
}

// Qt's digit keys have consecutive codes, so rating(3) is Key_0 + 3, or Alt+3. The clamp keeps the
// sum on a digit key.
QKeySequence rating(int stars) {
    return QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + std::clamp(stars, 0, 9)));
}

QString text(const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); }

const std::vector<ShortcutGroup>& shortcutGroups() {
    // A function-local static is initialised once, even with several threads calling, so the
    // returned reference stays valid and the texts do not change later.
    static const std::vector<ShortcutGroup> groups = [] {
        const QString slash = QStringLiteral(" / ");
        std::vector<ShortcutGroup> g;
        // These key texts are bound to nothing: changing one alters the sheet, not the key that
        // works.
        g.push_back({QStringLiteral("Decks"),
                     {
                         {QStringLiteral("Space"), QStringLiteral("Play / pause the active deck")},
                         {QStringLiteral("C"), QStringLiteral("Cue: back to the cue point (playing) or set it (stopped)")},
                         {QStringLiteral("S"), QStringLiteral("Sync the active deck")},
                         {QStringLiteral("K"), QStringLiteral("Key lock")},
                         {QStringLiteral("T"), QStringLiteral("Tap tempo")},
                         {QStringLiteral("0"), QStringLiteral("Reset tempo")},
                         {QStringLiteral("L"), QStringLiteral("4-beat loop on/off")},
                         {QStringLiteral("\u2190 / \u2192"), QStringLiteral("Skip 5 seconds")},
                         {QStringLiteral("1 / 2"), QStringLiteral("Make Deck A / Deck B active")},
                         {QStringLiteral("Q"), QStringLiteral("Quantize on/off")},
                     }});
        // The tab row spans tab(0) to tab(5), and its action text lists the tabs in index order,
        // so a change in the tabs' order must be made there too.
        g.push_back({QStringLiteral("Library"),
                     {
                         {QStringLiteral("Shift+\u2190 / Shift+\u2192"),
                          QStringLiteral("Load the selected track on Deck A / Deck B")},
                         {text(loadDeckA()) + slash + text(loadDeckB()), QStringLiteral("Load a file on Deck A / Deck B")},
                         {text(importFolder()), QStringLiteral("Import a folder")},
                         {text(newCrate()), QStringLiteral("New crate")},
                         {text(clearFilters()), QStringLiteral("Clear filters")},
                         {text(tab(0)) + QStringLiteral(" \u2026 ") + text(tab(5)),
                          QStringLiteral("Library, BPM Groups, Next Track, Set Planner, Announcer, Sampler")},
                     }});
        g.push_back({QStringLiteral("App"),
                     {
                         {text(themes()), QStringLiteral("Themes & Skins")},
                         {text(shortcuts()), QStringLiteral("This list")},
                         {text(mainWindow()), QStringLiteral("Bring back the main window")},
                     }});
        return g;
    }();
    return groups;
}

QString shortcutsFooter() {
    return QStringLiteral("Shortcuts act on the active deck (click its waveform, or press 1 / 2). The DDJ-SB2 cheat "
                          "sheet is under the controller button in the header.");
}

} // namespace qf::ShellKeys
