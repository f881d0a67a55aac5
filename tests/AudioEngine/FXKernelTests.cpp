// Effect kernel: slot clearing, tails, brake, setters, phase, rate limits.
#include "KernelTestSupport.h"

#include "FXType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace qf::test;

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 256;
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kFxNaN = std::numeric_limits<double>::quiet_NaN();

// With sine on the left and cosine on the right, the squares of the two channels add up to a
// constant. `rms` is therefore about 0.354 over any window at the default amplitude, wherever the
// window starts.
Stereo sine(std::size_t n, double hz = 440.0, float amplitude = 0.5f) {
    Stereo s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.left[i] = amplitude * float(std::sin(2.0 * M_PI * hz * double(i) / kRate));
        s.right[i] = amplitude * float(std::cos(2.0 * M_PI * hz * double(i) / kRate));
    }
    return s;
}

// The same seed has to give the same samples, since tests compare the outputs of separate units
// that were each fed a fresh call of this.
Stereo noise(std::size_t n, std::uint32_t seed = 3) {
    auto t = TestTrack::noise(std::int64_t(n), kRate, seed);
    Stereo s(n);
    s.left = t->left;
    s.right = t->right;
    return s;
}

// Runs `in` through the unit in 256-frame blocks (the tail is one shorter
// block), as a playing deck would with its position at frame 0 + i.
Stereo process(ZTFX* fx, const Stereo& in, double rate = kRate, bool active = true, double startPosition = 0) {
    // Works on a copy, so the caller can compare the result with its untouched input. The unit
    // keeps its state between calls, but the deck position starts again at `startPosition` each
    // time.
    Stereo out = in;
    for (std::size_t at = 0; at < in.left.size(); at += kBlock) {
        const auto n = std::uint32_t(std::min<std::size_t>(kBlock, in.left.size() - at));
        zt_fx_process(fx, out.left.data() + at, out.right.data() + at, n, active, rate,
                      startPosition + double(at));
    }
    return out;
}

// The blocks [from, to) of `a` and `b`, bit for bit.
bool sameBlocks(const Stereo& a, const Stereo& b, std::size_t from, std::size_t to) {
    // The end is cut at the length of `a`, and `b` must be at least as long. An empty range counts
    // as equal, and a NaN in either signal counts as a difference because NaN never equals itself.
    for (std::size_t i = from * kBlock; i < to * kBlock && i < a.left.size(); ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i]) return false;
    return true;
}

// Mean over both channels, hence the factor of two in the divisor. The range must not be empty, or
// the result is 0 / 0.
double rms(const Stereo& s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    return std::sqrt(sum / double(2 * (to - from)));
}

double maxAbs(const Stereo& s, std::size_t from, std::size_t to) {
    double m = 0;
    for (std::size_t i = from; i < to; ++i) m = std::max({m, double(std::fabs(s.left[i])), double(std::fabs(s.right[i]))});
    return m;
}

TEST(FXKernel, CreatesItsWholePoolWithTheDefaults) {
    auto fx = makeFX();
    ASSERT_NE(fx, nullptr);
    // Defaults: echo, reverb, flanger, echo out, all off: a plain signal passes.
    Stereo in = noise(kBlock * 40);
    Stereo out = process(fx.get(), in);
    EXPECT_TRUE(sameBlocks(in, out, 0, 40));
    // Destroying a null unit must be harmless, so callers need no check of their own.
    zt_fx_destroy(nullptr);
}

// Putting a new type in a slot costs five blocks, 1280 frames, in which the signal passes bit for
// bit. The full amount makes the effect plain as soon as it joins.
TEST(FXKernel, SlotsSitOutFiveBlocksWhileTheirLinesClear) {
    struct Row {
        const char* name;
        std::uint32_t type;
    };
    const std::vector<Row> rows = {{"flanger", ZT_FX_FLANGER}, {"phaser", ZT_FX_PHASER}, {"bitcrush", ZT_FX_BITCRUSH},
                                   {"reverb", ZT_FX_REVERB},   {"sweep", ZT_FX_SWEEP},   {"noise", ZT_FX_NOISE}};
    Stereo in = noise(kBlock * 16);
    for (const Row& row : rows) {
        auto fx = makeFX();
        zt_fx_set_slot(fx.get(), 0, row.type, true);
        zt_fx_set_amount(fx.get(), 1.0f);
        Stereo out = process(fx.get(), in);
        EXPECT_TRUE(sameBlocks(in, out, 0, 5)) << row.name;
        // The reverb's shortest comb is longer than a block, so it is heard later.
        EXPECT_FALSE(sameBlocks(in, out, 5, row.type == ZT_FX_REVERB ? 16 : 6)) << row.name << " joins in the sixth block";
    }
}

