#pragma once
// The library browser's tabs, in the order the browser shows them; the
// first is where a run starts.
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace qf {

enum class BrowserTab { library, bpmGroups, nextTrack, setPlanner, automix, bridges, announcer, sampler };

struct BrowserTabs {
    static constexpr std::array<BrowserTab, 8> allCases = {
        BrowserTab::library,  BrowserTab::bpmGroups, BrowserTab::nextTrack, BrowserTab::setPlanner,
        BrowserTab::automix, BrowserTab::bridges,   BrowserTab::announcer, BrowserTab::sampler};
    // The tab's title, also its raw value.
    static QString title(BrowserTab tab);
    // Exactly one of the eight titles.
    static std::optional<BrowserTab> fromTitle(QStringView title);
    // The first tab whose title, lower-cased with its spaces removed, equals
    // the text lower-cased (spaces in the text stay).
    static std::optional<BrowserTab> matching(QStringView text);
};

} // namespace qf
