/*
 * Makes up a library of tracks in memory and, when asked, writes it to a SQLite file. All random
 * draws come from one generator in sequence: first the artists, then song by song the shared
 * facts, the number of copies and each copy's own variations. Adding, removing or moving a draw
 * therefore changes everything generated after it, and figures measured on the library before and
 * after such a change no longer compare. The writer first lets the repository create the schema,
 * then generates the tracks and inserts them over a second connection.
 */
#include "GeneratedLibrary.h"

#include "Analysis/TrackAnalysis.h"
#include "Library/LibraryRepository.h"
#include "Library/SQLiteDatabase.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace qf::bench {

long trackCount(const std::vector<std::string>& args, const char* command) {
    return positiveOption(args, "--tracks", 100000, command);
}

namespace {

// ASCII letters as their full-width forms.
std::string fullWidth(const std::string& s) {
    std::string out;
    for (char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            // Capitals start at U+FF21 and small letters 0x20 above, at U+FF41. Code points in
            // this range take three bytes in UTF-8, built by the next three lines: 'A' becomes EF
            // BC A1 and 'a' becomes EF BD 81. Digits, spaces and other bytes pass through
            // unchanged.
            const char32_t cp = 0xFF21 + char32_t(c >= 'a' ? c - 'a' + 0x20 : c - 'A');
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += c;
        }
    }
    return out;
}

// Replaces only the small letters e and a, so "dance" becomes "dàncé" and a title with neither
// comes back as it was. The result is built anew because each replacement takes two bytes where
// the letter took one.
std::string accented(std::string s) {
    std::string out;
    for (char c : s) out += c == 'e' ? std::string("\u00E9") : c == 'a' ? std::string("\u00E0") : std::string(1, c);
    return out;
}

std::string upper(std::string s) {
    // The plain range test doesn't depend on the locale and leaves the bytes of multi-byte UTF-8
    // characters alone.
    for (char& c : s) c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    return s;
}

} // namespace

// Returns exactly `count` tracks, which must not be negative because it is cast to an unsigned
// size for the reservation. A smaller count gives the opening part of the list a larger one gives.
std::vector<qf::LibraryTrack> generatedLibrary(long count) {
    std::mt19937_64 rng(20260601);
    // Gives 0 to n - 1, so n must be above 0 and must match the length of the array it indexes: 20
    // for words and genres, 10 for either list of names.
    const auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };

    const char* const words[] = {"night", "summer", "dance", "fire",  "heart", "city",  "river", "light",
                                 "dream", "gold",   "echo",  "storm", "velvet", "neon", "ocean", "shadow",
                                 "rhythm", "sunset", "spirit", "wave"};
    const char* const genres[] = {"House",  "Techno", "Deep House", "Tech House", "Trance",  "Drum & Bass", "Dubstep",
                                  "Disco",  "Funk",   "Hip-Hop",    "Salsa",      "Bachata", "Reggaeton",   "Pop",
                                  "Electro", "Garage", "Ambient",   "Breaks",     "Soul",    "Afro House"};
    const char* const asciiNames[] = {"Daft", "Nova", "Kid", "Luna", "Max", "DJ Sam", "Orbit", "Tom", "Ella", "Rex"};
    const char* const otherNames[] = {"Beyonc\u00E9", "Bj\u00F6rk",   "Sigur R\u00F3s", "C\u00E9line",
                                      "\u00D3lafur",  "Zo\u00EB",     "M\u00F6tley",    "\u5742\u672C",
                                      "\u0411\u0438", "\u00C9milie"};
    std::vector<std::string> artists;
    for (int i = 0; i < 5000; ++i) {
        // A fifth of the names are not ASCII.
        const char* first = i % 5 == 0 ? otherNames[pick(10)] : asciiNames[pick(10)];
        // The initial comes from one word and the rest from another, as in "Nova Nlight7". The
        // index at the end keeps all 5,000 names distinct even when the words repeat.
        artists.push_back(std::string(first) + " " + upper(words[pick(20)]).substr(0, 1) + words[pick(20)] +
                          std::to_string(i));
    }

    std::vector<qf::LibraryTrack> tracks;
    tracks.reserve(std::size_t(count));
    // Counts songs, not tracks: with copies a song yields 1.15 tracks on average, so 100,000
    // tracks need about 87,000 songs. The song number ends the title, so two different songs don't
    // share one.
    for (long song = 0; long(tracks.size()) < count; ++song) {
        const std::string artist = artists[pick(artists.size())];
        const std::string title = std::string(words[pick(20)]) + " " + words[pick(20)] + " " + std::to_string(song);
        const double duration = uniform(180, 420);
        const double bpm = uniform(70, 180);
        const auto key = qf::MusicalKey(std::int64_t(pick(12)), pick(2) == 0);
        const std::int64_t energy = std::int64_t(pick(10)) + 1;
        const std::string genre = genres[pick(20)];
        // One song in ten gets two or three entries, with equal chance; the others get one.
        const int copies = pick(10) == 0 ? 2 + int(pick(2)) : 1;
        // The second condition cuts a group of copies short when the count is reached, so the list
        // never runs over.
        for (int c = 0; c < copies && long(tracks.size()) < count; ++c) {
            std::string t = title;
            // The first entry keeps the plain title. Each later copy starts again from that title,
            // so variations don't pile up.
            if (c > 0) {
                switch (pick(5)) {
                case 0: t += pick(2) ? " (Official Video)" : " [HD]"; break;
                case 1: t = upper(t); break;
                case 2: t = accented(t); break;
                case 3: t = fullWidth(t); break;
                default: t = "0" + std::to_string(1 + pick(9)) + ". " + t; break;
                }
            }
            // Taken before the push, so the track with id n sits at index n - 1.
            const std::int64_t id = std::int64_t(tracks.size()) + 1;
            // Each copy draws its own duration offset of up to 1.5 s either way: a 200 s song may
            // appear as 198.5 s and 201.5 s, the widest gap possible. The date is drawn in days
            // and multiplied by 86,400 to give seconds.
            qf::LibraryTrack track{.id = id,
                                   .path = "/music/" + std::to_string(id) + (pick(4) ? ".mp3" : ".flac"),
                                   .title = t,
                                   .artist = artist,
                                   .genre = genre,
                                   .duration = duration + uniform(-1.5, 1.5),
                                   .fileSize = std::int64_t(uniform(4e6, 1.2e7)),
                                   .dateAdded = benchNow - std::chrono::duration<double>(uniform(0, 3000) * 86400)};
            // Copies differ slightly in tempo too, by at most 0.1 BPM, while key and energy stay
            // the same for the whole song.
            track.bpm = bpm + uniform(-0.05, 0.05);
            track.key = key;
            track.energy = energy;
            track.rating = std::int64_t(pick(6));
            track.playCount = std::int64_t(pick(30));
            tracks.push_back(std::move(track));
        }
    }
    return tracks;
}

