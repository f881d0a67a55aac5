/*
 * These tests check the WAV writer and reader separately and then against each other. Writer tests
 * read the raw bytes back from a temporary folder, and after a failure also check that the older
 * file and the folder listing are unchanged. Reader tests decode files assembled in memory, both
 * valid layouts and damaged ones. The last part sends a signal through the writer, then compares
 * the project's WAV reader with the general media reader sample by sample.
 */
#include "Bridge/AudioWriter.h"
#include "Bridge/BridgeErrors.h"
#include "Core/Process.h"
#include "Media/AudioFileReader.h"

#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>

#include <sys/resource.h>

using namespace qf;
using namespace qf::test;
namespace fs = std::filesystem;

namespace {

// Sorted because directory iteration has no defined order, which lets callers compare the whole
// list.
std::vector<std::string> folderEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::int16_t sampleAt(const std::vector<std::uint8_t>& file, std::size_t frame, int channel) {
    // Assumes the writer's layout: a 44-byte header, then 4 bytes per stereo frame with left
    // first. Frame 2 of the right channel starts at 44 + 8 + 2 = 54.
    const std::size_t at = 44 + frame * 4 + std::size_t(channel) * 2;
    return std::int16_t(file[at] | (file[at + 1] << 8));
}

std::uint32_t u32At(const std::vector<std::uint8_t>& f, std::size_t at) {
    // Each byte is widened to unsigned before shifting, so a high byte of 0x80 or more can't
    // overflow a signed int at the shift by 24.
    return std::uint32_t(f[at]) | std::uint32_t(f[at + 1]) << 8 | std::uint32_t(f[at + 2]) << 16 |
           std::uint32_t(f[at + 3]) << 24;
}
std::uint16_t u16At(const std::vector<std::uint8_t>& f, std::size_t at) { return std::uint16_t(f[at] | f[at + 1] << 8); }

} // namespace

TEST(AudioWriter, WritesTheHeaderFieldByField) {
    TempDir dir;
    const std::string path = (dir / "three.wav").string();
    const std::vector<float> l{0.1f, 0.2f, 0.3f}, r{0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(AudioWriter::write(l, r, 44100, path));
    const auto f = readBytes(path);
    // Three stereo 16-bit frames take 12 bytes, plus 44 of header. The RIFF size checked below is
    // 56 - 8 = 48.
    ASSERT_EQ(f.size(), 56u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(u32At(f, 4), 48u);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "WAVE");
    EXPECT_EQ(std::string(f.begin() + 12, f.begin() + 16), "fmt ");
    EXPECT_EQ(u32At(f, 16), 16u);
    EXPECT_EQ(u16At(f, 20), 1u);
    EXPECT_EQ(u16At(f, 22), 2u);
    EXPECT_EQ(u32At(f, 24), 44100u);
    EXPECT_EQ(u32At(f, 28), 176400u);
    EXPECT_EQ(u16At(f, 32), 4u);
    EXPECT_EQ(u16At(f, 34), 16u);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
    EXPECT_EQ(u32At(f, 40), 12u);
}

TEST(AudioWriter, ConvertsSamplesRoundingHalfAwayAndClamping) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> in{0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.7f, -3.0f, nan};
    // Full scale is 32767 in both directions: 0.5 gives 16383.5, which rounds away from zero to
    // 16384, and -1 gives -32767, not -32768. Values beyond full scale are clamped, and NaN
    // becomes silence.
    const std::vector<std::int16_t> expected{0, 16384, -16384, 32767, -32767, 32767, -32767, 0};
    TempDir dir;
    const std::string path = (dir / "values.wav").string();
    ASSERT_TRUE(AudioWriter::write(in, in, 48000, path));
    const auto f = readBytes(path);
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(sampleAt(f, i, 0), expected[i]) << i;
        EXPECT_EQ(sampleAt(f, i, 1), expected[i]) << i;
    }
}

