/*
 * Finds copies of a song in two stages: tracks are bucketed by a normalised artist and title key,
 * then each bucket is sorted by duration and cut into runs wherever neighbours lie too far apart.
 * Runs of two or more become groups, with the highest keeperScore() choosing the suggested copy.
 * The helpers above the public methods do the text folding, with a cheaper ASCII route for plain
 * text. Nothing is kept between calls.
 */
#include "Library/DuplicateFinder.h"

#include "Analysis/Hash.h"
#include "Library/CaseFolding.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qf {

namespace {

// The code point at i and its length in UTF-16 units.
std::pair<char32_t, qsizetype> codePointAt(QStringView s, qsizetype i) {
    const QChar c = s[i];
    // An unpaired surrogate comes back as a single unit, so callers always advance and never read
    // past the end.
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, s[i + 1]), 2};
    return {c.unicode(), 1};
}

// Case, diacritics and width folded away, without a locale.
QString fold(const QString& text) {
    // Compatibility decomposition splits an accented letter into base and mark, and turns
    // full-width letters into ordinary ones; the loop below then drops the marks.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size();) {
        const auto [c, n] = codePointAt(decomposed, i);
        if (QChar::category(c) != QChar::Mark_NonSpacing) kept.append(QStringView(decomposed).mid(i, n));
        i += n;
    }
    QString folded = kept.toCaseFolded();
    // Simple case folding leaves the sharp s as it is.
    folded.replace(QChar(0x00DF), QLatin1String("ss"));
    folded.replace(QChar(0x1E9E), QLatin1String("ss"));
    return folded;
}

// Printable ASCII that is neither white space nor a digit cannot begin a track number.
bool mayStartTrackNumber(QStringView s) {
    if (s.isEmpty()) return false;
    const char16_t c = s[0].unicode();
    // This is only a cheap filter ahead of the regular expression. Non-ASCII characters must pass,
    // since the pattern also accepts Unicode digits and spaces.
    return !(c > 0x20 && c < 0x7F && !(c >= '0' && c <= '9'));
}

bool mayStartTrackNumber(std::string_view s) {
    if (s.empty()) return false;
    const unsigned char c = static_cast<unsigned char>(s[0]);
    return !(c > 0x20 && c < 0x7F && !(c >= '0' && c <= '9'));
}

void removeTrackNumber(QString& s) {
    // White space must follow the number: "01 - Song" and "01 Song" both become "Song", while "7th
    // Song" and "1999 Song" stay whole. A title that really starts with a short number loses it
    // too, so "99 Songs" becomes "Songs".
    static const QRegularExpression trackNumber(QStringLiteral("^\\s*\\d{1,3}\\s*[\\.\\-_)]?\\s+"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    if (!mayStartTrackNumber(QStringView(s))) return;
    const auto m = trackNumber.match(s);
    if (m.hasMatch()) s.remove(0, m.capturedLength(0));
}

QStringView trimmedOfSpacesAndTabs(QStringView s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && (s[begin] == u' ' || s[begin] == u'\t')) ++begin;
    while (end > begin && (s[end - 1] == u' ' || s[end - 1] == u'\t')) --end;
    return s.mid(begin, end - begin);
}

bool allNumerals(QStringView s) {
    // Empty text passes, so an empty pair of brackets is removed just like "(2019)".
    for (qsizetype i = 0; i < s.size();) {
        const auto [c, n] = codePointAt(s, i);
        if (!QChar::isNumber(c)) return false;
        i += n;
    }
    return true;
}

bool isNoise(QStringView s) {
    for (std::string_view phrase : DuplicateFinder::noisePhrases)
        if (s == QLatin1StringView(phrase.data(), qsizetype(phrase.size()))) return true;
    return false;
}

void removeNoiseBrackets(QString& s) {
    // The text inside runs to the first closing bracket of either kind, so the opening and closing
    // signs need not match.
    static const QRegularExpression brackets(QStringLiteral("[\\(\\[]([^\\)\\]]*)[\\)\\]]"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    if (!s.contains(u'(') && !s.contains(u'[')) return;
    struct Part {
        qsizetype start, length;
    };
    // Every match is found before anything is replaced.
    std::vector<Part> noise;
    for (auto it = brackets.globalMatch(s); it.hasNext();) {
        const auto m = it.next();
        const QStringView inner = trimmedOfSpacesAndTabs(m.capturedView(1));
        if (isNoise(inner) || allNumerals(inner)) noise.push_back({m.capturedStart(0), m.capturedLength(0)});
    }
    // Replacing from the back keeps the earlier offsets valid. The space left behind stops
    // neighbours from merging: "song(hd)mix" becomes "song mix".
    for (auto p = noise.rbegin(); p != noise.rend(); ++p) s.replace(p->start, p->length, QStringLiteral(" "));
}

// Words of letters, marks and numbers, "&" as the word "and", joined by
// single spaces; into a std::string or a QString.
template <class Text>
class WordWriter {
public:
    template <class Piece>
    void letter(const Piece& piece) {
        // A space is written only once another piece follows, so the result has no leading,
        // trailing or doubled spaces however many gaps were reported.
        if (pendingSpace_ && out_.size() > 0) out_ += ' ';
        pendingSpace_ = false;
        out_ += piece;
    }
    void gap() { pendingSpace_ = true; }
    void ampersand() {
        // The gaps on both sides make "R&B" and "R and B" give the same words.
        gap();
        letter("and");
        gap();
    }
    Text take() { return std::move(out_); }

private:
    Text out_;
    bool pendingSpace_ = false;
};

std::string asciiWords(std::string_view text) {
    WordWriter<std::string> w;
    for (char c : text) {
        const char lower = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) w.letter(lower);
        else if (c == '&') w.ampersand();
        else w.gap();
    }
    return w.take();
}

std::string unicodeWords(QStringView text) {
    WordWriter<QString> w;
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, n] = codePointAt(text, i);
        if (c == U'&') w.ampersand();
        else if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) w.letter(text.mid(i, n));
        else w.gap();
        i += n;
    }
    return w.take().toStdString();
}