// The store makes and migrates the file; the rows then go in over a
// connection of our own in one transaction (the store's insert commits each
// row, far too slowly for 100,000), analysed as the analysis would store them.
bool writeGeneratedLibrary(const std::filesystem::path& file, long count, const char* command) {
    using Value = qf::SQLiteDatabase::Value;
    // The repository lives only as long as this if statement, so it is gone before the second
    // connection opens the file.
    if (auto repository = qf::LibraryRepository::open(file); !repository) {
        std::fprintf(stderr, "%s: %s\n", command, repository.error().description().c_str());
        return false;
    }
    auto db = qf::SQLiteDatabase::open(file.string());
    if (!db) {
        std::fprintf(stderr, "%s: %s\n", command, db.error().description().c_str());
        return false;
    }
    const auto tracks = generatedLibrary(count);
    // The first failed insert leaves the loop and returns its error to the transaction.
    auto written = (*db)->transaction([&]() -> qf::SQLiteDatabase::Result<void> {
        for (const auto& t : tracks) {
            // The 16 columns, placeholders and values must stay in the same order. The tempo fills
            // both tag_bpm and bpm; the file size, grid anchor and key confidence are constants,
            // and the generated size, rating and play count are not written.
            auto row = (*db)->run(
                "INSERT INTO tracks (id, path, title, artist, album, genre, duration, file_size, date_added, tag_bpm,"
                " bpm, grid_anchor, key_index, key_confidence, energy, analysis_version)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {Value::integer(t.id), Value::text(t.path), Value::text(t.title), Value::text(t.artist),
                 Value::text(t.album), Value::text(t.genre), Value::real(t.duration), Value::integer(8'000'000),
                 Value::real(qf::secondsSince1970(t.dateAdded)), t.bpm ? Value::real(*t.bpm) : Value::null(),
                 t.bpm ? Value::real(*t.bpm) : Value::null(), t.bpm ? Value::real(0.12) : Value::null(),
                 t.key ? Value::integer(t.key->index()) : Value::null(), Value::real(0.8),
                 Value::integer(t.energy.value_or(5)), Value::integer(qf::TrackAnalysis::currentVersion)});
            if (!row) return row;
        }
        return {};
    });
    if (!written) {
        std::fprintf(stderr, "%s: insert: %s\n", command, written.error().description().c_str());
        return false;
    }
    return true;
}

} // namespace qf::bench
