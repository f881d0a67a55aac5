/*
 * Decides whether a track passes the browser's filter. The search text, built from the track or
 * handed in ready-made, is checked against the words first, then tempo, key, genre and energy
 * follow, and the first failure ends the test. Criteria that are not set are skipped, while a set
 * tempo, key or energy criterion fails a track without that value. Words and search text go
 * through the same folding, so a plain substring search is enough.
 */
#include "Library/TrackFilter.h"

#include "Library/CaseFolding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qf {

namespace {

// Indexed by the enum's value in rawValue(), so the order must stay that of Field: all, title,
// artist, album, genre.
constexpr std::array<std::string_view, 5> fieldRawValues = {"All Fields", "Title", "Artist", "Album", "Genre"};

std::string roundedTempo(std::optional<double> bpm) {
    if (!bpm || !std::isfinite(*bpm)) return {};
    // Fixed notation writes out every digit, up to 309 for the largest double, so the result fits
    // and the error code is not checked.
    char buf[400];
    // Halves away from zero.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::round(*bpm), std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
}

bool passesText(const TrackFilter& f, std::string_view searchText) {
    // Each word must occur somewhere, in any order, even inside a longer word. Text made of spaces
    // alone yields no words and passes every track.
    for (const std::string& word : f.words())
        if (searchText.find(word) == std::string_view::npos) return false;
    return true;
}

bool passesTempo(const TrackFilter& f, const LibraryTrack& t) {
    const auto bpm = t.displayBPM();
    if (!bpm) return false;
    const double lo = f.bpmMin.value_or(0);
    const double hi = f.bpmMax.value_or(std::numeric_limits<double>::infinity());
    const auto inRange = [&](double v) { return v >= lo && v <= hi; };
    if (!f.includeHalfDouble) return inRange(*bpm);
    // With bounds 85 to 90, a track at 174 passes because its half, 87, is in range.
    return inRange(*bpm) || inRange(*bpm * 2) || inRange(*bpm / 2);
}

bool passesKey(const MusicalKey& wanted, const LibraryTrack& t) {
    const auto key = t.displayKey();
    if (!key) return false;
    const auto keys = wanted.compatibleKeys();
    return std::find(keys.begin(), keys.end(), *key) != keys.end();
}

bool passesGenre(const std::set<std::string>& genres, const LibraryTrack& t) {
    return std::any_of(genres.begin(), genres.end(), [&](const std::string& g) { return equalIgnoringCase(g, t.genre); });
}

bool passesEnergy(const TrackFilter& f, const LibraryTrack& t) {
    if (!t.energy) return false;
    // A lone bound leaves the other end at 1 or 10: a minimum of 7 accepts 7 to 10.
    return *t.energy >= f.energyMin.value_or(1) && *t.energy <= f.energyMax.value_or(10);
}

// The tests after the text, in order; the first failing one decides.
bool passesCriteria(const TrackFilter& f, const LibraryTrack& t) {
    if ((f.bpmMin || f.bpmMax) && !passesTempo(f, t)) return false;
    if (f.compatibleWith && !passesKey(*f.compatibleWith, t)) return false;
    if (!f.genres.empty() && !passesGenre(f.genres, t)) return false;
    if ((f.energyMin || f.energyMax) && !passesEnergy(f, t)) return false;
    return true;
}

} // namespace

std::string_view TrackFilter::rawValue(Field field) { return fieldRawValues[std::size_t(field)]; }

std::optional<TrackFilter::Field> TrackFilter::fieldFromRawValue(std::string_view raw) {
    for (Field f : allFields)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

bool TrackFilter::isActive() const {
    return !text.empty() || bpmMin || bpmMax || compatibleWith || energyMin || energyMax || !genres.empty();
}

std::vector<std::string> TrackFilter::words() const {
    const std::string lower = lowerCasedComposed(text);
    std::vector<std::string> out;
    std::size_t begin = 0;
    while (begin <= lower.size()) {
        std::size_t end = lower.find(' ', begin);
        // Treating the end of the text as a last separator lets the final word through; `begin`
        // then becomes size + 1 and ends the loop.
        if (end == std::string::npos) end = lower.size();
        if (end > begin) out.push_back(lower.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

std::string TrackFilter::searchText(const LibraryTrack& t, Field field) {
    switch (field) {
    case Field::title: return lowerCasedComposed(t.title);
    case Field::artist: return lowerCasedComposed(t.artist);
    case Field::album: return lowerCasedComposed(t.album);
    case Field::genre: return lowerCasedComposed(t.genre);
    case Field::all: break;
    }
    const auto key = t.displayKey();
    std::string joined;
    const std::string* parts[] = {&t.title, &t.artist, &t.album, &t.genre};
    // Search words never contain a space, so the space after each part keeps a word from matching
    // across two tags.
    for (const std::string* p : parts) joined += *p + ' ';
    joined += t.fileName();
    joined += ' ';
    if (key) joined += key->camelot();
    joined += ' ';
    if (key) joined += key->shortName();
    joined += ' ';
    if (key) joined += key->name();
    joined += ' ';
    joined += roundedTempo(t.displayBPM());
    return lowerCasedComposed(joined);
}

bool TrackFilter::matches(const LibraryTrack& track) const {
    if (!text.empty() && !passesText(*this, searchText(track, field))) return false;
    return passesCriteria(*this, track);
}

bool TrackFilter::matches(const LibraryTrack& track, std::string_view lowerCasedSearchText) const {
    if (!text.empty() && !passesText(*this, lowerCasedSearchText)) return false;
    return passesCriteria(*this, track);
}

} // namespace qf
