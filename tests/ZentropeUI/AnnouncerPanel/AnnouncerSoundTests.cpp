// A drop rendered and heard for real: the app model's Announcer on the real
// system voice (espeak-ng), the real composer and the real engine's drops
// player, on the null output pumped by hand (the Automix sound harness).
#include "AutomixSoundHarness.h"

#include "AudioEngine/AudioFileDecoder.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace qf;
using namespace qf::test;
using namespace qf::test::sound;

namespace {

namespace fs = std::filesystem;

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
    return v;
}

float peakOf(const std::vector<float>& x, std::size_t from = 0) {
    float p = 0;
    for (std::size_t i = from; i < x.size(); ++i) p = std::max(p, std::abs(x[i]));
    return p;
}

// The temporary folder inside the test's own, for the run.
class RuntimeFolder {
public:
    RuntimeFolder() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    ~RuntimeFolder() {
        if (old_) setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
    }
    fs::path announcerFolder() const { return dir_.path() / "Quillfen Pro"; }

private:
    TempDir dir_{"qf-announcer-runtime"};
    std::optional<std::string> old_;
};

} // namespace

TEST(AnnouncerSound, ASystemVoiceDropRendersAtItsPeakAndPlaysAtTheDropsVolume) {
    RuntimeFolder runtime;
    SoundRun r(SoundRun::Options{.separateStems = false, .beforeSketch = {}, .waitForSketch = false});
    AppModel& app = r.app();
    app.masterVolume = 1.0;
    app.dropsVolume = 0.85;
    AnnouncerViewModel& a = app.announcer();
    a.engine = announcer::VoiceEngine::system;
    a.effectsOn = false;
    a.script = QStringLiteral("Make some noise");
    a.rate = double(float(0.47));
    a.pitch = double(float(0.9));

    // Each clearing of playingID, seen at the next announcement or at the end.
    int cleared = 0;
    std::optional<QString> seen = a.playingID();
    QObject::connect(&a, &ObservableObject::willChange, [&] {
        if (seen && !a.playingID()) ++cleared;
        seen = a.playingID();
    });

    a.preview();
    ASSERT_TRUE(pumpUntil([&] { return a.playingID() || a.errorMessage(); }, 60));
    ASSERT_FALSE(a.errorMessage()) << a.errorMessage()->toStdString();
    ASSERT_EQ(a.playingID(), AnnouncerViewModel::previewID());
    ASSERT_TRUE(a.lastRender);
    const fs::path file = a.lastRender->url;
    EXPECT_EQ(file.parent_path(), runtime.announcerFolder());

    // The file: 24-bit PCM, 44.1 kHz stereo, peak at the composer's level.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(bytes, 20, 2), 1u);     // PCM
    EXPECT_EQ(le(bytes, 22, 2), 2u);     // channels
    EXPECT_EQ(le(bytes, 24, 4), 44100u); // rate
    EXPECT_EQ(le(bytes, 34, 2), 24u);    // bits
    const auto decoded = AudioFileDecoder::decode(file);
    ASSERT_TRUE(decoded) << decoded.error().description();
    const auto& track = **decoded;
    EXPECT_EQ(track.sampleRate(), 44100.0);
    EXPECT_GE(track.duration(), 0.5);
    EXPECT_LE(track.duration(), 5.0);
    float filePeak = 0;
    for (const auto plane : {track.leftSamples(), track.rightSamples()})
        for (float v : plane) filePeak = std::max(filePeak, std::abs(v));
    EXPECT_NEAR(filePeak, 0.89, 1e-6);

    // Heard through the master at the drops volume, squared.
    const std::size_t start = r.left.size();
    // The file's length and a little more; its end is reported on the
    // player's completion thread, which follows the host clock on its own.
    const double startTime = r.now();
    ASSERT_TRUE(r.runWhile([&] { return a.playingID() && r.now() < startTime + track.duration() + 0.2; }, 30));
    // Not cleared before the file could have played out.
    EXPECT_GE(r.now(), startTime + track.duration() - double(kBlock) / kRate);
    ASSERT_TRUE(pumpUntil([&] { return !a.playingID(); }, 10))
        << "at " << r.now() << " s, heard peak " << peakOf(r.left, start) << ", file " << track.duration() << " s";
    EXPECT_FALSE(a.playingID());
    EXPECT_EQ(cleared + (seen && !a.playingID() ? 1 : 0), 1);
    const float heard = peakOf(r.left, start);
    EXPECT_NEAR(heard, 0.89 * 0.85 * 0.85, 0.03 * 0.89 * 0.7225) << "master peak " << heard;
    // It had played out when the id went: nothing more is heard.
    const std::size_t after = r.left.size();
    ASSERT_TRUE(r.runWhile([&] { return r.now() < double(after) / kRate + 0.3; }, 5));
    EXPECT_LT(peakOf(r.left, after), 1e-3);
}
