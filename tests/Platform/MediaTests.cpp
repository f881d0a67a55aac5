/*
 * Exercises the decoder end to end: fixtures write WAV files or have ffmpeg encode them, open
 * picks a demuxer from the extension, and read fills one float plane per channel until it returns
 * zero frames or an error. The tests compare the samples, lengths and error kinds that come back.
 * Whole-stream checks go through readAll, while the damage test calls read itself to see the
 * frames handed over before a failure. Files live in a TempDir made by each test that writes any,
 * so no test depends on another's files.
 */
#include "Media/AudioFileReader.h"

#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qf;
using media::AudioFileReader;
using media::ReadError;
using test::PcmData;
using test::TempDir;

namespace {

struct Planes {
    std::vector<float> left, right;
};

// Reads the whole stream in chunks of `chunk` frames into two planes.
std::expected<Planes, ReadError> readAll(AudioFileReader& reader, std::int64_t chunk) {
    Planes p;
    std::vector<float> l(static_cast<std::size_t>(chunk)), r(static_cast<std::size_t>(chunk));
    float* planes[2] = {l.data(), r.data()};
    // A mono file gives a count of 1, so only the first plane is offered to read, and the right
    // plane collects the zeros that r was built with.
    const int count = std::min(2, reader.channelCount());
    for (;;) {
        auto n = reader.read(planes, count, chunk);
        // An error discards the frames gathered so far, so a caller that needs them must call read
        // directly.
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return p;
        // Only the first *n values are fresh. A short read leaves samples of the previous chunk
        // behind them, which must not be appended.
        p.left.insert(p.left.end(), l.begin(), l.begin() + *n);
        p.right.insert(p.right.end(), r.begin(), r.begin() + *n);
    }
}

} // namespace

