/*
 * Builds the texts, keys and small decisions for the grouped track list and the next-track
 * suggestions, without widgets or stored state. Fractional numbers go through fixed(), so the
 * system locale cannot change their decimal sign. Section keys are the lower bounds of tempo
 * bands, plus one reserved key for tracks without a tempo; the collapse functions work on a set of
 * these keys that the caller owns. The deck functions turn a pin and an active index into a usable
 * index, and the tempo functions check and scale a deck's tempo.
 */
#include "ZentropeUI/LibraryTools/LibraryToolsTexts.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <QStringList>

#include <charconv>
#include <cmath>

namespace qf::LibraryToolsTexts {

namespace {

// Passes the length explicitly, so the text is not measured again and does not end at an embedded
// zero byte.
QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

// For example, 126.46 to one place gives "126.5", and 2.5 to none gives "2". A value that is not
// finite comes out as a word such as "inf" or "nan", so callers that may get one filter it first,
// as details() does.
QString fixed(double v, int decimals) {
    // Room for any finite double in fixed notation.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    // Reached when the text does not fit, which takes a very large number of decimals; the result
    // is then an empty string.
    if (ec != std::errc()) return {};
    // to_chars writes plain ASCII and no terminating zero, so the length must come from the end
    // pointer.
    return QString::fromLatin1(buffer, int(end - buffer));
}

QString chipTitle(double width) { return QStringLiteral("\u00B1") + fixed(width / 2, 0); }

QString chipHelp(double width) {
    return QStringLiteral("Group tracks in ") + fixed(width, 0) + QStringLiteral(" BPM bands");
}

QString collapseButtonTitle(const std::set<double>& collapsed) {
    return collapsed.empty() ? QStringLiteral("Collapse All") : QStringLiteral("Expand All");
}

// The stored keys are the bands' own lower bounds. They are compared as exact doubles, so a lookup
// must use the same value and not one computed anew.
std::set<double> collapseAll(const BPMGrouping::Indices& bands) {
    std::set<double> out;
    for (const auto& band : bands.groups) out.insert(band.lower);
    return out;
}

void toggle(std::set<double>& collapsed, double key) {
    // erase() returns how many keys it removed, so 0 means the section was open. With {124},
    // toggling 124 leaves an empty set, while toggling 128 gives {124, 128}.
    if (!collapsed.erase(key)) collapsed.insert(key);
}

QString summary(std::size_t groups, std::size_t tracks) {
    return QString::number(groups) + QStringLiteral(" groups \u00B7 ") + QString::number(tracks) +
           QStringLiteral(" tracks");
}

QString sectionTitle(double key, double width) {
    // The reserved key must be caught before the label is built, or it would be formatted as a
    // band starting at -1.
    if (key == unknownKey) return QStringLiteral("No BPM yet");
    return fromUtf8(BPMGroup{.lower = key, .width = width}.label()) + QStringLiteral(" BPM");
}

// Unknown energies count neither in the sum nor in the divisor: 6, none and 7 give 13 / 2, "avg
// energy 6.5".
std::optional<QString> averageEnergy(const std::vector<std::optional<std::int64_t>>& energies) {
    double sum = 0;
    std::size_t n = 0;
    for (const auto& e : energies)
        if (e) {
            sum += double(*e);
            ++n;
        }
    // Also keeps the division below from dividing by zero.
    if (n == 0) return std::nullopt;
    return QStringLiteral("avg energy ") + fixed(sum / double(n), 1);
}

QString sectionAccessible(const QString& title, std::size_t count, bool collapsed) {
    return title + QStringLiteral(", ") + QString::number(count) + QStringLiteral(" tracks, ") +
           (collapsed ? QStringLiteral("collapsed") : QStringLiteral("expanded"));
}

EmptyState groupsEmptyState(bool libraryEmpty) {
    return {QStringLiteral("stack"), QStringLiteral("No tracks"),
            libraryEmpty ? QStringLiteral("Import music to see BPM groups.")
                         : QStringLiteral("No tracks match the filters.")};
}

std::optional<std::size_t> followedDeck(std::optional<int> pinned, int active, std::size_t deckCount) {
    if (deckCount == 0) return std::nullopt;
    // A pin outside the list does not fall back to the active deck: with two decks, pin 3 and
    // active 1, the result is 0. Without a pin it is 1. The sign is tested before the cast to an
    // unsigned type.
    const int index = pinned.value_or(active);
    if (index < 0 || std::size_t(index) >= deckCount) return 0;
    return std::size_t(index);
}

// Stricter than followedDeck(): a stale pin still leads to deck 0 there, but here it lights no
// chip, since the user did not choose that deck.
std::optional<int> shownPin(std::optional<int> pinned, std::size_t deckCount) {
    if (!pinned || *pinned < 0 || std::size_t(*pinned) >= deckCount) return std::nullopt;
    return pinned;
}

std::optional<double> usableBPM(std::optional<double> trackBPM) {
    // Written as "not above 0" so that NaN, for which each comparison is false, is rejected too.
    // The last test then removes infinity.
    if (!trackBPM || !(*trackBPM > 0) || !std::isfinite(*trackBPM)) return std::nullopt;
    return trackBPM;
}

// A tempo of 120 at +5 percent gives 126; at -100 percent the result is 0.
double effectiveBPM(double trackBPM, double tempoPercent) { return trackBPM * (1 + tempoPercent / 100); }

QString details(const LibraryTrack& track, std::optional<double> effective, KeyNotation notation) {
    // Collecting the parts first puts the separator only between those present. With none of them
    // the line is empty.
    QStringList parts;
    if (effective && std::isfinite(*effective)) parts << fixed(*effective, 1) + QStringLiteral(" BPM");
    // The notation picks between two spellings of the same key; values other than musical give the
    // Camelot code.
    if (const auto key = track.displayKey())
        parts << fromUtf8(notation == KeyNotation::musical ? key->name() : key->camelot());
    if (track.energy) parts << QStringLiteral("NRG ") + QString::number(*track.energy);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString scoreHelp(double score) { return QStringLiteral("Match score ") + fixed(score, 0) + QStringLiteral(" / 100"); }

QString scoreAccessible(double score) {
    return QStringLiteral("Match ") + fixed(score, 0) + QStringLiteral(" percent");
}

QString phraseLabel(const TrackStructure& structure) {
    return QStringLiteral("IN ") + QString::number(structure.introBars()) + QStringLiteral(" \u00B7 OUT ") +
           QString::number(structure.outroBars());
}

QString keyRelationText(const KeyRelation& relation) { return fromUtf8(relation.label()); }

QColor keyRelationTone(const KeyRelation& relation) {
    return relation.isCompatible() ? Theme::play() : Theme::dimText();
}

QString legendHelp() {
    return QStringLiteral("Tempo change the next track needs: green is inaudible, yellow is noticeable, red sounds "
                          "unnatural (use a Bridge)");
}

EmptyState loadPrompt(const QString& deckLabel) {
    return {QStringLiteral("branch"), QStringLiteral("Load a track on Deck ") + deckLabel,
            QStringLiteral("Suggestions are ranked by BPM (half/double-time aware), key compatibility, genre and "
                           "energy flow.")};
}

EmptyState noSuggestions() {
    return {QStringLiteral("branch"), QStringLiteral("No suggestions"),
            QStringLiteral("No analyzed tracks match the filters.")};
}

} // namespace qf::LibraryToolsTexts