TEST(AudioWriter, ShortRightChannelIsPaddedWithSilence) {
    TempDir dir;
    const std::string path = (dir / "short.wav").string();
    // The left channel sets the length here: three frames are written, and the right channel has a
    // sample only for the first.
    ASSERT_TRUE(AudioWriter::write(std::vector<float>{0.5f, 0.5f, 0.5f}, std::vector<float>{0.5f}, 44100, path));
    const auto f = readBytes(path);
    EXPECT_EQ(sampleAt(f, 0, 1), 16384);
    EXPECT_EQ(sampleAt(f, 1, 1), 0);
    EXPECT_EQ(sampleAt(f, 2, 1), 0);
    EXPECT_EQ(sampleAt(f, 2, 0), 16384);
}

TEST(AudioWriter, MakesMissingParentFolders) {
    TempDir dir;
    // Neither a nor a/b exists yet, so the writer has to create both levels.
    const fs::path path = dir / "a/b/c.wav";
    ASSERT_TRUE(AudioWriter::write(std::vector<float>{0.1f}, std::vector<float>{0.1f}, 44100, path.string()));
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST(AudioWriter, RefusedAudioLeavesNoFileAndKeepsTheOlderOne) {
    TempDir dir;
    const std::string path = (dir / "Preview.wav").string();
    EXPECT_EQ(AudioWriter::write({}, {}, 44100, path).error().code, bridge::fileWriteUnknown);
    // The message names only the last path component, not the temporary folder.
    EXPECT_EQ(AudioWriter::write({}, {}, 44100, path).error().description(),
              "There is no audio to write to \u201CPreview.wav\u201D.");
    // The refusals must leave nothing behind, not even a temporary file, while no older file
    // exists.
    EXPECT_TRUE(folderEntries(dir.path()).empty());

    ASSERT_TRUE(AudioWriter::write(std::vector<float>{0.25f}, std::vector<float>{0.25f}, 44100, path));
    const auto before = readBytes(path);
    const std::vector<float> one{0.5f};
    // Rates the writer must refuse: zero, below one, negative, not finite, and 2^32, which is one
    // more than the 32-bit rate field can hold.
    for (double rate : {0.0, 0.5, -44100.0, std::numeric_limits<double>::infinity(), std::nan(""), 4294967296.0}) {
        auto r = AudioWriter::write(one, one, rate, path);
        ASSERT_FALSE(r) << rate;
        EXPECT_EQ(r.error().code, bridge::fileWriteUnknown);
    }
    EXPECT_EQ(AudioWriter::write({}, {}, 44100, path).error().code, bridge::fileWriteUnknown);
    // Byte equality shows that none of the refused calls touched the older file.
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"Preview.wav"});
}

