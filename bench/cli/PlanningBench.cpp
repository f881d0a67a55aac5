// quillfen-bench next-track [--tracks N] and duplicates [--tracks N]: the
// next-track ranking and the duplicate search over the generated library
// (GeneratedLibrary.h).
#include "BenchCommand.h"
#include "GeneratedLibrary.h"

#include "Library/DuplicateFinder.h"
#include "Library/NextTrackRanker.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {
namespace PlanningBench {

using qf::bench::benchNow;
using qf::bench::generatedLibrary;
using qf::bench::trackCount;

// Sorts its own copy. An odd count gives the middle value, an even one the mean of the middle two:
// the 5 duplicate searches use index 2, the 50 rankings average indexes 24 and 25. Needs at least
// one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int nextTrackBench(const std::vector<std::string>& args) {
    const long count = trackCount(args, "next-track");
    if (count < 1) return 2;
    const auto tracks = generatedLibrary(count);
    // A reference into tracks, which is const and so never reallocates. The same track also stays
    // in the list handed to the ranker.
    const qf::LibraryTrack& current = tracks.front();
    std::vector<double> ms;
    std::size_t listed = 0;
    for (int i = 0; i < 50; ++i) {
        const double start = qf::bench::threadCpuSeconds();
        // Dereferences the optional tempo unchecked, so the first generated track must have a bpm.
        const auto ranked = qf::NextTrackRanker::rank(current, *current.bpm, tracks, 100);
        ms.push_back((qf::bench::threadCpuSeconds() - start) * 1e3);
        listed = ranked.size();
    }
    std::printf("tracks=%ld suggestions=%zu\n", count, listed);
    std::printf("next_track_rank_ms=%s\n", qf::bench::number(median(ms), 2).c_str());
    return 0;
}

int duplicatesBench(const std::vector<std::string>& args) {
    const long count = trackCount(args, "duplicates");
    if (count < 1) return 2;
    const auto tracks = generatedLibrary(count);
    std::unordered_map<std::int64_t, std::int64_t> cues;
    // Every seventh track gets an entry, with values cycling through 0, 2, 4, 1, 3 (i = 0, 7, 14,
    // 21, 28); the others have none in the map.
    for (std::size_t i = 0; i < tracks.size(); i += 7) cues[tracks[i].id] = std::int64_t(i % 5);
    std::vector<double> ms;
    std::size_t groups = 0;
    for (int i = 0; i < 5; ++i) {
        const double start = qf::bench::threadCpuSeconds();
        // Only the size is kept, so the timed span also covers freeing the groups, unlike the
        // ranking above, whose result outlives its timing.
        groups = qf::DuplicateFinder::groups(tracks, cues, benchNow).size();
        ms.push_back((qf::bench::threadCpuSeconds() - start) * 1e3);
    }
    std::printf("tracks=%ld groups=%zu\n", count, groups);
    std::printf("duplicate_groups_ms=%s\n", qf::bench::number(median(ms), 1).c_str());
    return 0;
}

} // namespace PlanningBench
} // namespace

// The command name is also passed to trackCount as a separate string, here and below, so a rename
// has to change both.
QF_BENCH_COMMAND("next-track", "next-track [--tracks N]", PlanningBench::nextTrackBench);
QF_BENCH_COMMAND("duplicates", "duplicates [--tracks N]", PlanningBench::duplicatesBench);
