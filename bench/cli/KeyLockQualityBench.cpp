// quillfen-bench key-lock-quality: what key lock does to the sound, per
// stretcher configuration, at tempos 0.92, 0.97, 1.03 and 1.08. The node is
// fed what a deck plays at that tempo (generated in closed form: every
// frequency times the tempo, every time over it) and shifts the pitch back
// by −1200 × log2(tempo) cents, as the deck's key lock does. Four figures,
// each also taken on the unprocessed input as the reference:
//   pitch_cents        error of a steady 440 Hz tone (zero crossings over 2 s)
//   click_share        share of a click's energy within ±5 ms of its peak
//   ripple_db          peak-to-peak level of a steady 4:5:6 chord over 10 s
//                      (RMS over 100 ms, five whole periods of the chord)
//   latency_error_ms   heard click versus where the reported latency puts it
// Bounds, on the worst figure over the four tempos (what a set hears):
// |pitch| ≤ 3 cents (or no worse than r3_short), clicks ≥ 0.8 × r3_short's,
// ripple ≤ 1.5 × r3_short's, latency ≤ 1 ms.
#include "BenchCommand.h"

#include "Audio/Engine.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "Audio/SourceNode.h"
#include "Audio/TimePitchNode.h"
#include "Core/HostClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {
namespace KeyLockQualityBench {

using qf::audio::TimePitchNode;

constexpr double kRate = 48000;
constexpr std::uint32_t kBlock = 256;
constexpr double kTempos[] = {0.92, 0.97, 1.03, 1.08};
constexpr double kWarmSeconds = 1.0;

constexpr double kPitchBoundCents = 3.0;
constexpr double kClickShareOfReference = 0.8;
constexpr double kRippleOfReference = 1.5;
constexpr double kLatencyBoundMs = 1.0;

struct Figures {
    double pitchCents = 0, clickShare = 0, rippleDb = 0, latencyErrorMs = 0;
};

// A signal of the track's own time in seconds (the deck plays it at the tempo).
using Signal = std::function<double(double trackSeconds)>;

double tone(double t) { return 0.5 * std::sin(2 * std::numbers::pi * 440.0 * t); }

double chord(double t) {
    double v = 0;
    for (double hz : {200.0, 250.0, 300.0}) v += 0.2 * std::sin(2 * std::numbers::pi * hz * t);
    return v;
}

constexpr double kClickEvery = 0.5, kClickFirst = 1.25, kClickLength = 0.004;
constexpr int kClicks = 8;
double clicks(double t) {
    if (t < kClickFirst) return 0;
    const double u = std::fmod(t - kClickFirst, kClickEvery);
    if (u >= kClickLength) return 0;
    return 0.9 * std::sin(2 * std::numbers::pi * 2000.0 * u) * std::exp(-u / 0.0007);
}

// What the node heard, and for each input frame where it is heard by the
// reported latency.
struct Rendered {
    std::vector<float> in;    // the input, frame by frame
    std::vector<float> out;   // left channel heard
    std::vector<double> heardAt; // per input frame: output frame the latency predicts
};

Rendered render(std::optional<TimePitchNode::Quality> q, const Signal& signal, double tempo, double seconds) {
    const auto frames = std::uint32_t(seconds * kRate);
    Rendered r;
    r.in.reserve(frames + (1u << 16));
    r.heardAt.reserve(frames + (1u << 16));
    auto backend = std::make_unique<qf::audio::NullOutputBackend>(2, qf::audio::NullOutputBackend::Mode::manual);
    auto* null = backend.get();
    qf::audio::Engine engine(std::move(backend));
    auto tp = std::make_shared<TimePitchNode>(q.value_or(TimePitchNode::kDefaultQuality), TimePitchNode::kKeyLockRange);
    tp->setBypass(!q);
    tp->setPitch(-1200.0 * std::log2(tempo));
    const std::uint64_t t0 = 1'000'000'000;
    auto src = std::make_shared<qf::audio::SourceNode>([&](std::uint64_t host, std::uint32_t n, const qf::audio::BufferList& out) {
        const double at = double(host + tp->latencyTicks() - t0) / double(qf::HostClock::ticksPerSecond) * kRate;
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto v = float(signal(double(r.in.size()) / kRate * tempo));
            r.in.push_back(v);
            r.heardAt.push_back(at + i);
            for (std::uint32_t c = 0; c < out.channelCount; ++c) out.channels[c][i] = v;
        }
        return 0;
    });
    engine.attach(src);
    engine.attach(tp);
    const auto f = qf::audio::Format::standard(kRate, 2);
    if (!engine.connect(*src, *tp, f) || !engine.connect(*tp, *engine.outputNode(), f)) return r;
    null->setCaptureCapacity(frames);
    if (!engine.start()) return r;
    for (std::uint32_t done = 0; done < frames; done += kBlock)
        null->pump(kBlock, t0 + qf::HostClock::fromSeconds(double(done) / kRate));
    engine.stop();
    r.out.assign(null->captured(0), null->captured(0) + null->capturedFrames());
    return r;
}

