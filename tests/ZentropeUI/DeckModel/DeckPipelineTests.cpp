// The load pipeline end to end: a deck model over the real engine's deck
// (null output, pumped by hand), the real decoder, waveform pass and
// separator, on generated WAV and MP3 files.
#include "DeckTestSupport.h"
#include "../../Platform/MediaFixtures.h"

#include "Audio/NullOutput.h"
#include "AudioEngine/DJEngine.h"
#include "AudioEngine/Deck.h"
#include "Core/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>

using namespace qf;
using namespace qf::test;

namespace {

using Kind = DeckViewModel::StemStatus::Kind;
using StemStatus = DeckViewModel::StemStatus;

// Length of each file that file() makes. At 150 waveform bins a second it gives about 1800 bins.
constexpr double kSeconds = 12;

// Runs the model over deck index 1 of a real two-deck engine. The output is in manual mode, so
// engine time moves only when render() pumps it, and a test has to render and then poll before the
// model shows what the engine did.
struct EngineRig {
    TempDir dir{"qf-deck-pipeline"};
    audio::NullOutputBackend* output = nullptr;
    std::unique_ptr<DJEngine> engine;
    DeckHarness h{1};
    Gate gate;
    std::atomic<int> decoded{0}; // gated decodes finished

    EngineRig() {
        auto backend = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::manual);
        // The raw pointer is taken before the backend is moved into the engine, and is good only
        // as long as the engine lives.
        output = backend.get();
        engine = DJEngine::make(2, std::move(backend));
        EXPECT_TRUE(engine->start());
        // The harness's fake deck is not used here; build() puts the model on the engine's deck
        // instead.
        h.fake.reset();
    }
    // The gate opens first, so no decode stays blocked. The model then goes while gate and decoded
    // still exist: both are declared after h, so they would be destroyed before it, and the decode
    // hook uses them.
    ~EngineRig() {
        gate.openAll();
        h.deck.reset();
    }
    Deck& engineDeck() { return *engine->decks()[1]; }

    // The model over deck B; with `gated`, each decode first passes the gate at its path.
    DeckViewModel& build(bool gated = false) {
        DeckViewModel::Services services;
        services.defaults = h.defaults.get();
        services.frameClock = h.clock.get();
        services.pollTimer = std::make_unique<ManualTimer>(h.poll);
        if (gated)
            services.work.decode = [this](const std::filesystem::path& path) {
                // Blocks the thread that decodes, not the test, until the test opens this path.
                gate.pass(path.string());
                auto result = AudioFileDecoder::decode(path);
                // Counted before the result is returned, so a count of 1 does not yet mean that
                // the main thread has seen the result.
                ++decoded;
                return result;
            };
        h.deck = std::make_unique<DeckViewModel>(std::make_shared<EngineDeckControl>(engineDeck()),
                                                 std::move(services));
        return *h.deck;
    }

    // Writes a sine WAV under a name made from the id, then encodes or copies it to the wanted
    // name, so the source never collides with a target such as track.wav. copy_file throws if its
    // target exists, so a WAV name can be used once per rig.
    LibraryTrack file(std::int64_t id, const std::string& name) {
        const auto wav = dir / ("source" + std::to_string(id) + ".wav");
        writeWav(wav, sinePcm(std::int64_t(kSeconds * 44100)));
        const auto path = dir / name;
        if (path.extension() == ".mp3")
            EXPECT_EQ(encodeFile(wav, path, {"-c:a", "libmp3lame", "-b:a", "192k"}), 0);
        else
            std::filesystem::copy_file(wav, path);
        LibraryTrack t = trackRecord(id);
        t.path = path.string();
        return t;
    }
    // Pumps at 48000 frames a second: 0.2 s is 9600 frames.
    void render(double seconds) { output->pump(std::uint32_t(seconds * 48000), 0); }
};

} // namespace

TEST(DeckPipeline, AFileLoadsWithItsWaveformOverviewAndStems) {
    for (const char* name : {"track.wav", "track.mp3"}) {
        log::TestSink sink;
        EngineRig r;
        auto& deck = r.build();
        std::vector<StemStatus> seen;
        // Records each new status and folds repeats, so seen holds the order of the changes.
        deck.stemStatus.setRule([&] {
            if (seen.empty() || seen.back() != deck.stemStatus()) seen.push_back(deck.stemStatus());
        });
        const LibraryTrack t = r.file(1, name);
        deck.load(t);
        // Ready stems come at the end of the pipeline, and real decoding and separation are slow,
        // hence the long limit.
        ASSERT_TRUE(pumpUntil([&] { return deck.stemStatus().kind == Kind::ready; }, 120)) << name;

        ASSERT_TRUE(r.engineDeck().track()) << name;
        // The tolerance leaves room for the padding an MP3 encoder adds around the audio.
        EXPECT_NEAR(deck.duration(), kSeconds, 0.06) << name;
        EXPECT_EQ(deck.track()->id, 1);
        ASSERT_TRUE(deck.waveform->has_value());
        EXPECT_DOUBLE_EQ(deck.waveform()->binsPerSecond, 150) << name;
        EXPECT_NEAR(double(deck.waveform()->count()), deck.duration() * 150, 1) << name;
        ASSERT_TRUE(deck.overview->has_value());
        EXPECT_EQ(deck.overview()->count(), 1600) << name;
        ASSERT_TRUE(deck.loudness) << name;
        // Half-scale sines: a mean square of 0.25 / 2.
        EXPECT_NEAR(*deck.loudness, 10 * std::log10(0.125), 0.3) << name;
        EXPECT_FALSE(deck.isAnalyzingWaveform());
        EXPECT_EQ(r.engineDeck().cuePoint(), 0);
        EXPECT_FALSE(deck.loopRange->has_value());
        // The number of progress reports in between is not fixed, so only the first two states and
        // the last one are checked.
        ASSERT_GE(seen.size(), 3u) << name;
        EXPECT_EQ(seen[0], StemStatus{}) << name;
        EXPECT_EQ(seen[1], StemStatus::separating(0)) << name;
        EXPECT_EQ(seen.back(), (StemStatus{Kind::ready, 0})) << name;
        EXPECT_TRUE(deck.hasVocalStem()) << name;
        EXPECT_TRUE(sink.contains("DeckUI", "Loaded Track 1 on deck B")) << name;
        EXPECT_TRUE(sink.containsPrefix("Stems", "Stems ready for deck B in ")) << name;
    }
}

