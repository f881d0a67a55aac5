/*
 * Exercises the track side of the library repository against a real SQLite database, from plain
 * inserts and lookups to generated tracks and the choice of data folder. Most tests go through
 * TestLibrary: they call `repo`, then use raw `exec` and `count` to plant rows or to look at
 * storage without the repository in between. Play counts and last plays have no column of their
 * own, so tests alter the history table and read the track again. The folder tests change HOME and
 * XDG_DATA_HOME for the whole process, so they must not overlap with other threads that read the
 * environment.
 */
#include "Library/LibraryRepository.h"
#include "Library/LibrarySchema.h"
#include "TestLibrary.h"

#include "Core/Log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using qf::dateFromSecondsSince1970;
using qf::ImportedMetadata;
using qf::LibraryRepository;
using qf::LibraryTrack;
using qf::test::TestLibrary;
using V = qf::SQLiteDatabase::Value;

// The track returned by insert must equal a fresh read of the same row, so callers can use it
// without reading again.
TEST(LibraryRepository, NewTrackReadsBackUnanalysed) {
    TestLibrary lib;
    ImportedMetadata m("Song");
    m.artist = "Artist";
    m.year = 2001;
    m.duration = 215.5;
    m.fileSize = 1234;
    // Tag values are kept apart from analysed ones: 124 and "Am" are stored as tags while `bpm`
    // and `key` stay empty below.
    m.tagBPM = 124;
    m.tagKey = "Am";
    // Passing artwork bytes does not raise `hasArtwork`; the flag is still false when the track is
    // read back.
    m.artwork = qf::Bytes{1, 2, 3};
    // A quarter second is exact in binary floating point, so the date can be compared with plain
    // equality after the round trip.
    auto t = lib.repo->insert("/m/song.mp3", m, dateFromSecondsSince1970(1700000000.25));
    ASSERT_TRUE(t);
    EXPECT_GT(t->id, 0);
    const LibraryTrack back = lib.reread(t->id);
    EXPECT_EQ(back, *t);
    EXPECT_EQ(back.title, "Song");
    EXPECT_EQ(back.artist, "Artist");
    EXPECT_EQ(back.year, 2001);
    EXPECT_EQ(back.duration, 215.5);
    EXPECT_EQ(back.fileSize, 1234);
    EXPECT_EQ(back.tagBPM, 124);
    EXPECT_EQ(back.tagKey, "Am");
    EXPECT_EQ(qf::secondsSince1970(back.dateAdded), 1700000000.25);
    EXPECT_EQ(back.analysisVersion, 0);
    EXPECT_FALSE(back.bpm || back.gridAnchor || back.key || back.keyConfidence || back.energy || back.analysisError ||
                 back.tempoMap || back.bpmLow || back.bpmHigh || back.colorTag || back.lastPlayed);
    EXPECT_FALSE(back.gridEdited || back.hasArtwork);
    EXPECT_EQ(back.rating, 0);
    EXPECT_EQ(back.playCount, 0);
    EXPECT_TRUE(back.needsAnalysis());
    // Dates are REAL seconds since 1970 in the file.
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM tracks WHERE typeof(date_added) = 'real' AND date_added = 1700000000.25"), 1);
}

// A second insert at a known path hands back the existing row. The new title and date (900) are
// ignored, so the track keeps "First title" and 100, and the row count stays 1.
TEST(LibraryRepository, InsertIsIdempotentByPath) {
    TestLibrary lib;
    const LibraryTrack first = lib.add("/m/a.mp3", 100, "First title");
    // This play makes the second insert prove that it returns the full stored track, play count
    // and last play included, and not just the bare columns.
    lib.exec("INSERT INTO history (track_id, played_at) VALUES (?, 500)", {V::integer(first.id)});
    auto again = lib.repo->insert("/m/a.mp3", ImportedMetadata("Other title"), dateFromSecondsSince1970(900));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first.id);
    EXPECT_EQ(again->title, "First title");
    EXPECT_EQ(qf::secondsSince1970(again->dateAdded), 100);
    EXPECT_EQ(again->playCount, 1);
    EXPECT_EQ(again->lastPlayed, dateFromSecondsSince1970(500));
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM tracks"), 1);
}

