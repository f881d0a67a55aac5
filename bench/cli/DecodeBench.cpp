// decode [FILE]: whole-file decoding speed and memory, against the ffmpeg CLI.
// stems [FILE]: stem separation time.
// Without FILE both generate a 5-minute 44.1 kHz stereo MP3 in a temp folder.
#include "BenchCommand.h"
#include "Core/Process.h"

#include "AudioEngine/AudioFileDecoder.h"
#include "AudioEngine/StemSeparator.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {
namespace DecodeBench {

using qf::bench::number;

using qf::runProgram;

// Holds the temp folder as a member, so the object has to stay in scope for as long as the path
// from make() is in use; both commands declare it first for that reason.
class GeneratedTrack {
public:
    // A 5-minute stereo MP3: two chords and a click every half second, so
    // the stems have both tones and hits to separate.
    std::string make() {
        const std::string path = (dir_ / "bench.mp3").string();
        // The bar splits the two channels: both carry 220 Hz, with 277.2 Hz added on the left and
        // 329.6 Hz on the right. lt(mod(t,0.5),0.004) is 1 for the first 4 ms of each half second
        // and 0 otherwise, which gates 3000 Hz into clicks of 12 cycles. The amplitudes add up to
        // 0.8 at most, so nothing clips. The commas inside the functions are escaped because a
        // bare comma would end the filter in ffmpeg's syntax.
        const std::string expr =
            "aevalsrc=0.25*sin(2*PI*220*t)+0.15*sin(2*PI*277.2*t)+0.4*lt(mod(t\\,0.5)\\,0.004)*sin(2*PI*3000*t)"
            "|0.25*sin(2*PI*220*t)+0.15*sin(2*PI*329.6*t)+0.4*lt(mod(t\\,0.5)\\,0.004)*sin(2*PI*3000*t)"
            ":s=44100:d=300";
        // An empty string stands for failure, and both commands test for it before decoding.
        return qf::bench::makeBenchMp3(path, expr) ? path : std::string();
    }

private:
    qf::TempDir dir_{"qf-bench"};
};

// Prints the decoder's error itself, so on null the callers only have to return 1.
std::shared_ptr<const qf::DecodedTrack> decodeOrReport(const std::string& path) {
    auto r = qf::AudioFileDecoder::decode(path);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().description().c_str());
        return nullptr;
    }
    return *r;
}

int decodeCommand(const std::vector<std::string>& args) {
    GeneratedTrack generated;
    std::string path = args.empty() ? generated.make() : args[0];
    if (path.empty()) {
        std::fprintf(stderr, "could not generate the test file (is ffmpeg installed?)\n");
        return 1;
    }
    // Printed for comparison only: the ratio below divides the whole peak by the decoded size
    // without subtracting this. A 120 MB peak over a 100 MB track gives 1.20.
    const long long rssBefore = qf::bench::peakRssBytes();
    const double t0 = qf::bench::wallSeconds();
    auto track = decodeOrReport(path);
    const double seconds = qf::bench::wallSeconds() - t0;
    if (!track) return 1;
    // Read before ffmpeg is started and while the samples are still held.
    const long long peak = qf::bench::peakRssBytes();
    const double memoryRatio = double(peak) / double(track->byteSize());
    std::printf("file=%s\n", path.c_str());
    std::printf("frames=%lld\nrate=%s\n", (long long)track->frameCount(), number(track->sampleRate(), 0).c_str());
    // Without FILE this line comes early, since the ratio to ffmpeg closes the output; with FILE
    // the same figure is printed last.
    if (args.empty()) std::printf("decode_seconds=%s\n", number(seconds, 3).c_str());
    std::printf("decoded_mb=%s\npeak_rss_mb=%s\nrss_before_mb=%s\npeak_over_decoded=%s\n",
                number(double(track->byteSize()) / 1e6, 1).c_str(), number(double(peak) / 1e6, 1).c_str(),
                number(double(rssBefore) / 1e6, 1).c_str(), number(memoryRatio, 2).c_str());
    if (!args.empty()) {
        std::printf("decode_seconds=%s\n", number(seconds, 3).c_str());
        return 0;
    }
    // Drops this function's hold on the samples before the ffmpeg run is timed.
    track.reset();
    const double f0 = qf::bench::wallSeconds();
    // Decodes to raw 32-bit floats and throws them away. The format must be named because
    // /dev/null has no extension to infer it from, and -y stops ffmpeg asking about the existing
    // target. The measured time includes starting the process.
    const int rc = runProgram({"ffmpeg", "-nostdin", "-v", "quiet", "-i", path, "-f", "f32le", "-y", "/dev/null"});
    const double ffmpegSeconds = qf::bench::wallSeconds() - f0;
    if (rc != 0) {
        std::fprintf(stderr, "ffmpeg failed (%d)\n", rc);
        return 1;
    }
    std::printf("ffmpeg_seconds=%s\n", number(ffmpegSeconds, 3).c_str());
    // Below 1 means faster than the CLI: 0.4 s against 0.5 s prints 0.80.
    std::printf("decode_over_ffmpeg=%s\n", number(seconds / ffmpegSeconds, 2).c_str());
    return 0;
}

int stemsCommand(const std::vector<std::string>& args) {
    GeneratedTrack generated;
    std::string path = args.empty() ? generated.make() : args[0];
    if (path.empty()) {
        std::fprintf(stderr, "could not generate the test file (is ffmpeg installed?)\n");
        return 1;
    }
    auto track = decodeOrReport(path);
    if (!track) return 1;
    // Both clocks start after decoding, so the figures cover separation alone.
    const double cpu0 = qf::bench::threadCpuSeconds();
    const double t0 = qf::bench::wallSeconds();
    auto stems = qf::StemSeparator::separate(track);
    const double wall = qf::bench::wallSeconds() - t0;
    const double cpu = qf::bench::threadCpuSeconds() - cpu0;
    if (!stems) {
        std::fprintf(stderr, "separation gave no stems\n");
        return 1;
    }
    std::printf("track_seconds=%s\nhas_vocals=%d\nwall_seconds=%s\n", number(track->duration(), 1).c_str(),
                int(stems->hasVocals()), number(wall, 3).c_str());
    std::printf("stems_cpu_seconds=%s\n", number(cpu, 3).c_str());
    return 0;
}

} // namespace DecodeBench
} // namespace

QF_BENCH_COMMAND("decode", "[FILE]  whole-file decode time and peak memory (no FILE: 5-min MP3, vs ffmpeg)",
                 DecodeBench::decodeCommand);
QF_BENCH_COMMAND("stems", "[FILE]  stem separation time on one core (no FILE: a generated 5-min MP3)",
                 DecodeBench::stemsCommand);
