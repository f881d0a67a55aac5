// voice-fx: the stingers' synthesis and a spoken line through every voice
// preset; with --write DIR, the sounds as WAVs with a spectrogram each.
#include "BenchCommand.h"

#include "Announcer/AudioBuffers.h"
#include "Announcer/SpeechRenderer.h"
#include "Announcer/StingerSound.h"
#include "Announcer/StingerSynth.h"
#include "Announcer/VoiceProcessor.h"
#include "Platform/Core/Process.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace qf::bench {

namespace voice_fx_bench {

using namespace qf::announcer;

// The sentence is fixed, so the preset timings of one run all come from the same speech.
constexpr const char* kLine = "Ladies and gentlemen, welcome to the main stage tonight";

// "Big Announcer" → "big_announcer".
std::string slug(std::string_view name) {
    // The cast matters because std::tolower is undefined for a negative char, which a non-ASCII
    // byte can be.
    std::string s;
    for (char c : name) s += c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The result tells only whether the WAV was written: a sox run that fails is reported on stderr
// and still gives true.
bool writeWithSpectrogram(const PcmBuffer& b, const std::filesystem::path& dir, const std::string& name) {
    const auto wav = dir / (name + ".wav");
    if (auto w = AudioBuffers::write(b, wav); !w) {
        std::fprintf(stderr, "voice-fx: %s\n", description(w.error()).c_str());
        return false;
    }
    const int rc = runProgram({"sox", wav.string(), "-n", "spectrogram", "-t", name, "-o", (dir / (name + ".png")).string()});
    if (rc != 0) std::fprintf(stderr, "voice-fx: sox could not draw %s\n", name.c_str());
    return true;
}

int run(const std::vector<std::string>& args) {
    std::optional<std::filesystem::path> dir;
    // Stopping one short of the end keeps args[i + 1] in range. A trailing --write without a
    // folder leaves dir empty, and of several the last one wins.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--write") dir = args[i + 1];
    if (dir) std::filesystem::create_directories(*dir);

    for (StingerSound s : StingerSound::allCases) {
        const double start = wallSeconds();
        auto rendered = s.render();
        // The clock stops before the result is checked or written, so file and sox time stay out
        // of the figure.
        const double ms = (wallSeconds() - start) * 1000;
        if (!rendered) return 1;
        std::printf("stinger_%s_ms=%s\n", slug(s.rawValue()).c_str(), number(ms, 2).c_str());
        if (dir) writeWithSpectrogram(**rendered, *dir, "stinger_" + slug(s.rawValue()));
    }

    // Renders never run on the main thread.
    std::optional<announcer::Result<announcer::Buffer>> spoken;
    // The join comes at once, so spoken is filled before the next line reads it and the captured
    // reference cannot outlive it.
    std::thread([&] { spoken.emplace(SpeechRenderer::render(kLine, "", 0.5f, 1.0f, CancellationToken{})); }).join();
    if (!*spoken) {
        std::fprintf(stderr, "voice-fx: %s\n", description(spoken->error()).c_str());
        return 1;
    }
    const Buffer voice = **spoken;
    if (dir) writeWithSpectrogram(*voice, *dir, "voice");

    double worst = 0;
    for (VoiceFXPreset p : VoiceFXPreset::allCases) {
        std::vector<double> times;
        Buffer last;
        // Five timed runs per preset, all from the same voice buffer; the last output is kept so
        // it can be written after the timing.
        for (int i = 0; i < 5; ++i) {
            const double start = wallSeconds();
            auto out = VoiceProcessor::process(voice, p);
            times.push_back((wallSeconds() - start) * 1000);
            if (!out) {
                std::fprintf(stderr, "voice-fx: %s\n", description(out.error()).c_str());
                return 1;
            }
            last = *out;
        }
        std::sort(times.begin(), times.end());
        // Index 2 is the median of exactly five sorted times: 9, 4, 5, 4, 6 sort to 4, 4, 5, 6, 9
        // and give 5, so one slow run does not count. Changing the run count means changing this
        // index. The worst figure is the largest of these medians, not the slowest single run.
        worst = std::max(worst, times[2]);
        std::printf("voice_fx_%s_ms=%s\n", slug(p.rawValue()).c_str(), number(times[2], 2).c_str());
        if (dir) writeWithSpectrogram(*last, *dir, "voice_fx_" + slug(p.rawValue()));
    }
    std::printf("voice_fx_worst_ms=%s\n", number(worst, 2).c_str());
    return 0;
}

} // namespace voice_fx_bench

QF_BENCH_COMMAND("voice-fx", "[--write DIR]  stingers, and a spoken line through each voice preset",
                 voice_fx_bench::run);

} // namespace qf::bench
