/*
 * Keeps rendered speech lines as files named by a hash of everything that shapes the sound, and
 * renders a line through that cache. render trims the text, derives the key and loads a cached
 * file if there is one; otherwise it asks the client for audio, stores the bytes and loads the
 * file just written. Both ways end in the same load step.
 */
#include "Announcer/SpeechCache.h"

#include "Announcer/AudioBuffers.h"
#include "Announcer/Folders.h"
#include "Bridge/AudioWriter.h"
#include "Core/Decimal.h"
#include "Core/Log.h"

#include <QCryptographicHash>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>

namespace qf::announcer {

namespace {

// to_chars ignores the locale, so the decimal sign is always a point and keys do not change with
// the user's region. If the digits do not fit, nothing is appended.
void appendFixed3(std::string& out, double v) {
    char digits[64];
    const auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 3);
    out.append(digits, r.ec == std::errc() ? r.ptr : digits);
}

// User-perceived characters, as a person counts them.
long graphemes(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    long count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

} // namespace

qf::Result<SpeechCache> SpeechCache::make(std::filesystem::path directory) {
    if (auto made = makeFolders(directory); !made) return std::unexpected(made.error());
    return SpeechCache(std::move(directory));
}

// The default settings give "0.350|0.800|0.450|1.000|1". Values that agree to three decimals share
// a key, so 0.3501 and 0.3504 find the same file.
std::string SpeechCache::settingsText(const ElevenLabsSettings& s) {
    std::string out;
    for (double v : {s.stability, s.similarity, s.style, s.speed}) {
        appendFixed3(out, v);
        out += '|';
    }
    out += s.speakerBoost ? '1' : '0';
    return out;
}

std::string SpeechCache::key(std::string_view text, std::string_view voiceID, ElevenLabsModel model,
                             const ElevenLabsSettings& settings) {
    std::string joined;
    // The separator marks where each part ends: without it, text "ab" with voice "c" would hash
    // like "a" with "bc". Changing the order or format makes existing files unreachable.
    joined.append(text).append(1, '\x1F').append(voiceID).append(1, '\x1F').append(id(model)).append(1, '\x1F');
    joined += settingsText(settings);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(joined.data(), qsizetype(joined.size())), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

// Keys become file names, and this form, the lowercase hex of a SHA-256, leaves no room for
// slashes or dots.
bool SpeechCache::isKey(std::string_view key) {
    return key.size() == 64 &&
           std::ranges::all_of(key, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::filesystem::path> SpeechCache::cached(std::string_view key) const {
    if (!isKey(key)) return std::nullopt;
    // The key does not tell the format, so each extension is tried. One that sniffExtension can
    // return must be listed here, or its files would be stored but not found.
    for (const char* ext : {"mp3", "wav", "m4a", "flac", "ogg"}) {
        auto path = directory_ / (std::string(key) + "." + ext);
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return path;
    }
    return std::nullopt;
}

qf::Result<std::filesystem::path> SpeechCache::store(std::string_view bytes, std::string_view key) const {
    if (!isKey(key)) return qf::makeError(0, "Not a speech cache key: the line couldn\u2019t be stored.");
    auto path = directory_ / (std::string(key) + "." + std::string(sniffExtension(bytes)));
    if (auto written = writeFileAtomically(path.string(), bytes); !written) return std::unexpected(written.error());
    return path;
}

std::string_view SpeechCache::sniffExtension(std::string_view bytes) {
    if (bytes.starts_with("RIFF")) return "wav";
    if (bytes.starts_with("fLaC")) return "flac";
    if (bytes.starts_with("OggS")) return "ogg";
    // In MP4 files "ftyp" follows a four-byte box size, hence the offset.
    if (bytes.size() >= 8 && bytes.substr(4, 4) == "ftyp") return "m4a";
    return "mp3";
}

Result<Buffer> ElevenLabsSpeech::render(std::string_view text, std::string_view voiceID, ElevenLabsModel model,
                                        const ElevenLabsSettings& settings, const ElevenLabsClient& client,
                                        const SpeechCache& cache, const CancellationToken& token) {
    const QString trimmed = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    if (trimmed.isEmpty()) return std::unexpected(SpeechRendererFailure::empty);
    // The trimmed text is both hashed and sent, so " Hola " and "Hola" share one cached file.
    const std::string line = trimmed.toStdString();
    const std::string key = SpeechCache::key(line, voiceID, model, settings);

    auto loadOrDiscard = [](const std::filesystem::path& path) -> Result<Buffer> {
        auto buffer = AudioBuffers::load(path);
        if (buffer) return buffer;
        // A file that does not load is removed, or the same key would keep finding it. This call
        // still fails; the next one asks the service again.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return std::unexpected(ElevenLabsError::emptyAudio);
    };

    if (auto hit = cache.cached(key)) return loadOrDiscard(*hit);

    auto audio = client.synthesize(line, voiceID, model, settings, token);
    if (!audio) return std::unexpected(audio.error());
    auto stored = cache.store(*audio, key);
    if (!stored) return std::unexpected(stored.error());
    // Logs the length only, not the text.
    log::info(log::Category::ElevenLabs, "ElevenLabs rendered " + qf::decimal(graphemes(trimmed)) + " characters");
    return loadOrDiscard(*stored);
}

} // namespace qf::announcer