TEST(FXKernel, EchoRecordsNothingBeforeItJoins) {
    // A click in the first five blocks is never repeated; one in the sixth is.
    struct Row {
        // Frames 0 and 1124 fall within the first 1280 frames, where the slot sits out; frame 1636
        // falls after them.
        std::size_t clickAt;
        bool echoed;
    };
    for (Row row : {Row{0, false}, Row{4 * kBlock + 100, false}, Row{6 * kBlock + 100, true}}) {
        auto fx = makeFX();
        zt_fx_set_slot(fx.get(), 0, ZT_FX_ECHO, true);
        zt_fx_set_amount(fx.get(), 1.0f);
        Stereo in(48000);
        in.left[row.clickAt] = in.right[row.clickAt] = 1.0f;
        Stereo out = process(fx.get(), in);
        EXPECT_TRUE(sameBlocks(in, out, 0, 5)) << "click at " << row.clickAt;
        // Starts 1000 frames after the click so that the dry click itself is not taken for an
        // echo. The silent cases must be exactly zero, because even a faint repeat would mean the
        // click had been recorded.
        const double echo = maxAbs(out, row.clickAt + 1000, out.left.size());
        if (row.echoed)
            EXPECT_GT(echo, 0.05) << "click at " << row.clickAt;
        else
            EXPECT_EQ(echo, 0.0) << "click at " << row.clickAt;
    }
}

TEST(FXKernel, ChangingATypeDiscardsTheTailAndClearsAgain) {
    auto fx = makeFX();
    zt_fx_set_slot(fx.get(), 0, ZT_FX_ECHO, true);
    zt_fx_set_amount(fx.get(), 1.0f);
    process(fx.get(), noise(24000)); // echo lines full
    // Switched to a reverb that is off: no repeats of the echo, no reverb.
    zt_fx_set_slot(fx.get(), 0, ZT_FX_REVERB, false);
    // With silence going in, anything other than zero coming out could only be left over from the
    // old echo. Two seconds leave room for late repeats.
    Stereo silence(96000);
    EXPECT_EQ(maxAbs(process(fx.get(), silence), 0, 96000), 0.0);

    // A type change passes five blocks through, then the new effect runs.
    zt_fx_set_slot(fx.get(), 0, ZT_FX_FLANGER, true);
    // A different seed from the noise that filled the echo lines, so the input is not a repeat of
    // what the slot heard before.
    Stereo in = noise(kBlock * 8, 11);
    Stereo out = process(fx.get(), in);
    EXPECT_TRUE(sameBlocks(in, out, 0, 5));
    EXPECT_FALSE(sameBlocks(in, out, 5, 6));
}

// Switching off with the same type keeps the lines and lets them ring, whereas a change of type
// throws them away.
TEST(FXKernel, TailEffectsRingOutAfterSwitchOff) {
    struct Row {
        const char* name;
        std::uint32_t type;
    };
    for (Row row : {Row{"echo", ZT_FX_ECHO}, Row{"reverb", ZT_FX_REVERB}, Row{"ping-pong", ZT_FX_PING_PONG}}) {
        auto fx = makeFX();
        zt_fx_set_slot(fx.get(), 0, row.type, true);
        zt_fx_set_amount(fx.get(), 0.8f);
        // Six blocks outlast the five-block wait. Without them the start of the noise would pass
        // by unrecorded.
        process(fx.get(), Stereo(kBlock * 6)); // lines clean, slot joined
        process(fx.get(), noise(9600));        // 0.2 s of sound
        zt_fx_set_slot(fx.get(), 0, row.type, false);
        // The input is silent from here on, so the level measured below comes from the tail alone.
        Stereo out = process(fx.get(), Stereo(48000));
        EXPECT_GT(rms(out, 19200, 28800), 1e-3) << row.name << " rings on 0.4–0.6 s after switch-off";
    }
}

