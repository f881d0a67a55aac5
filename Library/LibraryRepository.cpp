/*
 * Finds and opens the library database and reads and writes its track rows. open() prepares the
 * folder, migrates the schema and only then hands out the repository. The public track calls enter
 * serial() once and do their work through the private helpers, which take no lock. Track rows rest
 * on one column order shared by trackColumns(), readTrack(), trackValues() and insertTrackRow(),
 * so a change to one needs the same change in the others. Failures travel back as error results,
 * and a row that isn't there is a success with an absent value.
 */
#include "Library/LibraryRepository.h"

#include "Core/Log.h"
#include "Library/LibrarySchema.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <numeric>
#include <system_error>

namespace qf {

namespace fs = std::filesystem;

// ---- data folder ------------------------------------------------------------

fs::path LibraryRepository::appSupportDirectory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    const fs::path root(base.toStdString());
    const fs::path current = root / "Quillfen Pro";
    const fs::path legacy = root / "Zentrope";

    std::error_code ec;
    // symlink_status looks at the entry itself, not at its target, so even a dangling link under
    // the new name counts as existing and holds back the rename.
    const bool currentExists = fs::exists(fs::symlink_status(current, ec));
    const bool legacyExists = fs::exists(fs::symlink_status(legacy, ec));
    if (!currentExists && legacyExists) {
        // One rename, no copying: the data stays where it is on disk.
        fs::rename(legacy, current, ec);
        if (!ec) {
            log::notice(log::Category::Library, std::string_view("Moved library data from the Zentrope folder"));
        } else {
            log::error(log::Category::Library, "Couldn\u2019t move legacy data: " + ec.message());
        }
    }
    // The new path is returned in every case, also when the move failed or neither folder exists;
    // open() creates the folder when it is needed.
    return current;
}

fs::path LibraryRepository::defaultLocation() { return appSupportDirectory() / "library.sqlite"; }

// ---- construction -------------------------------------------------------------

LibraryRepository::LibraryRepository(std::unique_ptr<SQLiteDatabase> db, std::optional<fs::path> location)
    : db_(std::move(db)), location_(std::move(location)) {}

LibraryRepository::~LibraryRepository() = default;

std::expected<std::unique_ptr<LibraryRepository>, qf::Error> LibraryRepository::open(std::optional<fs::path> location) {
    // SQLite's own name for a database that lives in memory only; it stays in use when no location
    // is given.
    std::string path = ":memory:";
    if (location) {
        std::error_code ec;
        const fs::path folder = location->parent_path();
        // A bare file name has an empty parent, and there is no folder to create for it. A folder
        // that already exists is not an error here.
        if (!folder.empty()) fs::create_directories(folder, ec);
        if (ec) {
            return std::unexpected(qf::Error{ec.value(), "Couldn\u2019t create the library folder \u201C" + folder.string() +
                                                             "\u201D: " + ec.message()});
        }
        path = location->string();
    }
    // WAL only once the schema is known good: a file the migration refuses
    // is rolled back in its own journal mode and stays exactly as it was.
    auto db = SQLiteDatabase::open(path, false);
    if (!db) return std::unexpected(qf::Error{db.error().code, db.error().description()});
    // The constructor is private, so std::make_unique can't reach it. From here on the repository
    // owns the connection, and each early return below destroys both. The location can be moved
    // because path already holds its text.
    std::unique_ptr<LibraryRepository> repo(new LibraryRepository(std::move(*db), std::move(location)));
    // Before the repository is shared, so no other call can come first.
    if (auto migrated = LibrarySchema::migrate(*repo->db_); !migrated)
        return std::unexpected(qf::Error{migrated.error().code, migrated.error().description()});
    if (auto wal = repo->db_->useWriteAheadLog(); !wal)
        return std::unexpected(qf::Error{wal.error().code, wal.error().description()});
    return repo;
}

// ---- helper layer ---------------------------------------------------------------

LibraryRepository::Result<void> LibraryRepository::run(const std::string& sql, const Values& values) {
    return db_->run(sql, values);
}

// The order is a contract: the name at place n is read as column n by readTrack() and, counted
// without the id, bound at the same place by trackValues(). A column added here also moves the
// play count and last play, now at 27 and 28, and changes the 26 placeholders of insertTrackRow().
const std::string& LibraryRepository::trackColumns() {
    static const std::string columns =
        "id, path, title, artist, album, genre, year, comment, duration, file_size, date_added,\n"
        "tag_bpm, tag_key, bpm, grid_anchor, grid_edited, key_index, key_confidence, energy,\n"
        "analysis_version, analysis_error, has_artwork, tempo_map, rating, color, bpm_low, bpm_high";
    return columns;
}

