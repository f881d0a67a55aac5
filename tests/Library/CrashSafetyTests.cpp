// The library file survives its process being killed at any moment: a forked
// writer adds tracks, cues, crates, crate rows and feature blobs through the
// repository and reports each call once it has returned; it is killed with
// SIGKILL after a random time, then the file must open, pass SQLite's
// integrity check and hold every row reported so far, over many kills.
#include "Library/LibraryRepository.h"
#include "Library/SQLiteDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qf {
namespace {

using TrackID = LibraryRepository::TrackID;
using CrateID = LibraryRepository::CrateID;

// What the writer has been told is stored.
struct Committed {
    std::set<TrackID> tracks;
    std::set<std::pair<TrackID, std::int64_t>> cues; // track, slot
    std::set<CrateID> crates;
    std::set<std::pair<CrateID, TrackID>> members;
    std::set<TrackID> features;
};

// One line per returned call, written whole (far below PIPE_BUF, so a kill
// never leaves half a line followed by another).
void report(int fd, const std::string& line) {
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) _exit(5);
}

// The child: writes until it is killed. Exits only on a failed call.
[[noreturn]] void runWriter(const std::filesystem::path& file, int fd, unsigned seed) {
    auto opened = LibraryRepository::open(file);
    if (!opened) {
        report(fd, "E open: " + opened.error().description());
        _exit(3);
    }
    auto& repo = **opened;
    const auto fail = [&](const std::string& what, const std::string& why) {
        report(fd, "E " + what + ": " + why);
        _exit(4);
    };
    std::mt19937 random(seed);
    std::optional<CrateID> crate;
    for (std::int64_t i = 0;; ++i) {
        if (!crate || i % 16 == 0) {
            auto made = repo.createCrate("Crash " + std::to_string(seed) + "-" + std::to_string(i));
            if (!made) fail("createCrate", made.error().description());
            crate = made->id;
            report(fd, "K " + std::to_string(*crate));
        }
        ImportedMetadata metadata("Track " + std::to_string(i));
        metadata.artist = "Artist";
        metadata.duration = 180 + double(i % 60);
        auto track = repo.insert("/music/crash/" + std::to_string(seed) + "/" + std::to_string(i) + ".mp3", metadata,
                                 dateFromSecondsSince1970(1.7e9 + double(i)));
        if (!track) fail("insert", track.error().description());
        const TrackID id = track->id;
        report(fd, "T " + std::to_string(id));

        const int slot = int(random() % HotCue::slotCount);
        if (auto r = repo.saveCue(HotCue(slot, double(i) * 0.5, std::nullopt, "Drop"), id); !r)
            fail("saveCue", r.error().description());
        report(fd, "C " + std::to_string(id) + " " + std::to_string(slot));

        auto added = repo.addTracks({id}, *crate);
        if (!added) fail("addTracks", added.error().description());
        for (TrackID a : *added) report(fd, "M " + std::to_string(*crate) + " " + std::to_string(a));

        if (i % 4 == 0) {
            // A few kilobytes: the blob spills onto overflow pages.
            const std::size_t frames = 400 + random() % 1200;
            std::vector<std::uint8_t> plane(frames);
            for (auto& b : plane) b = std::uint8_t(random());
            const StructureFeatures features(plane, plane, plane, plane, plane);
            if (auto r = repo.saveFeatures(features, id); !r) fail("saveFeatures", r.error().description());
            report(fd, "F " + std::to_string(id));
        }
    }
}

// Reads every whole line the writer sent; a failure line fails the test.
// `all` holds what was read before the kill.
void collect(int fd, Committed& committed, std::string all = {}) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(buf, std::size_t(n));
    }
    std::istringstream lines(all);
    std::string line;
    while (std::getline(lines, line)) {
        if (lines.eof()) break; // no newline: cut off by the kill
        std::istringstream in(line);
        char kind = 0;
        std::int64_t a = 0, b = 0;
        in >> kind;
        if (kind == 'E') {
            ADD_FAILURE() << "writer: " << line;
            continue;
        }
        in >> a;
        switch (kind) {
        case 'T': committed.tracks.insert(a); break;
        case 'K': committed.crates.insert(a); break;
        case 'F': committed.features.insert(a); break;
        case 'C': in >> b; committed.cues.insert({a, b}); break;
        case 'M': in >> b; committed.members.insert({a, b}); break;
        default: ADD_FAILURE() << "unreadable report: " << line;
        }
    }
}