TEST(FXKernel, NonTailEffectsFadeOutAndStopRunning) {
    auto fx = makeFX();
    zt_fx_set_slot(fx.get(), 2, ZT_FX_FLANGER, true);
    zt_fx_set_amount(fx.get(), 1.0f);
    Stereo in = noise(48000);
    process(fx.get(), in);
    zt_fx_set_slot(fx.get(), 2, ZT_FX_FLANGER, false);
    Stereo out = process(fx.get(), in);
    // 15 ms time constant: near dry after 45 ms, untouched once the level hit 0.
    double worst = 0;
    // Frame 2160 is 45 ms, three time constants, where about 5 % of the level remains.
    for (std::size_t i = 2160; i < 4800; ++i)
        worst = std::max(worst, double(std::fabs(out.left[i] - in.left[i])));
    EXPECT_LT(worst, 0.1);
    // Block 40 starts at frame 10240, about 213 ms after switch-off. The end, 48000 / 256 = 187,
    // leaves out the last half block.
    EXPECT_TRUE(sameBlocks(in, out, 40, 48000 / kBlock)) << "a silent flanger must not touch the signal";
}

// One beat at 120 BPM is 0.5 s, or 24000 frames. The silence check starts at 24500 to leave 500
// frames of slack, and from there the output must be exactly zero.
TEST(FXKernel, BrakeStopsWithinTheBeatAndComesBack) {
    auto fx = makeFX();
    zt_fx_set_grid(fx.get(), 120, 0, 0);
    zt_fx_set_beats(fx.get(), 1.0f);
    // Choosing the type while it is off lets the five-block wait pass in silence. Switching on
    // afterwards changes only the state, so the brake acts from the first frame of the sine.
    zt_fx_set_slot(fx.get(), 0, ZT_FX_BRAKE, false);
    process(fx.get(), Stereo(kBlock * 6)); // the new slot type's lines are clear
    zt_fx_set_slot(fx.get(), 0, ZT_FX_BRAKE, true);
    Stereo in = sine(48000 * 2);
    Stereo on = process(fx.get(), in);
    EXPECT_GT(rms(on, 0, 4800), 0.2) << "starts at full speed";
    EXPECT_EQ(maxAbs(on, 24500, 96000), 0.0) << "halted within 0.5 s and stays silent";

    zt_fx_set_slot(fx.get(), 0, ZT_FX_BRAKE, false);
    Stereo off = process(fx.get(), in);
    double residual = 0;
    // The first 7200 frames, 150 ms, are left out because the effect is still fading back to the
    // live signal there.
    for (std::size_t i = 7200; i < 96000; ++i) residual = std::max(residual, double(std::fabs(off.left[i] - in.left[i])));
    EXPECT_LT(residual, 1e-3) << "live signal back after switch-off";

    // The type is unchanged, so this starts a new stop without another wait. A brake that
    // remembered its halted state would fail the level check on the first 0.1 s.
    zt_fx_set_slot(fx.get(), 0, ZT_FX_BRAKE, true);
    Stereo again = process(fx.get(), in);
    EXPECT_GT(rms(again, 0, 4800), 0.2) << "switching on again restarts from full speed";
    EXPECT_EQ(maxAbs(again, 24500, 96000), 0.0);
}

// Output of a unit after `configure`, for a signal that depends on the
// setting under test: brake (beats), trans (bpm, beats, amount), crush (amount).
Stereo probe(void (*configure)(ZTFX*)) {
    auto fx = makeFX();
    zt_fx_set_slot(fx.get(), 0, ZT_FX_TRANS, true);
    zt_fx_set_slot(fx.get(), 1, ZT_FX_BITCRUSH, true);
    zt_fx_set_slot(fx.get(), 2, ZT_FX_BRAKE, true);
    zt_fx_set_amount(fx.get(), 0.6f);
    // Sixteen beats last more than 2.4 s at any tempo below 400 BPM, longer than the two seconds
    // rendered. The brake therefore never reaches its halt, which would hide the other settings in
    // silence.
    zt_fx_set_beats(fx.get(), 16.0f);
    configure(fx.get());
    // The deck is passed as not playing, so the beat phase runs on by itself and does not follow
    // the position.
    return process(fx.get(), noise(48000 * 2), kRate, false);
}