TEST(AudioWriter, SystemFailuresPassThroughAndLeaveNoTemporaryFile) {
    TempDir dir;
    writeBytes((dir / "plain").string(), {1, 2, 3});
    const std::vector<float> one{0.5f};
    // The parent of x.wav is a regular file, so the folder can neither be made nor used.
    auto underFile = AudioWriter::write(one, one, 44100, (dir / "plain/x.wav").string());
    ASSERT_FALSE(underFile);
    // System errors keep their positive errno value, which lies below the bridge's own codes, so
    // the number tells the two kinds apart.
    EXPECT_GT(underFile.error().code, 0);
    EXPECT_LT(underFile.error().code, bridge::fileReadCorruptFile);
    // A result of 0 from rfind with start 0 means the text begins with this prefix; the system's
    // own wording after it is left open.
    EXPECT_EQ(underFile.error().description().rfind("Couldn\u2019t write \u201Cx.wav\u201D: ", 0), 0u);

    // The target name belongs to a folder with something in it, which a file can't replace. The
    // attempt must fail without harming the contents or leaving a temporary file beside it.
    fs::create_directory(dir / "Old.wav");
    writeBytes((dir / "Old.wav/inside").string(), {9});
    auto overDir = AudioWriter::write(one, one, 44100, (dir / "Old.wav").string());
    ASSERT_FALSE(overDir);
    EXPECT_GT(overDir.error().code, 0);
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"Old.wav", "plain"}));
    EXPECT_EQ(readBytes((dir / "Old.wav/inside").string()), std::vector<std::uint8_t>{9});
    EXPECT_EQ(readBytes((dir / "plain").string()), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(AudioWriter, AWriteThatFailsHalfWayKeepsTheOlderFile) {
    TempDir dir;
    const std::string path = (dir / "Preview.wav").string();
    ASSERT_TRUE(AudioWriter::write(std::vector<float>{0.25f}, std::vector<float>{0.25f}, 44100, path));
    const auto before = readBytes(path);
    // A file size limit makes the write fail part-way (EFBIG), even for root.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Only when it is
    // ignored does the write return EFBIG.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered; with the hard limit unchanged, the old value can be restored
    // without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 100000 frames need 400044 bytes, far over the 4096 allowed.
    const std::vector<float> big(100000, 0.5f);
    auto r = AudioWriter::write(big, big, 44100, path);
    // The limit and signal handler are restored before the first assertion, because a failing
    // ASSERT leaves the test at once and later tests would inherit them.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EFBIG);
    EXPECT_EQ(r.error().description(), std::string("Couldn\u2019t write \u201CPreview.wav\u201D: ") + std::strerror(EFBIG));
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"Preview.wav"});
}

TEST(AudioWriter, ReplacesAnOlderFileWhole) {
    TempDir dir;
    const std::string path = (dir / "Preview.wav").string();
    ASSERT_TRUE(AudioWriter::write(std::vector<float>(1000, 0.1f), std::vector<float>(1000, 0.1f), 44100, path));
    ASSERT_TRUE(AudioWriter::write(std::vector<float>{0.5f}, std::vector<float>{0.5f}, 44100, path));
    // 44 + 4 bytes for one frame. The first file had 4044 bytes, so any remains of it would show
    // in the size.
    EXPECT_EQ(readBytes(path).size(), 48u);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"Preview.wav"});
}

namespace {

// Interleaved samples of `channels` channels as bytes of `bits` bits.
std::vector<std::uint8_t> pcm(const std::vector<std::int64_t>& interleaved, int bits) {
    // Emits the low bits / 8 bytes of each value, lowest first. Widening keeps the two's
    // complement pattern, so -1 at 24 bits becomes FF FF FF.
    std::vector<std::uint8_t> out;
    for (auto v : interleaved)
        for (int i = 0; i < bits / 8; ++i) out.push_back(std::uint8_t(std::uint64_t(v) >> (8 * i)));
    return out;
}

std::vector<std::uint8_t> floats(const std::vector<float>& interleaved) {
    std::vector<std::uint8_t> out(interleaved.size() * 4);
    // Copies the host's byte order, which matches the file format on a little-endian machine.
    std::memcpy(out.data(), interleaved.data(), out.size());
    return out;
}

// The name identifies the case in failure output; left and right hold the exact samples expected
// after decoding.
struct ReadCase {
    const char* name;
    std::vector<std::uint8_t> file;
    std::vector<float> left, right;
    double rate;
};

} // namespace

