// quillfen-bench players: what the recorder, the pads' conversion and the
// eight sampler voices cost.
// - recorder: CPU time of MixRecorder::write per 1024-frame tap buffer
//   (AAC encoding and muxing on the tap thread), as a share of real time;
// - pad conversion: one 10 s pad converted from 44.1 to 48 kHz on the main
//   thread at its first play;
// - voices: CPU time of one 256-frame render cycle with all eight pads
//   looping, bypassed (rate 1) and time-stretched (rate 1.5), as a share of
//   the block's duration.
#include "BenchCommand.h"

#include "Audio/Engine.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "AudioEngine/MixRecorder.h"
#include "AudioEngine/Sampler.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <unistd.h>
#include <vector>

namespace {
namespace PlayersBench {

using namespace qf;
using qf::bench::number;

// Measures three costs in turn on one thread's CPU clock, and run ends with 1 at the first part
// that fails. The clock is read just before and just after the work of interest, so making noise
// or sine input stays out of the figures. recorderShare and voicesShare return CPU time divided by
// the duration of the audio handled, or -1 when setup fails, which a real share can't be. Figures
// go to stdout as name=value lines and errors to stderr.
constexpr double kRate = 48000;
constexpr std::uint32_t kBlock = 256;

// Length is seconds times rate, cut to whole frames: 10 s at 44100 gives 441000. The channels get
// different tones, so left and right never carry the same signal throughout.
std::shared_ptr<const DecodedTrack> sineTrack(double seconds, double rate) {
    std::vector<float> l(std::size_t(seconds * rate)), r(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = 0.4f * float(std::sin(2.0 * std::numbers::pi * 220.0 * double(i) / rate));
        r[i] = 0.4f * float(std::sin(2.0 * std::numbers::pi * 331.0 * double(i) / rate));
    }
    return DecodedTrack::copyOf(l, r, rate);
}

double recorderShare(double seconds) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qf-bench-XXXXXX").string();
    // mkdtemp writes the real name over the six X characters in place, so dir may be built from
    // pattern only after this call.
    if (!mkdtemp(pattern.data())) return -1;
    const std::filesystem::path dir = pattern;
    audio::PCMBuffer buffer(audio::Format::standard(kRate, 2), 1024);
    buffer.setFrameLength(1024);
    std::uint32_t state = 1;
    MixRecorder recorder;
    if (!recorder.start(dir / "bench.m4a", kRate)) return -1;
    // Whole buffers only: 60 s gives 60 * 48000 / 1024 = 2812.5, so 2812. The one-second minimum
    // set in run gives 46, which keeps the divisions by buffers below away from zero.
    const long buffers = long(seconds * kRate / 1024);
    double cpu = 0;
    for (long k = 0; k < buffers; ++k) {
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < 1024; ++i) {
                // The unsigned product wraps at 32 bits by design. Dropping the low 8 bits leaves
                // 24, which a float holds exactly, so the sample falls between -0.15 and 0.15.
                state = state * 1664525u + 1013904223u;
                buffer.channel(c)[i] = 0.3f * (float(state >> 8) / float(1 << 24) - 0.5f);
            }
        const double t0 = bench::threadCpuSeconds();
        recorder.write(buffer);
        cpu += bench::threadCpuSeconds() - t0;
    }
    // Stopping is timed too, and its cost is spread over both the per-buffer figure and the
    // returned share.
    const double t0 = bench::threadCpuSeconds();
    recorder.stop();
    cpu += bench::threadCpuSeconds() - t0;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::printf("recorder_us_per_buffer=%s\n", number(cpu / double(buffers) * 1e6, 1).c_str());
    // Divides by the audio really written, not by the seconds asked for: 2812 buffers last about
    // 59.99 s.
    return cpu / (double(buffers) * 1024 / kRate);
}

double voicesShare(float rate, long blocks) {
    auto backend = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::manual);
    // The raw pointer must be taken before the move below empties backend; it is used for pumping
    // while the engine owns the object.
    auto* out = backend.get();
    audio::Engine engine(std::move(backend));
    Sampler sampler;
    sampler.attach(engine);
    const auto f = audio::Format::standard(kRate, 2);
    engine.attach(sampler.bus());
    // The order matters: the voices are connected, then the bus to the output, and the engine
    // starts only if both succeeded.
    if (!sampler.connectVoices(engine, f) || !engine.connect(*sampler.bus(), 0, *engine.outputNode(), 0, f) ||
        !engine.start())
        return -1;
    out->setCaptureCapacity(0);
    // Pad lengths grow by 0.1 s from 2.0 s, so the loops don't all wrap in the same block. A level
    // of 0.125 is one eighth for each of eight pads.
    for (int pad = 0; pad < Sampler::padCount; ++pad) {
        sampler.load(pad, sineTrack(2.0 + 0.1 * pad, kRate));
        sampler.setRate(pad, rate);
        sampler.setLevel(pad, 0.125f);
        sampler.play(pad, true, 0);
    }
    // 200 blocks of 256 frames are about 1.07 s of audio, rendered before the clock is read so
    // that start-up work isn't counted.
    for (int i = 0; i < 200; ++i) out->pump(kBlock, 0); // warm up
    const double cpu0 = bench::threadCpuSeconds();
    for (long i = 0; i < blocks; ++i) out->pump(kBlock, 0);
    const double cpu = bench::threadCpuSeconds() - cpu0;
    engine.stop();
    // A block lasts 256 / 48000 s, about 5.33 ms, so 0.0533 ms of CPU per block gives a share of
    // 0.01.
    return cpu / double(blocks) / (double(kBlock) / kRate);
}

int run(const std::vector<std::string>& args) {
    double seconds = 60;
    long blocks = 4000;
    // Stopping one short means a flag given last, without a value, is ignored. from_chars leaves
    // the default in place when the text isn't a number.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& v = args[i + 1];
        if (args[i] == "--seconds") std::from_chars(v.data(), v.data() + v.size(), seconds);
        if (args[i] == "--blocks") std::from_chars(v.data(), v.data() + v.size(), blocks);
    }
    if (seconds < 1) seconds = 1;
    if (blocks < 1) blocks = 1;

    const double recorder = recorderShare(seconds);
    if (recorder < 0) {
        std::fprintf(stderr, "players: could not record\n");
        return 1;
    }
    std::printf("recorder_realtime_share=%s\n", number(recorder, 5).c_str());

    auto track = sineTrack(10.0, 44100);
    const double t0 = bench::threadCpuSeconds();
    auto converted = Sampler::makeBuffer(*track, kRate);
    const double convert = bench::threadCpuSeconds() - t0;
    if (!converted) {
        std::fprintf(stderr, "players: could not convert\n");
        return 1;
    }
    std::printf("pad_convert_ms_10s=%s\n", number(convert * 1e3, 2).c_str());

    // Both runs finish before either result is checked, so a failure in the first doesn't skip the
    // second.
    const double bypassed = voicesShare(1.0f, blocks);
    const double stretched = voicesShare(1.5f, blocks);
    if (bypassed < 0 || stretched < 0) {
        std::fprintf(stderr, "players: could not wire the sampler\n");
        return 1;
    }
    std::printf("voices_bypassed_budget_share=%s\n", number(bypassed, 5).c_str());
    std::printf("voices_stretched_budget_share=%s\n", number(stretched, 5).c_str());
    return 0;
}

} // namespace PlayersBench
} // namespace

QF_BENCH_COMMAND("players", "[--seconds N] [--blocks N]  recorder encoding, pad conversion, eight sampler voices",
                 PlayersBench::run);