TEST(FXKernel, InvalidSetterValuesChangeNothing) {
    struct Row {
        const char* name;
        void (*configure)(ZTFX*);
        // True when the output must differ from the reference, false when it must match it bit for
        // bit.
        bool changes;
    };
    // Values that are not finite are refused outright, while a finite amount out of range is
    // clamped. For the tempo, 20 and 400 are already refused, but 21 and 399 are taken. Slots run
    // from 0 to 3, and type 11 is one past the last.
    const std::vector<Row> rows = {
        {"amount NaN", [](ZTFX* f) { zt_fx_set_amount(f, kNaNf); }, false},
        {"amount infinite", [](ZTFX* f) { zt_fx_set_amount(f, std::numeric_limits<float>::infinity()); }, false},
        {"beats NaN", [](ZTFX* f) { zt_fx_set_beats(f, kNaNf); }, false},
        {"beats 0", [](ZTFX* f) { zt_fx_set_beats(f, 0.0f); }, false},
        {"beats negative", [](ZTFX* f) { zt_fx_set_beats(f, -2.0f); }, false},
        {"bpm NaN", [](ZTFX* f) { zt_fx_set_grid(f, kFxNaN, 0, 0); }, false},
        {"bpm 400", [](ZTFX* f) { zt_fx_set_grid(f, 400, 0, 0); }, false},
        {"bpm 20", [](ZTFX* f) { zt_fx_set_grid(f, 20, 0, 0); }, false},
        {"bpm 1000", [](ZTFX* f) { zt_fx_set_grid(f, 1000, 0, 0); }, false},
        {"slot 4", [](ZTFX* f) { zt_fx_set_slot(f, 4, ZT_FX_NOISE, true); }, false},
        {"slot -1", [](ZTFX* f) { zt_fx_set_slot(f, -1, ZT_FX_NOISE, true); }, false},
        {"type 11", [](ZTFX* f) { zt_fx_set_slot(f, 3, 11, true); }, false},
        // The probe is sensitive to each of these:
        {"amount 0.9", [](ZTFX* f) { zt_fx_set_amount(f, 0.9f); }, true},
        {"amount 7 clamps to 1", [](ZTFX* f) { zt_fx_set_amount(f, 7.0f); }, true},
        {"beats 8", [](ZTFX* f) { zt_fx_set_beats(f, 8.0f); }, true},
        {"bpm 399", [](ZTFX* f) { zt_fx_set_grid(f, 399, 0, 0); }, true},
        {"bpm 21", [](ZTFX* f) { zt_fx_set_grid(f, 21, 0, 0); }, true},
        {"slot 3 noise", [](ZTFX* f) { zt_fx_set_slot(f, 3, ZT_FX_NOISE, true); }, true},
    };
    // A setup that does nothing gives the output every row is measured against.
    const Stereo reference = probe([](ZTFX*) {});
    const std::size_t blocks = reference.left.size() / kBlock;
    for (const Row& row : rows)
        EXPECT_EQ(!sameBlocks(reference, probe(row.configure), 0, blocks), row.changes) << row.name;
}

// The stored values are not read back. A clamp is shown by its effect: the value beyond the limit
// and the limit itself must render identical output.
TEST(FXKernel, ClampedSettersEqualTheirLimits) {
    struct Row {
        const char* name;
        void (*given)(ZTFX*);
        void (*limit)(ZTFX*);
    };
    const std::vector<Row> rows = {
        {"beats 100 is 32", [](ZTFX* f) { zt_fx_set_beats(f, 100.0f); }, [](ZTFX* f) { zt_fx_set_beats(f, 32.0f); }},
        {"amount 7 is 1", [](ZTFX* f) { zt_fx_set_amount(f, 7.0f); }, [](ZTFX* f) { zt_fx_set_amount(f, 1.0f); }},
        {"amount -3 is 0", [](ZTFX* f) { zt_fx_set_amount(f, -3.0f); }, [](ZTFX* f) { zt_fx_set_amount(f, 0.0f); }},
    };
    for (const Row& row : rows) {
        const Stereo a = probe(row.given);
        const Stereo b = probe(row.limit);
        EXPECT_TRUE(sameBlocks(a, b, 0, a.left.size() / kBlock)) << row.name;
    }
    // And 32 is not what an unclamped 100 (or 31) would give.
    EXPECT_FALSE(sameBlocks(probe([](ZTFX* f) { zt_fx_set_beats(f, 32.0f); }),
                            probe([](ZTFX* f) { zt_fx_set_beats(f, 31.0f); }), 0, 375));
}

