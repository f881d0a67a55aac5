/*
 * Turns each announcer failure into the sentence shown to the user. Callers can pass the Error
 * variant, whose description() visits the held alternative and hands it to the matching overload
 * or member function. The text is built from the kind plus whichever of reason, detail, status or
 * payload that kind uses.
 */
#include "Announcer/AnnouncerError.h"

#include "Core/Decimal.h"

#include <ostream>

namespace qf::announcer {

std::string AudioBuffersFailure::description() const {
    // With no default case, compilers can warn when a new kind lacks a text. The empty return
    // after the switch covers values outside the enumeration.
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

// detail is appended as it stands, after a full sentence or a colon, and status appears only in
// the server text. The remaining kinds use fixed texts and ignore both.
std::string ElevenLabsError::description() const {
    switch (kind) {
    case Kind::quotaExceeded: return "Your ElevenLabs credits are used up for this period. " + detail;
    case Kind::voiceNotAvailable:
        return "This voice isn\u2019t available to your ElevenLabs account yet. Open the voice page and click "
               "\u201CAdd to My Voices\u201D, then try again. " +
               detail;
    case Kind::planRequired:
        return "Your ElevenLabs plan doesn't allow this voice through the API: pick one of ElevenLabs' own "
               "(premade) voices, or upgrade the plan. " +
               detail;
    case Kind::badRequest: return "ElevenLabs couldn\u2019t process this request: " + detail;
    case Kind::server: return "ElevenLabs had a problem (HTTP " + qf::decimal(status) + "). Try again in a moment.";
    case Kind::network: return "Couldn\u2019t reach ElevenLabs: " + detail;
    case Kind::missingKey: return "Add your ElevenLabs API key first (Announcer \u25B8 ElevenLabs \u25B8 API Key\u2026).";
    case Kind::invalidKey:
        return "ElevenLabs rejected the API key. Check it at elevenlabs.io \u25B8 Settings \u25B8 API Keys and make "
               "sure it has Text to Speech access.";
    case Kind::rateLimited: return "ElevenLabs is busy (too many requests). Wait a few seconds and try again.";
    case Kind::emptyAudio: return "ElevenLabs returned no audio. Try a different text or voice.";
    }
    return {};
}

// What payload means depends on the kind: the language for unsupportedLanguage, the cause for
// model and download. notInstalled ignores it.
std::string SupertonicError::description() const {
    switch (kind) {
    case Kind::unsupportedLanguage: return "Supertonic doesn\u2019t support the language \u201C" + payload + "\u201D.";
    case Kind::model: return "Supertonic couldn\u2019t generate speech: " + payload;
    case Kind::download: return "Couldn\u2019t download the Supertonic model: " + payload;
    case Kind::notInstalled:
        return "Download the Supertonic voice model first (Announcer \u25B8 Supertonic \u25B8 Download, about 400 MB).";
    }
    return {};
}

// These forwarders give the visitor below one call form for the alternatives that have a member
// description().
std::string description(const ElevenLabsError& error) { return error.description(); }
std::string description(const SupertonicError& error) { return error.description(); }

std::string description(const Error& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            // qf::Error has no overload of its own in the header. Calling description(e) for it
            // could convert it back into the variant and recurse without end, so its member is
            // called directly. A new alternative needs its own overload or a branch here for the
            // same reason.
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, qf::Error>)
                return e.description();
            else
                return description(e);
        },
        error);
}

// Error is only an alias of std::variant, but its alternatives from this namespace let
// argument-dependent lookup find this function.
void PrintTo(const Error& error, std::ostream* os) { *os << "announcer::Error(" << description(error) << ")"; }

} // namespace qf::announcer
