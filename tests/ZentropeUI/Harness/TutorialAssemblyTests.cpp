// The tutorial MP4 end to end, on fixtures made here: a small H.264 movie,
// a 440 Hz mix and a 2 kHz narration clip, measured back with Goertzel.
#include "ZentropeUI/Harness/TutorialAssembly.h"
#include "ZentropeUI/Harness/TutorialNarration.h"

#include "Media/AacFileWriter.h"
#include "Media/AudioFileReader.h"
#include "Media/H264MovieWriter.h"
#include "Media/Mp4Assembler.h"
#include "Media/MovieProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <iterator>
#include <numbers>
#include <unistd.h>
#include <vector>

namespace qf::tutorial {
namespace {

namespace fs = std::filesystem;
using media::MovieStream;

constexpr int kW = 160, kH = 90;

// The suite makes the shared inputs once in `fixtures`, and a test writes its outputs to a folder
// of its own below it. Tests must treat the shared files as read-only.
struct Assembly : ::testing::Test {
    static fs::path fixtures;
    fs::path dir;

    // Made once: the encodes are the slow part.
    static void SetUpTestSuite() {
        fixtures = fs::temp_directory_path() / ("qf-assembly-" + std::to_string(::getpid()));
        fs::remove_all(fixtures);
        fs::create_directories(fixtures);
        // 180 frames of 20 units in a time base of 600 make 6 s. One mix is longer than that and
        // the other shorter, so both ends of the music are covered.
        makeMovie(fixtures / "video.mov", 180);
        makeMix(fixtures / "mix.m4a", 8.0);
        makeMix(fixtures / "short.m4a", 4.0);
        std::vector<float> tone(48000);
        // One second at full scale, so the amplitude measured at 2 kHz in the output is directly
        // the gain given to the narration.
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = float(std::sin(2 * std::numbers::pi * 2000 * double(i) / 48000));
        ASSERT_TRUE(writeWAV(tone, 48000, fixtures / "voice.wav"));
        // A valid file without samples, which is a different case from a missing one.
        ASSERT_TRUE(writeWAV({}, 48000, fixtures / "empty.wav"));
    }
    static void TearDownTestSuite() { fs::remove_all(fixtures); }
    void SetUp() override {
        // Lies inside `fixtures`, so the suite's teardown removes it and no removal per test is
        // needed.
        dir = fixtures / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    // The switch is static and would outlive the test that sets it. Resetting it here also covers
    // a test that stops early at a fatal assertion.
    void TearDown() override { media::Mp4Assembler::failEncodingForTesting(false); }

    static void makeMovie(const fs::path& path, int frames) {
        auto writer = media::H264MovieWriter::create(path, {kW, kH});
        ASSERT_TRUE(writer) << writer.error().message;
        std::vector<std::uint8_t> px(std::size_t(kW * kH * 4), 0x80);
        // The row stride is given in bytes, four per pixel, and the time in units of 1/600 s.
        for (int i = 0; i < frames; ++i) ASSERT_TRUE((*writer)->append(px.data(), kW * 4, i * 20));
        ASSERT_TRUE((*writer)->finish());
    }
    static void makeMix(const fs::path& path, double seconds) {
        auto writer = media::AacFileWriter::create(path, {});
        ASSERT_TRUE(writer) << writer.error().message;
        std::vector<float> tone(std::size_t(seconds * 48000));
        // Half of full scale, so a music gain of 0.55 shows up as 0.275 and one of 0.15 as 0.075.
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(i) / 48000));
        const float* planes[2] = {tone.data(), tone.data()};
        ASSERT_TRUE((*writer)->write(planes, std::uint32_t(tone.size())));
        ASSERT_TRUE((*writer)->finish());
    }
    // One clip from 2.0 to 3.0 s. By the envelope's rules the music is down from 1.65 s, with the
    // ramp starting at 1.3 s, and stays down until the closing fade.
    std::vector<VoicePlacement> voice(const char* name = "voice.wav") const {
        return {{fixtures / name, 2.0, 1.0}};
    }
};
fs::path Assembly::fixtures;

// The left channel of a file's audio.
std::vector<float> leftChannel(const fs::path& path, double* rate = nullptr) {
    auto reader = media::AudioFileReader::open(path.string());
    // Non-fatal because the function returns a value; the next line then gives an empty channel
    // instead of using a missing reader.
    EXPECT_TRUE(reader);
    if (!reader) return {};
    if (rate) *rate = (*reader)->sampleRate();
    std::vector<float> out, block(4096), right(4096);
    // The reader fills both planes; the right one is needed as a target but its samples are thrown
    // away.
    float* planes[2] = {block.data(), right.data()};
    while (auto got = (*reader)->read(planes, 2, 4096)) {
        // Zero frames mean the end of the file. A read error ends the loop as well, and the
        // samples read so far are returned.
        if (*got <= 0) break;
        out.insert(out.end(), block.begin(), block.begin() + *got);
    }
    return out;
}

// The amplitude of `hz` over 0.2 s centred at `t`.
double amplitude(const std::vector<float>& x, double rate, double t, double hz) {
    // At 48000 Hz this is 9600 samples. The time must be at least 0.1 s, or the first index would
    // be negative before the conversion. In 0.2 s there are 88 whole cycles of 440 Hz and 400 of 2
    // kHz, so neither tone leaks into the measurement of the other.
    const auto n = std::size_t(0.2 * rate), first = std::size_t((t - 0.1) * rate);
    std::complex<double> sum;
    for (std::size_t i = 0; i < n && first + i < x.size(); ++i)
        sum += double(x[first + i]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / rate);
    // A sine of amplitude A sums to A × n / 2, hence the factor 2 / n. Samples missing past the
    // end of the file count as silence, because n stays the same.
    return 2 * std::abs(sum) / double(n);
}

TEST_F(Assembly, DucksTheMixUnderTheNarrationAndFadesOut) {
    const fs::path output = dir / "tutorial.mp4";
    auto done = assemble(fixtures / "video.mov", fixtures / "mix.m4a", voice(), output);
    ASSERT_TRUE(done) << done.error().description();

    auto info = media::MovieProbe::read(output);
    ASSERT_TRUE(info) << info.error().message;
    const auto* v = info->first(MovieStream::Kind::video);
    const auto* a = info->first(MovieStream::Kind::audio);
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->packets, 180);
    EXPECT_EQ(v->width, kW);
    EXPECT_EQ(v->height, kH);
    EXPECT_EQ(a->codec, "aac");
    EXPECT_EQ(a->channels, 2);
    EXPECT_EQ(a->sampleRate, 48000);
    EXPECT_NEAR(info->duration(), 6.0, 0.05);

