/*
 * Turns a track's fields into the texts, colours and tooltips of its cells, and paints nothing. No
 * function keeps state between calls. A missing value comes back as nullopt or as a dash. The
 * order of the tests carries the rules: the BPM cell takes the first source that applies, and the
 * table's key prefers the analysed one to the tag's.
 */
#include "ZentropeUI/Browser/TrackCells.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qf {

namespace {
// std::to_chars writes a decimal point in any locale, where printf may write a comma. The result
// must fit 64 characters, as a tempo does.
QString fixed(double v, int decimals) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}
} // namespace

QColor inkColor(CellInk ink) {
    switch (ink) {
    case CellInk::primary: return Theme::text();
    case CellInk::secondary: return Theme::labelText();
    case CellInk::tertiary: return Theme::dimText();
    case CellInk::bridge: return Theme::bridge;
    }
    return Theme::text();
}

namespace LiveTempoText {

std::optional<QString> range(const LibraryTrack& track) {
    // Bounds of 120.0 and 120.1 count as no drift worth showing. A high bound below the low one
    // gives a negative difference and so no range either.
    if (!track.bpmLow || !track.bpmHigh || *track.bpmHigh - *track.bpmLow < 0.2) return std::nullopt;
    return fixed(*track.bpmLow, 1) + QStringLiteral("\u2013") + fixed(*track.bpmHigh, 1);
}

QString help(const LibraryTrack& track) {
    const auto r = range(track);
    return QStringLiteral("Live recording: the band\u2019s tempo ") +
           (r ? QStringLiteral("drifts between ") + *r + QStringLiteral(" BPM") : QStringLiteral("drifts a little")) +
           QStringLiteral(", so there\u2019s no fixed beat grid. SYNC isn\u2019t available; beatmatch it by ear with "
                          "the tempo fader. Right-click \u25B8 BPM to fix a wrong count.");
}

} // namespace LiveTempoText

namespace TrackCells {

QString bpmNumber(double bpm) {
    // 127.96 lies 0.04 from a whole number and shows as 128; 127.9 lies 0.1 away and keeps its
    // decimal.
    return std::abs(bpm - std::round(bpm)) < 0.05 ? fixed(bpm, 0) : fixed(bpm, 1);
}

BPMCellLook bpm(const LibraryTrack& track, bool analyzing) {
    using K = BPMCellLook::Kind;
    // The cell rounds both ends while the tooltip keeps a decimal: 123.6 to 128.2 shows 124→128.
    if (track.tempoMap) {
        const double a = track.tempoMap->startBPM, b = track.tempoMap->endBPM;
        return {K::bridge, fixed(std::round(a), 0) + QStringLiteral("\u2192") + fixed(std::round(b), 0),
                CellInk::bridge,
                QStringLiteral("Bridge track: ramps from ") + fixed(a, 1) + QStringLiteral(" to ") + fixed(b, 1) +
                    QStringLiteral(" BPM")};
    }
    // Must come before the plain BPM case, since a live track has a BPM too and would otherwise
    // read as detected. The dereference relies on isLiveTempo holding only when `bpm` is set.
    if (track.isLiveTempo())
        return {K::live, QStringLiteral("~") + fixed(*track.bpm, 0), CellInk::secondary,
                LiveTempoText::help(track)};
    if (track.bpm)
        return {K::analysed, bpmNumber(*track.bpm), CellInk::primary,
                track.gridEdited ? QStringLiteral("Edited by you") : QStringLiteral("Detected")};
    if (track.tagBPM)
        return {K::tag, bpmNumber(*track.tagBPM), CellInk::tertiary, QStringLiteral("From file tag (not yet analyzed)")};
    // Tested after the tag, so a tag's tempo stays readable during analysis and the spinner
    // appears only when there is no number to show.
    if (analyzing) return {K::analyzing, QString(), CellInk::tertiary, QStringLiteral("Analyzing\u2026")};
    return {K::none, missing, CellInk::tertiary, QString()};
}

double keyHue(int camelotNumber) {
    // Number 1 gives 0.95; number 2 gives 1.033, which wraps to 0.033; number 12 gives 0.867.
    // Taking the fraction keeps the hue within the 0 to 1 that fromHsvF accepts.
    const double h = double(camelotNumber - 1) / 12.0 + 0.95;
    return h - std::floor(h);
}

std::optional<KeyBadgeLook> keyBadge(const std::optional<MusicalKey>& key, bool fromTag, KeyNotation notation) {
    if (!key) return std::nullopt;
    KeyBadgeLook look;
    look.text = QString::fromStdString(notation == KeyNotation::camelot ? key->camelot() : key->name());
    look.fill = QColor::fromHsvF(float(keyHue(key->camelotNumber())), 0.62f, 0.98f, fromTag ? 0.5f : 1.0f);
    look.tooltip = bothTexts(*key, notation) + (fromTag ? QStringLiteral(" (from file tag)") : QString());
    look.accessibility = QString::fromStdString(key->name());
    return look;
}

std::pair<std::optional<MusicalKey>, bool> tableKey(const LibraryTrack& track) {
    if (track.key) return {track.key, false};
    // With neither key the flag is still true, which does no harm: keyBadge tests the key first.
    return {track.tagKey ? MusicalKey::parse(*track.tagKey) : std::nullopt, true};
}

std::optional<EnergyBarLook> energyBar(const std::optional<std::int64_t>& energy) {
    if (!energy) return std::nullopt;
    const std::int64_t e = *energy;
    // Clamped apart from the lit count, because the colour scale starts at 1 while the bars may
    // show 0. An energy of 12 lights ten bars, yet its number still reads 12.
    const double c = double(std::clamp<std::int64_t>(e, 1, 10));
    EnergyBarLook look;
    look.lit = int(std::clamp<std::int64_t>(e, 0, 10));
    // The hue falls from 0.6, blue, at 1 to 0, red, at 10. An energy of 4 gives (1 − 3/9) × 0.6 =
    // 0.4, a green.
    look.barColor = QColor::fromHsvF(float((1 - (c - 1) / 9) * 0.6), 0.75f, 0.95f);
    look.number = QString::number(e);
    look.accessibility = QStringLiteral("Energy ") + QString::number(e) + QStringLiteral(" of 10");
    return look;
}

std::int64_t ratingAfterClick(std::int64_t rating, int star) { return star == rating ? 0 : star; }

QString ratingAccessibility(std::int64_t rating) {
    return rating == 0 ? QStringLiteral("Not rated") : QString::number(rating) + QStringLiteral(" stars");
}

// Both steps stop at the ends instead of wrapping: 5 stays 5 and 0 stays 0.
std::int64_t ratingIncrement(std::int64_t rating) { return std::min<std::int64_t>(rating + 1, 5); }
std::int64_t ratingDecrement(std::int64_t rating) { return std::max<std::int64_t>(rating - 1, 0); }

// A negative count shows the dash as well.
QString playsText(std::int64_t playCount) { return playCount >= 1 ? QString::number(playCount) : zeroCount; }

} // namespace TrackCells

} // namespace qf
