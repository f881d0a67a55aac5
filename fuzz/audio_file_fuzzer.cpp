// Audio files from anywhere: the bytes written as a file under each supported
// extension, then decoded whole by the deck decoder and read channel by
// channel by the file reader. Damage must give an error or a shorter track,
// never a crash, a hang or unbounded memory.
#include "AudioEngine/AudioFileDecoder.h"
#include "Media/AudioFileReader.h"
#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using qf::fuzz::workFolder;
using qf::fuzz::writeFile;

// Every sample is read, so a plane shorter than its stated length shows up.
float sum(std::span<const float> samples) {
    float s = 0;
    for (float v : samples) s += v;
    return s;
}

void decodeWithDecoder(const std::filesystem::path& path, std::size_t fileSize) {
    auto track = qf::AudioFileDecoder::decode(path);
    if (!track) {
        QF_FUZZ_CHECK(!track.error().description().empty());
        return;
    }
    const auto& t = **track;
    QF_FUZZ_CHECK(t.frameCount() >= 2 && t.capacityFrames() >= t.frameCount());
    QF_FUZZ_CHECK(t.sampleRate() > 0);
    // Whatever the header states, the planes hold no more than the decoder's
    // 64 frames per byte of file, or what growing by doubling made.
    const std::int64_t chunk = qf::AudioFileDecoder::chunkFrames;
    QF_FUZZ_CHECK(t.capacityFrames() <= std::max({chunk, 64 * std::int64_t(fileSize), 2 * t.frameCount() + chunk}));
    volatile float s = sum(t.leftSamples()) + sum(t.rightSamples());
    (void)s;
}

void readEveryChannel(const std::filesystem::path& path) {
    auto reader = qf::media::AudioFileReader::open(path.string());
    if (!reader) return;
    auto& r = **reader;
    const int channels = r.channelCount();
    QF_FUZZ_CHECK(channels >= 1 && channels <= 64 && r.sampleRate() > 0);
    // An odd read size, so frames are handed out across decoded-frame edges.
    constexpr std::int64_t chunk = 997;
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels), std::vector<float>(chunk));
    std::vector<float*> pointers;
    for (auto& p : planes) pointers.push_back(p.data());
    for (;;) {
        auto got = r.read(pointers.data(), channels, chunk);
        if (!got) {
            // The failure repeats on every later call.
            QF_FUZZ_CHECK(!r.read(pointers.data(), channels, chunk).has_value());
            return;
        }
        QF_FUZZ_CHECK(*got >= 0 && *got <= chunk);
        if (*got == 0) return;
        volatile float s = 0;
        for (auto& p : planes) s = s + sum(std::span<const float>(p.data(), std::size_t(*got)));
    }
}

} // namespace

// Damage is logged, and printing every line would be most of each run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Extensions sharing a demuxer read alike: one file per demuxer is enough.
    std::set<std::string> demuxers;
    for (std::string_view ext : qf::AudioFileDecoder::supportedExtensions) {
        const char* demuxer = qf::media::AudioFileReader::demuxerForExtension(ext);
        QF_FUZZ_CHECK(demuxer != nullptr);
        if (!demuxers.insert(demuxer).second) continue;
        const auto path = workFolder() / ("input." + std::string(ext));
        QF_FUZZ_CHECK(qf::AudioFileDecoder::canDecode(path));
        if (!writeFile(path, data, size)) std::abort();
        decodeWithDecoder(path, size);
        readEveryChannel(path);
    }
    return 0;
}