// Warm-up ends at 10240 / 24000 = 0.43 beats. Measuring starts 2800 frames, 0.12 beats, into the
// next call. The audible rows are then at about 0.17 and 0.67. The stopped row has run on to 0.54,
// in the closed half; had it followed the deck it would be at 0.17 and open.
TEST(FXKernel, BeatPhaseFollowsTheDeckOnlyWhileAudible) {
    // Trans at full depth closes in the second half of each beat. Warm-up:
    // audible at beats 0 … 0.43, so level and amount have settled.
    struct Row {
        const char* name;
        bool active;
        double beatOffset; // deck position at the start, in beats
        bool open;
    };
    const std::vector<Row> rows = {
        {"audible, first half of the beat", true, 0.05, true},
        {"audible, second half of the beat", true, 0.55, false},
        {"stopped: runs on from beat 0.43, ignoring the deck", false, 0.05, false},
    };
    const double period = 24000; // 120 BPM at 48 kHz
    for (const Row& row : rows) {
        auto fx = makeFX();
        zt_fx_set_slot(fx.get(), 0, ZT_FX_TRANS, true);
        zt_fx_set_amount(fx.get(), 1.0f);
        zt_fx_set_grid(fx.get(), 120, 0, period);
        process(fx.get(), Stereo(kBlock * 40), kRate, true, 0);
        Stereo in = sine(4096);
        Stereo out = process(fx.get(), in, kRate, row.active, row.beatOffset * period);
        // Skips 2800 frames, about 58 ms, so the gate has settled after the jump in position.
        // Dividing by the input's level makes 1 mean fully open and 0 fully closed.
        const double level = rms(out, 2800, 4096) / rms(in, 2800, 4096);
        if (row.open)
            EXPECT_GT(level, 0.95) << row.name;
        else
            EXPECT_LT(level, 0.01) << row.name;
    }
}

// The four effects together use delay lines, filters and sweeps, so a rate that slipped past the
// limit anywhere among them would break the exact match.
TEST(FXKernel, RatesAbove96kHzRunAs96kHz) {
    auto high = makeFX();
    auto limit = makeFX();
    for (ZTFX* f : {high.get(), limit.get()}) {
        zt_fx_set_slot(f, 0, ZT_FX_ECHO, true);
        zt_fx_set_slot(f, 1, ZT_FX_REVERB, true);
        zt_fx_set_slot(f, 2, ZT_FX_FLANGER, true);
        zt_fx_set_slot(f, 3, ZT_FX_PHASER, true);
    }
    Stereo in = noise(96000);
    EXPECT_TRUE(sameBlocks(process(high.get(), in, 192000), process(limit.get(), in, 96000), 0, 96000 / kBlock));
}

TEST(FXKernel, ARateChangeClearsEverySlotAgain) {
    auto fx = makeFX();
    zt_fx_set_slot(fx.get(), 2, ZT_FX_FLANGER, true);
    // Ten blocks are enough for the flanger to join at 48 kHz, so the five untouched blocks that
    // follow are due to the new rate.
    process(fx.get(), noise(kBlock * 10));
    Stereo in = noise(kBlock * 8, 5);
    Stereo out = process(fx.get(), in, 44100);
    EXPECT_TRUE(sameBlocks(in, out, 0, 5));
    EXPECT_FALSE(sameBlocks(in, out, 5, 6));
}

TEST(FXKernel, NullUnitOrBadRateLeavesTheBlock) {
    Stereo in = noise(kBlock);
    Stereo a = in;
    zt_fx_process(nullptr, a.left.data(), a.right.data(), kBlock, true, kRate, 0);
    auto fx = makeFX();
    zt_fx_set_slot(fx.get(), 0, ZT_FX_NOISE, true);
    // Each round makes three calls, thirty in all, far more than the five blocks a slot sits out.
    // If a bad rate were processed, the noise effect would have joined and changed the samples.
    for (int k = 0; k < 10; ++k) {
        zt_fx_process(fx.get(), a.left.data(), a.right.data(), kBlock, true, 0.0, 0);
        zt_fx_process(fx.get(), a.left.data(), a.right.data(), kBlock, true, -48000.0, 0);
        zt_fx_process(fx.get(), a.left.data(), a.right.data(), kBlock, true, kFxNaN, 0);
    }
    EXPECT_TRUE(sameBlocks(in, a, 0, 1));
}

