/*
 * Tests the audio buffer helpers: making, converting, measuring, trimming and mixing buffers in
 * memory, then writing them as WAV files and loading files back. Most inputs are sines or short
 * hand-made arrays, so the expected frame counts and samples can be worked out by hand. The file
 * tests each use a temporary folder and compare bytes as well as decoded samples. Two tests change
 * state of the whole process, an allocation limit and a file size limit, and put it back before
 * asserting on the result.
 */
#include "Announcer/AudioBuffers.h"

#include "Bridge/AudioWriter.h"
#include "Core/Process.h"

#include "../Platform/MediaFixtures.h"
#include "AnnouncerFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qf;
using namespace qf::announcer;
namespace fs = std::filesystem;

namespace announcer_buffers_tests {


// Fills any layout with a sine whose frequency is hz times the channel number counted from 1, so
// swapped or merged channels show up in comparisons. Interleaved samples all lie in array 0: frame
// 10 of channel 1 in stereo is at 10 * 2 + 1 = 21. Planar samples have one array per channel, and
// the same sample is at index 10 of array 1.
Buffer sineBuffer(PcmFormat f, std::uint32_t frames, double amplitude = 0.5, double hz = 441) {
    Buffer b = *PcmBuffer::make(f, frames);
    b->setFrameLength(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < f.channelCount; ++c) {
            const double x = amplitude * std::sin(2 * std::numbers::pi * hz * (c + 1) * i / f.sampleRate);
            const std::size_t at = f.interleaved ? std::size_t(i) * f.channelCount + c : i;
            const std::uint32_t array = f.interleaved ? 0 : c;
            if (f.sampleType == SampleType::int16)
                static_cast<std::int16_t*>(b->data(array))[at] = std::int16_t(std::lround(x * 32767));
            else
                static_cast<float*>(b->data(array))[at] = float(x);
        }
    return b;
}

std::vector<std::uint8_t> fileBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
// Puts the value together byte by byte, so the result does not depend on the host's byte order.
// Each byte is widened before its shift, since a high byte shifted by 24 could overflow a signed
// int. The caller makes sure that at + 3 is inside the file.
std::uint32_t le32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return std::uint32_t(f[at]) | std::uint32_t(f[at + 1]) << 8 | std::uint32_t(f[at + 2]) << 16 |
           std::uint32_t(f[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& f, std::size_t at) { return std::uint16_t(f[at] | f[at + 1] << 8); }

} // namespace announcer_buffers_tests

using namespace announcer_buffers_tests;

TEST(AnnouncerBuffers, MakeZeroedWithCapacityAtLeastOne) {
    // Zero and negative counts both give an empty buffer that still has room for one frame, so
    // reading sample 0 of either channel below stays within the allocation.
    for (std::int64_t frames : {std::int64_t(0), std::int64_t(-5)}) {
        auto b = AudioBuffers::make(frames);
        ASSERT_TRUE(b) << frames;
        EXPECT_EQ((*b)->format(), AudioBuffers::format);
        EXPECT_EQ((*b)->frameLength(), 0u);
        EXPECT_EQ((*b)->frameCapacity(), 1u);
        EXPECT_EQ((*b)->floatChannel(0)[0], 0.0f);
        EXPECT_EQ((*b)->floatChannel(1)[0], 0.0f);
    }
    auto b = AudioBuffers::make(1000);
    ASSERT_TRUE(b);
    EXPECT_EQ((*b)->frameLength(), 1000u);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_EQ((*b)->floatChannel(c)[i], 0.0f);
}

TEST(AnnouncerBuffers, AllocationFailureIsAnErrorNotAThrow) {
    // A million stereo float frames need 8,000,000 bytes, or 4,000,000 for each channel, well over
    // this limit of 1,048,576. The limit goes back to 0 before the first assertion, because a
    // failing ASSERT returns at once and would leave it in force for later tests.
    AudioBuffers::setAllocationLimitForTesting(1 << 20);
    auto b = AudioBuffers::make(1'000'000);
    AudioBuffers::setAllocationLimitForTesting(0);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), AudioBuffers::Failure::allocation);
    EXPECT_EQ(description(b.error()), "Not enough memory for the audio.");
    // Bytes past 64 bits.
    auto huge = PcmBuffer::make({44100, 0xFFFFFFFFu, SampleType::float32, true}, 0xFFFFFFFFu);
    // The size asked for is about 2³² frames times 2³² channels times 4 bytes, or 2⁶⁶. Wrapped to
    // 64 bits it would look like a small request that could succeed, so the multiplication itself
    // has to be checked.
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), AudioBuffers::Failure::allocation);
}

