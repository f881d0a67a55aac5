#pragma once
// The pure texts, colours and rules of the BPM Groups and Next Track tabs:
// band titles, headers, the summary and the collapse rules; the followed
// deck, the details line, the score, phrase and key-relation texts and the
// legend. Numbers go through std::to_chars, never the C locale. Main thread.
#include "Analysis/TrackStructure.h"
#include "Library/BPMGrouping.h"
#include "Library/LibraryTrack.h"
#include "Library/TransitionRating.h"
#include "ZentropeUI/Browser/LibraryContent.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"

#include <QColor>
#include <QString>

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

namespace qf {

namespace LibraryToolsTexts {

// `v` to `decimals` places, half to even as printf rounds the binary value.
QString fixed(double v, int decimals);

// ---- BPM Groups

inline constexpr double unknownKey = -1; // the "No BPM yet" section's key

// "±2" for width 4.
QString chipTitle(double width);
// "Group tracks in 4 BPM bands".
QString chipHelp(double width);
// "Expand All" while anything is collapsed, else "Collapse All".
QString collapseButtonTitle(const std::set<double>& collapsed);
// The lower bounds of the bands: "Collapse All" leaves "No BPM yet" open.
std::set<double> collapseAll(const BPMGrouping::Indices& bands);
// The section's key toggled in `collapsed`.
void toggle(std::set<double>& collapsed, double key);
// "3 groups · 40 tracks": bands only, every filtered track.
QString summary(std::size_t groups, std::size_t tracks);
// "124–127 BPM", or "No BPM yet" for the unknown key.
QString sectionTitle(double key, double width);
// "avg energy 6.2": the mean of the known energies; none without any.
std::optional<QString> averageEnergy(const std::vector<std::optional<std::int64_t>>& energies);
// "124–127 BPM, 2 tracks, expanded".
QString sectionAccessible(const QString& title, std::size_t count, bool collapsed);
EmptyState groupsEmptyState(bool libraryEmpty);

// ---- Next Track

// The deck followed: the pin, else the active deck; an index outside the
// list follows deck 0. None without decks.
std::optional<std::size_t> followedDeck(std::optional<int> pinned, int active, std::size_t deckCount);
// The pin that a chip shows lit: none for an index outside the list.
std::optional<int> shownPin(std::optional<int> pinned, std::size_t deckCount);
// A deck tempo usable for rating: finite and above 0.
std::optional<double> usableBPM(std::optional<double> trackBPM);
// trackBPM × (1 + tempoPercent ÷ 100).
double effectiveBPM(double trackBPM, double tempoPercent);
// "126.5 BPM · 8A · NRG 7", each part left out when absent.
QString details(const LibraryTrack& track, std::optional<double> effectiveBPM, KeyNotation notation);
// "Match score 72 / 100" and "Match 72 percent".
QString scoreHelp(double score);
QString scoreAccessible(double score);
// "IN 8 · OUT 16".
QString phraseLabel(const TrackStructure& structure);
inline const QString phraseHelp = QStringLiteral("Bars of intro and outro: long ones give Automix (and you) room to blend");
// The key relation's text and its tone: play when compatible, else dim.
QString keyRelationText(const KeyRelation& relation);
QColor keyRelationTone(const KeyRelation& relation);
inline const QString activeHelp = QStringLiteral("Follow whichever deck is active");
QString legendHelp();
EmptyState loadPrompt(const QString& deckLabel);
EmptyState noSuggestions();

} // namespace LibraryToolsTexts

} // namespace qf
