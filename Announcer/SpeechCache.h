#pragma once
// Every line the cloud service speaks is kept on disk under a key of its
// text, voice, model and settings, and never asked for twice. Flat files
// "<key>.<ext>": no index, never pruned. Files are written atomically, so a
// reader sees no file or a whole one; no lock is taken.
#include "Announcer/ElevenLabs.h"
#include "Announcer/PcmBuffer.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qf::announcer {

class SpeechCache {
public:
    // Makes the folder (and its parents); its error otherwise.
    static qf::Result<SpeechCache> make(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }

    // 64 lower-case hex digits: SHA-256 of text, voice id, model id and the
    // settings text joined with U+001F.
    static std::string key(std::string_view text, std::string_view voiceID, ElevenLabsModel model,
                           const ElevenLabsSettings& settings);
    // "0.350|0.800|0.450|1.000|1": three decimals each, never the locale's.
    static std::string settingsText(const ElevenLabsSettings& settings);
    static bool isKey(std::string_view key);

    // The first of key.mp3, .wav, .m4a, .flac, .ogg that exists; nothing for
    // a malformed key.
    std::optional<std::filesystem::path> cached(std::string_view key) const;
    // Writes the bytes atomically under the key and their sniffed extension.
    qf::Result<std::filesystem::path> store(std::string_view bytes, std::string_view key) const;

    static std::string_view sniffExtension(std::string_view bytes);

private:
    explicit SpeechCache(std::filesystem::path directory) : directory_(std::move(directory)) {}
    std::filesystem::path directory_;
};

struct ElevenLabsSpeech {
    // Speaks a line through the cache: a blocking call for a worker thread.
    // Blank text is SpeechRenderer's `empty`; an unreadable cached or fresh
    // file is deleted and gives `emptyAudio`.
    static Result<Buffer> render(std::string_view text, std::string_view voiceID, ElevenLabsModel model,
                                 const ElevenLabsSettings& settings, const ElevenLabsClient& client,
                                 const SpeechCache& cache, const CancellationToken& token = CancellationToken());
};

} // namespace qf::announcer