TEST(LibraryRepository, LookupsAndOrdering) {
    TestLibrary lib;
    auto empty = lib.repo->allTracks();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // The dates 100, 300, 100 put b first and leave a and c tied, so only the id decides that c
    // comes before a.
    const auto a = lib.add("/m/a.mp3", 100);
    const auto b = lib.add("/m/b.mp3", 300);
    const auto c = lib.add("/m/c.mp3", 100);
    auto all = lib.repo->allTracks();
    ASSERT_TRUE(all);
    std::vector<std::int64_t> ids;
    for (const auto& t : *all) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{b.id, c.id, a.id})); // newest first, then higher id

    // Lookups have two layers: the outer `*` unwraps the database result, and the inner optional
    // says whether a row was found. An unknown path or id is therefore a success holding nullopt,
    // not an error.
    EXPECT_EQ(*lib.repo->trackID("/m/b.mp3"), b.id);
    EXPECT_EQ(*lib.repo->trackID("/m/none.mp3"), std::nullopt);
    EXPECT_EQ(*lib.repo->track(9999), std::nullopt);
    EXPECT_EQ(*lib.repo->allPaths(), (std::unordered_set<std::string>{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}));

    // A path with quotes and SQL in it is only ever a bound value.
    const auto odd = lib.add("/m/it's'; DROP TABLE tracks; --.mp3");
    EXPECT_EQ(*lib.repo->trackID(odd.path), odd.id);
}

// Play statistics are worked out from history for both the single read and the full listing, and
// the two must agree.
TEST(LibraryRepository, PlayCountAndLastPlayFollowTheHistory) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3");
    const auto other = lib.add("/m/b.mp3");
    // Track t gets plays at 50 and 75.5, so its count is 2 and its last play 75.5. The row without
    // a track has the latest time, 120, and must not leak into either track's figures.
    lib.exec("INSERT INTO history (track_id, played_at) VALUES (?, 50), (?, 75.5), (?, 99), (NULL, 120)",
             {V::integer(t.id), V::integer(t.id), V::integer(other.id)});
    auto played = lib.reread(t.id);
    EXPECT_EQ(played.playCount, 2);
    EXPECT_EQ(played.lastPlayed, dateFromSecondsSince1970(75.5));
    const auto all = lib.repo->allTracks();
    ASSERT_TRUE(all);
    for (const auto& listed : *all) {
        EXPECT_EQ(listed.playCount, listed.id == t.id ? 2 : 1) << listed.path;
        EXPECT_EQ(listed.lastPlayed, dateFromSecondsSince1970(listed.id == t.id ? 75.5 : 99)) << listed.path;
    }
    // Removing the history rows alone resets the count to 0 and the last play to none; nothing in
    // `tracks` needs updating.
    lib.exec("DELETE FROM history WHERE track_id = ?", {V::integer(t.id)});
    auto cleared = lib.reread(t.id);
    EXPECT_EQ(cleared.playCount, 0);
    EXPECT_FALSE(cleared.lastPlayed);
}

// Valid indexes run from 0 to 23. Those from 12 up set the flag and drop 12, so 21 reads as
// MusicalKey(9, true), since 21 - 12 = 9. Values just outside either end, -1 and 24, must read as
// no key and not wrap round.
TEST(LibraryRepository, KeyIndexOutsideTheKeysReadsAsNoKey) {
    TestLibrary lib;
    struct Row {
        std::optional<std::int64_t> stored;
        std::optional<qf::MusicalKey> expected;
    };
    const std::vector<Row> rows{
        {5, qf::MusicalKey(5, false)}, {21, qf::MusicalKey(9, true)}, {23, qf::MusicalKey(11, true)},
        {0, qf::MusicalKey(0, false)}, {24, std::nullopt},             {-1, std::nullopt},
        {30, std::nullopt},            {std::nullopt, std::nullopt},
    };
    const auto t = lib.add("/m/a.mp3");
    for (const auto& r : rows) {
        // Raw SQL is used so that out-of-range indexes reach the column unchanged. One track is
        // reused for all rows, so each update replaces the previous index.
        lib.exec("UPDATE tracks SET key_index = ? WHERE id = ?", {V::optionalInteger(r.stored), V::integer(t.id)});
        EXPECT_EQ(lib.reread(t.id).key, r.expected) << (r.stored ? std::to_string(*r.stored) : "NULL");
    }
}

// The JSON lacks its closing brace. Such a column costs the track only its tempo map; reading the
// row itself still works.
TEST(LibraryRepository, UnreadableTempoMapReadsAsNone) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3");
    lib.exec("UPDATE tracks SET tempo_map = '{\"startBPM\": 120' WHERE id = ?", {V::integer(t.id)});
    EXPECT_FALSE(lib.reread(t.id).tempoMap);
}