// The two sub-queries become columns 27 and 28. For a track without plays COUNT gives 0 and MAX
// gives NULL, which readTrack() turns into an absent last play. The text ends without a space, so
// a clause added to it must start with one.
const std::string& LibraryRepository::trackSelectFrom() {
    static const std::string select = "SELECT " + trackColumns() +
                                      ", (SELECT COUNT(*) FROM history h WHERE h.track_id = tracks.id),\n"
                                      "(SELECT MAX(played_at) FROM history h WHERE h.track_id = tracks.id)"
                                      " FROM tracks";
    return select;
}

namespace {

// The same columns for the whole library at once. history has no index on
// track_id, so the per-row sub-queries above scan every play once per track:
// fine for one track, minutes for 100,000 tracks with a few thousand plays.
// One grouped pass over the history, joined by track id, gives the same
// play count and last play.
const std::string& wholeLibrarySelect(const std::string& columns) {
    // Built once, from the columns of the first call; a later call with other columns would get
    // the same text. The sub-query exposes only track_id, play_count and last_played, so the
    // unqualified track columns stay unambiguous. Tracks without plays find no partner in the LEFT
    // JOIN, hence the COALESCE to 0.
    static const std::string select =
        "SELECT " + columns +
        ",\nCOALESCE(plays.play_count, 0), plays.last_played\n"
        "FROM tracks LEFT JOIN (SELECT track_id, COUNT(*) AS play_count, MAX(played_at) AS last_played\n"
        "    FROM history WHERE track_id IS NOT NULL GROUP BY track_id) plays ON plays.track_id = tracks.id";
    return select;
}

} // namespace

std::optional<MusicalKey> LibraryRepository::keyFromIndex(std::optional<std::int64_t> index) {
    if (!index) return std::nullopt;
    return MusicalKey::fromIndex(*index);
}

SQLiteDatabase::Value LibraryRepository::keyValue(const std::optional<MusicalKey>& key) {
    return key ? Value::integer(key->index()) : Value::null();
}

// Reads by position, not by name, so the row must come from a select that starts with
// trackColumns().
LibraryTrack LibraryRepository::readTrack(const Statement& row) {
    LibraryTrack t;
    t.id = row.integer(0);
    t.path = row.text(1);
    t.title = row.text(2);
    t.artist = row.text(3);
    t.album = row.text(4);
    t.genre = row.text(5);
    t.year = row.optionalInteger(6);
    t.comment = row.text(7);
    t.duration = row.real(8);
    t.fileSize = row.integer(9);
    t.dateAdded = dateFromSecondsSince1970(row.real(10));
    t.tagBPM = row.optionalReal(11);
    t.tagKey = row.optionalText(12);
    t.bpm = row.optionalReal(13);
    t.gridAnchor = row.optionalReal(14);
    t.gridEdited = row.integer(15) != 0;
    t.key = keyFromIndex(row.optionalInteger(16));
    t.keyConfidence = row.optionalReal(17);
    t.energy = row.optionalInteger(18);
    t.analysisVersion = row.integer(19);
    t.analysisError = row.optionalText(20);
    t.hasArtwork = row.integer(21) != 0;
    // Unreadable map text reads as no map.
    if (auto text = row.optionalText(22)) t.tempoMap = TempoMap::decode(std::string_view(*text));
    t.rating = row.integer(23);
    t.colorTag = row.optionalInteger(24);
    t.bpmLow = row.optionalReal(25);
    t.bpmHigh = row.optionalReal(26);
    // The two history columns are optional: a row with only the 27 table columns gets a play count
    // of 0 and no last play. With 28 columns the count is read, and from 29 on the last play too,
    // unless it is NULL.
    const int columns = row.columnCount();
    t.playCount = columns >= 28 ? row.integer(27) : 0;
    if (columns >= 29 && !row.isNull(28)) t.lastPlayed = dateFromSecondsSince1970(row.real(28));
    return t;
}

