// quillfen-bench kernel [BLOCKS]: CPU time of one 256-frame deck render at
// 48 kHz with all four effect slots running (reverb, echo, flanger, phaser),
// as a share of the block's real-time budget.
#include "BenchCommand.h"

#include "zt_kernel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
namespace KernelBench {

// Sets the deck up once, runs it untimed until it is steady, then times each block on its own so
// that a median and a tail can be taken. Returns 2 for a rejected argument, 1 if no deck could be
// made, and 0 after printing.
int runKernel(const std::vector<std::string>& args) {
    constexpr double kRate = 48000.0;
    constexpr std::uint32_t kFrames = 256;
    long blocks = 20000;
    if (!args.empty()) {
        const std::string& a = args[0];
        auto r = std::from_chars(a.data(), a.data() + a.size(), blocks);
        // A count below 10000 is refused, so the last hundredth of the sorted times always holds
        // at least 100 blocks.
        if (r.ec != std::errc() || blocks < 10000) {
            std::fprintf(stderr, "kernel: BLOCKS must be a whole number of at least 10000\n");
            return 2;
        }
    }

    // 20 s of a two-tone stereo signal, looped over its middle.
    const std::int64_t trackFrames = std::int64_t(kRate) * 20;
    std::vector<float> left(static_cast<std::size_t>(trackFrames)), right(static_cast<std::size_t>(trackFrames));
    for (std::int64_t i = 0; i < trackFrames; ++i) {
        const double t = double(i) / kRate;
        // The amplitudes add up to 0.5, so the input stays well inside ±1.
        left[std::size_t(i)] = float(0.4 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 3100 * t));
        right[std::size_t(i)] = float(0.4 * std::sin(2 * M_PI * 330 * t) + 0.1 * std::sin(2 * M_PI * 2300 * t));
    }
    // Holds raw pointers into left and right, so neither vector may be resized while the track is
    // in use.
    ZTTrackBuffer track{left.data(), right.data(), trackFrames, kRate};

    ZTDeck* deck = zt_deck_create();
    if (!deck) {
        std::fprintf(stderr, "kernel: out of memory\n");
        return 1;
    }
    ZTFX* fx = zt_deck_fx(deck);
    zt_fx_set_slot(fx, 0, ZT_FX_REVERB, true);
    zt_fx_set_slot(fx, 1, ZT_FX_ECHO, true);
    zt_fx_set_slot(fx, 2, ZT_FX_FLANGER, true);
    zt_fx_set_slot(fx, 3, ZT_FX_PHASER, true);
    zt_fx_set_amount(fx, 0.5f);
    // The last argument is one beat in frames: 60 / 124 × 48000 ≈ 23225.8.
    zt_fx_set_grid(fx, 124.0, 0.0, 60.0 / 124.0 * kRate);
    zt_deck_set_output_sample_rate(deck, kRate);
    zt_deck_swap_track(deck, &track);
    // The default 20000 blocks cover about 107 s of output, far more than the 20 s track, so
    // playback has to loop, here between frames 96000 and 864000.
    zt_deck_set_loop(deck, true, kRate * 2, kRate * 18);
    zt_deck_set_rate(deck, 1.03); // fractional reads, as with a tempo change
    zt_deck_set_playing(deck, true);

    std::vector<float> outL(kFrames), outR(kFrames);
    // Past the slots' line clearing and the fade-in.
    for (int k = 0; k < 50; ++k) zt_deck_render(deck, outL.data(), outR.data(), kFrames, 0);

    // Sized before the timed loop, so storing a result never allocates there.
    std::vector<double> seconds(static_cast<std::size_t>(blocks));
    double sink = 0;
    for (long k = 0; k < blocks; ++k) {
        const double t0 = qf::bench::threadCpuSeconds();
        zt_deck_render(deck, outL.data(), outR.data(), kFrames, 0);
        seconds[std::size_t(k)] = qf::bench::threadCpuSeconds() - t0;
        // Added after the second clock reading, so it costs the block nothing.
        sink += outL[k % kFrames];
    }
    zt_deck_destroy(deck);

    std::vector<double> sorted = seconds;
    std::nth_element(sorted.begin(), sorted.begin() + blocks / 2, sorted.end());
    const double median = sorted[std::size_t(blocks / 2)];
    std::sort(sorted.begin(), sorted.end());
    // With 20000 blocks this is index 19800, leaving 200 entries from there to the slowest.
    const double p99 = sorted[std::size_t(double(blocks) * 0.99)];
    // 256 / 48000 s, about 5333 µs; a median of 53.3 µs would print a share of about 0.01.
    const double budget = double(kFrames) / kRate;

    std::printf("blocks=%ld\n", blocks);
    std::printf("checksum=%s\n", qf::bench::number(sink, 3).c_str());
    std::printf("median_block_us=%s\n", qf::bench::number(median * 1e6, 3).c_str());
    std::printf("p99_block_us=%s\n", qf::bench::number(p99 * 1e6, 3).c_str());
    std::printf("budget_us=%s\n", qf::bench::number(budget * 1e6, 3).c_str());
    std::printf("kernel_budget_share=%s\n", qf::bench::number(median / budget, 5).c_str());
    return 0;
}

} // namespace KernelBench
} // namespace

QF_BENCH_COMMAND("kernel", "[BLOCKS>=10000]  deck render + 4 effects, share of the 256-frame budget",
                 KernelBench::runKernel);
