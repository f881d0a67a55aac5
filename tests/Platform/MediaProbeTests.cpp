// The header-only probe of the media reader: rate and stated length.
#include "MediaFixtures.h"
#include "Media/AudioFileReader.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qf::media {
namespace {

TEST(MediaProbe, StatesRateAndLengthWithoutDecoding) {
    test::TempDir dir("qf-probe");
    const auto wav = dir / "tone.wav";
    // An odd frame count fits no even block size, so a length rounded to whole blocks would miss
    // 12345.
    test::writeWav(wav, test::sinePcm(12345, 2, 48000));
    const auto p = AudioFileReader::probe(wav.string());
    ASSERT_TRUE(p.has_value()) << p.error().reason;
    EXPECT_EQ(p->sampleRate, 48000);
    EXPECT_EQ(p->lengthFrames, 12345);

    // The capitals matter: demuxerForExtension knows lower case alone, so probe has to fold the
    // case before it looks the extension up.
    const auto flac = dir / "tone.FLAC";
    ASSERT_EQ(test::runFfmpeg({"-i", wav.string(), "-c:a", "flac", flac.string()}), 0);
    const auto f = AudioFileReader::probe(flac.string());
    ASSERT_TRUE(f.has_value()) << f.error().reason;
    EXPECT_EQ(f->lengthFrames, 12345);
}

TEST(MediaProbe, RefusesWhatOpenRefuses) {
    test::TempDir dir("qf-probe");
    { std::ofstream(dir / "text.mp3") << std::string(4000, 'x'); }
    { std::ofstream(dir / "empty.wav"); }
    // The bytes here are a sound WAV, so the refusal has to come from the extension and not from
    // the content.
    test::writeWav(dir / "tone.ogg", test::sinePcm(100));
    for (const char* name : {"text.mp3", "empty.wav", "tone.ogg", "missing.flac"}) {
        // Probe and open are asked about the same path, so the two cannot drift apart in what they
        // turn away.
        EXPECT_FALSE(AudioFileReader::probe((dir / name).string()).has_value()) << name;
        EXPECT_FALSE(AudioFileReader::open((dir / name).string()).has_value()) << name;
    }
    EXPECT_EQ(AudioFileReader::probe((dir / "tone.ogg").string()).error().kind, ReadError::Kind::unsupported);
}

} // namespace
} // namespace qf::media
