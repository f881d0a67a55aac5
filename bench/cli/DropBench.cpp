// drop: a spoken line composed into a drop (Air Horn intro, Riser outro,
// Stadium) and written as a WAV, five times; the headline is the median of
// compose + write.
#include "BenchCommand.h"

#include "Announcer/AudioBuffers.h"
#include "Announcer/DropComposer.h"
#include "Announcer/DropStore.h"
#include "Announcer/SpeechRenderer.h"
#include "Platform/Core/Process.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

namespace qf::bench {

namespace drop_bench {

using namespace qf::announcer;

// Renders the speech once, then repeats only the composing and writing, so the cost of speech
// stays out of all three timings.
int run(const std::vector<std::string>&) {
    TempDir tmp("qf-drop-bench");
    DropStore store(tmp / "Drops");
    // Both an intro and an outro are given here, which the loop relies on when it dereferences
    // them without a check.
    const DropRecipe recipe("Put your hands up for the main stage!", std::nullopt, 0.47f, 0.9f,
                            VoiceFXPreset::stadium, true, SoundRef::builtin(StingerSound::airHorn),
                            SoundRef::builtin(StingerSound::riser));
    // Renders never run on the main thread.
    std::optional<announcer::Result<Buffer>> spoken;
    // The result is built inside the thread through a reference to the local optional. Joining at
    // once keeps the captured locals alive and guarantees that the optional is filled before it is
    // read.
    std::thread([&] {
        spoken.emplace(SpeechRenderer::render(recipe.text, "", recipe.rate, recipe.pitch, CancellationToken{}));
    }).join();
    if (!*spoken) {
        std::fprintf(stderr, "drop: %s\n", description(spoken->error()).c_str());
        return 1;
    }
    // The three dereferences go through the optional, the result and the buffer handle; the check
    // above makes the second one valid.
    std::printf("drop_spoken_s=%s\n", number(AudioBuffers::duration(***spoken), 3).c_str());

    std::vector<double> compose, write, total;
    for (int i = 0; i < 5; ++i) {
        // Fetching the two stingers falls inside the compose time.
        const double start = wallSeconds();
        auto intro = store.buffer(*recipe.intro);
        auto outro = store.buffer(*recipe.outro);
        if (!intro || !outro) return 1;
        auto drop = DropComposer::compose(**spoken, recipe.preset, *intro, *outro);
        const double composed = wallSeconds();
        if (!drop) {
            std::fprintf(stderr, "drop: %s\n", description(drop.error()).c_str());
            return 1;
        }
        // Every run writes to the same path, so runs after the first replace an existing file.
        if (auto w = AudioBuffers::write(**drop, tmp / "drop.wav"); !w) {
            std::fprintf(stderr, "drop: %s\n", description(w.error()).c_str());
            return 1;
        }
        const double written = wallSeconds();
        compose.push_back((composed - start) * 1000);
        write.push_back((written - composed) * 1000);
        total.push_back((written - start) * 1000);
    }
    // Each list is sorted on its own, so index 2 is its median of five, but the medians may come
    // from different runs and need not add up. Compose times 1, 2, 3, 4, 5 with write times 2, 1,
    // 9, 8, 9 give medians 3 and 8, while the median total is 12.
    for (auto* v : {&compose, &write, &total}) std::sort(v->begin(), v->end());
    std::printf("drop_compose_ms=%s\n", number(compose[2], 2).c_str());
    std::printf("drop_write_ms=%s\n", number(write[2], 2).c_str());
    std::printf("drop_render_ms=%s\n", number(total[2], 2).c_str());
    return 0;
}

} // namespace drop_bench

QF_BENCH_COMMAND("drop", "a spoken line composed into a drop and written, five times", drop_bench::run);

} // namespace qf::bench