QString qstring(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A duration as a sort and chaining key: one that is not finite counts as 0.
double durationKey(const LibraryTrack& t) { return std::isfinite(t.duration) ? t.duration : 0; }

double dateKey(const LibraryTrack& t) {
    const double s = secondsSince1970(t.dateAdded);
    // A NaN would break the ordering that the sort relies on; such a track sorts as the oldest
    // instead.
    return std::isnan(s) ? -INFINITY : s;
}

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return lowerCased(ext);
}

} // namespace

std::int64_t DuplicateGroup::id() const {
    if (tracks.empty()) return 0;
    // The smallest id does not depend on which copy is suggested or on the order of the tracks.
    std::int64_t smallest = tracks.front().id;
    for (const auto& t : tracks) smallest = std::min(smallest, t.id);
    return smallest;
}

std::string DuplicateFinder::normalize(std::string_view text) {
    // ASCII folds to its lower case; without brackets or a possible track
    // number nothing else but the word pass applies.
    if (isASCII(text) && text.find_first_of("([") == std::string_view::npos && !mayStartTrackNumber(text))
        return asciiWords(text);
    // The order matters. The noise phrases are lower case, so folding comes first; brackets go
    // before the track number, because in "[HD] 01 Song" the number only becomes leading once the
    // bracket is gone.
    QString s = fold(qstring(text));
    removeNoiseBrackets(s);
    removeTrackNumber(s);
    return unicodeWords(s);
}

std::optional<std::string> DuplicateFinder::matchKey(const LibraryTrack& track) {
    // An untitled track is matched by its file name without the extension.
    std::string text = track.title.empty() ? std::filesystem::path(track.fileName()).stem().string() : track.title;
    // The number has to go before the split below: "01 - Artist - Song" would otherwise yield "01"
    // as the artist.
    if (mayStartTrackNumber(std::string_view(text))) {
        QString q = qstring(text);
        removeTrackNumber(q);
        text = q.toStdString();
    }
    std::string artist = track.artist;
    if (artist.empty()) {
        // Only an empty artist tag triggers the split, and only at the first dash: "Artist - Song
        // - Live" gives the title "Song - Live".
        if (const auto dash = text.find(" - "); dash != std::string::npos) {
            artist = text.substr(0, dash);
            text.erase(0, dash + 3);
        }
    }
    std::string title = normalize(text);
    if (title.empty()) return std::nullopt;
    // The bar cannot occur in normalised text, so artist and title stay distinct. An empty artist
    // is allowed, and such tracks match only others without one.
    return normalize(artist) + "|" + title;
}

double DuplicateFinder::quality(const LibraryTrack& track) {
    const std::string ext = lowerExtension(track.path);
    // 400 lies above the cap of 320 below, so a lossless file outranks any estimated bit rate.
    if (std::find(losslessExtensions.begin(), losslessExtensions.end(), ext) != losslessExtensions.end()) return 400;
    if (const auto rate = bitrate(track)) return std::min(*rate, 320.0);
    return 128;
}

std::optional<double> DuplicateFinder::bitrate(const LibraryTrack& track) {
    // The negated comparison also turns away a NaN duration. For the rest, 9,600,000 bytes over
    // 240 seconds give 320.
    if (!(track.duration > 1) || track.fileSize <= 0) return std::nullopt;
    return double(track.fileSize) * 8 / track.duration / 1000;
}

double DuplicateFinder::keeperScore(const LibraryTrack& track, std::int64_t cues, LibraryDate now) {
    // Age in years of 365 days.
    const double years = (secondsSince1970(now) - secondsSince1970(track.dateAdded)) / 86400 / 365;
    // Cues weigh most: quality 320, two cues, rating 4, ten plays, an edited grid and an age of
    // three years give 320 + 2000 + 1200 + 200 + 500 + 7 = 4227. Plays stop counting at 50, and
    // the age part reaches 0 after ten years. With 0.0 as the first argument of max, a NaN age
    // also adds 0.
    return quality(track) + 1000 * double(cues) + 300 * double(track.rating) +
           20 * double(std::clamp<std::int64_t>(track.playCount, 0, 50)) + (track.gridEdited ? 500 : 0) +
           std::max(0.0, 10 - years);
}