    double rate = 0;
    const auto left = leftChannel(output, &rate);
    EXPECT_NEAR(double(left.size()) / rate, 6.0, 0.05);
    // The mix has amplitude 0.5. Before the duck that gives 0.55 × 0.5 = 0.275, and under it 0.15
    // × 0.5 = 0.075. At 3.8 s the clip is over but the music is still down. At 5.0 s the fade from
    // 4 to 6 s is half done, which leaves 0.0375.
    struct Row {
        double t, music, voice;
    } rows[] = {{0.8, 0.275, 0}, {2.5, 0.075, 0.7}, {3.8, 0.075, 0}, {5.0, 0.0375, 0}};
    for (const auto& r : rows) {
        EXPECT_NEAR(amplitude(left, rate, r.t, 440), r.music, 0.05 * r.music) << "440 Hz at " << r.t;
        // A tolerance relative to 0 would be 0, so silence is checked against a small fixed limit,
        // which leaves room for encoding noise.
        if (r.voice > 0)
            EXPECT_NEAR(amplitude(left, rate, r.t, 2000), r.voice, 0.05 * r.voice) << "2 kHz at " << r.t;
        else
            EXPECT_LT(amplitude(left, rate, r.t, 2000), 0.005) << "2 kHz at " << r.t;
    }
}

TEST_F(Assembly, ShortMixSilentMixAndEmptyClip) {
    // A 4 s mix under the 6 s movie: no music after 4 s.
    ASSERT_TRUE(assemble(fixtures / "video.mov", fixtures / "short.m4a", voice(), dir / "short.mp4"));
    auto left = leftChannel(dir / "short.mp4");
    double rate = 48000;
    // The measured stretch, 3.7 to 3.9 s, still lies within the 4 s mix.
    EXPECT_NEAR(amplitude(left, rate, 3.8, 440), 0.075, 0.05 * 0.075);
    EXPECT_LT(amplitude(left, rate, 5.0, 440), 0.002);

    // A mix without audio: the video and the clip only.
    ASSERT_TRUE(assemble(fixtures / "video.mov", fixtures / "video.mov", voice(), dir / "voice.mp4"));
    // The movie serves as the mix here: it opens as a media file but has no audio track, which
    // must not count as an error.
    left = leftChannel(dir / "voice.mp4");
    EXPECT_LT(amplitude(left, rate, 0.8, 440), 0.002);
    EXPECT_NEAR(amplitude(left, rate, 2.5, 2000), 0.7, 0.035);

    // A clip without samples adds nothing, but its window still ducks.
    ASSERT_TRUE(assemble(fixtures / "video.mov", fixtures / "mix.m4a", voice("empty.wav"), dir / "empty.mp4"));
    left = leftChannel(dir / "empty.mp4");
    // The duck follows the length in the placement, 1.0 s, and not the samples found in the file.
    EXPECT_NEAR(amplitude(left, rate, 2.5, 440), 0.075, 0.05 * 0.075);
    EXPECT_LT(amplitude(left, rate, 2.5, 2000), 0.002);

    // Neither clips nor music: a video-only MP4.
    ASSERT_TRUE(assemble(fixtures / "video.mov", fixtures / "video.mov", {}, dir / "silent.mp4"));
    auto info = media::MovieProbe::read(dir / "silent.mp4");
    ASSERT_TRUE(info);
    // No audio track at all, rather than a silent one.
    EXPECT_EQ(info->first(MovieStream::Kind::audio), nullptr);
    EXPECT_EQ(info->first(MovieStream::Kind::video)->packets, 180);
}

