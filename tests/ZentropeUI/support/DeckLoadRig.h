#pragma once
// A deck model on a FakeDeck with doubles for a load's background work:
//
//   decode    "/music/track<id>.mp3" gives a silent track of `seconds[path]`
//             (120 s by default) at 1000 Hz; a path in `undecodable` fails
//             with the decoder's unreadable text.
//   sketch    a waveform of one bin per 1/150 s whose peaks are the track's
//             length in seconds, and a loudness of −12 dB.
//   separate  stems with vocals unless the track is in `mono`; none when
//             `giveUp` or when cancelled before it ends. It reports 0, then
//             (after its gate) 0.5, and always 1.0 at the end, even when
//             cancelled, so late reports can be tested.
//
// Every step passes the gate under "decode:<path>", "sketch:<seconds>" and
// "stems:<seconds>" first; a test holds the keys it wants to stop at.
#include "DeckTestSupport.h"

#include "AudioEngine/StemBuffers.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace qf::test {

struct DeckLoadRig {
    // What the doubles share; pool jobs that outlive the test hold it.
    struct Doubles {
        Gate gate;
        std::mutex mutex; // guards what the doubles read and count
        std::map<std::string, double> seconds;
        std::set<std::string> undecodable;
        std::set<double> mono;
        bool giveUp = false;
        int decodes = 0, sketches = 0;
        std::map<double, int> separations; // by track length
        std::vector<bool> cancelledRuns;   // per finished separation: was it cancelled
    };
    std::shared_ptr<Doubles> doubles = std::make_shared<Doubles>();
    Gate& gate = doubles->gate;
    std::mutex& mutex = doubles->mutex;
    std::map<std::string, double>& seconds = doubles->seconds;
    std::set<std::string>& undecodable = doubles->undecodable;
    std::set<double>& mono = doubles->mono;
    bool& giveUp = doubles->giveUp;
    int& decodes = doubles->decodes;
    std::vector<bool>& cancelledRuns = doubles->cancelledRuns;

    DeckHarness h;
    FakeLibrary library;

    ~DeckLoadRig() {
        h.deck.reset();
        gate.openAll();
    }

    explicit DeckLoadRig(int index = 1, bool linked = true) : h(index) {
        h.work.decode = [d = doubles](const std::filesystem::path& path) -> DeckViewModel::DecodeResult {
            d->gate.pass("decode:" + path.string());
            std::lock_guard lock(d->mutex);
            ++d->decodes;
            if (d->undecodable.count(path.string()))
                return std::unexpected(AudioDecodingError::unreadable(path.filename().string(), "Invalid data"));
            const auto found = d->seconds.find(path.string());
            const double length = found == d->seconds.end() ? 120.0 : found->second;
            const std::vector<float> silence(std::size_t(length * 1000), 0.0f);
            return DecodedTrack::copyOf(silence, silence, 1000);
        };
        h.work.sketch = [d = doubles](const DecodedTrack& t) {
            d->gate.pass("sketch:" + key(t));
            {
                std::lock_guard lock(d->mutex);
                ++d->sketches;
            }
            const auto bins = std::size_t(t.duration() * 150);
            const std::vector<float> level(bins, float(t.duration()));
            DeckViewModel::TrackSketch s;
            s.waveform = WaveformData(150, level, level, level, level);
            s.loudness = -12.0;
            return s;
        };
        h.work.separate = [d = doubles](const std::shared_ptr<const DecodedTrack>& t,
                                        const StemSeparator::Progress& progress,
                                        const StemSeparator::Cancelled& cancelled) -> std::shared_ptr<const StemBuffers> {
            bool isMono, quit;
            {
                std::lock_guard lock(d->mutex);
                ++d->separations[t->duration()];
                isMono = d->mono.count(t->duration()) > 0;
                quit = d->giveUp;
            }
            progress(0);
            d->gate.pass("stems:" + key(*t));
            if (!cancelled()) progress(0.5);
            const bool wasCancelled = cancelled();
            progress(1.0);
            {
                std::lock_guard lock(d->mutex);
                d->cancelledRuns.push_back(wasCancelled);
            }
            if (quit || wasCancelled) return nullptr;
            return StemBuffers::make(t, !isMono);
        };
        h.build();
        if (linked) deck().library = &library;
        h.fake->clearRecords();
    }

    static std::string key(const DecodedTrack& t) { return std::to_string(int(t.duration())); }
    static std::string path(std::int64_t id) { return "/music/track" + std::to_string(id) + ".mp3"; }

    DeckViewModel& deck() { return h.model(); }
    FakeDeck& fake() { return *h.fake; }

    // A record of `length` seconds with an analysis, so it is not queued.
    LibraryTrack record(std::int64_t id, double length = 120) {
        LibraryTrack t = trackRecord(id, 120, std::nullopt, 0.0);
        t.analysisVersion = 2;
        std::lock_guard lock(mutex);
        seconds[t.path] = length;
        return t;
    }
    int separationsOf(double length) {
        std::lock_guard lock(mutex);
        return doubles->separations[length];
    }

    // Loads and waits until the stems are in (or failed).
    bool loadFully(const LibraryTrack& t) {
        deck().load(t);
        return pumpUntil([&] {
            const auto kind = deck().stemStatus().kind;
            return !deck().isLoading() && (kind == DeckViewModel::StemStatus::Kind::ready ||
                                           kind == DeckViewModel::StemStatus::Kind::failed);
        });
    }
};

} // namespace qf::test