std::vector<DuplicateGroup> DuplicateFinder::groups(const std::vector<LibraryTrack>& tracks,
                                                    const std::unordered_map<std::int64_t, std::int64_t>& cueCounts,
                                                    LibraryDate now) {
    // Buckets in the order of their first track, so the result is reproducible.
    std::unordered_map<std::string, std::size_t> bucketOf;
    // The pointers refer into `tracks`, which must stay unchanged until the groups have been
    // copied out.
    std::vector<std::vector<const LibraryTrack*>> buckets;
    for (const LibraryTrack& t : tracks) {
        if (t.isBridge()) continue;
        auto key = matchKey(t);
        if (!key) continue;
        // A new key is given the index of the bucket about to be appended; a known key keeps its
        // old one.
        const auto [it, added] = bucketOf.try_emplace(std::move(*key), buckets.size());
        if (added) buckets.emplace_back();
        buckets[it->second].push_back(&t);
    }

    const auto cuesOf = [&](const LibraryTrack& t) {
        const auto it = cueCounts.find(t.id);
        return it == cueCounts.end() ? std::int64_t(0) : it->second;
    };
    std::vector<DuplicateGroup> found;
    const auto addGroup = [&](const std::vector<const LibraryTrack*>& run) {
        const LibraryTrack* keeper = run.front();
        double best = keeperScore(*keeper, cuesOf(*keeper), now);
        for (std::size_t i = 1; i < run.size(); ++i) {
            const double score = keeperScore(*run[i], cuesOf(*run[i]), now);
            // On equal scores the earlier track of the run, the one with the shorter duration,
            // stays the keeper.
            if (score > best) best = score, keeper = run[i];
        }
        std::vector<const LibraryTrack*> others;
        for (const LibraryTrack* t : run)
            if (t->id != keeper->id) others.push_back(t);
        // Tracks added at the same time keep their duration order.
        std::stable_sort(others.begin(), others.end(),
                         [](const LibraryTrack* a, const LibraryTrack* b) { return dateKey(*a) < dateKey(*b); });
        DuplicateGroup g{.suggested = keeper->id};
        g.tracks.reserve(others.size() + 1);
        g.tracks.push_back(*keeper);
        for (const LibraryTrack* t : others) g.tracks.push_back(*t);
        found.push_back(std::move(g));
    };
    for (auto& bucket : buckets) {
        if (bucket.size() < 2) continue;
        // Chaining compares neighbours only, so the bucket has to be in duration order first.
        std::stable_sort(bucket.begin(), bucket.end(),
                         [](const LibraryTrack* a, const LibraryTrack* b) { return durationKey(*a) < durationKey(*b); });
        std::vector<const LibraryTrack*> run{bucket.front()};
        for (std::size_t i = 1; i < bucket.size(); ++i) {
            const double previous = durationKey(*run.back()), d = durationKey(*bucket[i]);
            // Durations 200, 202, 204.5 and 210 give a run of the first three, although its ends
            // are 4.5 apart, and 210 starts a new run. A duration of 0 counts as unknown and links
            // to its neighbour whatever the difference, so such a track joins the shortest known
            // copy.
            if (std::abs(d - previous) <= lengthTolerance || d == 0 || previous == 0) {
                run.push_back(bucket[i]);
                continue;
            }
            if (run.size() >= 2) addGroup(run);
            run = {bucket[i]};
        }
        // The last run has no gap after it to close it, so it is added here.
        if (run.size() >= 2) addGroup(run);
    }

    // Larger groups first, then the keeper's title in the user's locale.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    struct Order {
        std::size_t size;
        QCollatorSortKey title;
        std::size_t index;
    };
    // Each sort key is built once, and the sort moves these small records rather than whole groups
    // of tracks.
    std::vector<Order> order;
    order.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        order.push_back({found[i].tracks.size(), collator.sortKey(qstring(found[i].tracks.front().title)), i});
    std::stable_sort(order.begin(), order.end(), [](const Order& a, const Order& b) {
        if (a.size != b.size) return a.size > b.size;
        return a.title.compare(b.title) < 0;
    });
    std::vector<DuplicateGroup> out;
    out.reserve(found.size());
    // Each index occurs once in `order`, so no group is moved from twice.
    for (const Order& o : order) out.push_back(std::move(found[o.index]));
    return out;
}

} // namespace qf

std::size_t std::hash<qf::DuplicateGroup>::operator()(const qf::DuplicateGroup& g) const noexcept {
    // Hashes the two members that equality compares.
    std::size_t h = qf::hashValue(g.suggested);
    for (const auto& t : g.tracks) h = qf::hashCombine(h, std::hash<qf::LibraryTrack>{}(t));
    return h;
}