TEST(AnnouncerBuffers, MakeFromLeftAndRight) {
    const std::vector<float> left = {1, 2, 3};
    struct Row {
        std::optional<std::vector<float>> right;
        std::vector<float> channel1;
    };
    // The left side sets the length. A shorter right side is filled up with zeros, a missing one
    // is a copy of the left, and a longer one is cut.
    const std::vector<Row> rows = {
        {std::vector<float>{4}, {4, 0, 0}},
        {std::nullopt, {1, 2, 3}},
        {std::vector<float>{4, 5, 6, 7}, {4, 5, 6}},
    };
    for (const Row& row : rows) {
        // The span only refers to the vector inside row, which outlives the call.
        std::optional<std::span<const float>> right;
        if (row.right) right = std::span<const float>(*row.right);
        auto b = AudioBuffers::make(left, right);
        ASSERT_TRUE(b);
        ASSERT_EQ((*b)->frameLength(), 3u);
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ((*b)->floatChannel(0)[i], left[i]);
            EXPECT_EQ((*b)->floatChannel(1)[i], row.channel1[i]) << i;
        }
    }
}

TEST(AnnouncerBuffers, ConvertStandardReturnsTheSamePointer) {
    Buffer b = sineBuffer(AudioBuffers::format, 1000);
    auto c = AudioBuffers::convert(b);
    ASSERT_TRUE(c);
    // A buffer already in the standard format is handed back without a copy, so changing the
    // result changes the source as well.
    EXPECT_EQ(c->get(), b.get());
    EXPECT_EQ((*c)->frameLength(), 1000u);
    // Frame 10 is a tenth of a 441 Hz cycle, 0.5 * sin(0.2π), about 0.294. It shows that the
    // samples came through untouched.
    EXPECT_FLOAT_EQ((*c)->floatChannel(0)[10], float(0.5 * std::sin(2 * std::numbers::pi * 441 * 10 / 44100.0)));
}

TEST(AnnouncerBuffers, ConvertResamplesToTheStandardFormat) {
    // 48 kHz stereo planar: a new buffer of exactly a second.
    Buffer at48 = sineBuffer({48000, 2, SampleType::float32, false}, 48000);
    auto c = AudioBuffers::convert(at48);
    ASSERT_TRUE(c);
    EXPECT_NE(c->get(), at48.get());
    EXPECT_EQ((*c)->format(), AudioBuffers::format);
    EXPECT_EQ((*c)->frameLength(), 44100u);

    // Equal rate, interleaved: copied sample for sample.
    Buffer inter = sineBuffer({44100, 2, SampleType::float32, true}, 2000);
    c = AudioBuffers::convert(inter);
    ASSERT_TRUE(c);
    ASSERT_EQ((*c)->frameLength(), 2000u);
    // Interleaved data has a single array, with channel ch of frame i at i * 2 + ch. Exact
    // equality is right here because equal rates need no resampling filter.
    const float* src = static_cast<const float*>(inter->data(0));
    for (std::uint32_t i = 0; i < 2000; ++i)
        for (std::uint32_t ch = 0; ch < 2; ++ch) ASSERT_EQ((*c)->floatChannel(ch)[i], src[i * 2 + ch]) << i;
}

TEST(AnnouncerBuffers, MonoIsResampledAsMonoIntoBothChannels) {
    Buffer mono = sineBuffer({22050, 1, SampleType::float32, false}, 1000, 0.5, 441);
    auto c = AudioBuffers::convert(mono);
    ASSERT_TRUE(c);
    // Doubling the rate turns 1000 frames into 2000. The capacity is those 2000 plus 4096 spare
    // frames, while the length below counts only what was really produced.
    EXPECT_EQ((*c)->frameCapacity(), 6096u);
    ASSERT_EQ((*c)->frameLength(), 2000u);
    for (std::uint32_t i = 0; i < 2000; ++i) ASSERT_EQ((*c)->floatChannel(0)[i], (*c)->floatChannel(1)[i]);
    // Full level on each side, never swresample's 1/√2 upmix (0.354).
    EXPECT_NEAR(AudioBuffers::peak(**c), 0.5, 0.01);

    // Takes the same path with 16-bit samples and an odd frame count: 69191 * 44100 / 22050 =
    // 138382, with no frame lost at the end.
    Buffer speech = sineBuffer({22050, 1, SampleType::int16, true}, 69191);
    c = AudioBuffers::convert(speech);
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)->frameLength(), 138382u);
}

