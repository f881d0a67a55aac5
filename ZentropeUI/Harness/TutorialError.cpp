/*
 * Words a recorder failure for the user. A Failure holding the recorder's own error gets its text
 * from the switch here; an engine's error goes to the announcer's description instead.
 */
#include "ZentropeUI/Harness/TutorialError.h"

#include "Secrets/SecretStore.h"

#include <charconv>

namespace qf::tutorial {
namespace {

// to_chars writes no terminating zero, so the string's end comes from the returned pointer.
std::string decimal(int v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

} // namespace

std::string TutorialError::description() const {
    switch (kind) {
    case Kind::exportFailed: return "Couldn't write the MP4: " + text;
    case Kind::noElevenLabsKey: {
        // A missing key and an unreadable keyring need different remedies, so only this status
        // advises storing a key; the others advise unlocking.
        if (status == secrets::kItemNotFound)
            return "No ElevenLabs API key in the keyring. Run ./scripts/set-elevenlabs-key and paste your key there.";
        const std::string message =
            status == secrets::kNoKeyring ? std::string("No keyring is running on this desktop") : "status " + decimal(status);
        return "Couldn't read the ElevenLabs key from the keyring (" + message + ", " + decimal(status) +
               "). Unlock the keyring and record again with ./scripts/make-tutorial.";
    }
    case Kind::noWindow: return "No app window to record.";
    case Kind::noVideoTrack: return "The recording has no video.";
    }
    return {};
}

std::string Failure::description() const {
    if (const auto* t = tutorialError()) return t->description();
    // The variant has just two alternatives, so after the test above this pointer is not null.
    return announcer::description(*engineError());
}

} // namespace qf::tutorial