TEST(AudioFileReader, ReportsFormatAndReadsTheSameInAnyChunkSize) {
    TempDir dir;
    const PcmData pcm = test::sinePcm(10'007, 2, 22050);
    test::writeWav(dir / "a.wav", pcm);
    ASSERT_EQ(test::runFfmpeg({"-i", (dir / "a.wav").string(), "-c:a", "flac", (dir / "a.flac").string()}), 0);
    for (const char* name : {"a.wav", "a.flac"}) {
        // The sizes cover single frames, an uneven split (30 chunks of 333 make 9990, leaving 17),
        // a common block size, and a buffer larger than the whole file.
        for (std::int64_t chunk : {1, 333, 4096, 65536}) {
            SCOPED_TRACE(std::string(name) + " in chunks of " + std::to_string(chunk));
            auto reader = AudioFileReader::open((dir / name).string());
            ASSERT_TRUE(reader) << reader.error().reason;
            EXPECT_EQ((*reader)->sampleRate(), 22050.0);
            EXPECT_EQ((*reader)->channelCount(), 2);
            EXPECT_EQ((*reader)->lengthFrames(), 10'007);
            auto planes = readAll(**reader, chunk);
            ASSERT_TRUE(planes);
            ASSERT_EQ(planes->left.size(), 10'007u);
            // The comparison is exact, which holds because both WAV and FLAC are lossless. One
            // flag gathers the result, so a mismatch gives one failure and not thousands.
            bool same = true;
            for (std::int64_t i = 0; i < pcm.frames(); ++i)
                same = same && planes->left[std::size_t(i)] == pcm.value(i, 0) && planes->right[std::size_t(i)] == pcm.value(i, 1);
            EXPECT_TRUE(same);
        }
    }
}

TEST(AudioFileReader, LossyClicksStayOnTheirFrames) {
    // Gapless: with priming and padding trimmed, each click decodes where it
    // was and the stream keeps its length.
    TempDir dir;
    // The samples are interleaved, so 2 * 88200 values make 88200 stereo frames, two seconds at
    // 44100.
    PcmData clicks{2, 44100, 16, std::vector<std::int32_t>(2 * 88200, 0)};
    const std::vector<std::int64_t> at = {4410, 30000, 70001};
    // Both channels of a frame sit side by side: frame 4410 is written at indices 8820 and 8821.
    for (std::int64_t f : at) clicks.samples[std::size_t(2 * f)] = clicks.samples[std::size_t(2 * f + 1)] = 30000;
    test::writeWav(dir / "clicks.wav", clicks);
    for (const auto& [name, codec] : std::vector<std::pair<std::string, std::string>>{{"c.mp3", "libmp3lame"}, {"c.m4a", "aac"}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(test::runFfmpeg({"-i", (dir / "clicks.wav").string(), "-c:a", codec, "-b:a", "256k", (dir / name).string()}), 0);
        auto reader = AudioFileReader::open((dir / name).string());
        ASSERT_TRUE(reader) << reader.error().reason;
        auto planes = readAll(**reader, 65536);
        ASSERT_TRUE(planes);
        // Lossy codecs work in whole packets. With 1152 frames to an MP3 packet, 88200 frames take
        // 77 packets, or 88704 frames, so an untrimmed stream would come out too long.
        EXPECT_EQ(planes->left.size(), 88200u);
        for (std::int64_t f : at) {
            // The search covers 200 frames on either side. The clicks lie tens of thousands of
            // frames apart, so a window can hold only its own click.
            std::int64_t peak = f - 200;
            for (std::int64_t i = f - 200; i < f + 200 && i < std::int64_t(planes->left.size()); ++i)
                if (std::abs(planes->left[std::size_t(i)]) > std::abs(planes->left[std::size_t(peak)])) peak = i;
            // Lossy coding smears a click slightly, so its loudest sample may move by up to two
            // frames.
            EXPECT_NEAR(double(peak), double(f), 2.0) << "click at " << f;
        }
    }
}

// The lookup is exact: "MP3" in capitals finds nothing, so callers must pass lower case. Playlist
// extensions map to null just as unknown ones do.
TEST(AudioFileReader, DemuxerComesFromTheExtensionOnly) {
    const std::vector<std::pair<std::string, const char*>> rows = {
        {"mp3", "mp3"}, {"m4a", "mov"}, {"mp4", "mov"}, {"aac", "aac"}, {"wav", "wav"}, {"wave", "wav"},
        {"aif", "aiff"}, {"aiff", "aiff"}, {"aifc", "aiff"}, {"flac", "flac"}, {"caf", "caf"},
        {"m3u", nullptr}, {"m3u8", nullptr}, {"ffconcat", nullptr}, {"ogg", nullptr}, {"MP3", nullptr}, {"", nullptr},
    };
    for (const auto& [ext, demuxer] : rows) {
        const char* got = AudioFileReader::demuxerForExtension(ext);
        // Null is turned into an empty string on both sides, because a std::string must not be
        // built from a null pointer.
        EXPECT_EQ(got ? std::string(got) : "", demuxer ? std::string(demuxer) : "") << ext;
    }
}

TEST(AudioFileReader, MislabelledFilesReadLikeTheirCorrectlyNamedCopies) {
    TempDir dir;
    test::writeWav(dir / "src.wav", test::sinePcm(30'011, 2, 44100));
    for (const auto& row : test::mislabelledCopies()) {
        SCOPED_TRACE(row.wrong);
        ASSERT_TRUE(test::writeMislabelledCopy(dir.path(), dir / "src.wav", row));
        auto right = AudioFileReader::open((dir / row.right).string());
        auto wrong = AudioFileReader::open((dir / row.wrong).string());
        ASSERT_TRUE(right) << right.error().reason;
        ASSERT_TRUE(wrong) << wrong.error().reason;
        EXPECT_EQ((*wrong)->sampleRate(), (*right)->sampleRate());
        EXPECT_EQ((*wrong)->channelCount(), (*right)->channelCount());
        EXPECT_EQ((*wrong)->lengthFrames(), (*right)->lengthFrames());
        auto a = readAll(**right, 4096);
        auto b = readAll(**wrong, 4096);
        ASSERT_TRUE(a && b);
        // Two empty results would also compare equal, so this shows that audio was really decoded.
        // The bound lies a little under the 30'011 source frames to allow for formats that do not
        // return the exact count.
        EXPECT_GT(a->left.size(), 29'000u);
        EXPECT_EQ(b->left, a->left);
        EXPECT_EQ(b->right, a->right);
    }
}

TEST(AudioFileReader, NeverFollowsPlaylistsScriptsOrAddresses) {
    TempDir dir;
    test::writeWav(dir / "real.wav", test::sinePcm(5000));
    // Each of these would yield real.wav's audio if its text were obeyed,
    // whatever extension it hides behind.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"concat", "ffconcat version 1.0\nfile 'real.wav'\n"},
        {"m3u", "#EXTM3U\n#EXTINF:1,x\nreal.wav\n"},
        {"hls", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nreal.wav\n#EXT-X-ENDLIST\n"},
        {"hls-media", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1,\nreal.wav\n"},
        {"sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 9 RTP/AVP 0\n"},
    };
    for (const char* ext : {"mp3", "m4a", "mp4", "aac", "wav", "wave", "aif", "aiff", "aifc", "flac", "caf"}) {
        for (const auto& [kind, text] : texts) {
            const std::string name = kind + "." + ext;
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before open looks at it.
            std::ofstream(dir / name) << text;
            auto reader = AudioFileReader::open((dir / name).string());
            ASSERT_FALSE(reader) << name;
            // The extension is accepted and the content is not, hence openFailed; unsupported is
            // the answer for an extension without a demuxer.
            EXPECT_EQ(reader.error().kind, ReadError::Kind::openFailed) << name;
        }
    }
    // An address is only ever a file name.
    auto remote = AudioFileReader::open("http://127.0.0.1:9/x.wav");
    ASSERT_FALSE(remote);
    // The wording is that of a failed local file lookup. A connection attempt would report a
    // network error here.
    EXPECT_EQ(remote.error().reason, "No such file or directory");
    // And a file name with a colon is still that file.
    test::writeWav(dir / "tape:1.wav", test::sinePcm(5000));
    auto colon = AudioFileReader::open((dir / "tape:1.wav").string());
    ASSERT_TRUE(colon) << colon.error().reason;
    EXPECT_EQ((*colon)->lengthFrames(), 5000);
}

TEST(AudioFileReader, DamageFailsAfterTheFramesBeforeIt) {
    TempDir dir;
    test::writeWav(dir / "cut.wav", test::sinePcm(50'000));
    // Keeps the header and 20'000 frames of four bytes each, 80'000 bytes of sound, while the
    // header still states 50'000 frames.
    std::filesystem::resize_file(dir / "cut.wav", test::kWavHeaderBytes + 20'000 * 4);
    auto reader = AudioFileReader::open((dir / "cut.wav").string());
    ASSERT_TRUE(reader);
    std::vector<float> l(100'000), r(100'000);
    float* planes[2] = {l.data(), r.data()};
    // The request is larger than what is left, so this read meets the cut. It must still hand over
    // the 20'000 good frames and keep the error for the next call.
    auto first = (*reader)->read(planes, 2, 100'000);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 20'000);
    // The failure has to last: a second call after the error reports it again and does not return
    // zero, which readAll would take for a normal end.
    for (int again = 0; again < 2; ++again) {
        auto next = (*reader)->read(planes, 2, 100'000);
        ASSERT_FALSE(next);
        EXPECT_EQ(next.error().kind, ReadError::Kind::readFailed);
        EXPECT_EQ(next.error().reason, "End of file");
    }
}

TEST(AudioFileReader, UnknownContentIsUnsupportedOrDamaged) {
    TempDir dir;
    std::ofstream(dir / "x.ogg") << "OggS";
    std::ofstream(dir / "empty.wav");
    auto ogg = AudioFileReader::open((dir / "x.ogg").string());
    ASSERT_FALSE(ogg);
    EXPECT_EQ(ogg.error().kind, ReadError::Kind::unsupported);
    auto empty = AudioFileReader::open((dir / "empty.wav").string());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, ReadError::Kind::openFailed);
    EXPECT_FALSE(empty.error().reason.empty());
}

TEST(AudioFileReader, ReadersRunSideBySide) {
    TempDir dir;
    const PcmData pcm = test::sinePcm(30'000);
    test::writeWav(dir / "s.wav", pcm);
    ASSERT_EQ(test::runFfmpeg({"-i", (dir / "s.wav").string(), "-c:a", "flac", (dir / "s.flac").string()}), 0);
    // Each thread writes only its own element and the vector is never resized while they run, so
    // no lock is needed. The join comes before the counts are read.
    std::vector<std::size_t> frames(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < frames.size(); ++i)
        threads.emplace_back([&, i] {
            auto reader = AudioFileReader::open((dir / (i % 2 ? "s.flac" : "s.wav")).string());
            // A reader that fails leaves its count at 0, and the check after the join reports it.
            if (!reader) return;
            if (auto planes = readAll(**reader, 4096)) frames[i] = planes->left.size();
        });
    for (auto& t : threads) t.join();
    for (std::size_t n : frames) EXPECT_EQ(n, 30'000u);
}

// What is not a regular file, under every audio name, is refused at once and
// never read: a FIFO with no writer, a link to an endless device, a socket,
// a broken link, a folder. An empty regular file is opened and refused as
// damage. Neither open nor probe may block on any of them.
TEST(AudioFileReader, OnlyRegularFilesAreOpened) {
    TempDir dir;
    for (const char* ext : {"mp3", "wav", "m4a"}) {
        SCOPED_TRACE(ext);
        const auto name = [&](const char* stem) { return (dir / (std::string(stem) + "." + ext)).string(); };
        // Opening a FIFO for reading normally waits for a writer, and none ever comes, so a reader
        // that opened first and checked later would hang the test.
        ASSERT_EQ(::mkfifo(name("fifo").c_str(), 0644), 0);
        // The link itself is harmless to inspect, but its target never ends. The check has to look
        // at what the link leads to.
        std::filesystem::create_symlink("/dev/zero", name("zero"));
        std::filesystem::create_symlink(dir / "nowhere", name("broken"));
        std::filesystem::create_directory(name("folder"));
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = name("socket");
        // The path must be strictly shorter than the array, because the copy below also takes the
        // terminating zero.
        ASSERT_LT(socketPath.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        // Binding is what creates the socket's entry in the folder; the socket call alone leaves
        // nothing on disk.
        ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        std::ofstream(name("empty")).close();
        for (const char* stem : {"fifo", "zero", "broken", "folder", "socket"}) {
            SCOPED_TRACE(stem);
            EXPECT_FALSE(media::AudioFileReader::isRegularFile(name(stem)));
            const auto opened = media::AudioFileReader::open(name(stem));
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().kind, media::ReadError::Kind::openFailed);
            EXPECT_FALSE(media::AudioFileReader::probe(name(stem)));
        }
        EXPECT_TRUE(media::AudioFileReader::isRegularFile(name("empty")));
        EXPECT_FALSE(media::AudioFileReader::open(name("empty")));
        ::close(sock);
    }
    const auto missing = media::AudioFileReader::open((dir / "missing.mp3").string());
    ASSERT_FALSE(missing);
    // The code carries the negated errno value, so callers can tell a missing file from other
    // failures to open.
    EXPECT_EQ(missing.error().code, -ENOENT) << "a missing file still says so";
}