// Frequency from the rising zero crossings in [from, to).
double frequency(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? double(crossings - 1) / (last - first) * kRate : 0;
}

std::size_t peakFrame(const std::vector<float>& x, std::size_t from, std::size_t to) {
    std::size_t peak = from;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        if (std::abs(x[i]) > std::abs(x[peak])) peak = i;
    return peak;
}

double energy(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double e = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) e += double(x[i]) * x[i];
    return e;
}

double shareNear(const std::vector<float>& x, std::size_t peak) {
    const auto near = std::size_t(0.005 * kRate), wide = std::size_t(0.2 * kRate);
    const double all = energy(x, peak - wide, peak + wide);
    return all > 0 ? energy(x, peak - near, peak + near + 1) / all : 0;
}

double rippleDb(const std::vector<float>& x, std::size_t from, std::size_t to, std::size_t window) {
    double lo = 1e300, hi = 0;
    for (std::size_t at = from; at + window <= to && at + window <= x.size(); at += 480) {
        const double rms = std::sqrt(energy(x, at, at + window) / double(window));
        lo = std::min(lo, rms);
        hi = std::max(hi, rms);
    }
    return hi > 0 && lo > 0 ? 20 * std::log10(hi / lo) : 0;
}

// Figures of one configuration at one tempo (no configuration: the input).
Figures measure(std::optional<TimePitchNode::Quality> q, double tempo) {
    Figures f;
    const auto warm = std::size_t(kWarmSeconds * kRate);
    {
        const Rendered r = render(q, tone, tempo, kWarmSeconds + 2.0);
        const double hz = q ? frequency(r.out, warm, warm + std::size_t(2 * kRate))
                            : frequency(r.in, warm, warm + std::size_t(2 * kRate)) / tempo;
        f.pitchCents = hz > 0 ? 1200 * std::log2(hz / 440.0) : 1e9;
    }
    {
        const double seconds = (kClickFirst + kClickEvery * kClicks) / tempo + 0.3;
        const Rendered r = render(q, clicks, tempo, seconds);
        double share = 0, worstMs = 0;
        int counted = 0;
        for (int k = 0; k < kClicks; ++k) {
            const double onset = (kClickFirst + kClickEvery * k) / tempo * kRate;
            const std::size_t inPeak = peakFrame(r.in, std::size_t(onset), std::size_t(onset + 0.01 * kRate));
            if (inPeak >= r.heardAt.size()) break;
            if (!q) {
                share += shareNear(r.in, inPeak);
                ++counted;
                continue;
            }
            const double predicted = r.heardAt[inPeak];
            const auto search = 0.02 * kRate;
            if (predicted - search < 0.2 * kRate || predicted + 0.2 * kRate >= double(r.out.size())) continue;
            const std::size_t heard = peakFrame(r.out, std::size_t(predicted - search), std::size_t(predicted + search));
            share += shareNear(r.out, heard);
            worstMs = std::max(worstMs, std::abs(double(heard) - predicted) / kRate * 1e3);
            ++counted;
        }
        f.clickShare = counted ? share / counted : 0;
        f.latencyErrorMs = counted ? worstMs : 1e9;
    }
    {
        const Rendered r = render(q, chord, tempo, kWarmSeconds + 10.0);
        // Five periods of the chord (20 ms at the track's own pitch).
        const std::vector<float>& x = q ? r.out : r.in;
        const auto window = q ? std::size_t(0.1 * kRate) : std::size_t(std::lround(0.1 * kRate / tempo));
        f.rippleDb = rippleDb(x, warm, warm + std::size_t(10 * kRate), window);
    }
    return f;
}

