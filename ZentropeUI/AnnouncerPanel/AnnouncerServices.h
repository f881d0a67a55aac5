#pragma once
// What the Announcer model uses of the outside, as one value: the two
// speakers, the system voice list, the composer, the private temporary
// folder, the drops player, the keyring, the web addresses and the browser.
// The application passes AnnouncerServices::real(player); tests replace
// single members to count calls and hold results back.
#include "Announcer/AnnouncerError.h"
#include "Announcer/APIKeyStore.h"
#include "Announcer/DropComposer.h"
#include "Announcer/DropRecipe.h"
#include "Announcer/PcmBuffer.h"
#include "Announcer/Supertonic.h"
#include "Announcer/SupertonicSettings.h"
#include "Announcer/VoiceCatalog.h"
#include "Core/Error.h"
#include "Tasks/Tasks.h"

#include <QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qf {

class DropPlayer;

// The two calls the model makes of the engine's drops player.
struct AnnouncerPlayer {
    // Opens and starts the file; fails with the open error before anything
    // changes. `onFinish` runs on the main thread when the file played to its
    // end with no play or stop after it.
    std::function<Result<void>(const std::filesystem::path& path, std::function<void()> onFinish)> play;
    std::function<void()> stop;

    static AnnouncerPlayer on(DropPlayer& player);
};

struct AnnouncerServices {
    using Buffer = announcer::Buffer;
    using SpeechResult = announcer::Result<Buffer>;

    // The local model: any thread; the future finishes when the worker has
    // spoken (SupertonicSpeech::shared().render).
    std::function<Future<SpeechResult>(std::string text, announcer::SupertonicSettings settings,
                                       announcer::SupertonicModelStore store)>
        speakSupertonic;
    // Releases the local model so the next render loads it again
    // (SupertonicSpeech::shared().unload). Any thread.
    std::function<Future<announcer::Result<void>>()> unloadSupertonic;
    // The system voices: a blocking call for a worker thread, never the main
    // one (SpeechRenderer::render). `voiceIdentifier` empty means the default.
    std::function<SpeechResult(const std::string& text, const std::string& voiceIdentifier, float rate, float pitch)>
        speakSystem;

    // The installed system voices and the default among them (VoiceCatalog).
    std::function<std::vector<announcer::VoiceOption>()> voices;
    std::function<std::optional<announcer::VoiceOption>(const std::vector<announcer::VoiceOption>&)> defaultVoice;

    // The composer (DropComposer::render): a blocking call for a worker thread.
    std::function<SpeechResult(const announcer::DropRecipe& recipe, const announcer::DropComposer::Sounds& sounds,
                               const announcer::DropComposer::Speak& speak)>
        compose;

    // Where the private temporary folder should be (defaultTemporaryDirectory).
    // The model makes it and refuses it unless it is private (see
    // privateTemporaryDirectory), on every use.
    std::function<std::filesystem::path()> temporaryDirectory;

    AnnouncerPlayer player;

    // The cloud key in the keyring (APIKeyStore with its service). The calls
    // can block on the keyring's unlock prompt.
    std::function<qf::Result<void>(const std::string& key)> saveKey;
    std::function<announcer::APIKeyStore::Loaded()> loadKey;
    std::function<void()> deleteKey;

    // The cloud service's API origin (ElevenLabsClient::defaultBaseURL) and
    // the model hub's origin for the local model's files
    // (SupertonicCatalog::hubBaseURL).
    std::string elevenLabsBaseURL;
    std::string supertonicDownloadBase;

    // Opens an outside page in the browser; false when nothing opened.
    std::function<bool(const QUrl& url)> openURL;

    // Every member filled with the program's own, on the engine's drops player.
    static AnnouncerServices real(DropPlayer& player);
    // The same without a player: play fails, stop does nothing (tests fill it).
    static AnnouncerServices real();
};

// $XDG_RUNTIME_DIR + "/Quillfen Pro" when that variable names a folder, else
// $XDG_CACHE_HOME (default ~/.cache) + "/Quillfen Pro/tmp". Read on every call.
std::filesystem::path defaultTemporaryDirectory();

// Makes the folder (and its parents) with mode 0700 when missing, then
// accepts it only when it is a real folder (not a symbolic link) owned by
// this user; one of ours open to others is closed to 0700. Refusal:
// "The temporary folder isn’t private: " + its path; a folder that cannot be
// made gives the file system's text.
qf::Result<std::filesystem::path> privateTemporaryDirectory(const std::filesystem::path& folder);

} // namespace qf
