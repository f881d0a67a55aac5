/*
 * Turns lesson lines into one WAV file each and reports every clip's path and length in seconds. A
 * local engine renders all lines in one background task; the cloud route is a coroutine that finds
 * a key, prints how much is new, then renders line by line. Both leave missing or empty lines
 * without a clip, keep results at the line's own index, and stop at the first failure, leaving
 * files already written in the work folder. Both pass their samples through writeWAV, which evens
 * out the level.
 */
#include "ZentropeUI/Harness/TutorialNarration.h"

#include "Announcer/APIKeyStore.h"
#include "Announcer/Supertonic.h"
#include "Announcer/SupertonicEngine.h"
#include "Bridge/AudioWriter.h"
#include "ZentropeUI/Harness/OutputLine.h"
#include "Library/LibraryRepository.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qf::tutorial {
namespace {

constexpr double kMaxSampleRate = 1073741823.0; // 4 × rate must fit the byte rate's 32 bits

// Writes the low byte first whatever the machine's own order, as WAV requires: 44100 (0xAC44)
// becomes 44 AC 00 00.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void putU16(std::string& out, std::uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

std::string decimal(std::int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The number is the line's index from 0, so the third line is "voice-2.wav" and skipped lines
// leave gaps in the numbering.
std::filesystem::path clipPath(const std::filesystem::path& work, std::size_t i) {
    return work / ("voice-" + decimal(std::int64_t(i)) + ".wav");
}

// Built outside the coroutine: a lambda held in a coroutine frame has no
// linkage, which GCC warns about.
harness::BackgroundAwaiter<announcer::APIKeyStore::Loaded> loadKey(secrets::SecretStore* keyring) {
    // Only the pointer is captured, so the store must outlive the background task.
    return harness::background(TaskPool::UserInitiated, [keyring] {
        return announcer::APIKeyStore::loadReportingStatus(announcer::APIKeyStore::service, *keyring);
    });
}

harness::BackgroundAwaiter<announcer::Result<announcer::Buffer>> renderLine(
    const std::string& text, const std::string& voiceID, announcer::ElevenLabsModel model,
    const announcer::ElevenLabsSettings& settings, const announcer::ElevenLabsClient& client,
    const announcer::SpeechCache& cache) {
    // The text is copied, but voice, settings, client and cache are captured by reference. The
    // caller must keep them alive until the task has finished, which elevenLabsNarration does by
    // awaiting the result at once.
    return harness::background(TaskPool::UserInitiated, [text, &voiceID, model, &settings, &client, &cache] {
        return announcer::ElevenLabsSpeech::render(text, voiceID, model, settings, client, cache);
    });
}

} // namespace

// Writes one channel of 32-bit float samples, scaled so that the loudest reaches 0.7. The whole
// file is built in memory after the checks, so rejected input leaves the disk untouched.
qf::Result<void> writeWAV(std::span<const float> samples, double sampleRate, const std::filesystem::path& path) {
    // The finite test must come first, as rounding an infinite or undefined rate has no usable
    // result. The last test refuses rates such as 0.4, which are positive but round to 0.
    if (!std::isfinite(sampleRate) || sampleRate <= 0 || sampleRate > kMaxSampleRate || std::lround(sampleRate) < 1)
        return qf::makeError(EINVAL, "bad sample rate");
    float peak = 0;
    for (float s : samples) {
        // Each sample needs this test: an infinite one would make the gain 0 and silence the clip,
        // and std::max would pass over a NaN without a trace.
        if (!std::isfinite(s)) return qf::makeError(EINVAL, "not a finite sample");
        peak = std::max(peak, std::fabs(s));
    }
    // The data chunk's size is 32 bits too.
    if (samples.size() > (0xFFFFFFFFull - 58) / 4) return qf::makeError(EFBIG, "too many samples for a WAV file");
    // A peak of 0.35 gives a gain of 2, a peak of 1.4 a gain of 0.5. Silence and an empty clip
    // keep 1, which avoids dividing by zero.
    const float gain = peak > 0 ? 0.7f / peak : 1.0f;

    const auto rate = std::uint32_t(std::lround(sampleRate));
    const auto count = std::uint32_t(samples.size());
    const std::uint32_t dataBytes = count * 4;
    std::string out;
    // 58 is the size of everything before the samples: 12 bytes of RIFF header, 26 of format
    // chunk, 12 of fact chunk and 8 of data header.
    out.reserve(58 + std::size_t(dataBytes));
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes. For 100 samples the data is 400 bytes, this
    // field 450 and the file 458.
    putU32(out, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes));
    out += "WAVE";
    out += "fmt ";
    // The format chunk is 18 bytes rather than 16 because a format other than PCM carries an
    // extension size, the zero written last. For the same reason a fact chunk with the sample
    // count follows.
    putU32(out, 18);
    putU16(out, 3); // IEEE float
    putU16(out, 1);
    putU32(out, rate);
    // Bytes per second: one channel of 4 bytes a sample. The rate limit checked above keeps this
    // product within 32 bits.
    putU32(out, rate * 4);
    putU16(out, 4);
    putU16(out, 32);
    putU16(out, 0);
    out += "fact";
    putU32(out, 4);
    putU32(out, count);
    out += "data";
    putU32(out, dataBytes);
    // The product is cut back to float before its bits are taken, so exactly 4 bytes go out per
    // sample, matching dataBytes.
    for (float s : samples) putU32(out, std::bit_cast<std::uint32_t>(float(s * gain)));
    return qf::writeFileAtomically(path.string(), out);
}

