// quillfen-bench library [--tracks N] [--plays P]: builds a library of N
// generated tracks through the repository's own insert (and P logged plays
// spread over them), then times opening it and reading every track back (the
// library view's start-up path, play counts included).
#include "BenchCommand.h"

#include "Library/LibraryRepository.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
namespace LibraryBench {

namespace fs = std::filesystem;

// The insert loop indexes these tables with i % 8 and i % 6, so a change in their length needs the
// same change there.
const char* const keys[] = {"Am", "8B", "F#m", "Db", "12A", "Gm", "E", "Bbm"};
const char* const genres[] = {"House", "Techno", "Salsa", "Disco", "Drum & Bass", ""};

int libraryBench(const std::vector<std::string>& args) {
    long tracks = 100000;
    long plays = 0;
    // A flag in last place has no value after it and is skipped, leaving the default; if a flag is
    // repeated, the last one wins.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--tracks") tracks = std::strtol(args[i + 1].c_str(), nullptr, 10);
        if (args[i] == "--plays") plays = std::strtol(args[i + 1].c_str(), nullptr, 10);
    }
    // strtol gives 0 for text that is not a number, so such a track count is refused here too.
    if (tracks < 1 || plays < 0) {
        std::fprintf(stderr, "library: --tracks needs a positive count, --plays one of 0 or more\n");
        return 2;
    }

    std::string pattern = (fs::temp_directory_path() / "qf-library-bench-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern must be writable and holds the real folder
    // name only after this call.
    if (!mkdtemp(pattern.data())) {
        std::perror("library: mkdtemp");
        return 1;
    }
    const fs::path folder(pattern);
    const fs::path file = folder / "library.sqlite";
    // Removes the folder on every return below. It is declared before both repositories, so it is
    // destroyed after them and the database is closed by then. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } cleanup{folder};

    // Lives outside the block below because the first repository must be closed at the block's
    // end, before the timed reopening.
    double insertSeconds = 0;
    {
        auto repo = qf::LibraryRepository::open(file);
        if (!repo) {
            std::fprintf(stderr, "library: %s\n", repo.error().description().c_str());
            return 1;
        }
        const double start = qf::bench::wallSeconds();
        // Every field follows from i, so each run stores the same library. Track 1003 gets Artist
        // 6, Album 1003, Techno, year 1993, 283 s, 111.5 BPM and key Db. The moduli differ so that
        // the fields repeat at different intervals, and the conditions leave some tracks without
        // year, tempo or key.
        for (long i = 0; i < tracks; ++i) {
            const std::string n = std::to_string(i);
            qf::ImportedMetadata m("Track " + n);
            m.artist = "Artist " + std::to_string(i % 997);
            m.album = "Album " + std::to_string(i % 4001);
            m.genre = genres[i % 6];
            if (i % 3) m.year = 1980 + i % 45;
            m.duration = 180 + double(i % 300);
            m.fileSize = 6'000'000 + i;
            if (i % 2) m.tagBPM = 90 + double(i % 80) * 0.5;
            if (i % 4) m.tagKey = keys[i % 8];
            // The path contains i, which keeps it unique even where artist and album repeat. Dates
            // added lie one second apart.
            auto t = (*repo)->insert("/home/dj/Music/" + m.artist + "/" + m.album + "/" + n + " Track " + n + ".mp3", m,
                                     qf::dateFromSecondsSince1970(1.6e9 + double(i)));
            if (!t) {
                std::fprintf(stderr, "library: insert %ld: %s\n", i, t.error().description().c_str());
                return 1;
            }
        }
        // Taken before the plays are logged, so the insert figures cover tracks only.
        insertSeconds = qf::bench::wallSeconds() - start;
        for (long p = 0; p < plays; ++p) {
            qf::PlayRecord play;
            // 7919 is prime, so unless the track count is a multiple of it, every track is played
            // once before any repeats. With 100000 tracks, play 1 goes to id 7920 and play 13
            // wraps round to id 2948.
            play.trackID = 1 + (p * 7919) % tracks; // ids run 1…N in a fresh file
            play.playedAt = qf::dateFromSecondsSince1970(1.7e9 + double(p) * 240);
            play.deck = 1 + p % 2;
            play.title = "Track";
            play.path = "/home/dj/Music/x.mp3";
            if (auto logged = (*repo)->logPlay(play); !logged) {
                std::fprintf(stderr, "library: play %ld: %s\n", p, logged.error().description().c_str());
                return 1;
            }
        }
    }

    const double openStart = qf::bench::wallSeconds();
    auto repo = qf::LibraryRepository::open(file);
    // Read before the error check, so the figure covers the open call alone.
    const double openSeconds = qf::bench::wallSeconds() - openStart;
    if (!repo) {
        std::fprintf(stderr, "library: reopen: %s\n", repo.error().description().c_str());
        return 1;
    }
    const double readStart = qf::bench::wallSeconds();
    auto all = (*repo)->allTracks();
    const double readSeconds = qf::bench::wallSeconds() - readStart;
    // A short read would look fast, so a wrong row count fails the run instead of printing a time.
    if (!all || long(all->size()) != tracks) {
        std::fprintf(stderr, "library: allTracks gave %s\n",
                     all ? std::to_string(all->size()).c_str() : all.error().description().c_str());
        return 1;
    }
    // If the size can't be read, ec is set and the report prints "unknown"; the timings still
    // stand.
    std::error_code ec;
    const auto bytes = fs::file_size(file, ec);

    std::printf("tracks=%ld\n", tracks);
    std::printf("plays=%ld\n", plays);
    std::printf("insert_per_second=%s\n", qf::bench::number(double(tracks) / insertSeconds, 0).c_str());
    std::printf("insert_seconds=%s\n", qf::bench::number(insertSeconds, 3).c_str());
    std::printf("open_seconds=%s\n", qf::bench::number(openSeconds, 4).c_str());
    std::printf("file_bytes=%s\n", ec ? "unknown" : std::to_string(bytes).c_str());
    std::printf("alltracks_seconds=%s\n", qf::bench::number(readSeconds, 4).c_str());
    return 0;
}

} // namespace LibraryBench
} // namespace

QF_BENCH_COMMAND("library", "[--tracks N] [--plays P]  (defaults 100000, 0; target: alltracks_seconds <= 1.0)",
                 LibraryBench::libraryBench);
