// supertonic: the local voice model on ONNX Runtime. --version prints the
// runtime's version; --model DIR loads a downloaded model, then renders a
// two-sentence Spanish line five times with the default settings. The
// headline is the real-time factor: median render seconds ÷ audio seconds.
#include "BenchCommand.h"

#include "Announcer/SupertonicEngine.h"
#include "Onnx/Onnx.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace qf::bench {

namespace supertonic_bench {

using namespace qf::announcer;

// Reads the options, optionally reports the ONNX Runtime version, then loads the model and renders
// this fixed line on a worker thread. Using the same text each time keeps the renders comparable.
// The worker prints its own figures and hands back only a return code, which the main thread reads
// after joining. A missing model folder returns 2, while a runtime, loading or rendering failure
// returns 1.
constexpr const char* kLine = "Hola, bienvenidos a la fiesta. Esta noche el escenario es vuestro.";

int run(const std::vector<std::string>& args) {
    std::optional<std::string> model;
    bool version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--version") version = true;
        // A trailing --model without a value is ignored and ends in the usage message below. If
        // the option is repeated, the last value wins.
        if (args[i] == "--model" && i + 1 < args.size()) model = args[i + 1];
    }
    if (version) {
        const auto& runtime = onnx::Runtime::instance();
        if (!runtime) {
            std::fprintf(stderr, "supertonic: ONNX Runtime isn’t available: %s\n", runtime.error().c_str());
            return 1;
        }
        std::printf("onnxruntime_version=%s\n", (*runtime)->version);
        // With --version alone the run is complete here; with a model as well it goes on to the
        // renders.
        if (!model) return 0;
    }
    if (!model) {
        std::fprintf(stderr, "supertonic: needs --model DIR, a downloaded model folder (the model is not part of the "
                             "program; the Announcer downloads it)\n");
        return 2;
    }

    // Written by the worker through a reference; the join in the same statement makes reading it
    // afterwards free of a race.
    int rc = 0;
    // Loading and synthesis never run on the main thread.
    std::thread([&] {
        const double loadStart = wallSeconds();
        auto engine = SupertonicEngine::load(*model);
        if (!engine) {
            std::fprintf(stderr, "supertonic: %s\n", description(engine.error()).c_str());
            rc = 1;
            return;
        }
        std::printf("supertonic_load_ms=%s\n", number((wallSeconds() - loadStart) * 1000, 1).c_str());
        std::vector<double> times;
        double audioSeconds = 0;
        for (int i = 0; i < 5; ++i) {
            const double start = wallSeconds();
            auto samples = (*engine)->synthesize(kLine, SupertonicSettings{});
            times.push_back(wallSeconds() - start);
            // An empty result stops the run too, since a length of zero would end up as the
            // divisor of the real-time factor.
            if (!samples || samples->empty()) {
                std::fprintf(stderr, "supertonic: %s\n",
                             samples ? "no audio" : description(samples.error()).c_str());
                rc = 1;
                return;
            }
            // Overwritten on each pass, so the length reported and used for the factor is the last
            // render's.
            audioSeconds = double(samples->size()) / (*engine)->sampleRate();
        }
        // Once sorted, times[2] is the median of the five renders, so index and loop count must
        // change together. A median of 0.6 s for 5 s of audio gives a factor of 0.12.
        std::sort(times.begin(), times.end());
        std::printf("supertonic_audio_s=%s\n", number(audioSeconds, 3).c_str());
        std::printf("supertonic_render_ms=%s\n", number(times[2] * 1000, 1).c_str());
        std::printf("supertonic_rtf=%s\n", number(times[2] / audioSeconds, 4).c_str());
    }).join();
    return rc;
}

} // namespace supertonic_bench

QF_BENCH_COMMAND("supertonic", "--model DIR [--version]  the local voice model: load, five renders, real-time factor",
                 supertonic_bench::run);

} // namespace qf::bench