TEST(AnnouncerBuffers, ConvertRefusesFormatsItCannotTake) {
    // The first four rows have a rate that is zero, not a number, negative or infinite. The last
    // two have no channels and 65 channels.
    const std::vector<PcmFormat> rows = {
        {0, 2, SampleType::float32, false},
        {std::numeric_limits<double>::quiet_NaN(), 2, SampleType::float32, false},
        {-1, 2, SampleType::float32, false},
        {std::numeric_limits<double>::infinity(), 2, SampleType::float32, false},
        {44100, 0, SampleType::float32, false},
        {44100, 65, SampleType::float32, false},
    };
    for (const PcmFormat& f : rows) {
        auto made = PcmBuffer::make(f, 100);
        // Making such a buffer is allowed, so the refusal checked below comes from convert and not
        // from the allocation.
        ASSERT_TRUE(made);
        (*made)->setFrameLength(100);
        auto c = AudioBuffers::convert(*made);
        ASSERT_FALSE(c) << f.sampleRate << " Hz, " << f.channelCount << " channels";
        EXPECT_EQ(c.error(), AudioBuffers::Failure::conversion("unsupported source format"));
        EXPECT_EQ(description(c.error()), "Audio conversion failed: unsupported source format");
    }
}

TEST(AnnouncerBuffers, ConvertDownmixesManyChannelsToStereo) {
    Buffer six = sineBuffer({44100, 6, SampleType::float32, false}, 4410);
    auto c = AudioBuffers::convert(six);
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)->format(), AudioBuffers::format);
    EXPECT_EQ((*c)->frameLength(), 4410u);
    // The exact level depends on the downmix weights, so this only shows that the result is not
    // silent.
    EXPECT_GT(AudioBuffers::peak(**c), 0.1f);
}

TEST(AnnouncerBuffers, PeakAndNormalize) {
    Buffer b = *AudioBuffers::make(100);
    b->floatChannel(1)[42] = -0.9f;
    b->floatChannel(0)[3] = 0.2f;
    // The peak is the largest absolute value over both channels, so the negative sample on the
    // right wins over 0.2 on the left.
    EXPECT_FLOAT_EQ(AudioBuffers::peak(*b), 0.9f);

    // Silence has no usable factor, since 0.8 / 0 is infinite and 0 times infinity is NaN. The
    // buffer must stay at zero.
    Buffer zeros = *AudioBuffers::make(100);
    AudioBuffers::normalize(*zeros, 0.8f);
    EXPECT_EQ(AudioBuffers::peak(*zeros), 0.0f);
    Buffer nans = *AudioBuffers::make(4);
    for (std::uint32_t i = 0; i < 4; ++i) nans->floatChannel(0)[i] = std::numeric_limits<float>::quiet_NaN();
    AudioBuffers::normalize(*nans, 0.8f);
    EXPECT_TRUE(std::isnan(nans->floatChannel(0)[0]));
    // The right channel is still exactly 0, so no NaN factor was multiplied into it.
    EXPECT_EQ(nans->floatChannel(1)[0], 0.0f);

    // The factor is the target over the peak: 0.8 / 0.5 = 1.6 raises the level and 0.8 / 2.0 = 0.4
    // lowers it. One factor serves both channels, which keeps their balance, so -0.25 on the left
    // becomes -0.4 in the first case.
    for (auto [peak, factor] : {std::pair{0.5f, 1.6f}, std::pair{2.0f, 0.4f}}) {
        Buffer s = *AudioBuffers::make(3);
        const float left[3] = {peak, -0.25f, 0.1f};
        const float right[3] = {0.3f, -peak, 0};
        std::copy(left, left + 3, s->floatChannel(0));
        std::copy(right, right + 3, s->floatChannel(1));
        AudioBuffers::normalize(*s, 0.8f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(s->floatChannel(0)[i], left[i] * factor, 1e-6) << peak;
            EXPECT_NEAR(s->floatChannel(1)[i], right[i] * factor, 1e-6) << peak;
        }
        EXPECT_FLOAT_EQ(AudioBuffers::peak(*s), 0.8f);
    }
}

