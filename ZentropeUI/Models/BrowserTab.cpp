/*
 * Maps browser tabs to their titles and back. Both lookups walk allCases and compare against
 * title(), so the titles are written in one place and a tab left out of allCases can't be found
 * from text.
 */
#include "ZentropeUI/Models/BrowserTab.h"

namespace qf {

QString BrowserTabs::title(BrowserTab tab) {
    switch (tab) {
    case BrowserTab::library: return QStringLiteral("Library");
    case BrowserTab::bpmGroups: return QStringLiteral("BPM Groups");
    case BrowserTab::nextTrack: return QStringLiteral("Next Track");
    case BrowserTab::setPlanner: return QStringLiteral("Set Planner");
    case BrowserTab::automix: return QStringLiteral("Automix");
    case BrowserTab::bridges: return QStringLiteral("Bridges");
    case BrowserTab::announcer: return QStringLiteral("Announcer");
    case BrowserTab::sampler: return QStringLiteral("Sampler");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("Library");
}

std::optional<BrowserTab> BrowserTabs::fromTitle(QStringView text) {
    for (BrowserTab tab : allCases)
        if (title(tab) == text) return tab;
    return std::nullopt;
}

std::optional<BrowserTab> BrowserTabs::matching(QStringView text) {
    const QString wanted = text.toString().toLower();
    // Spaces leave the title only: "NextTrack" becomes "nexttrack" and finds Next Track, while
    // "next track" keeps its space and finds nothing.
    for (BrowserTab tab : allCases)
        if (title(tab).toLower().remove(QLatin1Char(' ')) == wanted) return tab;
    return std::nullopt;
}

} // namespace qf
