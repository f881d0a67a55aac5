/*
 * Tests TrackAnalyzer from an audio file to the finished analysis. Generated files go through
 * loadMono, which decodes, averages the channels and resamples to the analysis rate, and through
 * analyze and structureFeatures, which have to agree on features and on errors. decide is tested
 * alone with made-up estimates, and the overload of analyze that takes samples runs without a
 * file. Further cases cover stated and unstated lengths, the cap on analysed samples, wrong file
 * extensions and cancelling. Several tests make their input with FFmpeg and fail if it can't run.
 */
#include "Analysis/TrackAnalyzer.h"

#include "PipelineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace qf;
using test::PcmData;
using test::TempDir;

namespace {

// The apostrophe is the typographic one, U+2019, and the comparisons below are by bytes, so a
// plain ' would not match.
const std::string kUnreadablePrefix = "Couldn\u2019t read audio: ";

// A 441 Hz sine per channel with the given amplitudes (16-bit).
PcmData sinePcm(double seconds, int rate, std::vector<double> amplitudes) {
    PcmData d{int(amplitudes.size()), rate, 16, {}};
    const auto frames = std::int64_t(std::llround(seconds * rate));
    d.samples.resize(std::size_t(frames) * amplitudes.size());
    // Samples are interleaved, one per channel for each frame. The channels share one sine, so a
    // negative amplitude is the same wave inverted and cancels its opposite when averaged.
    for (std::int64_t i = 0; i < frames; ++i) {
        const double s = std::sin(2 * std::numbers::pi * 441.0 * double(i) / rate);
        for (std::size_t c = 0; c < amplitudes.size(); ++c)
            d.samples[std::size_t(i) * amplitudes.size() + c] = std::int32_t(std::lround(amplitudes[c] * s * 32767.0));
    }
    return d;
}

// Covers from up to but not including to; to must be the larger, or the division has no samples to
// average over.
double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(to - from));
}

} // namespace

TEST(TrackAnalyzer, ClickTrackGivesASteadyGridAndItsFeatures) {
    TempDir dir;
    const auto path = test::writeClickWav(dir, "clicks.wav", 30.0).string();
    auto analysis = TrackAnalyzer::analyze(path, BPMRange::defaultRange(), TempoStyle());
    ASSERT_TRUE(analysis) << analysis.error().description();
    // Exact, because 30 s is a whole number of frames: 1323000 / 44100.
    EXPECT_EQ(analysis->duration, 30.0);
    ASSERT_TRUE(analysis->grid);
    EXPECT_NEAR(analysis->grid->bpm, 120.0, 0.0005);
    EXPECT_EQ(analysis->bpm(), analysis->grid->bpm);
    EXPECT_GE(analysis->bpmConfidence, TrackAnalyzer::steadyConfidence);
    EXPECT_FALSE(analysis->liveTempo);
    // The clicks start on whole half seconds: the beats land on them.
    const double offBeat = std::remainder(analysis->grid->anchor, 0.5);
    EXPECT_LT(std::fabs(offBeat), 0.01) << "anchor " << analysis->grid->anchor;
    EXPECT_GE(analysis->energy, 1);
    EXPECT_LE(analysis->energy, 10);

    ASSERT_TRUE(analysis->features);
    EXPECT_NEAR(analysis->features->duration(), 30.0, 0.5);
    // Computing the features on their own has to give the same values as the full analysis of the
    // same file.
    auto features = TrackAnalyzer::structureFeatures(path);
    ASSERT_TRUE(features) << features.error().description();
    EXPECT_EQ(*features, *analysis->features);
}