TEST(WavReader, ReadsTheCommonLayouts) {
    // Integer samples are divided by 2 to the power bits - 1, so 16384 at 16 bits gives 0.5 and
    // -32768 gives -1. Float samples pass unchanged, even 1.5. Mono fills both sides, and channels
    // after the second are dropped. The chunk cases cover padding after an odd-sized LIST and a
    // data chunk that comes before fmt.
    const std::vector<ReadCase> cases{
        {"16-bit", riff({fmtChunk(1, 2, 44100, 16), chunk("data", pcm({16384, -32768, -1, 32767}, 16))}),
         {0.5f, -1.0f / 32768}, {-1.0f, 32767.0f / 32768}, 44100},
        {"24-bit", riff({fmtChunk(1, 2, 48000, 24), chunk("data", pcm({4194304, -8388608, -1, 8388607}, 24))}),
         {0.5f, float(-1.0 / 8388608)}, {-1.0f, float(8388607.0 / 8388608)}, 48000},
        {"32-bit", riff({fmtChunk(1, 2, 96000, 32), chunk("data", pcm({1073741824, -2147483648LL, 1, 0}, 32))}),
         {0.5f, float(1.0 / 2147483648)}, {-1.0f, 0.0f}, 96000},
        {"float", riff({fmtChunk(3, 2, 44100, 32), chunk("data", floats({0.25f, -0.75f, 1.5f, 0.0f}))}),
         {0.25f, 1.5f}, {-0.75f, 0.0f}, 44100},
        {"extensible PCM", riff({fmtChunk(0xFFFE, 2, 44100, 16, 1), chunk("data", pcm({16384, -16384}, 16))}),
         {0.5f}, {-0.5f}, 44100},
        {"extensible float", riff({fmtChunk(0xFFFE, 2, 44100, 32, 3), chunk("data", floats({0.125f, 0.5f}))}),
         {0.125f}, {0.5f}, 44100},
        {"mono", riff({fmtChunk(1, 1, 22050, 16), chunk("data", pcm({16384, -8192}, 16))}),
         {0.5f, -0.25f}, {0.5f, -0.25f}, 22050},
        {"3 channels", riff({fmtChunk(1, 3, 44100, 16), chunk("data", pcm({16384, -16384, 8192, 1, 2, 3}, 16))}),
         {0.5f, 1.0f / 32768}, {-0.5f, 2.0f / 32768}, 44100},
        {"odd LIST first", riff({chunk("LIST", {'a', 'b', 'c'}), fmtChunk(1, 2, 44100, 16), chunk("data", pcm({8192, 4096}, 16))}),
         {0.25f}, {0.125f}, 44100},
        {"data before fmt", riff({chunk("data", pcm({8192, 4096}, 16)), fmtChunk(1, 2, 44100, 16)}),
         {0.25f}, {0.125f}, 44100},
    };
    for (const auto& c : cases) {
        auto r = WavReader::decode(c.file, "x.wav");
        // The streamed text is evaluated only if the assertion fails, so error() isn't called on a
        // successful result.
        ASSERT_TRUE(r) << c.name << ": " << r.error().description();
        // Exact comparison works because the divisors are powers of two and the expected values
        // are representable as floats.
        EXPECT_EQ(r->left, c.left) << c.name;
        EXPECT_EQ(r->right, c.right) << c.name;
        EXPECT_EQ(r->sampleRate, c.rate) << c.name;
    }
}

