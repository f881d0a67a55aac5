/*
 * Holds the error values of the two voice backends, each a kind plus the data that goes with it.
 * Kinds that carry data are made by factory functions, and kinds without any are shared constants.
 * Equality compares all the fields, so two errors of one kind with different details are not
 * equal.
 */
#pragma once
// The cloud voice service's failures, with the texts the user reads.
#include <string>

namespace qf::announcer {

struct ElevenLabsError {
    enum class Kind {
        quotaExceeded,
        voiceNotAvailable,
        planRequired,
        badRequest,
        server,
        network,
        missingKey,
        invalidKey,
        rateLimited,
        emptyAudio
    };
    // A default-constructed error is a real failure kind, not a "no error" state.
    Kind kind = Kind::emptyAudio;
    std::string detail; // the detail text, or network's message
    int status = 0;     // server only

    // The factories leave the fields their kind does not use at empty or 0, which keeps equality
    // meaningful.
    static ElevenLabsError quotaExceeded(std::string d) { return {Kind::quotaExceeded, std::move(d), 0}; }
    static ElevenLabsError voiceNotAvailable(std::string d) { return {Kind::voiceNotAvailable, std::move(d), 0}; }
    static ElevenLabsError planRequired(std::string d) { return {Kind::planRequired, std::move(d), 0}; }
    static ElevenLabsError badRequest(std::string d) { return {Kind::badRequest, std::move(d), 0}; }
    static ElevenLabsError server(int status) { return {Kind::server, {}, status}; }
    static ElevenLabsError network(std::string message) { return {Kind::network, std::move(message), 0}; }
    // Only declared here, because the type is still incomplete inside its own body; the inline
    // definitions below give the whole program one object of each.
    static const ElevenLabsError missingKey, invalidKey, rateLimited, emptyAudio;

    std::string description() const;
    bool operator==(const ElevenLabsError&) const = default;
};
inline const ElevenLabsError ElevenLabsError::missingKey{ElevenLabsError::Kind::missingKey, {}, 0};
inline const ElevenLabsError ElevenLabsError::invalidKey{ElevenLabsError::Kind::invalidKey, {}, 0};
inline const ElevenLabsError ElevenLabsError::rateLimited{ElevenLabsError::Kind::rateLimited, {}, 0};
inline const ElevenLabsError ElevenLabsError::emptyAudio{ElevenLabsError::Kind::emptyAudio, {}, 0};

// The local voice model's failures.
struct SupertonicError {
    // The kind tells how to read payload: a language code for unsupportedLanguage, a message for
    // model and download, empty for notInstalled.
    enum class Kind { unsupportedLanguage, model, download, notInstalled };
    Kind kind = Kind::notInstalled;
    std::string payload; // the language code or the message

    static SupertonicError unsupportedLanguage(std::string code) { return {Kind::unsupportedLanguage, std::move(code)}; }
    static SupertonicError model(std::string message) { return {Kind::model, std::move(message)}; }
    static SupertonicError download(std::string message) { return {Kind::download, std::move(message)}; }
    static const SupertonicError notInstalled;

    std::string description() const;
    bool operator==(const SupertonicError&) const = default;
};
inline const SupertonicError SupertonicError::notInstalled{SupertonicError::Kind::notInstalled, {}};

} // namespace qf::announcer