TEST(TrackAnalyzer, LoadMonoAveragesTheChannelsAtAnyRate) {
    struct Row {
        const char* name;
        int rate;
        std::vector<double> amplitudes;
        double expectedAmplitude; // of the mono 441 Hz sine
        bool flac = false;
    };
    // The expected amplitude is the signed mean over the channels: (0.5 + 0.3) / 2 = 0.4 for the
    // FLAC row, and 0.5 - 0.5 = 0 for opposite channels. A sum, or the left channel alone, would
    // fail several rows.
    const std::vector<Row> rows = {
        {"mono keeps its level", 44100, {0.5}, 0.5},
        {"equal stereo channels keep their level", 44100, {0.5, 0.5}, 0.5},
        {"stereo is (L + R) / 2", 48000, {0.5, 0.0}, 0.25},
        {"opposite channels cancel", 22050, {0.5, -0.5}, 0.0},
        {"four channels are averaged", 44100, {0.4, 0.4, 0.0, 0.0}, 0.2},
        {"mono at the analysis rate passes through", 11025, {0.5}, 0.5},
        {"stereo FLAC", 44100, {0.5, 0.3}, 0.4, true},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PcmData pcm = sinePcm(3.0, row.rate, row.amplitudes);
        auto path = dir / "in.wav";
        test::writeWav(path, pcm);
        // The FLAC is converted from the WAV just written, so both hold the same samples and only
        // the decoder differs.
        if (row.flac) {
            ASSERT_EQ(test::runFfmpeg({"-i", path.string(), "-c:a", "flac", (dir / "in.flac").string()}), 0);
            path = dir / "in.flac";
        }
        auto mono = TrackAnalyzer::loadMono(path.string());
        ASSERT_TRUE(mono) << mono.error().description();
        EXPECT_EQ(mono->duration, 3.0);
        // 3 s make 33075 samples at the analysis rate, whatever the file's own rate; resampling
        // may round by one.
        EXPECT_NEAR(double(mono->samples.size()), 3.0 * 11025, 1.0);
        const std::size_t n = mono->samples.size();
        // Measures the middle half only, away from the ends where a resampling filter has no full
        // input. A sine's RMS is its amplitude / √2, so 0.25 gives about 0.177.
        EXPECT_NEAR(rms(mono->samples, n / 4, 3 * n / 4), row.expectedAmplitude / std::sqrt(2.0), 0.002);
    }
}

TEST(TrackAnalyzer, DurationGuessedFromTheBitRateCountsAsUnknown) {
    // A VBR MP3 without a Xing header that starts quiet: FFmpeg guesses
    // almost twice its length from the first frames' bit rate.
    TempDir dir;
    const std::string path = (dir / "vbr.mp3").string();
    // The doubled backslashes reach FFmpeg as \, which keeps the commas inside the expression;
    // bare ones would end the filter.
    ASSERT_EQ(test::runFfmpeg({"-f", "lavfi", "-i",
                               "aevalsrc=if(lt(t\\,1)\\,0\\,0.5*sin(2*PI*441*t)+0.3*(random(0)-0.5)):s=44100:d=5",
                               "-c:a", "libmp3lame", "-q:a", "0", "-write_xing", "0", path}),
              0);
    auto mono = TrackAnalyzer::loadMono(path);
    ASSERT_TRUE(mono) << mono.error().description();
    // The duration has to be exactly the decoded sample count over the analysis rate, which a
    // length guessed by the container would not match.
    EXPECT_EQ(mono->duration, double(mono->samples.size()) / TrackAnalyzer::analysisSampleRate);
    EXPECT_NEAR(mono->duration, 5.0, 0.1);
}

