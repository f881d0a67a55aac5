#pragma once
// Turns a drop recipe into the finished drop: the spoken line through the
// recipe's effect chain, the intro before it and the outro after it, mixed
// and normalised. No state and no files; blocking calls for a worker thread
// (the panel runs them as a user-initiated task). Errors pass unchanged.
#include "Announcer/AnnouncerError.h"
#include "Announcer/DropRecipe.h"
#include "Announcer/PcmBuffer.h"
#include "Announcer/VoiceFXPreset.h"
#include "Tasks/Tasks.h"

#include <functional>
#include <optional>

namespace qf::announcer {

namespace DropComposer {

inline constexpr float introGain = 0.75f;
inline constexpr float voiceGain = 1.0f;
inline constexpr float outroGain = 0.75f;
inline constexpr double introOverlap = 0.3; // seconds the voice starts before the intro ends
inline constexpr double outroGap = 0.05;    // seconds after the spoken voice
inline constexpr float peakLevel = 0.89f;

// The intro and outro buffers, in the standard format (DropStore::buffer).
using Sounds = std::function<Result<Buffer>(const SoundRef&)>;
// The spoken line in any format the converter takes.
using Speak = std::function<Result<Buffer>(const DropRecipe&)>;
// The effect chain; tests give one whose output length they set.
using Processor = std::function<Result<Buffer>(const Buffer&, VoiceFXPreset)>;

// The default processor: VoiceProcessor::process.
Result<Buffer> processVoice(const Buffer& voice, VoiceFXPreset preset);

// Speaks, then (effects on) asks for the intro and then the outro; effects
// off renders the voice alone through the clean chain and never calls `sounds`.
Result<Buffer> render(const DropRecipe& recipe, const Sounds& sounds, const Speak& speak);
// The same spoken by the system voices, whatever the recipe's engine.
Result<Buffer> render(const DropRecipe& recipe, const Sounds& sounds,
                      const CancellationToken& token = CancellationToken());

// Every input goes through the converter, so a rate of 0 or NaN is refused
// there before any length is computed from it.
Result<Buffer> compose(const Buffer& voice, VoiceFXPreset preset, const std::optional<Buffer>& intro,
                       const std::optional<Buffer>& outro, const Processor& process = processVoice);

} // namespace DropComposer

} // namespace qf::announcer
