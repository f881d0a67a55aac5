#pragma once
// Colours a spoken voice with a preset: pitch, then equaliser → compressor
// → distortion → delay → reverb over the voice and a tail for echoes and
// reverb to ring out, then the silent end trimmed. Offline, on the caller's
// thread; every call builds its own units and shares nothing.
#include "Announcer/AnnouncerError.h"
#include "Announcer/PcmBuffer.h"
#include "Announcer/VoiceFXPreset.h"

#include <cstdint>
#include <functional>

namespace qf::announcer {

struct VoiceProcessor {
    // Sees the rendered voice and tail before the trim (tests).
    using Observer = std::function<void(const PcmBuffer&)>;

    static constexpr float trimThreshold = 0.0008f;
    static constexpr double trimKeep = 0.15; // seconds

    // A new standard buffer. Errors: convert's, and allocation.
    static Result<Buffer> process(const Buffer& voice, VoiceFXPreset preset, const Observer& untrimmed = {});

    // 0.3 s without reverb, 3.5 s for the cathedral, else 2 s; a delay whose
    // seven repeats last longer sets it instead. In frames, truncated.
    static std::int64_t tailFrames(const VoiceFXSettings& settings);
};

} // namespace qf::announcer