Figures worstOf(const std::vector<Figures>& all) {
    Figures worst{0, 1e9, 0, 0};
    for (const auto& f : all) {
        if (std::abs(f.pitchCents) > std::abs(worst.pitchCents)) worst.pitchCents = f.pitchCents;
        worst.clickShare = std::min(worst.clickShare, f.clickShare);
        worst.rippleDb = std::max(worst.rippleDb, f.rippleDb);
        worst.latencyErrorMs = std::max(worst.latencyErrorMs, f.latencyErrorMs);
    }
    return worst;
}

bool meets(const Figures& f, const Figures& reference) {
    const double pitchBound = std::max(kPitchBoundCents, std::abs(reference.pitchCents));
    return std::abs(f.pitchCents) <= pitchBound && f.clickShare >= kClickShareOfReference * reference.clickShare &&
           f.rippleDb <= kRippleOfReference * reference.rippleDb && f.latencyErrorMs <= kLatencyBoundMs;
}

int run(const std::vector<std::string>& args) {
    std::vector<TimePitchNode::Quality> configs;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--config") {
            auto q = TimePitchNode::qualityNamed(args[i + 1]);
            if (!q) {
                std::fprintf(stderr, "key-lock-quality: no configuration %s\n", args[i + 1].c_str());
                return 1;
            }
            configs.push_back(*q);
        }
    if (configs.empty())
        for (const auto& info : TimePitchNode::qualities()) configs.push_back(info.quality);
    // The reference the bounds are drawn from, and the default, always.
    for (auto q : {TimePitchNode::Quality::finerShort, TimePitchNode::kDefaultQuality})
        if (std::find(configs.begin(), configs.end(), q) == configs.end()) configs.push_back(q);

    std::vector<Figures> reference;
    std::printf("%-26s %6s %12s %12s %10s %17s\n", "configuration", "tempo", "pitch_cents", "click_share", "ripple_db",
                "latency_error_ms");
    auto row = [](const char* name, double tempo, const Figures& f) {
        std::printf("%-26s %6s %12s %12s %10s %17s\n", name, qf::bench::number(tempo, 2).c_str(),
                    qf::bench::number(f.pitchCents, 2).c_str(), qf::bench::number(f.clickShare, 3).c_str(),
                    qf::bench::number(f.rippleDb, 3).c_str(), qf::bench::number(f.latencyErrorMs, 3).c_str());
    };
    for (double t : kTempos) row("input", t, measure(std::nullopt, t));
    for (double t : kTempos) reference.push_back(measure(TimePitchNode::Quality::finerShort, t));

    Figures referenceWorst = worstOf(reference);
    bool defaultMeets = false;
    std::vector<std::string> summary;
    for (auto q : configs) {
        const char* name = TimePitchNode::info(q).name;
        std::vector<Figures> figures;
        for (std::size_t i = 0; i < std::size(kTempos); ++i) {
            figures.push_back(q == TimePitchNode::Quality::finerShort ? reference[i] : measure(q, kTempos[i]));
            row(name, kTempos[i], figures.back());
        }
        const Figures worst = worstOf(figures);
        const bool ok = meets(worst, referenceWorst);
        const std::string n = name;
        summary.push_back("pitch_cents_worst_" + n + "=" + qf::bench::number(worst.pitchCents, 2));
        summary.push_back("click_share_least_" + n + "=" + qf::bench::number(worst.clickShare, 3));
        summary.push_back("ripple_db_most_" + n + "=" + qf::bench::number(worst.rippleDb, 3));
        summary.push_back("latency_error_ms_most_" + n + "=" + qf::bench::number(worst.latencyErrorMs, 3));
        summary.push_back("meets_bounds_" + n + "=" + (ok ? "1" : "0"));
        if (q == TimePitchNode::kDefaultQuality) defaultMeets = ok;
    }
    for (const auto& line : summary) std::printf("%s\n", line.c_str());
    std::printf("key_lock_engine=%s\n", TimePitchNode::info(TimePitchNode::kDefaultQuality).name);
    std::printf("key_lock_meets_bounds=%d\n", defaultMeets ? 1 : 0);
    return 0;
}

} // namespace KeyLockQualityBench
} // namespace

QF_BENCH_COMMAND("key-lock-quality",
                 "[--config NAME]...  pitch, transients, steadiness and latency of key lock per stretcher configuration",
                 KeyLockQualityBench::run);