// The values must follow trackColumns() exactly, since they are bound by position: a swapped pair
// could end up in the wrong columns without an error. Play count and last play are left out
// because they are computed from the history, not stored with the track.
SQLiteDatabase::Values LibraryRepository::trackValues(const LibraryTrack& t, bool includeID) {
    Values v;
    v.reserve(27);
    if (includeID) v.push_back(Value::integer(t.id));
    v.push_back(Value::text(t.path));
    v.push_back(Value::text(t.title));
    v.push_back(Value::text(t.artist));
    v.push_back(Value::text(t.album));
    v.push_back(Value::text(t.genre));
    v.push_back(Value::optionalInteger(t.year));
    v.push_back(Value::text(t.comment));
    v.push_back(Value::real(t.duration));
    v.push_back(Value::integer(t.fileSize));
    v.push_back(Value::real(secondsSince1970(t.dateAdded)));
    v.push_back(Value::optionalReal(t.tagBPM));
    v.push_back(Value::optionalText(t.tagKey));
    v.push_back(Value::optionalReal(t.bpm));
    v.push_back(Value::optionalReal(t.gridAnchor));
    v.push_back(Value::flag(t.gridEdited));
    v.push_back(keyValue(t.key));
    v.push_back(Value::optionalReal(t.keyConfidence));
    v.push_back(Value::optionalInteger(t.energy));
    v.push_back(Value::integer(t.analysisVersion));
    v.push_back(Value::optionalText(t.analysisError));
    v.push_back(Value::flag(t.hasArtwork));
    // A map whose encoding fails is stored as no map.
    v.push_back(Value::optionalText(t.tempoMap ? t.tempoMap->encoded() : std::nullopt));
    v.push_back(Value::integer(t.rating));
    v.push_back(Value::optionalInteger(t.colorTag));
    v.push_back(Value::optionalReal(t.bpmLow));
    v.push_back(Value::optionalReal(t.bpmHigh));
    return v;
}

LibraryRepository::Result<std::vector<LibraryTrack>> LibraryRepository::queryTracks(const std::string& clause,
                                                                                   const Values& values,
                                                                                   std::size_t expectedRows) {
    return query(trackSelectFrom() + clause, values, &LibraryRepository::readTrack, expectedRows);
}

LibraryRepository::Result<std::optional<LibraryTrack>> LibraryRepository::queryFirstTrack(const std::string& clause,
                                                                                        const Values& values) {
    return queryFirst(trackSelectFrom() + clause, values, &LibraryRepository::readTrack);
}

LibraryRepository::Result<LibraryTrack> LibraryRepository::insertTrackRow(LibraryTrack track) {
    static const std::string sql = [] {
        // Cuts the leading "id, " so that SQLite assigns the id itself. That leaves 26 of the 27
        // columns, which is the number of placeholders below and of values from trackValues()
        // without the id.
        std::string columns = trackColumns().substr(std::string_view("id, ").size());
        std::string s = "INSERT INTO tracks (" + columns + ") VALUES (";
        for (int i = 0; i < 26; ++i) s += i ? ", ?" : "?";
        return s + ")";
    }();
    if (auto r = run(sql, trackValues(track, false)); !r) return std::unexpected(r.error());
    // The connection remembers only its latest insert, so the id must be read before another one
    // runs. The lock held by the calling operation keeps other threads' inserts out.
    track.id = lastInsertRowID();
    return track;
}

namespace {

// items[i] becomes the old items[order[i]]; each item is moved once, with no
// second list of the same size.
template <class T>
void permuteInPlace(std::vector<T>& items, std::vector<std::size_t>& order) {
    // Follows each cycle of the permutation once. With items A, B, C and order 2, 0, 1, A is held,
    // C moves to place 0, B to place 2, and A fills place 1: C, A, B. The order must hold each
    // index exactly once, or a cycle would not close or would read outside the list.
    for (std::size_t start = 0; start < items.size(); ++start) {
        if (order[start] == start) continue;
        T held = std::move(items[start]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            items[at] = std::move(items[from]);
            // Marks the place as done, so the outer loop skips it later. The order list is used up
            // this way and ends as 0, 1, 2 and so on.
            order[at] = at;
            at = from;
        }
        items[at] = std::move(held);
        order[at] = at;
    }
}

} // namespace

// ---- tracks -----------------------------------------------------------------------

LibraryRepository::Result<std::vector<LibraryTrack>> LibraryRepository::allTracks() {
    // The count and the select run under one hold of the lock, so no other call on this repository
    // can add or remove tracks between them. The count only sizes the list.
    return serial([&]() -> Result<std::vector<LibraryTrack>> {
        // Sized up front: growing a list of 100,000 tracks step by step
        // costs more than the count.
        auto count = queryFirst("SELECT COUNT(*) FROM tracks", {}, [](const Statement& row) { return row.integer(0); });
        if (!count) return std::unexpected(count.error());
        auto tracks = query(wholeLibrarySelect(trackColumns()), {}, &LibraryRepository::readTrack,
                            std::size_t(count->value_or(0)));
        if (!tracks) return tracks;
        // Newest first, equal dates by higher id: the order of ORDER BY
        // date_added DESC, id DESC, sorted here on the two keys rather than by
        // SQLite over whole rows (a third of the time for a large library).
        std::vector<std::size_t> order(tracks->size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        // Sorts indexes, so the large track objects stay put until the final permutation. The ids
        // are unique, which leaves no ties, so it doesn't matter that std::sort is not stable. Ids
        // 1, 2, 3 with dates 5, 9, 9 give the order 2, 1, 0, that is ids 3, 2, 1.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const double da = secondsSince1970((*tracks)[a].dateAdded), db = secondsSince1970((*tracks)[b].dateAdded);
            if (da != db) return da > db;
            return (*tracks)[a].id > (*tracks)[b].id;
        });
        permuteInPlace(*tracks, order);
        return tracks;
    });
}