TEST(TrackAnalyzer, FilesItCannotAnalyseFailWithTheirReason) {
    // make creates the file in the test's directory when the row runs and returns its path. An
    // empty description means that only the prefix is fixed, as the reason after it comes from
    // elsewhere.
    struct Row {
        const char* name;
        std::function<std::string(const TempDir&)> make;
        std::optional<std::string> description; // exact, else the prefix below
    };
    // Returns a function that makes a WAV of the given length. frames is captured by value because
    // the outer call has ended by the time the inner one runs.
    const auto wavOfFrames = [](std::int64_t frames) {
        return [frames](const TempDir& dir) {
            const auto path = dir / ("f" + std::to_string(frames) + ".wav");
            test::writeWav(path, test::sinePcm(frames));
            return path.string();
        };
    };
    const std::vector<Row> rows = {
        {"one second", wavOfFrames(44100), "Too short to analyze"},
        {"an empty file", wavOfFrames(0), "Too short to analyze"},
        {"bytes that are not audio",
         [](const TempDir& dir) {
             const auto path = dir / "noise.wav";
             // The temporary stream closes at the end of this statement, so the bytes are on disk
             // before the path is returned.
             std::ofstream(path, std::ios::binary) << std::string(5000, '\x5a');
             return path.string();
         },
         std::nullopt},
        {"a missing file", [](const TempDir& dir) { return (dir / "gone.flac").string(); }, std::nullopt},
        {"a format we don't read",
         [](const TempDir& dir) {
             const auto path = dir / "notes.txt";
             std::ofstream(path) << "not audio";
             return path.string();
         },
         kUnreadablePrefix + "unsupported format"},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = row.make(dir);
        auto analysis = TrackAnalyzer::analyze(path, BPMRange::defaultRange(), TempoStyle());
        auto features = TrackAnalyzer::structureFeatures(path);
        ASSERT_FALSE(analysis);
        ASSERT_FALSE(features);
        // Both entry points must fail with the same error for the same file.
        EXPECT_EQ(features.error(), analysis.error());
        const std::string text = analysis.error().description();
        if (row.description) {
            EXPECT_EQ(text, *row.description);
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for the prefix.
            EXPECT_EQ(text.rfind(kUnreadablePrefix, 0), 0u) << text;
            EXPECT_GT(text.size(), kUnreadablePrefix.size()) << "a reason follows";
        }
    }

    // Just over a second (11026 samples at the analysis rate) is analysed.
    auto justLongEnough = TrackAnalyzer::loadMono(wavOfFrames(44104)(dir));
    ASSERT_TRUE(justLongEnough) << justLongEnough.error().description();
    EXPECT_GT(justLongEnough->samples.size(), 11025u);
}

TEST(TrackAnalyzer, LongFileIsAnalysedOverItsFirstHalfHour) {
    TempDir dir;
    const std::string path = (dir / "long.flac").string();
    ASSERT_EQ(test::runFfmpeg({"-f", "lavfi", "-i", "sine=f=440:r=22050:d=2400", "-af", "volume=0.001", "-c:a",
                               "flac", path}),
              0);
    auto mono = TrackAnalyzer::loadMono(path);
    ASSERT_TRUE(mono) << mono.error().description();
    // The duration covers the whole 2400 s although the samples stop at the cap, so it can't be
    // worked out from the sample count here.
    EXPECT_EQ(mono->duration, 2400.0);
    EXPECT_EQ(std::int64_t(mono->samples.size()), TrackAnalyzer::maxAnalyzedSamples);

    auto analysis = TrackAnalyzer::analyze(path, BPMRange::defaultRange(), TempoStyle());
    ASSERT_TRUE(analysis) << analysis.error().description();
    EXPECT_EQ(analysis->duration, 2400.0);
    ASSERT_TRUE(analysis->features);
    // The features cover only the analysed part, 1800 of the 2400 s.
    EXPECT_NEAR(analysis->features->duration(), 1800.0, 1.0);
}

TEST(TrackAnalyzer, LongFileWithoutAStatedLengthReportsItsWholeDuration) {
    // A VBR MP3 without a Xing header states no length: the part past the
    // half hour is decoded only to be counted.
    TempDir dir;
    const std::string path = (dir / "long.mp3").string();
    ASSERT_EQ(test::runFfmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=2400", "-ac", "1", "-c:a", "libmp3lame",
                               "-q:a", "9", "-write_xing", "0", path}),
              0);
    // The samples stop at the cap, yet the duration below has to reach the real end. Dividing the
    // kept samples by the rate would report only half an hour.
    auto mono = TrackAnalyzer::loadMono(path);
    ASSERT_TRUE(mono) << mono.error().description();
    EXPECT_EQ(std::int64_t(mono->samples.size()), TrackAnalyzer::maxAnalyzedSamples);
    // Without gapless data the decoder's delay and padding (a few MP3 frames) remain.
    EXPECT_GE(mono->duration, 2400.0);
    EXPECT_LT(mono->duration, 2400.5);
}

