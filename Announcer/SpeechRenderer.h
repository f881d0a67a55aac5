#pragma once
// Speaks a line with the system voices into memory (never the loudspeakers)
// and returns it as one standard buffer. A blocking call for a worker
// thread: the composer's background task, or a Tasks::run job.
#include "Announcer/AudioBuffers.h"
#include "Speech/Synthesizer.h"
#include "Tasks/Tasks.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace qf::announcer {

struct SpeechRenderer {
    using Failure = SpeechRendererFailure;

    // The wait loop's clock: steady time and a real sleep by default; tests
    // run it in virtual time.
    struct Clock {
        std::function<std::chrono::nanoseconds()> now;
        std::function<void(std::chrono::nanoseconds)> sleep;
        static Clock steady();
    };

    static constexpr std::chrono::milliseconds pollInterval{50};
    // Audio that stops this long without an end marker is taken as finished.
    static constexpr std::chrono::milliseconds idleLimit{1200};
    static constexpr std::chrono::seconds deadline{60};
    // The most audio one render collects: a drop line is seconds long, and a
    // pasted book would otherwise come back as gigabytes.
    static constexpr double maxAudioSeconds = 600;

    // `text` is UTF-8 (invalid bytes read as U+FFFD), trimmed; `voiceIdentifier`
    // a listed voice's id, anything else (empty included) speaks with the
    // en-US voice. `rate` on the synthesizer's 0…1 scale, `pitch` a multiplier
    // (0.5…2). Fails with `empty`, `noAudio`, Cancelled (within one poll of the
    // token's cancel), the synthesizer's platform error or the buffers'
    // failures. Never on the main thread.
    static Result<Buffer> render(std::string_view text, std::string_view voiceIdentifier, float rate, float pitch,
                                 const CancellationToken& token,
                                 speech::Synthesizer& synthesizer = speech::systemSynthesizer(),
                                 const Clock& clock = Clock::steady());
};

} // namespace qf::announcer