TEST(DeckPipeline, AnUndecodableFileKeepsTheOldTrackPlaying) {
    struct Row {
        const char* name;
        std::string contents; // written as the file; empty: a real WAV
        std::size_t allocationLimit;
        std::string message;
    };
    // The contents "wav" is a marker that makes the loop below write a real WAV of 44100 samples.
    // A row without a message expects the decoder's own description of its error for that file.
    const std::vector<Row> rows = {
        {"notes.mp3", "these are my notes, not audio", 0, ""},
        {"empty.wav", std::string(), 0, ""},
        {"big.wav", "wav", 1000, "Not enough memory to load “big.wav”."},
    };
    for (const Row& row : rows) {
        EngineRig r;
        auto& deck = r.build();
        deck.load(r.file(1, "good.wav"));
        ASSERT_TRUE(pumpUntil([&] { return !deck.isLoading(); }, 60));
        // Kept to compare the track itself later: a failed load must leave this very object on the
        // engine deck, not an equal one.
        const auto playing = r.engineDeck().track();
        r.engineDeck().play();
        r.render(0.2);
        // The model learns that the engine plays only from a poll, so the order is play, render,
        // poll.
        deck.pollOnce();
        ASSERT_TRUE(deck.isPlaying());

        const auto bad = r.dir / row.name;
        if (row.contents == "wav")
            writeWav(bad, sinePcm(44100));
        else
            std::ofstream(bad) << row.contents;
        LibraryTrack t = trackRecord(2);
        t.path = bad.string();
        // The limit is static and covers every decode, so it is set only after the good file has
        // loaded.
        AudioFileDecoder::setAllocationLimitForTesting(row.allocationLimit);
        deck.load(t);
        const bool settled = pumpUntil([&] { return !deck.isLoading(); }, 60);
        // Lifted before the ASSERT, which can leave the test and would carry the limit into later
        // ones, and before the file is decoded again for the expected message.
        AudioFileDecoder::setAllocationLimitForTesting(0);
        ASSERT_TRUE(settled) << row.name;
        const std::string expected =
            row.message.empty() ? AudioFileDecoder::decode(bad).error().description() : row.message;
        EXPECT_EQ(deck.errorMessage(), QString::fromStdString(expected)) << row.name;
        EXPECT_FALSE(deck.isAnalyzingWaveform()) << row.name;
        EXPECT_EQ(r.engineDeck().track(), playing) << row.name;
        r.render(0.1);
        deck.pollOnce();
        EXPECT_TRUE(r.engineDeck().isPlaying()) << row.name;
        EXPECT_TRUE(deck.isPlaying()) << row.name;
        EXPECT_EQ(deck.track()->id, 1) << row.name;
    }
}

TEST(DeckPipeline, ALoadSupersededWhileDecodingNeverReachesTheEngine) {
    EngineRig r;
    auto& deck = r.build(true);
    const LibraryTrack a = r.file(1, "a.mp3"), b = r.file(2, "b.wav");
    // Both gates close before the first load, so neither decode can finish early and the test
    // decides the order.
    r.gate.hold(a.path);
    r.gate.hold(b.path);
    deck.load(a);
    deck.load(b);
    // Both decodes are waiting at once, so the second load did not wait for the first to end.
    ASSERT_TRUE(pumpUntil([&] { return r.gate.waiting(a.path) == 1 && r.gate.waiting(b.path) == 1; }));
    r.gate.open(a.path);
    // A's decode runs to its end; its result arrives and is dropped.
    ASSERT_TRUE(pumpUntil([&] { return r.decoded == 1; }, 60));
    // Gives the dropped result time to reach the main thread, since the counter moves before the
    // result is delivered. Without this the checks below could pass just because nothing had
    // arrived.
    for (int i = 0; i < 20; ++i) MainQueue::drain();
    EXPECT_FALSE(r.engineDeck().track());
    // Still true because of the second load, which is held at its gate; the stale result must not
    // clear it.
    EXPECT_TRUE(deck.isLoading());
    EXPECT_FALSE(deck.errorMessage->has_value());

    r.gate.open(b.path);
    ASSERT_TRUE(pumpUntil([&] { return deck.stemStatus().kind == Kind::ready; }, 120));
    EXPECT_EQ(deck.track()->id, 2);
    EXPECT_EQ(deck.stemStatus().kind, Kind::ready);
}