TEST(TrackAnalyzer, MislabelledFilesAnalyseLikeTheirCorrectlyNamedCopies) {
    TempDir dir;
    test::writeWav(dir / "clicks.wav", test::clickPcm(12.0));
    // Each row names one right and one wrong file name for the same audio. The two analyses have
    // to be equal, so the format must be found from the content and not from the extension.
    for (const auto& row : test::mislabelledCopies()) {
        SCOPED_TRACE(row.wrong);
        ASSERT_TRUE(test::writeMislabelledCopy(dir.path(), dir / "clicks.wav", row));
        auto right = TrackAnalyzer::analyze((dir / row.right).string(), BPMRange::defaultRange(), TempoStyle());
        auto wrong = TrackAnalyzer::analyze((dir / row.wrong).string(), BPMRange::defaultRange(), TempoStyle());
        ASSERT_TRUE(right) << right.error().description();
        ASSERT_TRUE(wrong) << wrong.error().description();
        // Without this check, two analyses that both found no tempo would pass as equal.
        ASSERT_TRUE(right->grid);
        EXPECT_NEAR(right->grid->bpm, 120.0, 0.5);
        EXPECT_TRUE(*wrong == *right);
        EXPECT_EQ(wrong->duration, right->duration);
    }
}

TEST(TrackAnalyzer, SteadyOrLiveDecision) {
    // grid and live say which result the decision has to hold; at most one is true in a row, and
    // both false means no tempo. consensusAsked says whether the live tempo search has to run.
    struct Row {
        const char* name;
        std::optional<double> confidence; // of a whole-track estimate; none: no estimate
        double estimateBPM;
        std::optional<LiveTempo> consensus;
        bool grid, live, consensusAsked;
    };
    // Drift is the spread over the tempo: (120.28 - 119.8) / 120 = 0.004.
    const LiveTempo steady120(120.0, 119.8, 120.28, 12); // drift 0.004
    // Confidence 3 is enough by itself, and 2.0 is too low whatever the consensus says. In
    // between, the grid stays only if the consensus drifts by at most 0.005 and lies less than 1 %
    // away: 120.6 against 120 is 0.5 % and passes, 101 against 100 is refused. If the grid is
    // dropped, the consensus becomes the live tempo; without a consensus there is none.
    const std::vector<Row> rows = {
        {"confidence 3 keeps the grid and skips live tempo", 3.0, 120.0, steady120, true, false, false},
        {"confidence 2.5 and a steady consensus 0.5 % away keep the grid", 2.5, 120.6, steady120, true, false, true},
        {"confidence 2.5 and a consensus 2 % away give live tempo", 2.5, 122.4, steady120, false, true, true},
        {"confidence 2.0 gives live tempo whatever the consensus", 2.0, 120.0, steady120, false, true, true},
        {"confidence 2.2 and drift exactly 0.005 keep the grid", 2.2, 100.0, LiveTempo(100.0, 99.75, 100.25, 5),
         true, false, true},
        {"a 1 % difference is too much", 2.5, 101.0, LiveTempo(100.0, 100.0, 100.0, 5), false, true, true},
        {"a drifting consensus gives live tempo", 2.9, 120.0, LiveTempo(120.0, 116.0, 124.0, 9), false, true, true},
        {"an estimate without consensus gives no tempo", 2.9, 120.0, std::nullopt, false, false, true},
        {"no estimate and a consensus give live tempo", std::nullopt, 0.0, steady120, false, true, true},
        {"no estimate and no consensus give no tempo", std::nullopt, 0.0, std::nullopt, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<TempoEstimate> estimate;
        // Rows without a confidence leave the estimate empty, and their estimateBPM of 0 is not
        // used.
        if (row.confidence) estimate = TempoEstimate{BeatGrid(row.estimateBPM, 0.25, 4), *row.confidence};
        int asked = 0;
        // The consensus is passed as a function so that decide can skip the work. The counter
        // shows that it runs once when needed and not at all for a confident estimate.
        const auto decision = TrackAnalyzer::decide(estimate, [&] {
            ++asked;
            return row.consensus;
        });
        EXPECT_EQ(asked, row.consensusAsked ? 1 : 0);
        // These assertions also guard the dereferences below: a row that expects a grid has an
        // estimate, and one that expects live tempo has a consensus.
        ASSERT_EQ(decision.grid.has_value(), row.grid);
        ASSERT_EQ(decision.liveTempo.has_value(), row.live);
        if (row.grid) {
            EXPECT_EQ(*decision.grid, estimate->grid);
        }
        if (row.live) {
            EXPECT_EQ(*decision.liveTempo, *row.consensus);
        }
    }
}

TEST(TrackAnalyzer, SamplesWithoutTempoStillGetKeyEnergyAndFeatures) {
    // Five seconds of an A minor chord: too short for a tempo, long enough for the rest.
    const double rate = TrackAnalyzer::analysisSampleRate;
    std::vector<float> samples(std::size_t(5 * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        // The notes A, C and E at equal strength. The sum stays within ±0.6, so nothing goes past
        // full scale.
        samples[i] = float(0.2 * std::sin(2 * std::numbers::pi * 220.0 * t) +
                           0.2 * std::sin(2 * std::numbers::pi * 261.63 * t) +
                           0.2 * std::sin(2 * std::numbers::pi * 329.63 * t));
    }
    const TrackAnalysis a = TrackAnalyzer::analyze(samples, rate, BPMRange::defaultRange(), TempoStyle());
    EXPECT_EQ(a.duration, 5.0);
    EXPECT_FALSE(a.grid);
    EXPECT_FALSE(a.liveTempo);
    // With neither a grid nor a live tempo, bpm() has to be empty and the confidence 0, while key,
    // energy and features are still filled in.
    EXPECT_FALSE(a.bpm());
    EXPECT_EQ(a.bpmConfidence, 0.0);
    ASSERT_TRUE(a.key);
    // A minor is 8A on the Camelot wheel. C major, 8B, shares C and E with this chord, so the A
    // decides.
    EXPECT_EQ(a.key->camelot(), "8A");
    EXPECT_GT(a.keyConfidence, 0.0);
    EXPECT_GE(a.energy, 1);
    ASSERT_TRUE(a.features);
    EXPECT_GT(a.features->count(), 0u);
}

TEST(TrackAnalyzer, ACancelledReadGivesUpPartWayAndStoresNothingToShow) {
    TempDir dir;
    const auto path = test::writeClickWav(dir, "clicks.wav", 30.0).string();
    // 30 s at 44.1 kHz is about forty 32768-frame blocks: a cancel on the
    // third poll stops the read well before its end.
    int polls = 0;
    // The counter is captured by reference, so the test can read how often the check was polled.
    const TrackAnalyzer::Cancelled third = [&polls] { return ++polls >= 3; };
    auto mono = TrackAnalyzer::loadMono(path, third);
    ASSERT_FALSE(mono);
    EXPECT_EQ(mono.error(), AnalysisError::cancelled());
    // Exactly 3: once the check says yes, the read stops and does not ask again.
    EXPECT_EQ(polls, 3);

    // Cancels at the first poll. analyze and structureFeatures have to hand the check on and
    // return the cancelled error itself, not one about an unreadable file.
    const TrackAnalyzer::Cancelled always = [] { return true; };
    auto analysis = TrackAnalyzer::analyze(path, BPMRange::defaultRange(), TempoStyle(), always);
    ASSERT_FALSE(analysis);
    EXPECT_EQ(analysis.error().code, AnalysisError::Code::cancelled);
    auto features = TrackAnalyzer::structureFeatures(path, always);
    ASSERT_FALSE(features);
    EXPECT_EQ(features.error().code, AnalysisError::Code::cancelled);

    // Never cancelled: the whole track, as without a check.
    const TrackAnalyzer::Cancelled never = [] { return false; };
    auto whole = TrackAnalyzer::loadMono(path, never);
    ASSERT_TRUE(whole);
    // A check that never fires must not change how much is read.
    EXPECT_EQ(whole->samples.size(), TrackAnalyzer::loadMono(path)->samples.size());
}
