// The program's own services of the Announcer model, and its private
// temporary folder.
#include "ZentropeUI/AnnouncerPanel/AnnouncerServices.h"

#include "Announcer/ElevenLabs.h"
#include "Announcer/SpeechRenderer.h"
#include "Announcer/SupertonicSpeech.h"
#include "AudioEngine/DropPlayer.h"
#include "Desktop/DesktopServices.h"


#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

namespace fs = std::filesystem;

// Captures the player by reference, so the player must outlive every copy of the two functions.
AnnouncerPlayer AnnouncerPlayer::on(DropPlayer& player) {
    AnnouncerPlayer p;
    p.play = [&player](const fs::path& path, std::function<void()> onFinish) {
        return player.play(path, std::move(onFinish));
    };
    p.stop = [&player] { player.stop(); };
    return p;
}

AnnouncerServices AnnouncerServices::real() {
    AnnouncerServices s;
    // Render and unload go to one shared speaker, so an unload reaches the model that renders use.
    // The arguments are taken by value and moved on, which leaves the caller's own copies alone.
    s.speakSupertonic = [](std::string text, announcer::SupertonicSettings settings,
                           announcer::SupertonicModelStore store) {
        return announcer::SupertonicSpeech::shared().render(std::move(text), std::move(settings), std::move(store));
    };
    s.unloadSupertonic = [] { return announcer::SupertonicSpeech::shared().unload(); };
    // The token made here is kept nowhere, so a caller gets no means to cancel a system voice
    // render.
    s.speakSystem = [](const std::string& text, const std::string& voice, float rate, float pitch) {
        return announcer::SpeechRenderer::render(text, voice, rate, pitch, CancellationToken());
    };
    s.voices = [] { return announcer::VoiceCatalog::voices(); };
    s.defaultVoice = [](const std::vector<announcer::VoiceOption>& voices) {
        return announcer::VoiceCatalog::defaultVoice(voices);
    };
    s.compose = [](const announcer::DropRecipe& recipe, const announcer::DropComposer::Sounds& sounds,
                   const announcer::DropComposer::Speak& speak) {
        return announcer::DropComposer::render(recipe, sounds, speak);
    };
    s.temporaryDirectory = defaultTemporaryDirectory;
    // Both player members are filled even without a player: calling an empty std::function throws,
    // while these give an ordinary error or do nothing.
    s.player.play = [](const fs::path&, std::function<void()>) -> Result<void> {
        return makeError(1, "No drops player.");
    };
    s.player.stop = [] {};
    s.saveKey = [](const std::string& key) { return announcer::APIKeyStore::save(key); };
    s.loadKey = [] { return announcer::APIKeyStore::loadReportingStatus(); };
    s.deleteKey = [] { announcer::APIKeyStore::deleteKey(); };
    s.elevenLabsBaseURL = announcer::ElevenLabsClient::defaultBaseURL();
    s.supertonicDownloadBase = announcer::SupertonicCatalog::hubBaseURL();
    s.openURL = [](const QUrl& url) { return desktop::services().webPages->openUrl(url); };
    return s;
}

AnnouncerServices AnnouncerServices::real(DropPlayer& player) {
    // Starts from the full set and replaces just the player, so the two overloads cannot drift
    // apart in the rest.
    AnnouncerServices s = real();
    s.player = AnnouncerPlayer::on(player);
    return s;
}

fs::path defaultTemporaryDirectory() {
    std::error_code ec;
    // The error code form of is_directory returns false instead of throwing, so an unreadable path
    // falls through to the cache folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && fs::is_directory(runtime, ec))
        return fs::path(runtime) / "Quillfen Pro";
    fs::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        cache = fs::path(home) / ".cache";
    } else {
        // With neither variable set the path is relative to the working directory.
        cache = fs::path(".cache");
    }
    return cache / "Quillfen Pro" / "tmp";
}

Result<fs::path> privateTemporaryDirectory(const fs::path& folder) {
    const auto notPrivate = [&folder] {
        return makeError(1, "The temporary folder isn\u2019t private: " + folder.string());
    };
    // lstat describes a link itself, not its target, so a symbolic link at this path is seen as
    // one by the check below.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) return makeError(errno, std::strerror(errno) + (": " + folder.string()));
        // The parents as usual; the folder itself for this user alone.
        std::error_code ec;
        // A failure here is left to mkdir, which then fails too and gives the reason.
        if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
        // EEXIST means the folder was made since the first lstat; the second lstat fetches its
        // details, so it goes through the same checks.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return makeError(errno, std::strerror(errno) + (": " + folder.string()));
        if (::lstat(folder.c_str(), &st) != 0) return makeError(errno, std::strerror(errno) + (": " + folder.string()));
    }
    if (S_ISLNK(st.st_mode) || st.st_uid != ::getuid()) return notPrivate();
    if (!S_ISDIR(st.st_mode)) return makeError(ENOTDIR, std::strerror(ENOTDIR) + (": " + folder.string()));
    // Any group or other bit counts: 0755 & 077 is 055, so the folder is closed to 0700, while
    // 0700 gives 0 and is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return notPrivate();
    return folder;
}

} // namespace qf
