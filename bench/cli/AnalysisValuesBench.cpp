// analysis-values: cost of the beat-grid, tempo-map and key operations that
// views and list filters call per drawn frame or per row.
#include "BenchCommand.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Analysis/BeatGrid.h"
#include "Analysis/MusicalKey.h"
#include "Analysis/TempoMap.h"

namespace {
namespace AnalysisValuesBench {

// Averages the thread's CPU time over all calls, loop overhead included. `fn` gets the index so
// that its input can vary; `calls` is the divisor and must be above zero.
template <class Fn>
double nanosecondsPerCall(int calls, Fn&& fn) {
    const double start = qf::bench::threadCpuSeconds();
    for (int i = 0; i < calls; ++i) fn(i);
    return (qf::bench::threadCpuSeconds() - start) * 1e9 / calls;
}

int run(const std::vector<std::string>& args) {
    const int calls = args.empty() ? 2000000 : std::stoi(args[0]);
    // Writes to a volatile must really happen, so the compiler cannot drop the measured work as
    // unused.
    volatile double sink = 0;

    const qf::BeatGrid grid(126, 0.4, 4);
    const double gridNs = nanosecondsPerCall(calls, [&](int i) {
        const double t = i * 1e-4;
        double s = grid.beatPhase(t) + grid.nextDownbeat(t) + double(grid.nearestBeat(t));
        // The 8-second window spans about 17 beats at 126 BPM, since one beat lasts 0.476 s.
        if (auto b = grid.beats({t, t + 8})) s += double(b->upper);
        sink = sink + s;
    });

    const qf::TempoMap map(120, 128, 16, 32, 16, 4, 0);
    // With the default 2,000,000 calls, t runs from 0 to 20 and time() is asked for values up to
    // 40.
    const double mapNs = nanosecondsPerCall(calls, [&](int i) {
        const double t = i * 1e-5;
        sink = sink + map.localGrid(t).anchor + map.time(t * 2);
    });

    // Mixes several notations, stray spaces and a text that is no key, so the average covers
    // rejected input too. The modulus below must equal the number of texts.
    const char* texts[] = {"8A", " 12b ", "B\u266Dm", "F# minor", "c moll", "Dmin7", "not a key"};
    const double keyNs = nanosecondsPerCall(calls / 4, [&](int i) {
        if (auto k = qf::MusicalKey::parse(texts[i % 7])) sink = sink + double(k->index());
    });

    // A new offset on each call keeps the encoded value changing, from 0 to just under 100 over
    // the default 100,000 calls. The figure includes copying the map.
    const double mapTextNs = nanosecondsPerCall(calls / 20, [&](int i) {
        qf::TempoMap m = map;
        m.offset = i * 1e-3;
        if (auto back = qf::TempoMap::decode(m.encoded())) sink = sink + back->offset;
    });

    std::printf("tempo_map_localgrid_ns=%s\n", qf::bench::number(mapNs, 1).c_str());
    std::printf("key_parse_ns=%s\n", qf::bench::number(keyNs, 1).c_str());
    std::printf("tempo_map_text_roundtrip_ns=%s\n", qf::bench::number(mapTextNs, 1).c_str());
    std::printf("beat_grid_frame_ops_ns=%s\n", qf::bench::number(gridNs, 1).c_str());
    return 0;
}

} // namespace AnalysisValuesBench
} // namespace

QF_BENCH_COMMAND("analysis-values", "[calls]", AnalysisValuesBench::run);
