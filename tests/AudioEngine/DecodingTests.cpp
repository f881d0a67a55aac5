/*
 * Writes short sound files with known samples into a temporary folder, some directly as WAV and
 * some encoded by ffmpeg, then decodes them and compares the planes with what was written.
 * Lossless files must match exactly; lossy ones are judged by alignment and RMS error. Tests of
 * damaged files or false headers also look at the reserved capacity or the log, and a TestSink
 * must exist before the decode it listens to. The allocation limit outlasts the call that sets it,
 * so a test that uses it has to put it back to 0.
 */
#include "AudioEngine/AudioFileDecoder.h"

#include "../Platform/MediaFixtures.h"
#include "Core/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <cmath>
#include <filesystem>
#include <fstream>

using namespace qf;
using qf::test::PcmData;
using qf::test::TempDir;

namespace {

// 1.5 s: more than one 65,536-frame chunk.
constexpr std::int64_t kFrames = 66150;

// Records the failure and returns null, since ASSERT_TRUE cannot be used in a function that
// returns a value; callers must assert the result before using it.
std::shared_ptr<const DecodedTrack> decodeOk(const std::filesystem::path& path) {
    auto r = AudioFileDecoder::decode(path);
    if (!r) {
        ADD_FAILURE() << path.filename() << ": " << r.error().description();
        return nullptr;
    }
    return *r;
}

// The loop runs over the frames of want, so got may be longer but not shorter. Callers confirm the
// frame count first.
float maxDifference(std::span<const float> got, const PcmData& want, int channel) {
    float worst = 0;
    for (std::int64_t i = 0; i < want.frames(); ++i) worst = std::max(worst, std::abs(got[std::size_t(i)] - want.value(i, channel)));
    return worst;
}

double rmsDifference(std::span<const float> got, const PcmData& want, int channel) {
    double sum = 0;
    for (std::int64_t i = 0; i < want.frames(); ++i) {
        const double d = got[std::size_t(i)] - want.value(i, channel);
        sum += d * d;
    }
    return std::sqrt(sum / double(want.frames()));
}

// The shift (within ±64 frames) at which the decoded plane best matches the
// source, away from the codec's start and end transients.
int bestLag(std::span<const float> got, const PcmData& want, int channel) {
    int best = 0;
    double bestError = 1e300;
    for (int lag = -64; lag <= 64; ++lag) {
        double e = 0;
        // The margin also keeps i + lag inside got, provided it is as long as want. A positive
        // result means the decoded sound is late.
        for (std::int64_t i = 4096; i < want.frames() - 4096; ++i) {
            const double d = got[std::size_t(i + lag)] - want.value(i, channel);
            e += d * d;
        }
        if (e < bestError) bestError = e, best = lag;
    }
    return best;
}

} // namespace