// A generated track takes over its path by deleting the older row and inserting a new one.
// Whatever hung on the old track goes with it, except its plays, which stay in history without a
// track.
TEST(LibraryRepository, InsertGeneratedReplacesTheTrackAtItsPath) {
    TestLibrary lib;
    const auto old = lib.add("/m/bridge.wav");
    // The old track gets one row in every dependent table, so the zero counts at the end show that
    // something was really removed.
    ASSERT_TRUE(lib.repo->saveCue(qf::HotCue(0, 1.0), old.id));
    ASSERT_TRUE(lib.repo->saveFeatures(qf::StructureFeatures({1}, {2}, {3}, {4}, {5}), old.id));
    lib.exec("INSERT INTO crates (id, name, created_at) VALUES (1, 'c', 0)");
    lib.exec("INSERT INTO crate_tracks (crate_id, track_id) VALUES (1, ?)", {V::integer(old.id)});
    lib.exec("INSERT INTO sets (id, name, created_at) VALUES (1, 's', 0)");
    lib.exec("INSERT INTO set_tracks (set_id, track_id, position) VALUES (1, ?, 0)", {V::integer(old.id)});
    lib.exec("INSERT INTO history (track_id, played_at) VALUES (?, 10)", {V::integer(old.id)});

    // The first tempo and the last argument reappear as the track's `bpm` (120) and `gridAnchor`
    // (0.125). The end tempo of 128.4 is shown in the label as 128.
    const qf::TempoMap map(120, 128.4, 16, 32, 16, 4, 0.125);
    ImportedMetadata m("Bridge A \u2192 B");
    m.duration = 64;
    auto made = lib.repo->insertGenerated("/m/bridge.wav", m, map, 6, dateFromSecondsSince1970(2000));
    ASSERT_TRUE(made) << made.error().description();
    // The id must be new although the deleted row held the only one in use. With a reused id,
    // anything still holding the old id would silently point at the generated track.
    EXPECT_NE(made->id, old.id);
    const auto back = lib.reread(made->id);
    EXPECT_EQ(back, *made);
    EXPECT_EQ(back.tempoMap, map);
    EXPECT_EQ(back.bpm, 120);
    EXPECT_EQ(back.gridAnchor, 0.125);
    EXPECT_TRUE(back.gridEdited);
    EXPECT_EQ(back.energy, 6);
    // The grid and energy are supplied by the caller, so the track already counts as analysed and
    // must not ask for analysis.
    EXPECT_EQ(back.analysisVersion, 2);
    EXPECT_FALSE(back.needsAnalysis());
    EXPECT_EQ(back.bpmLabel(), "120\u2192128");
    EXPECT_EQ(back.title, "Bridge A \u2192 B");
    EXPECT_EQ(*lib.repo->track(old.id), std::nullopt);
    EXPECT_TRUE(lib.repo->cues(made->id)->empty());
    for (const char* table : {"cue_points", "crate_tracks", "set_tracks", "track_features"})
        EXPECT_EQ(lib.count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    // The play survives the deletion with its track link set to NULL, which keeps the history
    // complete.
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM history WHERE track_id IS NULL"), 1);
}

// Removing the old row and inserting the new one must succeed or fail together. If the insert is
// refused after the delete, the older track has to come back unchanged.
TEST(LibraryRepository, FailedGeneratedInsertKeepsTheOlderTrack) {
    TestLibrary lib;
    const auto old = lib.add("/m/bridge.wav");
    // The trigger refuses every insert into `tracks`, so it can only be created once `old` is in
    // place.
    lib.exec("CREATE TRIGGER no_insert BEFORE INSERT ON tracks BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto made = lib.repo->insertGenerated("/m/bridge.wav", ImportedMetadata("B"), qf::TempoMap(120, 124, 4, 8, 4, 4, 0),
                                          5, dateFromSecondsSince1970(1));
    ASSERT_FALSE(made);
    // RAISE(ABORT) surfaces as a constraint failure. The error carries the primary code 19 and the
    // trigger's own text as its message.
    EXPECT_EQ(made.error().code, SQLITE_CONSTRAINT);
    EXPECT_EQ(made.error().description(), "Database error 19: refused");
    EXPECT_EQ(lib.reread(old.id), old);
}

TEST(LibraryRepository, SetHasArtwork) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3");
    ASSERT_TRUE(lib.repo->setHasArtwork(true, t.id));
    EXPECT_TRUE(lib.reread(t.id).hasArtwork);
    ASSERT_TRUE(lib.repo->setHasArtwork(false, t.id));
    EXPECT_FALSE(lib.reread(t.id).hasArtwork);
    EXPECT_TRUE(lib.repo->setHasArtwork(true, 999)); // a missing id changes nothing
}