TEST(AnnouncerBuffers, TrimTailKeepsTheTailAfterTheLastLoudFrame) {
    struct Row {
        std::uint32_t frames;
        std::optional<std::uint32_t> loudFrame; // in the right channel
        std::uint32_t expected;
    };
    // A tail of 0.15 s is 6615 frames at 44.1 kHz. A last loud frame at 1000 gives 1000 + 6615 =
    // 7615, no loud frame leaves just the 6615, and 49999 + 6615 is held to the 50000 frames there
    // are.
    const std::vector<Row> rows = {
        {50000, 1000, 7615},
        {441000, std::nullopt, 6615},
        {50000, 49999, 50000},
    };
    for (const Row& row : rows) {
        Buffer b = *AudioBuffers::make(row.frames);
        // The left channel stays below the 0.0008 threshold throughout, so only the one sample on
        // the right can count as loud, and its negative sign must not matter.
        for (std::uint32_t i = 0; i < row.frames; ++i) b->floatChannel(0)[i] = 0.0005f;
        if (row.loudFrame) b->floatChannel(1)[*row.loudFrame] = -0.5f;
        AudioBuffers::trimTail(*b, 0.0008f, 0.15);
        EXPECT_EQ(b->frameLength(), row.expected) << row.frames;
        // Trimming only lowers the length. The capacity and the samples past the new end remain,
        // which is why the last original frame can still be read.
        EXPECT_EQ(b->frameCapacity(), row.frames);
        EXPECT_EQ(b->floatChannel(0)[row.frames - 1], 0.0005f);
    }
}