LibraryRepository::Result<std::optional<LibraryTrack>> LibraryRepository::track(TrackID id) {
    return serial([&] { return queryFirstTrack(" WHERE id = ?", {Value::integer(id)}); });
}

LibraryRepository::Result<std::optional<LibraryRepository::TrackID>> LibraryRepository::trackID(const std::string& path) {
    return serial([&] {
        return queryFirst("SELECT id FROM tracks WHERE path = ?", {Value::text(path)},
                          [](const Statement& row) { return row.integer(0); });
    });
}

LibraryRepository::Result<std::unordered_set<std::string>> LibraryRepository::allPaths() {
    return serial([&]() -> Result<std::unordered_set<std::string>> {
        auto paths = query("SELECT path FROM tracks", {}, [](const Statement& row) { return row.text(0); });
        if (!paths) return std::unexpected(paths.error());
        // The strings are moved into the set rather than copied; the vector is thrown away right
        // after.
        return std::unordered_set<std::string>(std::make_move_iterator(paths->begin()),
                                               std::make_move_iterator(paths->end()));
    });
}

LibraryRepository::Result<LibraryTrack> LibraryRepository::insert(const std::string& path, const ImportedMetadata& m,
                                                                  LibraryDate dateAdded) {
    return serial([&]() -> Result<LibraryTrack> {
        // Uses the helper and not track() or trackID(): a public call from in here would enter
        // serial() a second time and end the program. Lookup and insert share one hold of the
        // lock, so two threads adding the same path through this repository can't both find it
        // free.
        auto existing = queryFirstTrack(" WHERE path = ?", {Value::text(path)});
        if (!existing) return std::unexpected(existing.error());
        if (*existing) return std::move(**existing);
        // Fields not named here, such as the analysis results, take the default values of
        // LibraryTrack.
        return insertTrackRow(LibraryTrack{
            .path = path,
            .title = m.title,
            .artist = m.artist,
            .album = m.album,
            .genre = m.genre,
            .year = m.year,
            .comment = m.comment,
            .duration = m.duration,
            .fileSize = m.fileSize,
            .dateAdded = dateAdded,
            .tagBPM = m.tagBPM,
            .tagKey = m.tagKey,
        });
    });
}

LibraryRepository::Result<LibraryTrack> LibraryRepository::insertGenerated(const std::string& path,
                                                                           const ImportedMetadata& m,
                                                                           const TempoMap& tempoMap,
                                                                           std::int64_t energy, LibraryDate dateAdded) {
    return serial([&] {
        // One transaction: a failed insert must not have deleted the older track.
        return transaction([&]() -> Result<LibraryTrack> {
            // Deleting a path that isn't stored changes no row and still succeeds, so a first
            // render and a repeated one take the same way.
            if (auto r = run("DELETE FROM tracks WHERE path = ?", {Value::text(path)}); !r)
                return std::unexpected(r.error());
            // Tempo and grid come from the tempo map the track was rendered with, not from an
            // analysis. Marking the grid as edited makes a later saveAnalysis() keep them, and the
            // row carries the current analysis version from the start.
            return insertTrackRow(LibraryTrack{
                .path = path,
                .title = m.title,
                .artist = m.artist,
                .album = m.album,
                .genre = m.genre,
                .comment = m.comment,
                .duration = m.duration,
                .fileSize = m.fileSize,
                .dateAdded = dateAdded,
                .bpm = tempoMap.startBPM,
                .gridAnchor = tempoMap.offset,
                .gridEdited = true,
                .energy = energy,
                .analysisVersion = TrackAnalysis::currentVersion,
                .tempoMap = tempoMap,
            });
        });
    });
}

LibraryRepository::Result<void> LibraryRepository::setHasArtwork(bool hasArtwork, TrackID id) {
    return serial([&] {
        // An id that isn't in the table matches no row, and the call still reports success.
        return run("UPDATE tracks SET has_artwork = ? WHERE id = ?", {Value::flag(hasArtwork), Value::integer(id)});
    });
}

} // namespace qf
