// quillfen-bench smart-crates [--tracks N]: fills and counts smart crates the
// way the library view does on a refresh: every rule set of the starter
// crates, plus a text "is" rule (case and accent folding) and a key rule,
// tested against N generated tracks with one `now` per pass.
#include "BenchCommand.h"

#include "Library/SmartRules.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
namespace SmartCratesBench {

// Builds a list of tracks in memory from their index alone, then runs every rule set over the
// whole list and times each pass in CPU time. A fixed date and index-based fields make the matched
// counts repeat from run to run for the same number of tracks. The total printed last adds up the
// passes, without the printing between them.
int smartCratesBench(const std::vector<std::string>& args) {
    long count = 100000;
    // strtol gives 0 for text that isn't a number, so such a value is refused by the check below.
    // If the option is repeated, the last one counts.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--tracks") count = std::strtol(args[i + 1].c_str(), nullptr, 10);
    if (count < 1) {
        std::fprintf(stderr, "smart-crates: --tracks needs a positive count\n");
        return 2;
    }

    const char* const genres[] = {"House", "Techno", "Salsa Dura", "Disco", "Drum & Bass", ""};
    const char* const artists[] = {"Beyoncé", "Héctor Lavoe", "Daft Punk", "Björk", "Celia Cruz"};
    const qf::LibraryDate now = qf::dateFromSecondsSince1970(1'700'000'000);
    std::vector<qf::LibraryTrack> tracks;
    tracks.reserve(std::size_t(count));
    for (long i = 0; i < count; ++i) {
        qf::LibraryTrack t{.id = i + 1, .path = "/music/" + std::to_string(i) + ".mp3", .title = "Track " + std::to_string(i)};
        t.artist = artists[i % 5];
        t.genre = genres[i % 6];
        // Ages run from 0 to 89 days before now, at 86400 seconds a day.
        t.dateAdded = now - std::chrono::duration<double>(double(i % 90) * 86400);
        // Every third track has no tempo; the others range from 91 to 149.
        if (i % 3) t.bpm = 90 + double(i % 60);
        // Every fourth track carries its key only as tag text, so the key rule meets both forms.
        if (i % 4) t.key = qf::MusicalKey(i % 12, i % 2);
        else t.tagKey = "8A";
        t.rating = i % 6;
        // Tag 0 is a set value, as for track index 8, and differs from the unset tag of every
        // seventh track.
        if (i % 7) t.colorTag = i % 8;
        t.playCount = i % 5;
        // Every fifth track has a play count of 0 and so no last-played date.
        if (t.playCount) t.lastPlayed = now - std::chrono::duration<double>(double(i % 60) * 86400);
        tracks.push_back(std::move(t));
    }

    using Field = qf::SmartRule::Field;
    using Op = qf::SmartRule::Op;
    std::vector<std::pair<std::string, qf::SmartRules>> sets = qf::SmartRules::starters();
    // The unaccented lower-case text has to match "Beyoncé", the artist of every fifth track:
    // 20000 of the default 100000.
    sets.push_back({"Artist is", {qf::SmartRules::Match::any, {qf::SmartRule(Field::artist, Op::is, "beyonce")}}});
    sets.push_back({"Mixes with 8A", {qf::SmartRules::Match::all, {qf::SmartRule(Field::key, Op::compatibleWith, "8A")}}});

    double total = 0;
    for (const auto& [name, rules] : sets) {
        const double start = qf::bench::threadCpuSeconds();
        long matched = 0;
        for (const auto& t : tracks) matched += rules.matches(t, now) ? 1 : 0;
        // For 100000 tracks, a pass of 0.01 s prints as 100.0 ns/track.
        const double seconds = qf::bench::threadCpuSeconds() - start;
        total += seconds;
        std::printf("%-24s matched=%ld  %s ns/track\n", name.c_str(), matched,
                    qf::bench::number(seconds * 1e9 / double(count), 1).c_str());
    }
    std::printf("smart_crates_refresh_ms=%s\n", qf::bench::number(total * 1e3, 2).c_str());
    return 0;
}

} // namespace SmartCratesBench
} // namespace

QF_BENCH_COMMAND("smart-crates", "smart-crates [--tracks N]", SmartCratesBench::smartCratesBench);