TEST(WavReader, RefusesWhatItCannotRead) {
    // A data chunk claiming 4 GB in a 100-byte file.
    auto huge = riff({fmtChunk(1, 2, 44100, 16)});
    Bytes tail;
    tail.tag("data").u32(0xFFFFFFF0u);
    // Appended by hand because chunk() would write the true size. The file is then 44 bytes long
    // and grows to 100 with zeros, far less than the claim.
    huge.insert(huge.end(), tail.b.begin(), tail.b.end());
    huge.resize(100, 0);
    auto noFmt = riff({chunk("data", pcm({1, 2}, 16))});
    auto notRiff = riff({fmtChunk(1, 2, 44100, 16), chunk("data", pcm({1, 2}, 16))});
    // Only the four ID bytes change; the sizes and chunks stay valid, so the ID alone must cause
    // the refusal.
    std::memcpy(notRiff.data(), "RIFX", 4);
    auto notWave = riff({fmtChunk(1, 2, 44100, 16), chunk("data", pcm({1, 2}, 16))});
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    auto eightBit = riff({fmtChunk(1, 2, 44100, 8), chunk("data", {1, 2, 3, 4})});
    auto noFrames = riff({fmtChunk(1, 2, 44100, 16), chunk("data", {})});
    auto noData = riff({fmtChunk(1, 2, 44100, 16)});
    auto badAlign = riff({fmtChunk(1, 2, 44100, 16), chunk("data", pcm({1, 2}, 16))});
    // The offset skips the 12-byte RIFF header, the 8-byte chunk header and 12 bytes of fmt body,
    // reaching the low byte of the block align.
    badAlign[12 + 8 + 12] = 6; // block align 6 for 2 × 2 bytes
    auto float64 = riff({fmtChunk(3, 2, 44100, 64), chunk("data", std::vector<std::uint8_t>(16, 0))});
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases{
        {"4 GB claim", huge}, {"no fmt", noFmt},     {"not RIFF", notRiff},   {"not WAVE", notWave},
        {"8-bit", eightBit},  {"0 frames", noFrames}, {"no data", noData},    {"block align", badAlign},
        {"64-bit float", float64}, {"empty", {}},
    };
    for (const auto& [name, bytes] : cases) {
        auto r = WavReader::decode(bytes, "Clip.wav");
        ASSERT_FALSE(r) << name;
        // Every kind of damage gives the same code and message, with the name passed to decode in
        // the text.
        EXPECT_EQ(r.error().code, bridge::fileReadCorruptFile) << name;
        EXPECT_EQ(r.error().description(), "\u201CClip.wav\u201D isn\u2019t a WAV file Quillfen Pro can read.") << name;
    }
}

TEST(WavReader, ReadsOurOwnOutputAsTheMediaReaderDoes) {
    TempDir dir;
    const std::string path = (dir / "ours.wav").string();
    std::vector<float> l(4000), r(4000);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = float(0.8 * std::sin(0.01 * double(i)));
        r[i] = float(-0.6 * std::cos(0.023 * double(i)));
    }
    ASSERT_TRUE(AudioWriter::write(l, r, 48000, path));
    auto ours = WavReader::read(path);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->sampleRate, 48000);
    ASSERT_EQ(ours->left.size(), l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        // The tolerance is two 16-bit steps. Writing scales by 32767 and reading divides by 32768,
        // so a peak of 0.8 may be off by 0.8 of a step plus half a step of rounding.
        EXPECT_NEAR(ours->left[i], l[i], 1.0 / 16384) << i;
        EXPECT_NEAR(ours->right[i], r[i], 1.0 / 16384) << i;
    }

    auto reader = media::AudioFileReader::open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader)->sampleRate(), 48000);
    EXPECT_EQ((*reader)->channelCount(), 2);
    // Room for one full request per channel; the read below asks for 8192 frames at most.
    std::vector<float> fl(8192), fr(8192);
    float* planes[2] = {fl.data(), fr.data()};
    std::int64_t got = 0;
    for (;;) {
        auto n = (*reader)->read(planes, 2, 8192);
        ASSERT_TRUE(n);
        // Zero frames marks the end of the file.
        if (*n == 0) break;
        for (std::int64_t i = 0; i < *n; ++i) {
            // Guards the indexing below in case the media reader returns more frames than were
            // written.
            ASSERT_LT(got + i, std::int64_t(l.size()));
            // No tolerance here: both readers must turn the same stored integer into the same
            // float.
            EXPECT_EQ(fl[std::size_t(i)], ours->left[std::size_t(got + i)]);
            EXPECT_EQ(fr[std::size_t(i)], ours->right[std::size_t(got + i)]);
        }
        got += *n;
    }
    // Catches a reader that stops early, which the per-sample checks alone would miss.
    EXPECT_EQ(got, std::int64_t(l.size()));
}

TEST(WavReader, MissingFileGivesTheSystemError) {
    TempDir dir;
    auto r = WavReader::read((dir / "gone.wav").string());
    ASSERT_FALSE(r);
    // A file that can't be opened reports errno, not the corrupt-file code used for unreadable
    // contents.
    EXPECT_EQ(r.error().code, ENOENT);
}
