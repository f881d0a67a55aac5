/*
 * Shifts the pitch of a stereo pair in place while keeping its length, using Rubber Band's offline
 * mode. The input is read twice in blocks, first to study it and then to process it, and the
 * output gathers in separate buffers. Those are copied back only at the end, so a failed
 * allocation leaves both channels as they were.
 */
#include "Announcer/Effects/VoiceEffects.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace qf::announcer::effects {

Result<void> pitchShift(float* left, float* right, std::int64_t frames, double semitones) {
    // Exactly transparent at 0, where the stretcher would still colour the voice.
    if (semitones == 0 || frames <= 0) return {};
    using RubberBand::RubberBandStretcher;
    try {
        // Offline mode is what allows the study pass. Handling the channels together keeps left
        // and right aligned with each other.
        constexpr auto options = RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionEngineFiner |
                                 RubberBandStretcher::OptionThreadingNever |
                                 RubberBandStretcher::OptionChannelsTogether;
        // The time ratio of 1.0 keeps the length. The pitch scale doubles every 12 semitones: 12
        // gives 2.0, -12 gives 0.5.
        RubberBandStretcher s(std::size_t(kRate), 2, options, 1.0, std::pow(2.0, semitones / 12.0));
        s.setExpectedInputDuration(std::size_t(frames));
        // Must be set before processing; no block below is longer.
        s.setMaxProcessSize(std::size_t(kBlockFrames));
        std::vector<float> outLeft(std::size_t(frames), 0.0f), outRight(std::size_t(frames), 0.0f);

        for (std::int64_t at = 0; at < frames; at += kBlockFrames) {
            // The last block may be shorter, and the final flag is true only when it reaches the
            // end.
            const std::int64_t n = std::min(kBlockFrames, frames - at);
            const float* in[2] = {left + at, right + at};
            s.study(in, std::size_t(n), at + n == frames);
        }
        std::int64_t written = 0;
        std::vector<float> spillLeft, spillRight;
        const auto drain = [&] {
            // available() is 0 when more input is needed and -1 once all output has been read;
            // both end the loop.
            for (int available; (available = s.available()) > 0;) {
                const std::int64_t room = frames - written;
                if (room <= 0) {
                    // Anything past the input's length is cut.
                    spillLeft.resize(std::size_t(available));
                    spillRight.resize(std::size_t(available));
                    float* out[2] = {spillLeft.data(), spillRight.data()};
                    // The surplus has to be read even though it is dropped, or available() would
                    // stay above 0 and the loop would not end.
                    s.retrieve(out, std::size_t(available));
                    continue;
                }
                const auto n = std::size_t(std::min<std::int64_t>(available, room));
                float* out[2] = {outLeft.data() + written, outRight.data() + written};
                written += std::int64_t(s.retrieve(out, n));
            }
        };
        for (std::int64_t at = 0; at < frames; at += kBlockFrames) {
            const std::int64_t n = std::min(kBlockFrames, frames - at);
            const float* in[2] = {left + at, right + at};
            s.process(in, std::size_t(n), at + n == frames);
            drain();
        }
        drain();
        // A short return stays padded with the zeros it was made with.
        std::memcpy(left, outLeft.data(), std::size_t(frames) * sizeof(float));
        std::memcpy(right, outRight.data(), std::size_t(frames) * sizeof(float));
    } catch (const std::bad_alloc&) {
        return std::unexpected<Error>(AudioBuffersFailure::allocation);
    }
    return {};
}

} // namespace qf::announcer::effects