TEST(AudioFileDecoder, DecodesEachFormatToItsLength) {
    TempDir dir;
    const PcmData pcm16 = test::sinePcm(kFrames);
    const PcmData pcm24 = test::sinePcm(kFrames, 2, 44100, 24);
    test::writeWav(dir / "src.wav", pcm16);
    test::writeWav(dir / "src24.wav", pcm24);

    struct Row {
        std::string file;
        std::vector<std::string> encode; // ffmpeg output options; empty = written directly
        const PcmData* expected;
        std::int64_t frameTolerance;
        double rmsTolerance; // 0 = bit for bit
    };
    const std::vector<Row> rows = {
        {"src.wav", {}, &pcm16, 0, 0},
        {"src24.wav", {}, &pcm24, 0, 0},
        {"a.aiff", {"-c:a", "pcm_s16be"}, &pcm16, 0, 0},
        {"a.flac", {"-c:a", "flac"}, &pcm16, 0, 0},
        {"a.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, &pcm16, 0, 0.03},
        {"a.m4a", {"-c:a", "aac", "-b:a", "192k"}, &pcm16, 0, 0.03},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        if (!row.encode.empty()) {
            std::vector<std::string> args = {"-i", (dir / "src.wav").string()};
            args.insert(args.end(), row.encode.begin(), row.encode.end());
            args.push_back((dir / row.file).string());
            ASSERT_EQ(test::runFfmpeg(args), 0);
        }
        auto track = decodeOk(dir / row.file);
        ASSERT_TRUE(track);
        EXPECT_DOUBLE_EQ(track->sampleRate(), 44100.0);
        EXPECT_NEAR(double(track->frameCount()), double(kFrames), double(row.frameTolerance));
        // Two planes of 4-byte floats make 8 bytes a frame: 66,150 frames take 529,200. The
        // descriptor checks below compare pointers, so it must refer to the track's own planes,
        // not to copies.
        EXPECT_EQ(track->byteSize(), track->frameCount() * 8);
        EXPECT_EQ(track->descriptor()->frameCount, track->frameCount());
        EXPECT_EQ(track->descriptor()->left, track->leftSamples().data());
        EXPECT_EQ(track->descriptor()->right, track->rightSamples().data());
        EXPECT_EQ(track->descriptor()->sampleRate, 44100.0);
        // The helpers index by the source's length, so a track of another length, already reported
        // above, is not compared further.
        if (track->frameCount() != kFrames) continue;
        if (row.rmsTolerance == 0) {
            EXPECT_EQ(maxDifference(track->leftSamples(), *row.expected, 0), 0.0f);
            EXPECT_EQ(maxDifference(track->rightSamples(), *row.expected, 1), 0.0f);
        } else {
            // Gapless: frame 0 is the source's frame 0 (priming trimmed), and
            // the level is the source's.
            EXPECT_EQ(bestLag(track->leftSamples(), *row.expected, 0), 0);
            EXPECT_LE(rmsDifference(track->leftSamples(), *row.expected, 0), row.rmsTolerance);
            EXPECT_LE(rmsDifference(track->rightSamples(), *row.expected, 1), row.rmsTolerance);
        }
    }
}

TEST(AudioFileDecoder, MonoGivesTwoIdenticalPlanes) {
    TempDir dir;
    const PcmData mono = test::sinePcm(1000, 1);
    test::writeWav(dir / "mono.wav", mono);
    ASSERT_EQ(test::runFfmpeg({"-i", (dir / "mono.wav").string(), "-c:a", "flac", (dir / "mono.flac").string()}), 0);
    for (const char* name : {"mono.wav", "mono.flac"}) {
        SCOPED_TRACE(name);
        auto track = decodeOk(dir / name);
        ASSERT_TRUE(track);
        ASSERT_EQ(track->frameCount(), 1000);
        // This form of std::equal relies on the right plane being as long as the left. The
        // comparison with the source then shows that the single channel arrives at full level.
        EXPECT_TRUE(std::equal(track->leftSamples().begin(), track->leftSamples().end(), track->rightSamples().begin()));
        EXPECT_EQ(maxDifference(track->leftSamples(), mono, 0), 0.0f);
    }
}

TEST(AudioFileDecoder, SixChannelFileGivesItsFirstTwo) {
    TempDir dir;
    const PcmData six = test::sinePcm(3000, 6);
    test::writeWav(dir / "six.wav", six);
    auto track = decodeOk(dir / "six.wav");
    ASSERT_TRUE(track);
    ASSERT_EQ(track->frameCount(), 3000);
    // Exact equality with channels 0 and 1 rules out a downmix, which would add a share of the
    // other four.
    EXPECT_EQ(maxDifference(track->leftSamples(), six, 0), 0.0f);
    EXPECT_EQ(maxDifference(track->rightSamples(), six, 1), 0.0f);
}

TEST(AudioFileDecoder, OneFrameIsEmpty) {
    TempDir dir;
    test::writeWav(dir / "x.wav", test::sinePcm(1));
    // A single frame counts as no audio. The error carries the file name without its folder.
    auto r = AudioFileDecoder::decode(dir / "x.wav");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AudioDecodingError::empty("x.wav"));
    EXPECT_EQ(r.error().description(), "“x.wav” doesn’t contain any audio.");
}

TEST(AudioFileDecoder, ErrorTextsTellWhatWentWrong) {
    TempDir dir;
    // The temporary streams close at the end of their statements, so the text is on disk before
    // decoding starts.
    std::ofstream(dir / "junk.flac") << "this is not audio at all, just text that goes on";
    std::ofstream(dir / "c.ogg") << "OggS";
    struct Row {
        std::string file;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"nope.wav", "“nope.wav” couldn’t be opened. It may be damaged or in an unsupported format. (No such file or directory)"},
        {"junk.flac", "“junk.flac” couldn’t be opened. It may be damaged or in an unsupported format. (Invalid data found when processing input)"},
        {"c.ogg", "“c.ogg” uses an audio format Quillfen Pro can’t play."},
    };
    log::TestSink sink;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        auto r = AudioFileDecoder::decode(dir / row.file);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().description(), row.text);
    }
    EXPECT_TRUE(sink.contains("Decoder", "Open failed for nope.wav: No such file or directory"));
}