template <class Row, class Reader>
std::set<Row> readSet(SQLiteDatabase& db, const std::string& sql, Reader reader) {
    auto rows = db.query(sql, {}, reader);
    EXPECT_TRUE(rows.has_value()) << sql << ": " << (rows ? "" : rows.error().description());
    return rows ? std::set<Row>(rows->begin(), rows->end()) : std::set<Row>{};
}

template <class T>
std::size_t missingCount(const std::set<T>& expected, const std::set<T>& stored) {
    std::size_t missing = 0;
    for (const auto& e : expected) missing += stored.count(e) == 0;
    return missing;
}

// Reads the writer's reports until `lines` whole lines came, the writer
// stopped, or `limit` passed; keeps them in `read`. A loaded machine makes
// the writer slow to start, so time alone would kill it before its first
// write.
void awaitReports(int fd, std::string& read, std::size_t lines, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    while (std::size_t(std::count(read.begin(), read.end(), '\n')) < lines) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        read.append(buf, std::size_t(n));
    }
}

// The file after a kill: it opens as the program opens it, is intact, and
// holds everything reported.
void verify(const std::filesystem::path& file, const Committed& committed) {
    {
        auto repo = LibraryRepository::open(file);
        ASSERT_TRUE(repo.has_value()) << repo.error().description();
        for (TrackID id : committed.features) {
            auto f = (*repo)->features(id);
            ASSERT_TRUE(f.has_value()) << f.error().description();
            EXPECT_TRUE(f->has_value()) << "features of track " << id;
        }
    }
    auto opened = SQLiteDatabase::open(file.string());
    ASSERT_TRUE(opened.has_value()) << opened.error().description();
    SQLiteDatabase& db = **opened;
    auto check = db.query("PRAGMA integrity_check", {}, [](const SQLiteDatabase::Statement& s) { return s.text(0); });
    ASSERT_TRUE(check.has_value()) << check.error().description();
    ASSERT_EQ(*check, std::vector<std::string>{"ok"});
    auto keys = db.query("PRAGMA foreign_key_check", {}, [](const SQLiteDatabase::Statement& s) { return s.text(0); });
    ASSERT_TRUE(keys.has_value());
    EXPECT_TRUE(keys->empty()) << "rows pointing nowhere in " << keys->front();

    const auto id = [](const SQLiteDatabase::Statement& s) { return s.integer(0); };
    const auto pair = [](const SQLiteDatabase::Statement& s) { return std::pair(s.integer(0), s.integer(1)); };
    using Pair = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(missingCount(committed.tracks, readSet<std::int64_t>(db, "SELECT id FROM tracks", id)), 0u);
    EXPECT_EQ(missingCount(committed.crates, readSet<std::int64_t>(db, "SELECT id FROM crates", id)), 0u);
    EXPECT_EQ(missingCount(committed.cues, readSet<Pair>(db, "SELECT track_id, slot FROM cue_points", pair)), 0u);
    EXPECT_EQ(missingCount(committed.members, readSet<Pair>(db, "SELECT crate_id, track_id FROM crate_tracks", pair)),
              0u);
}

TEST(LibraryCrashSafety, EveryReturnedWriteSurvivesSIGKILL) {
    constexpr int kills = 60;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Mostly short lives, so kills also land while a writer opens the file
    // and recovers its log; some long ones, so the file grows.
    std::uniform_int_distribution<int> shortLife(0, 60), longLife(100, 700);

    const auto folder = std::filesystem::temp_directory_path() / ("qf-crash-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto file = folder / "library.sqlite";

    Committed committed;
    for (int k = 0; k < kills && !::testing::Test::HasFatalFailure(); ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // Every fourth life is long: it first waits for 40 reported writes.
        const bool longOne = k % 4 == 3;
        const int lifeMs = longOne ? longLife(random) : shortLife(random);
        const unsigned childSeed = unsigned(random());
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            runWriter(file, fds[1], childSeed);
        }
        ::close(fds[1]);
        std::string read;
        if (longOne) awaitReports(fds[0], read, 40, std::chrono::seconds(60));
        std::this_thread::sleep_for(std::chrono::milliseconds(lifeMs));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        collect(fds[0], committed, std::move(read));
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer ended by itself (exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")";
        verify(file, committed);
    }
    // The kills must have landed among real writes, not only before the first.
    EXPECT_GT(committed.tracks.size(), 100u);
    EXPECT_GT(committed.features.size(), 10u);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace qf