TEST(AnnouncerBuffers, MixAddsFromTheStartTimeCutAtTheEnd) {
    // Exactly one second: a start at 1 s adds nothing.
    Buffer one = *AudioBuffers::make(44100);
    Buffer src = sineBuffer(AudioBuffers::format, 44100);
    // A start of 1.0 s is frame 44100, the first one past the end, so there is no room for even
    // one sample.
    AudioBuffers::mix(*src, *one, 1.0, 1.0f);
    EXPECT_EQ(AudioBuffers::peak(*one), 0.0f);

    // 3 s into 2 s at 1 s: only the source's first second, scaled by 0.75.
    Buffer three = sineBuffer(AudioBuffers::format, 3 * 44100);
    Buffer dest = *AudioBuffers::make(2 * 44100);
    // A destination that is not silent shows that mix adds to what is there instead of replacing
    // it.
    for (std::uint32_t i = 0; i < dest->frameLength(); ++i) dest->floatChannel(0)[i] = dest->floatChannel(1)[i] = 0.125f;
    AudioBuffers::mix(*three, *dest, 1.0, 0.75f);
    EXPECT_EQ(dest->frameLength(), 88200u);
    for (std::uint32_t i = 0; i < 44100; ++i)
        for (std::uint32_t c = 0; c < 2; ++c) ASSERT_EQ(dest->floatChannel(c)[i], 0.125f) << i;
    // The offset is 44100 and the destination has 88200 frames, so 44100 of the source's 132300
    // fit. The rest is dropped, and the destination does not grow.
    for (std::uint32_t k = 0; k < 44100; ++k)
        for (std::uint32_t c = 0; c < 2; ++c)
            ASSERT_EQ(dest->floatChannel(c)[44100 + k], 0.125f + 0.75f * three->floatChannel(c)[k]) << k;

    // Times that give no offset.
    for (double at : {-0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        // Each of these has to be caught before it becomes a frame index, because converting NaN
        // or a value out of range to an integer is undefined in C++.
        Buffer d = *AudioBuffers::make(44100);
        AudioBuffers::mix(*src, *d, at, 1.0f);
        EXPECT_EQ(AudioBuffers::peak(*d), 0.0f) << at;
    }

    // Mono into stereo: both channels gain the same samples.
    Buffer mono = sineBuffer({44100, 1, SampleType::float32, false}, 1000);
    Buffer d = *AudioBuffers::make(1000);
    AudioBuffers::mix(*mono, *d, 0, 0.5f);
    // Each side gets the mono sample at the full gain of 0.5, not split between the two.
    for (std::uint32_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(d->floatChannel(0)[i], 0.5f * mono->floatChannel(0)[i]);
        ASSERT_EQ(d->floatChannel(1)[i], 0.5f * mono->floatChannel(0)[i]);
    }
}

TEST(AnnouncerBuffers, DurationIsFramesOverRate) {
    // 66150 / 44100 = 1.5. The temporary buffer lives until the end of the statement, so the
    // reference passed on stays valid.
    EXPECT_DOUBLE_EQ(AudioBuffers::duration(**AudioBuffers::make(66150)), 1.5);
}

// Gives each WAV test a temporary folder of its own and the model of 24-bit rounding that the
// files are compared with.
class AnnouncerWav : public ::testing::Test {
protected:
    TempDir dir{"qf-announcer-wav"};

    // A second of stereo cycling through values the writer must quantise, clip and clean.
    static Buffer cyclingBuffer() {
        // The right channel runs three steps ahead of the left, so a swap of the two cannot pass
        // unnoticed.
        static const float cycle[8] = {-1.0f, -0.5f, 0.0f, 1e-7f, 0.3f, 1.0f, 1.5f,
                                       std::numeric_limits<float>::quiet_NaN()};
        Buffer b = *AudioBuffers::make(44100);
        for (std::uint32_t i = 0; i < 44100; ++i) {
            b->floatChannel(0)[i] = cycle[i % 8];
            b->floatChannel(1)[i] = cycle[(i + 3) % 8];
        }
        return b;
    }
    // Works out what a sample becomes after writing and reading. Writing scales by 8388607 and
    // reading divides by 8388608, so -1 comes back as -8388607 / 8388608, just short of full
    // scale. The tiny 1e-7 scales to 0.84 and rounds up to one step rather than to zero, and NaN
    // becomes silence.
    static float expected(float x) {
        if (std::isnan(x)) return 0;
        return float(std::lround(std::clamp(double(x), -1.0, 1.0) * 8388607.0)) / 8388608.0f;
    }
};

TEST_F(AnnouncerWav, WritesA24BitHeaderAndReadsBackQuantised) {
    Buffer b = cyclingBuffer();
    const fs::path path = dir / "t.wav";
    ASSERT_TRUE(AudioBuffers::write(*b, path));
    const auto f = fileBytes(path);
    // 44100 frames of 2 channels at 3 bytes a sample are 264600 bytes, after a 44-byte header.
    ASSERT_EQ(f.size(), 44u + 264600u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes, hence 36 plus the data instead of 44.
    EXPECT_EQ(le32(f, 4), 36u + 264600u);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(f, 16), 16u);
    // Format 1 is integer PCM. The fields after it must agree with one another: 2 channels of 3
    // bytes make 6 bytes a frame, and 44100 of those make 264600 bytes a second.
    EXPECT_EQ(le16(f, 20), 1);
    EXPECT_EQ(le16(f, 22), 2);
    EXPECT_EQ(le32(f, 24), 44100u);
    EXPECT_EQ(le32(f, 28), 264600u);
    EXPECT_EQ(le16(f, 32), 6);
    EXPECT_EQ(le16(f, 34), 24);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
    EXPECT_EQ(le32(f, 40), 264600u);

    auto loaded = AudioBuffers::load(path);
    ASSERT_TRUE(loaded) << description(loaded.error());
    ASSERT_EQ((*loaded)->format(), AudioBuffers::format);
    ASSERT_EQ((*loaded)->frameLength(), 44100u);
    // Reads the same file with a second reader, so a mistake shared by write and load would still
    // show.
    auto wav = WavReader::read(path.string());
    ASSERT_TRUE(wav);
    ASSERT_EQ(wav->left.size(), 44100u);
    for (std::uint32_t i = 0; i < 44100; ++i)
        for (std::uint32_t c = 0; c < 2; ++c) {
            const float want = expected(b->floatChannel(c)[i]);
            ASSERT_EQ((*loaded)->floatChannel(c)[i], want) << i << " " << c;
            ASSERT_EQ((c == 0 ? wav->left : wav->right)[i], want) << i << " " << c;
        }
    // 1.5 clips to full scale, NaN to silence.
    EXPECT_EQ((*loaded)->floatChannel(0)[6], 8388607.0f / 8388608.0f);
    EXPECT_EQ((*loaded)->floatChannel(0)[7], 0.0f);

    const auto info = test::programOutput({"sox", "--i", path.string()});
    // The skip comes after the checks above, so a machine without sox loses only the comparison
    // with an outside program.
    if (!info) GTEST_SKIP() << "sox is not installed";
    EXPECT_NE(info->find("Sample Rate    : 44100"), std::string::npos) << *info;
    EXPECT_NE(info->find("Channels       : 2"), std::string::npos) << *info;
    EXPECT_NE(info->find("Precision      : 24-bit"), std::string::npos) << *info;
    EXPECT_NE(info->find("44100 samples"), std::string::npos) << *info;
    EXPECT_NE(info->find("Signed Integer PCM"), std::string::npos) << *info;
}

TEST_F(AnnouncerWav, AFailedWriteLeavesTheOldFile) {
    const fs::path folder = dir / "locked";
    fs::create_directories(folder);
    const fs::path path = folder / "t.wav";
    ASSERT_TRUE(AudioBuffers::write(**AudioBuffers::make(10), path));
    const auto before = fileBytes(path);

    // A read-only folder (which root writes anyway), then a file size limit,
    // which stops root too (EFBIG part-way through).
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    // Asks the system whether the folder is really closed to this user. Root passes the check, and
    // then this half of the test is left out.
    const bool folderLocks = ::access(folder.c_str(), W_OK) != 0;
    if (folderLocks) {
        auto r = AudioBuffers::write(*cyclingBuffer(), path);
        ASSERT_FALSE(r);
        ASSERT_TRUE(std::holds_alternative<qf::Error>(r.error()));
        // Overwriting an existing file needs no write permission on its folder, but creating one
        // there does. This error therefore shows that the new contents go to a separate file
        // first.
        EXPECT_EQ(std::get<qf::Error>(r.error()).code, EACCES);
        EXPECT_EQ(fileBytes(path), before);
    }
    ::chmod(folder.c_str(), 0755);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignoring it
    // lets the write fail with EFBIG instead.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, because an ordinary user could not raise a lowered hard
    // limit again. 4096 bytes hold the header and some samples of the 264644-byte file, so the
    // failure comes after writing has begun.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = AudioBuffers::write(*cyclingBuffer(), path);
    // The limit and the signal handler are restored before any assertion, since an early return
    // would leave them to the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<qf::Error>(r.error()));
    EXPECT_EQ(std::get<qf::Error>(r.error()).code, EFBIG);
    EXPECT_EQ(fileBytes(path), before);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"t.wav"}); // no temporary file left
}

