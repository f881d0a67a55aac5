#pragma once
// The one error type of the Announcer's audio and speech operations: the
// buffer failures, the speech failures, a platform error handed on unchanged,
// cancellation, or a cloud or local voice engine's failure. Each has a user-facing description().
#include "Announcer/ElevenLabsError.h"
#include "Core/Error.h"

#include <expected>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <variant>

namespace qf::announcer {

// AudioBuffers::Failure.
struct AudioBuffersFailure {
    enum class Kind { conversion, allocation };
    Kind kind = Kind::allocation;
    std::string reason; // conversion only

    static AudioBuffersFailure conversion(std::string reason) { return {Kind::conversion, std::move(reason)}; }
    static const AudioBuffersFailure allocation;

    std::string description() const;
    bool operator==(const AudioBuffersFailure&) const = default;
};
inline const AudioBuffersFailure AudioBuffersFailure::allocation{AudioBuffersFailure::Kind::allocation, {}};

// SpeechRenderer::Failure.
enum class SpeechRendererFailure { empty, noAudio };

struct Cancelled {
    bool operator==(const Cancelled&) const = default;
};

using Error = std::variant<AudioBuffersFailure, SpeechRendererFailure, qf::Error, Cancelled, ElevenLabsError,
                           SupertonicError>;

template <class T>
using Result = std::expected<T, Error>;

std::string description(const AudioBuffersFailure& failure);
std::string description(SpeechRendererFailure failure);
std::string description(const Cancelled&);
std::string description(const ElevenLabsError& error);
std::string description(const SupertonicError& error);
std::string description(const Error& error);

// An error equals one of its alternatives' values when it holds that value.
template <class T>
    requires(std::is_same_v<T, AudioBuffersFailure> || std::is_same_v<T, SpeechRendererFailure> ||
             std::is_same_v<T, qf::Error> || std::is_same_v<T, Cancelled> ||
             std::is_same_v<T, ElevenLabsError> || std::is_same_v<T, SupertonicError>)
bool operator==(const Error& error, const T& value) {
    const T* held = std::get_if<T>(&error);
    return held && *held == value;
}

// For test failure messages.
void PrintTo(const Error& error, std::ostream* os);

} // namespace qf::announcer
