/*
 * Answers how a track is shown, sorted and hashed, computed from its fields at each call. A tempo
 * map takes precedence for the entry, exit and printed tempo; without one they fall back to
 * displayBPM. Key sorting goes through displayKey, so it agrees with the display on whether a
 * track has a key. The two hash functions fold their fields in one by one and share hashOptional
 * for those that may be absent.
 */
#include "Library/LibraryTrack.h"
#include "Library/HotCue.h"

#include "Analysis/Hash.h"

#include <QUrl>

#include <charconv>
#include <cmath>
#include <filesystem>

namespace qf {

namespace {

// to_chars ignores the locale, so the decimal separator is a point everywhere.
std::string fixed(double v, int decimals) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

// Rounds first because to_chars takes an exact half to the even digit: 120.5 gives 121 here, not
// 120.
std::string wholeNumber(double v) {
    // Halves away from zero.
    return fixed(std::round(v), 0);
}

} // namespace

std::optional<double> LibraryTrack::entryBPM() const {
    if (tempoMap) return tempoMap->startBPM;
    return displayBPM();
}

std::optional<double> LibraryTrack::exitBPM() const {
    if (tempoMap) return tempoMap->endBPM;
    return displayBPM();
}

// The negated comparison also turns away NaN. A tempo known only from the tags gives no grid.
std::optional<BeatGrid> LibraryTrack::beatGrid() const {
    if (!bpm || !(*bpm > 0) || !gridAnchor) return std::nullopt;
    return BeatGrid(*bpm, *gridAnchor, 4);
}

// A recorded error stops further attempts. Without one, version 0 asks for analysis and versions
// above 1 don't; version 1 asks again only when there is neither a tempo nor a map.
bool LibraryTrack::needsAnalysis() const {
    if (analysisError) return false;
    if (analysisVersion == 0) return true;
    if (analysisVersion > 1) return false;
    return !bpm && !tempoMap;
}

std::optional<MusicalKey> LibraryTrack::displayKey() const {
    if (key) return key;
    if (tagKey) return MusicalKey::parse(*tagKey);
    return std::nullopt;
}

std::optional<std::string> LibraryTrack::bpmLabel() const {
    if (tempoMap) {
        // A map's tempos are positive; anything else prints nothing.
        if (!std::isfinite(tempoMap->startBPM) || !std::isfinite(tempoMap->endBPM)) return std::nullopt;
        return wholeNumber(tempoMap->startBPM) + "\u2192" + wholeNumber(tempoMap->endBPM);
    }
    const auto v = displayBPM();
    if (!v || !std::isfinite(*v)) return std::nullopt;
    // 128 prints as 128 and 126.44 as 126.4; 127.96 isn't whole, so it prints as 128.0.
    return fixed(*v, *v == std::round(*v) ? 0 : 1);
}

QUrl LibraryTrack::url() const { return QUrl::fromLocalFile(QString::fromStdString(path)); }

std::string LibraryTrack::fileName() const {
    std::filesystem::path p(path);
    if (!p.has_filename()) p = p.parent_path(); // "…/folder/" names the folder
    return p.filename().string();
}

std::int64_t LibraryTrack::keySortKey() const {
    const auto k = displayKey();
    if (!k) return 999;
    // A minor key moves up three semitones to its relative major, so both share a wheel number.
    // Minor with tonic() 10 gives t = 1, as does major with tonic() 1; then n = 7 and the results
    // are 16 and 17, for 8A and 8B.
    const std::int64_t t = k->isMinor() ? (k->tonic() + 3) % 12 : k->tonic();
    const std::int64_t n = ((t * 7) % 12 + 7) % 12; // Camelot number less 1
    return 2 * n + 2 + (k->isMinor() ? 0 : 1);
}

} // namespace qf

namespace {

template <class T>
std::size_t hashOptional(const std::optional<T>& v) {
    // An absent value hashes apart from every present one.
    if (!v) return 0x5bd1e995u;
    // Dates go in as seconds; a type without a branch of its own needs a std::hash specialisation.
    if constexpr (std::is_same_v<T, double>) return qf::hashCombine(1, qf::hashValue(*v));
    else if constexpr (std::is_same_v<T, std::int64_t>) return qf::hashCombine(1, qf::hashValue(*v));
    else if constexpr (std::is_same_v<T, qf::LibraryDate>) return qf::hashCombine(1, qf::hashValue(qf::secondsSince1970(*v)));
    else return qf::hashCombine(1, std::hash<T>{}(*v));
}

} // namespace

// Covers the whole value and not the id alone, so a new rating or play count normally changes the
// hash. A track must not be altered while it is a key in a hashed container.
std::size_t std::hash<qf::LibraryTrack>::operator()(const qf::LibraryTrack& t) const noexcept {
    using qf::hashCombine;
    using qf::hashValue;
    const std::hash<std::string> text;
    std::size_t h = hashValue(t.id);
    h = hashCombine(h, text(t.path));
    h = hashCombine(h, text(t.title));
    h = hashCombine(h, text(t.artist));
    h = hashCombine(h, text(t.album));
    h = hashCombine(h, text(t.genre));
    h = hashCombine(h, hashOptional(t.year));
    h = hashCombine(h, text(t.comment));
    h = hashCombine(h, hashValue(t.duration));
    h = hashCombine(h, hashValue(t.fileSize));
    h = hashCombine(h, hashValue(qf::secondsSince1970(t.dateAdded)));
    h = hashCombine(h, hashOptional(t.tagBPM));
    h = hashCombine(h, hashOptional(t.tagKey));
    h = hashCombine(h, hashOptional(t.bpm));
    h = hashCombine(h, hashOptional(t.gridAnchor));
    h = hashCombine(h, hashValue(t.gridEdited));
    h = hashCombine(h, hashOptional(t.key));
    h = hashCombine(h, hashOptional(t.keyConfidence));
    h = hashCombine(h, hashOptional(t.energy));
    h = hashCombine(h, hashValue(t.analysisVersion));
    h = hashCombine(h, hashOptional(t.analysisError));
    h = hashCombine(h, hashValue(t.hasArtwork));
    h = hashCombine(h, hashOptional(t.tempoMap));
    h = hashCombine(h, hashOptional(t.bpmLow));
    h = hashCombine(h, hashOptional(t.bpmHigh));
    h = hashCombine(h, hashValue(t.rating));
    h = hashCombine(h, hashOptional(t.colorTag));
    h = hashCombine(h, hashValue(t.playCount));
    return hashCombine(h, hashOptional(t.lastPlayed));
}

std::size_t std::hash<qf::HotCue>::operator()(const qf::HotCue& c) const noexcept {
    std::size_t h = qf::hashValue(std::int64_t(c.slot));
    h = qf::hashCombine(h, qf::hashValue(c.position));
    h = qf::hashCombine(h, qf::hashValue(std::int64_t(c.colorIndex)));
    h = qf::hashCombine(h, std::hash<std::string>{}(c.label));
    return qf::hashCombine(h, hashOptional(c.loopBeats));
}