// Opening with nullopt gives a working library without a file, so `location()` is empty.
TEST(LibraryRepository, InMemoryLibraryWorks) {
    auto repo = LibraryRepository::open(std::nullopt);
    ASSERT_TRUE(repo);
    EXPECT_FALSE((*repo)->location());
    auto t = (*repo)->insert("/m/a.mp3", ImportedMetadata("A"), qf::libraryNow());
    ASSERT_TRUE(t);
    EXPECT_EQ((*repo)->allTracks()->size(), 1u);
}

TEST(LibraryRepository, OpenCreatesTheFolderOrSaysWhyNot) {
    qf::test::TestFolder folder;
    // Two folder levels are missing here; SQLite creates a file but not its parent folders, so the
    // repository has to make them first.
    const auto nested = folder.path() / "a" / "b" / "library.sqlite";
    auto repo = LibraryRepository::open(nested);
    ASSERT_TRUE(repo) << repo.error().description();
    EXPECT_EQ((*repo)->location(), nested);
    EXPECT_TRUE(std::filesystem::exists(nested));

    // A regular file sits where a folder is needed, so creating the folder fails and the error
    // must name that step.
    std::ofstream(folder.file("plain-file")) << "x";
    auto blocked = LibraryRepository::open(folder.path() / "plain-file" / "library.sqlite");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().description().find("Couldn\u2019t create the library folder"), std::string::npos)
        << blocked.error().description();
}

// Prepares a version 5 file by hand, with a table that collides with a later step. Opening must
// report SQLite's error and leave the file at version 5.
TEST(LibraryRepository, FailedMigrationFailsTheOpenAndLeavesTheFile) {
    qf::test::TestFolder folder;
    const auto file = folder.file("library.sqlite");
    {
        // The inner scope closes this connection before the repository opens the same file.
        auto db = qf::SQLiteDatabase::open(file);
        ASSERT_TRUE(db);
        for (const auto& step : qf::LibrarySchema::steps()) {
            if (step.number <= 5) {
                ASSERT_TRUE((*db)->execute(std::string(step.script)));
            }
        }
        ASSERT_TRUE((*db)->execute("CREATE TABLE history (x)"));
        ASSERT_TRUE((*db)->setUserVersion(5));
    }
    auto repo = LibraryRepository::open(std::filesystem::path(file));
    ASSERT_FALSE(repo);
    EXPECT_EQ(repo.error().code, SQLITE_ERROR);
    // `rfind` with position 0 tests for a prefix, so the wording SQLite puts after the code is
    // left open.
    EXPECT_EQ(repo.error().description().rfind("Database error 1: ", 0), 0u) << repo.error().description();
    auto db = qf::SQLiteDatabase::open(file);
    EXPECT_EQ((*db)->userVersion(), 5);
}

// ---- the data folder ----------------------------------------------------------