TEST_F(AnnouncerWav, RefusesOtherNamesAndFormats) {
    Buffer b = cyclingBuffer();
    auto mp3 = AudioBuffers::write(*b, dir / "t.mp3");
    ASSERT_FALSE(mp3);
    EXPECT_EQ(description(mp3.error()), "Only WAV files can be written (\u201Ct.mp3\u201D).");
    EXPECT_FALSE(fs::exists(dir / "t.mp3"));
    // The ending is matched without regard to case.
    EXPECT_TRUE(AudioBuffers::write(*b, dir / "UPPER.WAV"));

    // Writing does not convert: interleaved samples are refused here although convert accepts
    // them, so callers convert first.
    Buffer inter = *PcmBuffer::make({44100, 2, SampleType::float32, true}, 10);
    auto r = AudioBuffers::write(*inter, dir / "i.wav");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AudioBuffers::Failure::conversion("unsupported source format"));

    // More than 2³² bytes of data cannot be stated: refused before anything
    // is written. The arrays stay untouched, so they cost address space only.
    auto wide = PcmBuffer::make({44100, 1000, SampleType::float32, false}, 1'500'000);
    // In the file this would take 1,500,000 * 1000 * 3 = 4,500,000,000 bytes, more than the
    // 4,294,967,295 that a 32-bit size field can state.
    ASSERT_TRUE(wide);
    (*wide)->setFrameLength(1'500'000);
    auto tooLong = AudioBuffers::write(**wide, dir / "long.wav");
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(description(tooLong.error()), "\u201Clong.wav\u201D is too long for a WAV file.");
    EXPECT_FALSE(fs::exists(dir / "long.wav"));
}

