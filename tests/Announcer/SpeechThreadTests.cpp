// Two threads speak through the one Speech thread at once: each result is
// its own line, whole (by length: renders never repeat sample for sample).
#include "Announcer/SpeechRenderer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qf;
using namespace qf::announcer;

namespace speech_thread_tests {

double spokenSeconds(const std::string& line) {
    auto r = SpeechRenderer::render(line, "", 0.5f, 1.0f, CancellationToken{});
    EXPECT_TRUE(r) << (r ? "" : description(r.error()));
    return r ? AudioBuffers::duration(**r) : 0.0;
}

} // namespace speech_thread_tests

TEST(SpeechThreads, ConcurrentRendersKeepTheirOwnLines) {
    using speech_thread_tests::spokenSeconds;
    // Each some seconds long: espeak-ng's carry-over from the line before
    // moves a length by up to about 45 ms, under 2 % of these.
    const std::vector<std::string> lines = {
        "Ladies and gentlemen, welcome to the main stage tonight",
        "Ladies and gentlemen, welcome to the main stage tonight, and make some noise for the headliner",
        "Ladies and gentlemen, welcome to the main stage tonight. Put your hands up, make some noise for the "
        "headliner, and keep dancing until the very last record of the night",
    };
    std::vector<double> alone;
    std::thread([&] {
        for (const auto& line : lines) alone.push_back(spokenSeconds(line));
    }).join();
    ASSERT_LT(alone[0] * 1.5, alone[1]);
    ASSERT_LT(alone[1] * 1.5, alone[2]);

    std::vector<double> a(3), b(3);
    std::thread first([&] {
        for (int i = 0; i < 3; ++i) a[std::size_t(i)] = spokenSeconds(lines[std::size_t(i)]);
    });
    std::thread second([&] {
        for (int i = 2; i >= 0; --i) b[std::size_t(i)] = spokenSeconds(lines[std::size_t(i)]);
    });
    first.join();
    second.join();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(a[i], alone[i], 0.02 * alone[i]) << lines[i];
        EXPECT_NEAR(b[i], alone[i], 0.02 * alone[i]) << lines[i];
    }
}