namespace {

// Points HOME and XDG_DATA_HOME at a temporary folder for one test.
class TemporaryHome {
public:
    // The old values are saved before either variable is overwritten. `folder` already exists at
    // this point because members are constructed before the constructor body runs.
    explicit TemporaryHome(bool withXdg) {
        save("HOME", home_);
        save("XDG_DATA_HOME", xdg_);
        setenv("HOME", folder.path().c_str(), 1);
        if (withXdg) setenv("XDG_DATA_HOME", (folder.path() / "xdg").c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }
    // The destructor body runs before the members are destroyed, so the environment stops pointing
    // at `folder` before that object goes away.
    ~TemporaryHome() {
        restore("HOME", home_);
        restore("XDG_DATA_HOME", xdg_);
    }
    // This is the data home only when constructed with `withXdg` true; otherwise the variable is
    // unset and the path is unused.
    std::filesystem::path dataHome() const { return folder.path() / "xdg"; }
    qf::test::TestFolder folder;

private:
    static void save(const char* name, std::optional<std::string>& into) {
        // The text is copied at once because a later setenv may invalidate the pointer. An unset
        // variable leaves `into` empty, which `restore` turns back into unset, distinct from set
        // but blank.
        if (const char* v = std::getenv(name)) into = v;
    }
    static void restore(const char* name, const std::optional<std::string>& v) {
        if (v) setenv(name, v->c_str(), 1);
        else unsetenv(name);
    }
    std::optional<std::string> home_, xdg_;
};

} // namespace

// XDG_DATA_HOME wins when it is set; without it the folder falls back to .local/share under HOME.
// Asking for the path alone must not create anything when there is no legacy folder to move.
TEST(LibraryRepositoryFolder, IsQuillfenProUnderTheDataHome) {
    {
        TemporaryHome home(true);
        EXPECT_EQ(LibraryRepository::appSupportDirectory(), home.dataHome() / "Quillfen Pro");
        EXPECT_EQ(LibraryRepository::defaultLocation(), home.dataHome() / "Quillfen Pro" / "library.sqlite");
        EXPECT_FALSE(std::filesystem::exists(home.dataHome() / "Quillfen Pro")); // not created
    }
    {
        TemporaryHome home(false);
        EXPECT_EQ(LibraryRepository::appSupportDirectory(), home.folder.path() / ".local/share/Quillfen Pro");
    }
}

TEST(LibraryRepositoryFolder, MovesTheZentropeFolderOnceBeforeOpening) {
    TemporaryHome home(true);
    const auto legacy = home.dataHome() / "Zentrope";
    {
        // The legacy library is a real database with one track, closed at the end of this scope so
        // that no connection is open during the move.
        auto old = LibraryRepository::open(legacy / "library.sqlite");
        ASSERT_TRUE(old);
        ASSERT_TRUE((*old)->insert("/m/kept.mp3", ImportedMetadata("Kept"), qf::libraryNow()));
    }
    // A file beside the database shows that the whole folder moves, not just the library file.
    std::filesystem::create_directories(legacy / "Artwork");
    std::ofstream(legacy / "Artwork" / "1.jpg") << "jpg";

    // Installed after the legacy folder is filled, so it starts out with none of the lines logged
    // while doing that.
    qf::log::TestSink sink;
    auto repo = LibraryRepository::open(LibraryRepository::defaultLocation());
    ASSERT_TRUE(repo) << repo.error().description();
    EXPECT_TRUE(sink.contains("Library", "Moved library data from the Zentrope folder"));
    EXPECT_FALSE(std::filesystem::exists(legacy));
    EXPECT_TRUE(std::filesystem::exists(home.dataHome() / "Quillfen Pro" / "Artwork" / "1.jpg"));
    EXPECT_TRUE((*repo)->trackID("/m/kept.mp3")->has_value());

    // Done once: with the new folder there, a new legacy folder stays put.
    std::filesystem::create_directories(legacy);
    // Drops the line logged by the first move, so the final count of 0 covers only the second
    // call.
    sink.clear();
    EXPECT_EQ(LibraryRepository::appSupportDirectory(), home.dataHome() / "Quillfen Pro");
    EXPECT_TRUE(std::filesystem::exists(legacy));
    EXPECT_EQ(sink.lines().size(), 0u);
}

namespace {

// Makes a folder refuse renames inside it, also for root (immutable flag);
// false when the file system or the process cannot.
bool lockFolder(const std::filesystem::path& folder, bool locked) {
    // Root is not held back by permission bits, so they only work for an ordinary user; root needs
    // the immutable flag instead.
    if (::geteuid() != 0) {
        using std::filesystem::perms;
        std::error_code ec;
        // Renaming an entry needs write permission on the folder that holds it. Keeping read and
        // execute lets paths inside still be looked up.
        std::filesystem::permissions(folder, locked ? perms::owner_read | perms::owner_exec : perms::owner_all, ec);
        return !ec;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes. If this fails, the
    // short circuit below skips the write, which would otherwise clear the other flags.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = locked ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// A failed move must not stop the caller: it still gets the current folder's path, a log line says
// why, and the legacy folder stays in place.
TEST(LibraryRepositoryFolder, FailedMoveIsLoggedAndTheCurrentFolderReturned) {
    TemporaryHome home(true);
    std::filesystem::create_directories(home.dataHome() / "Zentrope");
    if (!lockFolder(home.dataHome(), true)) GTEST_SKIP() << "cannot make a folder refuse renames here";
    qf::log::TestSink sink;
    const auto folder = LibraryRepository::appSupportDirectory();
    // Unlocking comes straight after the call, ahead of the checks, because a locked folder would
    // also refuse to have its contents deleted.
    lockFolder(home.dataHome(), false);
    EXPECT_EQ(folder, home.dataHome() / "Quillfen Pro");
    EXPECT_TRUE(sink.containsPrefix("Library", "Couldn\u2019t move legacy data: "));
    EXPECT_TRUE(std::filesystem::exists(home.dataHome() / "Zentrope"));
}