std::filesystem::path localModelFolder() {
    return LibraryRepository::appSupportDirectory() / "Models" / "Supertonic 3";
}

namespace {

// The Announcer's local engine behind the narration's interface.
class SupertonicLocalVoice final : public LocalVoiceEngine {
public:
    explicit SupertonicLocalVoice(std::unique_ptr<announcer::SupertonicEngine> engine) : engine_(std::move(engine)) {}
    int sampleRate() const override { return engine_->sampleRate(); }
    announcer::Result<std::vector<float>> synthesize(const std::string& text,
                                                     const LocalVoiceSettings& settings) override {
        // Only these four fields are taken over; anything else in the engine's settings keeps its
        // default.
        announcer::SupertonicSettings s;
        s.voiceID = settings.voiceID;
        s.language = settings.language;
        s.speed = settings.speed;
        s.steps = settings.steps;
        return engine_->synthesize(text, s);
    }

private:
    std::unique_ptr<announcer::SupertonicEngine> engine_;
};

} // namespace

LocalVoice defaultLocalVoice() {
    // A folder without the model's files reports what the Announcer reports
    // for it; one with them loads the Announcer's engine.
    return [](const std::filesystem::path& folder) -> announcer::Result<std::unique_ptr<LocalVoiceEngine>> {
        if (!announcer::SupertonicModelStore(folder).isInstalled())
            return std::unexpected(announcer::SupertonicError::notInstalled);
        auto engine = announcer::SupertonicEngine::load(folder);
        if (!engine) return std::unexpected(engine.error());
        return std::unique_ptr<LocalVoiceEngine>(std::make_unique<SupertonicLocalVoice>(std::move(*engine)));
    };
}

harness::BackgroundAwaiter<Result<Narration>> supertonicNarration(Lines lines, std::string voice,
                                                                  std::string language, double speed,
                                                                  std::filesystem::path work, LocalVoice engine) {
    // The task owns all its inputs, moved or copied into the lambda, so nothing of the caller's
    // has to stay alive. The model is loaded once and serves all the lines.
    return harness::background(
        TaskPool::UserInitiated,
        [lines = std::move(lines), voice = std::move(voice), language = std::move(language), speed,
         work = std::move(work), engine = std::move(engine)]() -> Result<Narration> {
            auto loaded = engine(localModelFolder());
            if (!loaded) return std::unexpected(Failure(loaded.error()));
            // Released when this task returns.
            std::unique_ptr<LocalVoiceEngine> voiceEngine = std::move(*loaded);
            const LocalVoiceSettings settings{voice, language, speed, kNarrationSteps};
            const int rate = voiceEngine->sampleRate();
            // Sized up front so that entry i belongs to line i; a skipped line keeps its initial
            // entry.
            Narration result(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (!lines[i] || lines[i]->empty()) continue;
                auto samples = voiceEngine->synthesize(*lines[i], settings);
                if (!samples) return std::unexpected(Failure(samples.error()));
                const auto path = clipPath(work, i);
                if (auto w = writeWAV(*samples, double(rate), path); !w) return std::unexpected(Failure(w.error()));
                // The length comes from the sample count: 66150 samples at 44100 a second last 1.5
                // seconds. writeWAV has already refused a rate of zero by the time this divides.
                result[i] = Clip{path, double(samples->size()) / double(rate)};
            }
            return result;
        });
}