std::string bytes(const fs::path& p) {
    // Binary mode, so the comparison sees the exact bytes. A missing file gives an empty string,
    // which differs from the contents the tests expect.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(Assembly, OutputIsReplacedOnlyOnSuccess) {
    const fs::path output = dir / "tutorial.mp4";
    std::ofstream(output) << "the previous tutorial";
    ASSERT_TRUE(assemble(fixtures / "video.mov", fixtures / "mix.m4a", voice(), output));
    const std::string good = bytes(output);
    // The text written first is far shorter than 1000 bytes, so this shows that the movie took its
    // place.
    EXPECT_GT(good.size(), 1000u);

    // From here encoding fails although the inputs are good, so the failure comes while the new
    // file is being made. The finished output of the first run must survive it byte for byte.
    media::Mp4Assembler::failEncodingForTesting(true);
    auto failed = assemble(fixtures / "video.mov", fixtures / "mix.m4a", voice(), output);
    ASSERT_FALSE(failed);
    ASSERT_NE(failed.error().tutorialError(), nullptr);
    EXPECT_EQ(failed.error().tutorialError()->kind, TutorialError::Kind::exportFailed);
    EXPECT_EQ(bytes(output), good);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1); // no temporary file
}

TEST_F(Assembly, BadInputsFailBeforeTheOutputIsTouched) {
    const fs::path output = dir / "tutorial.mp4";
    std::ofstream(output) << "keep";
    std::ofstream(dir / "damaged.m4a") << std::string(3000, 'z');
    struct Case {
        const char* label;
        fs::path video, mix;
        std::vector<VoicePlacement> voices;
        std::string description; // empty: any error of the input
    } cases[] = {
        {"missing video", dir / "none.mov", fixtures / "mix.m4a", voice(), ""},
        {"damaged video", dir / "damaged.m4a", fixtures / "mix.m4a", voice(), ""},
        {"audio as video", fixtures / "mix.m4a", fixtures / "mix.m4a", voice(), "The recording has no video."},
        {"damaged mix", fixtures / "video.mov", dir / "damaged.m4a", voice(), ""},
        {"missing clip", fixtures / "video.mov", fixtures / "mix.m4a", {{dir / "none.wav", 2.0, 1.0}}, ""},
    };
    for (const auto& c : cases) {
        auto r = assemble(c.video, c.mix, c.voices, output);
        ASSERT_FALSE(r) << c.label;
        if (!c.description.empty()) {
            EXPECT_EQ(r.error().description(), c.description) << c.label;
        }
        EXPECT_EQ(bytes(output), "keep") << c.label;
    }
    // The two entries are tutorial.mp4 and damaged.m4a; a further one would be a leftover
    // temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    // Output places that cannot take it.
    auto missing = assemble(fixtures / "video.mov", fixtures / "mix.m4a", voice(), dir / "nowhere" / "t.mp4");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().description().find("Couldn't write the MP4: "), std::string::npos);
    EXPECT_NE(missing.error().description().find("No such file or directory"), std::string::npos)
        << missing.error().description();
    // A folder with content stands where the output should go. It must neither be replaced nor
    // lose what is inside.
    fs::create_directories(dir / "folder.mp4" / "inside");
    auto folder = assemble(fixtures / "video.mov", fixtures / "mix.m4a", voice(), dir / "folder.mp4");
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().description().find("Couldn't write the MP4: "), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "folder.mp4" / "inside"));
}

TEST_F(Assembly, PlacementsOutsideTheVideoAndOutOfOrder) {
    // Early, cut at 0; late, past the end; non-finite, skipped; out of order.
    const double inf = std::numeric_limits<double>::infinity();
    // With a 6 s movie, the first clip keeps its opening 0.5 s, from 5.5 to 6.0. The second has
    // lost its first half and sounds from 0 to 0.5.
    std::vector<VoicePlacement> voices = {{fixtures / "voice.wav", 5.5, 1.0},
                                          {fixtures / "voice.wav", -0.5, 1.0},
                                          {fixtures / "voice.wav", 9.0, 1.0},
                                          {fixtures / "voice.wav", inf, 1.0}};
    ASSERT_TRUE(assemble(fixtures / "video.mov", fixtures / "mix.m4a", voices, dir / "t.mp4"));
    const auto left = leftChannel(dir / "t.mp4");
    EXPECT_NEAR(amplitude(left, 48000, 0.25, 2000), 0.7, 0.035);
    // The clip that starts at -0.5 is over by 0.5 s. Had it been moved to 0 instead of cut, it
    // would still sound here.
    EXPECT_LT(amplitude(left, 48000, 0.8, 2000), 0.005);
    // Close to the end the music is nearly faded out, but the narration keeps its full gain: the
    // fade applies to the mix alone.
    EXPECT_NEAR(amplitude(left, 48000, 5.8, 2000), 0.7, 0.035);
    // A clip that runs past the end, or starts beyond it, must not lengthen the output.
    EXPECT_NEAR(double(left.size()) / 48000, 6.0, 0.05);
}

} // namespace
} // namespace qf::tutorial
