#pragma once
// A lesson's narration, spoken before recording: every step's say becomes
// one mono float WAV clip "voice-<i>.wav" in the run's work folder, and the
// director learns each clip's length. Two voices: the local model, loaded
// for this narration alone on one background task, and the cloud service
// with the user's key, one request at a time through the cloud cache.
#include "Announcer/ElevenLabs.h"
#include "Announcer/SpeechCache.h"
#include "ZentropeUI/Harness/Job.h"
#include "ZentropeUI/Harness/TutorialError.h"
#include "Net/HttpClient.h"
#include "Secrets/SecretStore.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qf::tutorial {

struct Clip {
    std::filesystem::path url;
    double seconds = 0; // samples ÷ rate, before the gain
    bool operator==(const Clip&) const = default;
};
// One entry per step; absent for a step without narration.
using Narration = std::vector<std::optional<Clip>>;
using Lines = std::vector<std::optional<std::string>>;

// A mono 32-bit float WAV: RIFF/WAVE, an 18-byte "fmt " (tag 3), "fact",
// "data", little-endian. Samples are scaled so the peak is 0.7 (a silent
// list is written as it is). Fails with "bad sample rate" (not finite, not
// above 0, or past 1,073,741,823 Hz), "not a finite sample", or the
// system's reason; a failure leaves no file.
qf::Result<void> writeWAV(std::span<const float> samples, double sampleRate, const std::filesystem::path& path);

// ---- local voice ----

// The local model's voice settings, as the engine takes them.
struct LocalVoiceSettings {
    std::string voiceID;
    std::string language;
    double speed = 1.0;
    int steps = 16;
    bool operator==(const LocalVoiceSettings&) const = default;
};
inline constexpr int kNarrationSteps = 16;

// One loaded local voice model. Used on one thread at a time.
class LocalVoiceEngine {
public:
    virtual ~LocalVoiceEngine() = default;
    virtual int sampleRate() const = 0;
    virtual announcer::Result<std::vector<float>> synthesize(const std::string& text,
                                                             const LocalVoiceSettings& settings) = 0;
};
// Loads the model in a folder; called on the narration's background task.
using LocalVoice =
    std::function<announcer::Result<std::unique_ptr<LocalVoiceEngine>>(const std::filesystem::path& modelFolder)>;
// The program's local engine.
LocalVoice defaultLocalVoice();

// "Models/Supertonic 3" in the default data folder, whatever --library says.
std::filesystem::path localModelFolder();

// One background task: loads the engine once, speaks the lines in order
// with {voice, language, speed, 16 steps}, writes each clip at the engine's
// rate. The first error ends it; clips written before stay.
harness::BackgroundAwaiter<Result<Narration>> supertonicNarration(Lines lines, std::string voice,
                                                                  std::string language, double speed,
                                                                  std::filesystem::path work,
                                                                  LocalVoice engine = defaultLocalVoice());

// ---- cloud voice ----

// What the cloud narration talks to; empty fields are the program's own
// (the shared HTTP session, the service's address, the desktop keyring).
struct CloudVoiceAccess {
    net::HttpClient* http = nullptr;
    std::string baseURL;
    secrets::SecretStore* keyring = nullptr;
};

// The tutorial's voice settings: steadier and plainer than the Announcer's.
announcer::ElevenLabsSettings narrationSettings(double speed);

// User-perceived characters (grapheme clusters) of a UTF-8 text.
std::int64_t characterCount(std::string_view text);

// Main thread, between awaits. Key: the piped one, else the keyring's (read
// on a worker; none gives noElevenLabsKey with its status). Prints the
// count line, then renders the lines one at a time (each on a worker),
// writing the first channel of each at its rate. The key is never printed,
// logged or written.
harness::Task<Result<Narration>> elevenLabsNarration(Lines lines, std::string voiceID,
                                                     std::optional<std::string> pipedKey,
                                                     announcer::ElevenLabsModel model, double speed,
                                                     announcer::SpeechCache cache, std::filesystem::path work,
                                                     CloudVoiceAccess access = {});

} // namespace qf::tutorial
