// analyze [FILE...]: the full track analysis of each file (decoding included)
// on this thread, as a tab-separated table, then the speed over real time.
// Without FILE it generates a 5-minute 44.1 kHz stereo MP3 (clicks at 120 BPM
// over a two-chord tone) and analyses that.
#include "BenchCommand.h"
#include "Core/Process.h"

#include "Analysis/Loudness.h"
#include "Analysis/TrackAnalyzer.h"
#include "Media/AudioFileReader.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {
namespace AnalyzeBench {

using qf::bench::number;


class TempFolder {
public:
    // Returns the file's path, or an empty string if the folder or the MP3 could not be made.
    std::string generateTrack() const {
        if (dir_.path().empty()) return {};
        const std::string path = (dir_ / "analyze.mp3").string();
        // mod(t,0.5) restarts the click every half second, which is 120 BPM. Each is a 10 ms burst
        // at 1500 Hz that fades to about 5 % (exp(-3)). The commas are escaped because ffmpeg
        // would otherwise read them as filter separators.
        const std::string click = "0.5*lt(mod(t\\,0.5)\\,0.01)*sin(2*PI*1500*t)*exp(-300*mod(t\\,0.5))";
        // The bar separates the left channel from the right. They share 220 Hz and differ in the
        // second tone; the amplitudes add up to at most 0.2 + 0.12 + 0.5 = 0.82, so nothing clips.
        const std::string expr = "aevalsrc=0.2*sin(2*PI*220*t)+0.12*sin(2*PI*277.2*t)+" + click +
                                 "|0.2*sin(2*PI*220*t)+0.12*sin(2*PI*329.6*t)+" + click + ":s=44100:d=300";
        return qf::bench::makeBenchMp3(path, expr) ? path : std::string();
    }

private:
    qf::TempDir dir_{"qf-bench"};
};

// The deck-side loudness: the file decoded at its own rate, a mono file on
// both channels. Not part of the timed analysis.
std::optional<double> loudnessOf(const std::string& path) {
    auto opened = qf::media::AudioFileReader::open(path);
    if (!opened) return std::nullopt;
    auto& reader = **opened;
    // There are only two plane buffers, so no more than two channels may be requested.
    const int channels = std::min(2, reader.channelCount());
    std::vector<float> left, right;
    std::vector<float> l(65536), r(65536);
    float* planes[2] = {l.data(), r.data()};
    for (;;) {
        auto n = reader.read(planes, channels, 65536);
        // A read error ends the loop just as the end of the file does, and the loudness is then
        // measured on what was decoded so far.
        if (!n || *n == 0) break;
        left.insert(left.end(), l.begin(), l.begin() + *n);
        right.insert(right.end(), (channels == 2 ? r : l).begin(), (channels == 2 ? r : l).begin() + *n);
    }
    return qf::Loudness::measure(left.data(), right.data(), std::int64_t(left.size()), reader.sampleRate());
}

// A missing value becomes an empty cell, so the row keeps its number of columns.
std::string cell(std::optional<double> v, int decimals) { return v ? number(*v, decimals) : std::string(); }

int analyzeCommand(const std::vector<std::string>& args) {
    // Declared outside the loop so that the folder object lives until the generated track has been
    // analysed and measured.
    TempFolder folder;
    std::vector<std::string> files = args;
    if (files.empty()) {
        const std::string generated = folder.generateTrack();
        if (generated.empty()) {
            std::fprintf(stderr, "could not generate the test track (is ffmpeg installed?)\n");
            return 1;
        }
        files.push_back(generated);
    }

    std::printf("file\tduration\tbpm\tanchor\tconfidence\tkey\tkey_confidence\tenergy\tlive_low\tlive_high\t"
                "loudness_db\tseconds\n");
    double audioSeconds = 0, wallSeconds = 0;
    int failures = 0;
    for (const std::string& file : files) {
        const double t0 = qf::bench::wallSeconds();
        auto result = qf::TrackAnalyzer::analyze(file, qf::BPMRange::defaultRange(), qf::TempoStyle());
        // The clock stops before loudnessOf decodes the file a second time.
        const double seconds = qf::bench::wallSeconds() - t0;
        if (!result) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), result.error().description().c_str());
            // A failed file prints no row and adds nothing to either sum; the others still run,
            // and the command ends with exit code 1.
            ++failures;
            continue;
        }
        const qf::TrackAnalysis& a = *result;
        const auto loudness = loudnessOf(file);
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", file.c_str(), number(a.duration, 3).c_str(),
                    cell(a.bpm(), 3).c_str(), cell(a.grid ? std::optional(a.grid->anchor) : std::nullopt, 3).c_str(),
                    number(a.bpmConfidence, 3).c_str(), a.key ? a.key->camelot().c_str() : "",
                    number(a.keyConfidence, 3).c_str(), number(double(a.energy), 0).c_str(),
                    cell(a.liveTempo ? std::optional(a.liveTempo->low) : std::nullopt, 1).c_str(),
                    cell(a.liveTempo ? std::optional(a.liveTempo->high) : std::nullopt, 1).c_str(),
                    cell(loudness, 2).c_str(), number(seconds, 3).c_str());
        // Past 30 minutes only the first 30 are analysed.
        audioSeconds += std::min(a.duration, qf::TrackAnalyzer::maxAnalyzedSeconds);
        wallSeconds += seconds;
    }
    // Nothing was analysed if this is zero, so there is no speed to print and no division by zero.
    if (wallSeconds <= 0) return 1;
    // Seconds of audio per second of work: a 300 s track analysed in 2 s gives 150.
    std::printf("analysis_realtime_factor=%s\n", number(audioSeconds / wallSeconds, 1).c_str());
    return failures == 0 ? 0 : 1;
}

QF_BENCH_COMMAND("analyze", "analyze [FILE...]  full track analysis (decoding included), one row per file",
                 AnalyzeBench::analyzeCommand);

} // namespace AnalyzeBench
} // namespace
