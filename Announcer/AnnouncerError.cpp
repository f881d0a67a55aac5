#include "Announcer/AnnouncerError.h"

#include <ostream>

namespace qf::announcer {

std::string AudioBuffersFailure::description() const {
    switch (kind) {
    case Kind::conversion: return "Audio conversion failed: " + reason;
    case Kind::allocation: return "Not enough memory for the audio.";
    }
    return {};
}

std::string description(const AudioBuffersFailure& failure) { return failure.description(); }

std::string description(SpeechRendererFailure failure) {
    switch (failure) {
    case SpeechRendererFailure::empty: return "Type something for the announcer to say.";
    case SpeechRendererFailure::noAudio: return "The voice didn\u2019t produce any audio. Try another voice.";
    }
    return {};
}

std::string description(const Cancelled&) { return "Cancelled."; }

std::string description(const Error& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, qf::Error>)
                return e.description();
            else
                return description(e);
        },
        error);
}

void PrintTo(const Error& error, std::ostream* os) { *os << "announcer::Error(" << description(error) << ")"; }

} // namespace qf::announcer
