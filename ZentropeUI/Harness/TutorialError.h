#pragma once
// The tutorial recorder's own failures, each with the text printed after
// "TUTORIAL failed: ". Errors of files, JSON, media writers and the voice
// engines pass through unchanged and are not cases of this type.
#include "Announcer/AnnouncerError.h"

#include <string>
#include <variant>

namespace qf::tutorial {

struct TutorialError {
    enum class Kind { exportFailed, noElevenLabsKey, noWindow, noVideoTrack };
    Kind kind = Kind::noWindow;
    std::string text; // exportFailed
    int status = 0;   // noElevenLabsKey: the keyring status (secrets::k…)

    static TutorialError exportFailed(std::string t) { return {Kind::exportFailed, std::move(t), 0}; }
    static TutorialError noElevenLabsKey(int s) { return {Kind::noElevenLabsKey, {}, s}; }
    static TutorialError noWindow() { return {Kind::noWindow, {}, 0}; }
    static TutorialError noVideoTrack() { return {Kind::noVideoTrack, {}, 0}; }

    std::string description() const;
    bool operator==(const TutorialError&) const = default;
};

// What a recorder step can fail with: its own error, or an engine's or the
// platform's handed on unchanged.
struct Failure {
    std::variant<TutorialError, announcer::Error> error;

    Failure(TutorialError e) : error(std::move(e)) {}
    Failure(announcer::Error e) : error(std::move(e)) {}
    Failure(qf::Error e) : error(announcer::Error(std::move(e))) {}

    std::string description() const;
    const TutorialError* tutorialError() const { return std::get_if<TutorialError>(&error); }
    const announcer::Error* engineError() const { return std::get_if<announcer::Error>(&error); }
};

template <class T>
using Result = std::expected<T, Failure>;

} // namespace qf::tutorial
