// load [FILE]: a deck model loading a track onto the real engine's deck (null
// output). Prints the decode time, the times until the waveform and the stems
// arrive, and last the load's own cost: from load() until isLoading is false,
// minus the decode alone (median of several loads). Without FILE a 5-minute
// 44.1 kHz stereo MP3 is generated.
#include "BenchCommand.h"
#include "Core/Process.h"

#include "Audio/NullOutput.h"
#include "AudioEngine/DJEngine.h"
#include "AudioEngine/Deck.h"
#include "Core/MainQueue.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/FrameClock.h"
#include "ZentropeUI/Foundation/TickSource.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {
namespace LoadBench {

using qf::bench::number;
using qf::bench::wallSeconds;

// Turns the main queue until `done`; false after `seconds`.
template <class Pred>
bool pumpUntil(Pred done, double seconds = 600) {
    // The limit is wall time, since a thread waiting for work done elsewhere may use little CPU
    // time.
    const double end = wallSeconds() + seconds;
    // The condition is tested before the deadline, so one that already holds succeeds without a
    // drain.
    while (!done()) {
        if (wallSeconds() > end) return false;
        // The queue is in manual mode, so results posted to it arrive only through this drain.
        // When nothing was waiting, the thread yields instead of sleeping, which gives workers the
        // processor without adding a sleep interval to the measured times.
        if (qf::MainQueue::drain() == 0) std::this_thread::yield();
    }
    return true;
}

// Runs one load to the end, stems included, then four more only until isLoading is false. The
// decoder is wrapped so that its time can be subtracted from each load. Returns 1 when the setup,
// the first load or a wait fails.
int loadCommand(const std::vector<std::string>& args) {
    int argc = 1;
    char name[] = "quillfen-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qf::MainQueue::setManualForTesting(true);

    qf::TempDir dir("qf-bench-load");
    // dir is declared before everything that reads the file, so the generated MP3 outlives the
    // engine and the deck.
    std::string path = args.empty() ? (dir.path() / "bench.mp3").string() : args[0];
    if (args.empty() &&
        !qf::bench::makeBenchMp3(path, "aevalsrc=0.3*sin(2*PI*220*t)+0.2*lt(mod(t\\,0.5)\\,0.01)*sin(2*PI*2500*t)"
                                       "|0.3*sin(2*PI*330*t)+0.2*lt(mod(t\\,0.5)\\,0.01)*sin(2*PI*2500*t)"
                                       ":s=44100:d=300")) {
        std::fprintf(stderr, "could not generate the test file (is ffmpeg installed?)\n");
        return 1;
    }

    auto engine = qf::DJEngine::make(
        2, std::make_unique<qf::audio::NullOutputBackend>(2, qf::audio::NullOutputBackend::Mode::manual));
    if (!engine || !engine->start()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    auto defaults = qf::UserDefaults::inMemory();
    qf::FrameClock clock(std::make_unique<qf::ManualTickSource>(), defaults.get());

    // Atomic because the decode hook may run on another thread than the one reading the value. It
    // is declared before the deck, whose hook keeps a reference to it.
    std::atomic<double> decodeSeconds{0};
    qf::DeckViewModel::Services services;
    services.defaults = defaults.get();
    services.frameClock = &clock;
    services.work.decode = [&decodeSeconds](const std::filesystem::path& p) {
        const double t0 = wallSeconds();
        auto r = qf::AudioFileDecoder::decode(p);
        // Stored before the result is returned, so once the load has finished the value belongs to
        // that load.
        decodeSeconds = wallSeconds() - t0;
        return r;
    };
    qf::DeckViewModel deck(std::make_shared<qf::EngineDeckControl>(*engine->decks()[0]), std::move(services));

    qf::LibraryTrack track;
    track.id = 1;
    track.path = path;
    track.title = "Bench";
    track.analysisVersion = 2;

    // The first load goes all the way to the stems.
    const double t0 = wallSeconds();
    deck.load(track);
    if (!pumpUntil([&] { return !deck.isLoading(); })) return 1;
    // Read before the error check and the later waits, so that neither counts towards the load.
    const double loaded = wallSeconds() - t0;
    if (deck.errorMessage()) {
        std::fprintf(stderr, "%s\n", deck.errorMessage()->toStdString().c_str());
        return 1;
    }
    // Copied now because every later load overwrites decodeSeconds.
    const double firstDecode = decodeSeconds;
    if (!pumpUntil([&] { return deck.waveform->has_value(); })) return 1;
    // Counted from t0 like the stems time below, so both include the decode and are not lengths of
    // separate stages.
    const double waveform = wallSeconds() - t0;
    using Kind = qf::DeckViewModel::StemStatus::Kind;
    // A failure ends the wait too; the run then still prints its figures, with stems_ready=0.
    if (!pumpUntil([&] { return deck.stemStatus().kind == Kind::ready || deck.stemStatus().kind == Kind::failed; }))
        return 1;
    const double stems = wallSeconds() - t0;
    const bool stemsReady = deck.stemStatus().kind == Kind::ready;

    // Then several loads measured to isLoading false only.
    std::vector<double> overheads{loaded - firstDecode};
    for (int i = 0; i < 4; ++i) {
        const double s0 = wallSeconds();
        deck.load(track);
        if (!pumpUntil([&] { return !deck.isLoading(); })) return 1;
        // What remains is the load without its decode: 1.250 s in total with 1.200 s of decoding
        // leaves 0.050 s, printed as 50 ms.
        overheads.push_back(wallSeconds() - s0 - decodeSeconds);
    }
    std::sort(overheads.begin(), overheads.end());
    // Five samples, the first load and the four repeats, so index 2 is the true median and back()
    // the largest.
    const double median = overheads[overheads.size() / 2];

    std::printf("file=%s\ntrack_seconds=%s\n", path.c_str(), number(deck.duration(), 1).c_str());
    std::printf("decode_seconds=%s\n", number(firstDecode, 3).c_str());
    std::printf("waveform_seconds=%s\n", number(waveform, 3).c_str());
    std::printf("stems_seconds=%s\nstems_ready=%d\n", number(stems, 3).c_str(), int(stemsReady));
    std::printf("load_overhead_ms_max=%s\n", number(overheads.back() * 1000, 2).c_str());
    std::printf("load_overhead_ms=%s\n", number(median * 1000, 2).c_str());
    return 0;
}

} // namespace LoadBench
} // namespace

QF_BENCH_COMMAND("load", "[FILE]  a deck load on the real engine: decode, waveform, stems, load overhead",
                 LoadBench::loadCommand);