TEST(AnnouncerLoad, MissingFileGivesTheDecoderText) {
    TempDir dir("qf-announcer-load");
    auto r = AudioBuffers::load(dir / "missing.wav");
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<qf::Error>(r.error()));
    EXPECT_EQ(description(r.error()), "\u201Cmissing.wav\u201D couldn\u2019t be opened. It may be damaged or in an "
                                      "unsupported format. (No such file or directory)");
    // Errors from loading carry the negated errno, unlike those from writing, which carry it as a
    // positive number.
    EXPECT_EQ(std::get<qf::Error>(r.error()).code, -ENOENT);
}

TEST(AnnouncerLoad, FilesOfOtherFormatsLoadAsStandardStereo) {
    TempDir dir("qf-announcer-load");
    // 48 kHz mono FLAC: 44.1 kHz stereo, left = right.
    test::writeWav(dir / "mono.wav", test::sinePcm(48000, 1, 48000));
    ASSERT_EQ(test::encodeFile(dir / "mono.wav", dir / "mono.flac", {"-c:a", "flac"}), 0);
    auto flac = AudioBuffers::load(dir / "mono.flac");
    ASSERT_TRUE(flac) << description(flac.error());
    EXPECT_EQ((*flac)->format(), AudioBuffers::format);
    // One second stays one second at the new rate. Two frames of slack allow for what the
    // resampler does at the ends.
    EXPECT_NEAR(double((*flac)->frameLength()), 44100, 2);
    for (std::uint32_t i = 0; i < (*flac)->frameLength(); ++i)
        ASSERT_EQ((*flac)->floatChannel(0)[i], (*flac)->floatChannel(1)[i]);
    EXPECT_NEAR(AudioBuffers::peak(**flac), 0.5, 0.02);

    test::writeWav(dir / "six.wav", test::sinePcm(4410, 6));
    auto six = AudioBuffers::load(dir / "six.wav");
    ASSERT_TRUE(six);
    EXPECT_EQ((*six)->format(), AudioBuffers::format);
    EXPECT_EQ((*six)->frameLength(), 4410u);

    // An MP3 states its padded length; the buffer holds what was decoded.
    test::writeWav(dir / "a.wav", test::sinePcm(44100));
    ASSERT_EQ(test::encodeFile(dir / "a.wav", dir / "a.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}), 0);
    auto mp3 = AudioBuffers::load(dir / "a.mp3");
    ASSERT_TRUE(mp3) << description(mp3.error());
    // MP3 codes blocks of 1152 samples, and 44100 is not a multiple of that: 39 blocks hold 44928.
    // An exact 44100 means that the padding was dropped.
    EXPECT_EQ((*mp3)->frameLength(), 44100u);

    // No frames at all: an empty buffer, not an error.
    test::writeWav(dir / "empty.wav", test::sinePcm(0));
    auto empty = AudioBuffers::load(dir / "empty.wav");
    ASSERT_TRUE(empty) << description(empty.error());
    EXPECT_EQ((*empty)->frameLength(), 0u);
}

TEST(AnnouncerLoad, DamagedFilesGiveTheDecoderError) {
    TempDir dir("qf-announcer-load");
    {
        // The inner block closes the stream, so the bytes are in the file before load opens it.
        std::ofstream f(dir / "noise.wav", std::ios::binary);
        f << "this is no audio at all, just words in a file named like one";
    }
    auto r = AudioBuffers::load(dir / "noise.wav");
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<qf::Error>(r.error()));
    // Only the file name is looked for, because the rest of the text depends on what the decoder
    // makes of the bytes.
    EXPECT_NE(description(r.error()).find("\u201Cnoise.wav\u201D"), std::string::npos) << description(r.error());

    // No such file is created in this folder, so load has nothing to open and must again return a
    // qf::Error, whatever the name's ending.
    auto unknown = AudioBuffers::load(dir / "notes.txt");
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(std::holds_alternative<qf::Error>(unknown.error()));
}