TEST(FXKernel, EveryEffectStaysFiniteAtExtremeSettings) {
    for (std::uint32_t type = 0; type < ZT_FX_TYPE_COUNT; ++type)
        for (double rate : {4000.0, 8000.0, 44100.0, 96000.0})
            for (float amount : {0.0f, 1.0f}) {
                auto fx = makeFX();
                zt_fx_set_slot(fx.get(), 0, type, true);
                zt_fx_set_amount(fx.get(), amount);
                // The shortest delays come from the smallest beat choice at the highest whole
                // tempo: an eighth of 60 / 399 s is about 18.8 ms, which is only 75 frames at 4000
                // Hz.
                zt_fx_set_beats(fx.get(), 0.125f);
                zt_fx_set_grid(fx.get(), 399, 0, 0);
                Stereo out = process(fx.get(), noise(24000), rate);
                // Stays false once a sample has failed. The bound of 100 also catches feedback
                // that keeps growing but has not yet reached infinity.
                bool finite = true;
                for (std::size_t i = 0; i < out.left.size(); ++i)
                    finite = finite && std::isfinite(out.left[i]) && std::isfinite(out.right[i]) &&
                             std::fabs(out.left[i]) < 100.0f;
                EXPECT_TRUE(finite) << "type " << type << " rate " << rate << " amount " << amount;
            }
}

TEST(FXType, NamesSummariesAndRawValues) {
    struct Row {
        qf::FXType type;
        std::int32_t raw;
        std::string name;
        std::string summary;
    };
    using qf::FXType;
    // The rows are in raw-value order, and `allCases` must have that same order, because both are
    // read with the same index below.
    const std::vector<Row> rows = {
        {FXType::echo, 0, "ECHO", "Repeats on the beat; turn the amount up for more repeats"},
        {FXType::echoOut, 1, "ECHO OUT", "Cuts the track and lets its last beat echo away — for endings"},
        {FXType::reverb, 2, "REVERB", "Room ambience; the amount sets size and level"},
        {FXType::flanger, 3, "FLANGER", "Jet sweep lasting 8 × the beat setting"},
        {FXType::phaser, 4, "PHASER", "Swirling sweep lasting 8 × the beat setting"},
        {FXType::bitcrush, 5, "CRUSH", "Lo-fi grit; the amount sets how crunchy"},
        {FXType::trans, 6, "TRANS", "Chops the sound on the beat; the amount sets how deep"},
        {FXType::pingPong, 7, "PING PONG", "Echo that bounces between left and right on the beat"},
        {FXType::sweep, 8, "SWEEP",
         "Low-pass filter sweeping down and up over 8 × the beat setting; the amount adds resonance"},
        {FXType::brake, 9, "BRAKE",
         "Vinyl stop: the track slows to a halt over the beat setting; switch off to come back"},
        {FXType::noise, 10, "NOISE", "White-noise riser that swells with the beat; the amount sets how loud"},
    };
    // Has to stop the test on a mismatch, since the loop uses the row count to index `allCases`.
    ASSERT_EQ(rows.size(), qf::FXTypes::allCases.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(qf::FXTypes::allCases[i], row.type) << row.name;
        EXPECT_EQ(qf::FXTypes::rawValue(row.type), row.raw) << row.name;
        EXPECT_EQ(qf::FXTypes::fromRawValue(row.raw), row.type) << row.name;
        EXPECT_EQ(qf::FXTypes::name(row.type), row.name);
        EXPECT_EQ(qf::FXTypes::summary(row.type), row.summary) << row.name;
    }
    EXPECT_EQ(qf::FXTypes::fromRawValue(11), std::nullopt);
    EXPECT_EQ(qf::FXTypes::fromRawValue(-1), std::nullopt);
}

TEST(FXType, BeatLabels) {
    struct Row {
        float beats;
        const char* label;
    };
    // Common fractions get a single glyph, whole numbers no decimals, and the rest a short
    // decimal: 0.1f must not show the digits it gains when widened to double.
    const std::vector<Row> rows = {{0.125f, "⅛"}, {0.25f, "¼"}, {0.5f, "½"}, {0.75f, "¾"}, {1.0f, "1"},
                                   {2.0f, "2"},   {4.0f, "4"},  {8.0f, "8"}, {32.0f, "32"}, {1.5f, "1.5"},
                                   {0.1f, "0.1"}};
    for (const Row& row : rows) EXPECT_EQ(qf::FXTypes::beatLabel(row.beats), row.label) << row.label;
    // Copied into a vector so it can be compared with a list. The choices stop at 8, although the
    // kernel takes up to 32 beats.
    const std::vector<float> choices(qf::FXTypes::beatChoices.begin(), qf::FXTypes::beatChoices.end());
    EXPECT_EQ(choices, (std::vector<float>{0.125f, 0.25f, 0.5f, 0.75f, 1.0f, 2.0f, 4.0f, 8.0f}));
}

} // namespace
