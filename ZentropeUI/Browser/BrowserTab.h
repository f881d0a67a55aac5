#pragma once
// The eight tabs of the library browser, in the order of the tab strip. A
// tab's raw value is its title; the first three browse tracks (they alone
// show the filter bar and the search area). Main thread or any: pure.
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace qf {

enum class BrowserTab { library, groups, nextTrack, setPlanner, automix, bridges, announcer, sampler };

namespace BrowserTabs {

const std::array<BrowserTab, 8>& allCases();
QString title(BrowserTab tab);  // the raw value: "Library", "BPM Groups", …
QString iconId(BrowserTab tab); // our icon id, drawn by the tab strip
QString help(BrowserTab tab);   // the tab strip's one-line help
// Exactly one of the eight titles, same capitals and blanks; nothing else.
std::optional<BrowserTab> fromRawValue(QStringView raw);
bool isTrackBrowsing(BrowserTab tab);
// The "--tab" rule: the first tab whose title, lower-cased without blanks,
// equals the argument lower-cased; nothing when none does.
std::optional<BrowserTab> matchingArgument(QStringView argument);

} // namespace BrowserTabs

} // namespace qf