// The values are matched by position, with the speed fourth. The cache lookup and the rendering
// share one such object, so a changed speed also changes the lookup key.
announcer::ElevenLabsSettings narrationSettings(double speed) {
    return {0.5, 0.8, 0.15, speed, true};
}

// Counts what a reader sees as characters, not bytes or code units: an "e" followed by a combining
// accent is 1. The finder starts at 0 and reports each later boundary, the end included, so "abc"
// gives 3.
std::int64_t characterCount(std::string_view text) {
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (s.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    std::int64_t n = 0;
    while (finder.toNextBoundary() != -1) ++n;
    return n;
}

// The parameters are taken by value because the coroutine outlives the call: they live in its
// frame across each suspension, where the workers read them by reference.
harness::Task<Result<Narration>> elevenLabsNarration(Lines lines, std::string voiceID,
                                                     std::optional<std::string> pipedKey,
                                                     announcer::ElevenLabsModel model, double speed,
                                                     announcer::SpeechCache cache, std::filesystem::path work,
                                                     CloudVoiceAccess access) {
    secrets::SecretStore* keyring = access.keyring ? access.keyring : &secrets::SecretStore::system();
    std::string key;
    // A piped key wins and the keyring is then not read at all; an empty one counts as not given.
    if (pipedKey && !pipedKey->empty()) {
        key = std::move(*pipedKey);
    } else {
        // The keyring may ask to be unlocked: never on the main thread.
        auto loaded = co_await loadKey(keyring);
        // The keyring's status travels with the error, since its text tells a missing key from an
        // unreadable keyring.
        if (!loaded.key) co_return std::unexpected(Failure(TutorialError::noElevenLabsKey(loaded.status)));
        key = std::move(*loaded.key);
    }
    net::HttpClient& http = access.http ? *access.http : net::Session::shared();
    const announcer::ElevenLabsClient client{std::move(key), http,
                                             access.baseURL.empty() ? announcer::ElevenLabsClient::defaultBaseURL()
                                                                    : access.baseURL};
    const announcer::ElevenLabsSettings settings = narrationSettings(speed);

    std::int64_t newLines = 0, characters = 0;
    // A separate pass before any rendering, so the printed totals announce the work ahead instead
    // of reporting it afterwards.
    for (const auto& line : lines) {
        if (!line || line->empty()) continue;
        const std::string trimmed = QString::fromStdString(*line).trimmed().toStdString();
        // The lookup depends on the trimmed text, voice, model and settings together, so a change
        // to any of them makes a line count as new.
        if (cache.cached(announcer::SpeechCache::key(trimmed, voiceID, model, settings))) continue;
        ++newLines;
        characters += characterCount(*line);
    }
    harness::printLine("TUTORIAL ElevenLabs: " + decimal(newLines) + " new line(s), " + decimal(characters) +
                       " characters to render");

    Narration result(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i] || lines[i]->empty()) continue;
        // One request at a time; the frame holds what the worker reads until it resumes.
        auto buffer = co_await renderLine(*lines[i], voiceID, model, settings, client, cache);
        if (!buffer) co_return std::unexpected(Failure(buffer.error()));
        const announcer::Buffer& b = *buffer;
        const double rate = b->format().sampleRate;
        const float* left = b->floatChannel(0);
        // The span points into the buffer, which stays alive until this round of the loop ends.
        // Only the first channel is used; without channel data the span is empty and the clip has
        // no length.
        const std::span<const float> samples(left, left ? b->frameLength() : 0);
        const auto path = clipPath(work, i);
        if (auto w = writeWAV(samples, rate, path); !w) co_return std::unexpected(Failure(w.error()));
        // Dividing is left until after writeWAV, which rejects a rate that is zero or not finite.
        result[i] = Clip{path, double(samples.size()) / rate};
    }
    co_return result;
}

} // namespace qf::tutorial