TEST(AudioFileDecoder, FailedAllocationIsOutOfMemory) {
    TempDir dir;
    test::writeWav(dir / "big.wav", test::sinePcm(kFrames));
    // The limit is 400,000 bytes. A plane of 65,536 frames takes 262,144 and fits; doubled, it
    // needs 524,288 and fails. The header of nosize.wav gives no length, so its 136,150 frames
    // force that growth, while big.wav later fails at its reservation under a limit of 1,000
    // bytes.
    AudioFileDecoder::setAllocationLimitForTesting(100'000 * sizeof(float)); // room for the chunk, not for growth
    test::writeWav(dir / "nosize.wav", test::sinePcm(kFrames + 70'000), {.zeroSizes = true});
    auto grown = AudioFileDecoder::decode(dir / "nosize.wav");
    AudioFileDecoder::setAllocationLimitForTesting(1000);
    auto reserved = AudioFileDecoder::decode(dir / "big.wav");
    // Lifted before the assertions, because an ASSERT that fails leaves the test and the limit
    // would then hit later ones.
    AudioFileDecoder::setAllocationLimitForTesting(0);
    ASSERT_FALSE(grown);
    EXPECT_EQ(grown.error().description(), "Not enough memory to load “nosize.wav”.");
    ASSERT_FALSE(reserved);
    EXPECT_EQ(reserved.error(), AudioDecodingError::outOfMemory("big.wav"));
}

TEST(AudioFileDecoder, TruncatedFileKeepsWhatWasReadAndLogsIt) {
    TempDir dir;
    const PcmData pcm = test::sinePcm(100'000);
    test::writeWav(dir / "cut.wav", pcm);
    // A stereo 16-bit frame has 4 bytes, so the cut leaves 70,000 whole frames and half of
    // another, which must be dropped.
    std::filesystem::resize_file(dir / "cut.wav", test::kWavHeaderBytes + 70'000 * 4 + 2);
    log::TestSink sink;
    auto track = decodeOk(dir / "cut.wav");
    ASSERT_TRUE(track);
    EXPECT_EQ(track->frameCount(), 70'000);
    // The source is shortened to the 140,000 interleaved samples of those 70,000 frames, as
    // maxDifference reads as far as its source goes.
    EXPECT_EQ(maxDifference(track->leftSamples(), PcmData{2, 44100, 16, {pcm.samples.begin(), pcm.samples.begin() + 140'000}}, 0), 0.0f);
    EXPECT_TRUE(sink.contains("Decoder", "Decode stopped early in cut.wav after 70000 frames: End of file"));

    // The same for a compressed stream that breaks off mid-frame.
    test::writeWav(dir / "long.wav", test::sinePcm(441'000));
    ASSERT_EQ(test::runFfmpeg({"-i", (dir / "long.wav").string(), "-c:a", "libmp3lame", (dir / "cut.mp3").string()}), 0);
    // Half the bytes hold about half of the 441,000 frames. The count recovered at the cut is not
    // pinned to the frame, so it has a tolerance and the log is checked by its beginning.
    std::filesystem::resize_file(dir / "cut.mp3", std::filesystem::file_size(dir / "cut.mp3") / 2 + 77);
    auto mp3 = decodeOk(dir / "cut.mp3");
    ASSERT_TRUE(mp3);
    EXPECT_NEAR(double(mp3->frameCount()), 220'500.0, 4096.0);
    EXPECT_TRUE(sink.containsPrefix("Decoder", "Decode stopped early in cut.mp3 after "));
}

TEST(AudioFileDecoder, HeaderClaimingNoFramesStillDecodesCompletely) {
    TempDir dir;
    const PcmData pcm = test::sinePcm(200'000);
    test::writeWav(dir / "zero.wav", pcm, {.zeroSizes = true});
    auto track = decodeOk(dir / "zero.wav");
    ASSERT_TRUE(track);
    ASSERT_EQ(track->frameCount(), 200'000);
    // With no stated length the buffer grows as data arrives: 131,072 is too small for 200,000
    // frames, 262,144 is enough.
    EXPECT_EQ(track->capacityFrames(), 262'144); // 65,536 doubled twice
    EXPECT_EQ(maxDifference(track->leftSamples(), pcm, 0), 0.0f);
    EXPECT_EQ(maxDifference(track->rightSamples(), pcm, 1), 0.0f);
}

TEST(AudioFileDecoder, HugeClaimedLengthReservesAtMostTheCap) {
    TempDir dir;
    const PcmData pcm = test::sinePcm(20'000, 2, 8000);
    // 2^40 frames as two float planes would take 8 TiB. The cap is set in seconds, so the low
    // sample rate keeps it small in frames.
    test::writeWav(dir / "liar.wav", pcm, {.rf64Frames = true, .claimedFrames = std::uint64_t(1) << 40});
    log::TestSink sink;
    auto track = decodeOk(dir / "liar.wav");
    ASSERT_TRUE(track);
    EXPECT_EQ(track->frameCount(), 20'000);
    EXPECT_LE(track->capacityFrames(), std::int64_t(AudioFileDecoder::maxReservedSeconds * 8000));
    EXPECT_EQ(maxDifference(track->leftSamples(), pcm, 0), 0.0f);
    EXPECT_TRUE(sink.containsPrefix("Decoder", "Decode stopped early in liar.wav after 20000 frames"));
}

TEST(AudioFileDecoder, TinyFileClaimingHoursReservesLittle) {
    // 100 frames stating 2^40: the reservation follows the file's size, not the header.
    TempDir dir;
    const PcmData pcm = test::sinePcm(100, 2, 44100);
    test::writeWav(dir / "tiny-liar.wav", pcm, {.rf64Frames = true, .claimedFrames = std::uint64_t(1) << 40});
    log::TestSink sink;
    auto track = decodeOk(dir / "tiny-liar.wav");
    ASSERT_TRUE(track);
    EXPECT_EQ(track->frameCount(), 100);
    // One chunk is the smallest reservation here, however few frames the file can hold.
    EXPECT_EQ(track->capacityFrames(), AudioFileDecoder::chunkFrames);
    EXPECT_EQ(maxDifference(track->leftSamples(), pcm, 0), 0.0f);
}

TEST(AudioFileDecoder, CanDecodeByExtensionInAnyCase) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"A.MP3", true}, {"b.Wave", true}, {"set.m4a", true}, {"x.AIFC", true}, {"/music/y.flac", true},
        {"c.ogg", false}, {"noext", false}, {"dir.mp3/noext", false}, {".wav", false}, {"trailing.", false},
    };
    // These files are not created, so the answer comes from the name alone: the extension of the
    // last path component. The dot in .wav starts a hidden name, not an extension, and a trailing
    // dot leaves the extension empty.
    for (const auto& [name, want] : rows) EXPECT_EQ(AudioFileDecoder::canDecode(name), want) << name;
}

TEST(AudioFileDecoder, NonFiniteSamplesBecomeSilenceAndAreCountedOnce) {
    // A 32-bit float WAV: 32-bit PCM words holding float bits, tagged as float.
    TempDir dir;
    constexpr std::int64_t frames = 70'000; // across the first 65,536-frame read
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto value = [](std::int64_t i, int c) { return 0.25f * float(std::sin(0.01 * double(i) + c)); };
    // The bad samples cover both channels and both reads: frames 100 and 30,000 fall in the first
    // 65,536, while 69,999 falls in the second and is the last of the file.
    auto bad = [&](std::int64_t i, int c) -> std::optional<float> {
        if (i == 100 && c == 0) return nan;
        if (i == 30'000 && c == 1) return inf;
        if (i == 69'999 && c == 0) return -inf;
        return std::nullopt;
    };
    PcmData pcm{2, 44100, 32, {}};
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) pcm.samples.push_back(std::bit_cast<std::int32_t>(bad(i, c).value_or(value(i, c))));
    test::writeWav(dir / "bad.wav", pcm);
    {
        // The format tag is at byte 20, after the 12-byte RIFF header and the 8-byte start of the
        // fmt chunk. Opening for reading and writing keeps the contents, and the block closes the
        // file before it is decoded.
        std::fstream f(dir / "bad.wav", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(20);
        f.put(char(3)); // WAVE_FORMAT_IEEE_FLOAT
    }
    log::TestSink sink;
    auto track = decodeOk(dir / "bad.wav");
    ASSERT_TRUE(track);
    ASSERT_EQ(track->frameCount(), frames);
    std::int64_t wrong = 0;
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const float got = (c == 0 ? track->leftSamples() : track->rightSamples())[std::size_t(i)];
            // A NaN compares unequal to any number, so one left in the output is counted too.
            wrong += got != (bad(i, c) ? 0.0f : value(i, c));
        }
    EXPECT_EQ(wrong, 0) << "every bad sample 0, every other one as written";
    EXPECT_EQ(sink.count("Decoder", "Replaced 3 non-finite samples with silence in bad.wav"), 1);

    // A clean file says nothing.
    sink.clear();
    test::writeWav(dir / "clean.wav", test::sinePcm(10'000));
    ASSERT_TRUE(decodeOk(dir / "clean.wav"));
    EXPECT_FALSE(sink.containsPrefix("Decoder", "Replaced "));
}
