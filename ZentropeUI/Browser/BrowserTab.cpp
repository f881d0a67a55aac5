/*
 * Maps each tab to its fixed texts and finds a tab from a text. Title, icon and help come from one
 * table indexed by the enum value, and both lookups walk allCases and compare against those same
 * titles. Rewording a title therefore also changes which raw values and arguments are recognised.
 */
#include "ZentropeUI/Browser/BrowserTab.h"

namespace qf::BrowserTabs {

namespace {
struct TabInfo {
    const char* title;
    const char* icon;
    const char* help;
};

const TabInfo& infoOf(BrowserTab tab) {
    // Rows must stand in the order of the enum's declaration, because the enum value is the index;
    // a new tab needs its row at the same position and a larger array size.
    static const std::array<TabInfo, 8> table = {{
        {"Library", "tab.library", "All tracks, crates and search"},
        {"BPM Groups", "tab.groups", "Tracks clustered into BPM bands"},
        {"Next Track", "tab.nextTrack", "Best tracks to play next on the active deck"},
        {"Set Planner", "tab.setPlanner", "Plan a set: running order, transitions, BPM & energy graph"},
        {"Automix", "tab.automix", "Hands-free mixing of a queue: beat-matched transitions, bridges for big jumps"},
        {"Bridges", "tab.bridges",
         "Make Mix Transition (Bridge) tracks: percussion that ramps from one BPM to another"},
        {"Announcer", "tab.announcer", "Text-to-speech drops with announcer voice FX and stingers"},
        {"Sampler", "tab.sampler", "Eight sample pads: one-shots and loops that follow the deck\u2019s tempo"},
    }};
    return table[std::size_t(tab)];
}
} // namespace

const std::array<BrowserTab, 8>& allCases() {
    static const std::array<BrowserTab, 8> all = {BrowserTab::library,    BrowserTab::groups,  BrowserTab::nextTrack,
                                                  BrowserTab::setPlanner, BrowserTab::automix, BrowserTab::bridges,
                                                  BrowserTab::announcer,  BrowserTab::sampler};
    return all;
}

QString title(BrowserTab tab) { return QString::fromUtf8(infoOf(tab).title); }
QString iconId(BrowserTab tab) { return QString::fromUtf8(infoOf(tab).icon); }
QString help(BrowserTab tab) { return QString::fromUtf8(infoOf(tab).help); }

// Compares without folding case or blanks, so "BPM Groups" is found and "bpm groups" is not.
std::optional<BrowserTab> fromRawValue(QStringView raw) {
    for (BrowserTab tab : allCases())
        if (raw == title(tab)) return tab;
    return std::nullopt;
}

bool isTrackBrowsing(BrowserTab tab) {
    return tab == BrowserTab::library || tab == BrowserTab::groups || tab == BrowserTab::nextTrack;
}

// Blanks are removed from the title but not from the argument: "NextTrack" finds the Next Track
// tab, while "Next Track" finds nothing.
std::optional<BrowserTab> matchingArgument(QStringView argument) {
    const QString wanted = argument.toString().toLower();
    for (BrowserTab tab : allCases()) {
        QString t = title(tab).toLower();
        t.remove(QLatin1Char(' '));
        if (t == wanted) return tab;
    }
    return std::nullopt;
}

} // namespace qf::BrowserTabs
