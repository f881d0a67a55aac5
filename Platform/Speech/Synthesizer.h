#pragma once
// The system's speech synthesis into memory: the installed voices, and one
// utterance spoken into a delivery callback chunk by chunk. No Qt here.
#include "Core/Error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qf::speech {

// One installed voice as the system lists it.
struct Voice {
    std::string identifier;
    std::string name;
    std::string language; // BCP-47 casing ("en-US", "en-GB-x-rp")
    int quality = 1;      // the system's quality number: 1 default, 2 enhanced, 3 premium
    bool isNovelty = false;
    bool operator==(const Voice&) const = default;
};

enum class SampleType { float32, int16 };

// One chunk of audio as delivered: the arrays belong to the synthesizer and
// are valid only during the delivery call. `data` holds one array per channel
// for planar audio, a single array for interleaved. Zero frames ends the
// utterance.
struct AudioChunk {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    SampleType sampleType = SampleType::int16;
    bool interleaved = true;
    std::uint32_t frames = 0;
    std::span<const void* const> data;
};

// Called on the synthesizer's own thread.
using Delivery = std::function<void(const AudioChunk&)>;

// What to say and how, on espeak-ng's own scales.
struct Utterance {
    std::string text; // UTF-8, without NUL
    std::string voiceIdentifier; // empty: the synthesizer's own default
    int wordsPerMinute = 175;
    int pitch = 50; // 0…100, 50 the voice's own
    bool operator==(const Utterance&) const = default;
};

// A spoken line's handle. Giving it up drops it when still queued, stops it
// at its next chunk when speaking, and ends its deliveries. Any thread.
class Request {
public:
    void giveUp() { givenUp_.store(true, std::memory_order_release); }
    bool isGivenUp() const { return givenUp_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> givenUp_{false};
};

class Synthesizer {
public:
    virtual ~Synthesizer() = default;
    // The installed voices, in the system's order. Any thread.
    virtual std::vector<Voice> voices() = 0;
    // Queues one utterance; `deliver` gets its chunks and then the zero-frame
    // end marker, on the synthesizer's thread. Fails when the system has no
    // voices to speak with. Any thread.
    virtual Result<std::shared_ptr<Request>> speak(Utterance utterance, Delivery deliver) = 0;
};

// The process's one espeak-ng service, started on first use.
Synthesizer& systemSynthesizer();

// The rate scale callers speak in: 0…1 with 0.5 the voice's normal pace.
inline constexpr float minimumRate = 0.0f;
inline constexpr float maximumRate = 1.0f;
inline constexpr float defaultRate = 0.5f;

// A rate already clamped to minimumRate…maximumRate as words per minute:
// piecewise linear through 0 → 80, 0.5 → 175, 1 → 450, rounded.
int wordsPerMinute(float rate);
// A pitch multiplier already clamped to 0.5…2 on espeak-ng's 0…100 scale:
// round(50 + 50 × log₂ m).
int espeakPitch(float multiplier);

// An espeak-ng language entry ("en-gb-x-rp") in BCP-47 casing ("en-GB-x-rp").
std::string bcp47(std::string_view language);

} // namespace qf::speech
