/*
 * Turns a line of text into one buffer by running an asynchronous synthesizer from a blocking
 * call. The text is cleaned, a voice picked and the settings clamped before speak starts. The
 * synthesizer's thread then delivers chunks into a ChunkCollector while the calling thread polls
 * it under the same lock. Polling stops on the end marker, the length cut, a pause after audio or
 * the deadline, and what was gathered is joined and converted. Cancelling is the one way out of
 * the loop that discards the audio.
 */
#include "Announcer/SpeechRenderer.h"

#include "Core/Log.h"
#include "Core/MainQueue.h"

#include <QString>

#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace qf::announcer {
namespace {

PcmFormat formatOf(const speech::AudioChunk& chunk) {
    return {chunk.sampleRate, chunk.channelCount, chunk.sampleType, chunk.interleaved};
}

// Gathers what the synthesizer delivers, on its thread; the wait loop and the
// join read it. Every field under `lock`.
struct ChunkCollector {
    explicit ChunkCollector(std::function<std::chrono::nanoseconds()> clock)
        : now(std::move(clock)), lastActivity(now()) {}

    // Must stay declared above lastActivity: members are initialised in declaration order, and
    // lastActivity calls now() in the constructor.
    std::function<std::chrono::nanoseconds()> now;
    std::mutex lock;
    std::vector<Buffer> storage;
    bool ended = false;
    std::chrono::nanoseconds lastActivity;
    // The runaway limit: frames still allowed at the first chunk's rate.
    bool full = false;
    // Negative means no chunk has set the limit yet. At 22050 Hz the first one sets it to 600 ×
    // 22050 = 13230000 frames.
    double framesLeft = -1;

    void add(const speech::AudioChunk& chunk) {
        std::lock_guard guard(lock);
        lastActivity = now();
        // A chunk of zero frames is the end marker. It is tested before `full`, so it still counts
        // after the cut.
        if (chunk.frames == 0) {
            ended = true;
            return;
        }
        if (full) return;
        if (framesLeft < 0) framesLeft = std::floor(SpeechRenderer::maxAudioSeconds * chunk.sampleRate);
        std::uint32_t frames = chunk.frames;
        // The chunk that crosses the limit is shortened, not dropped: with 1000 frames left, a
        // chunk of 4096 gives its first 1000. If a chunk lands exactly on the limit, `full` is set
        // by the next one, which then adds nothing.
        if (double(frames) > framesLeft) {
            frames = std::uint32_t(std::max(0.0, framesLeft));
            full = true;
        }
        framesLeft -= frames;
        if (frames == 0) return;
        // A copy: the synthesizer may reuse its arrays.
        auto copy = PcmBuffer::make(formatOf(chunk), frames);
        if (!copy) return;
        PcmBuffer& b = **copy;
        const std::size_t bytes = std::size_t(frames * b.bytesPerFrame());
        // The smaller of the two array counts, so neither side is indexed past its end.
        const std::uint32_t arrays = std::min<std::uint32_t>(b.arrayCount(), std::uint32_t(chunk.data.size()));
        for (std::uint32_t a = 0; a < arrays; ++a)
            if (b.data(a) && chunk.data[a]) std::memcpy(b.data(a), chunk.data[a], bytes);
        b.setFrameLength(frames);
        storage.push_back(*copy);
    }
};

// Copies a chunk behind the frames already in `target`, as far as it has room.
void append(const PcmBuffer& chunk, PcmBuffer& target) {
    // Chunks of one utterance share a format; another could not be laid in.
    if (!(chunk.format() == target.format())) return;
    // Limited to the room left, so the memcpy below stays inside the target even if the chunks
    // hold more than its capacity.
    const std::uint32_t n = std::min(chunk.frameLength(), target.frameCapacity() - target.frameLength());
    if (n < 1) return;
    const std::uint64_t bytesPerFrame = chunk.bytesPerFrame();
    for (std::uint32_t a = 0; a < std::min(chunk.arrayCount(), target.arrayCount()); ++a) {
        const void* from = chunk.data(a);
        void* to = target.data(a);
        if (from && to)
            std::memcpy(static_cast<std::uint8_t*>(to) + target.frameLength() * bytesPerFrame, from,
                        std::size_t(n * bytesPerFrame));
    }
    // Moved on only after the last array is copied, because the old length is the write offset for
    // each of them.
    target.setFrameLength(target.frameLength() + n);
}

// The text as spoken: invalid UTF-8 as U+FFFD, no NUL (espeak-ng would stop
// there), trimmed of Unicode white space and line breaks.
std::string preparedText(std::string_view text) {
    QString q = QString::fromUtf8(text.data(), qsizetype(text.size()));
    q.remove(QChar(u'\0'));
    return q.trimmed().toStdString();
}

// An exact identifier wins wherever it stands in the list. Otherwise the first en-US voice is
// taken, and without one the result is an empty identifier.
std::string chooseVoice(std::string_view identifier, const std::vector<speech::Voice>& voices) {
    const speech::Voice* enUS = nullptr;
    for (const speech::Voice& v : voices) {
        if (!identifier.empty() && v.identifier == identifier) return v.identifier;
        if (!enUS && v.language == "en-US") enUS = &v;
    }
    return enUS ? enUS->identifier : std::string();
}

} // namespace

SpeechRenderer::Clock SpeechRenderer::Clock::steady() {
    // Steady time, so a change of the system clock can neither stretch nor cut short the idle and
    // deadline limits.
    return {[] { return std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch()); },
            [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }};
}

Result<Buffer> SpeechRenderer::render(std::string_view text, std::string_view voiceIdentifier, float rate, float pitch,
                                      const CancellationToken& token, speech::Synthesizer& synthesizer,
                                      const Clock& clock) {
    assert(!MainQueue::isMainThread());
    speech::Utterance utterance;
    utterance.text = preparedText(text);
    // Blank text fails here, before the synthesizer is asked for anything.
    if (utterance.text.empty()) return std::unexpected<Error>(Failure::empty);
    utterance.voiceIdentifier = chooseVoice(voiceIdentifier, synthesizer.voices());
    // NaN would pass both comparisons unclamped.
    if (std::isnan(rate)) rate = speech::defaultRate;
    if (rate <= speech::minimumRate) rate = speech::minimumRate;
    if (rate > speech::maximumRate) rate = speech::maximumRate;
    if (std::isnan(pitch)) pitch = 1.0f;
    if (pitch <= 0.5f) pitch = 0.5f;
    if (pitch > 2.0f) pitch = 2.0f;
    utterance.wordsPerMinute = speech::wordsPerMinute(rate);
    utterance.pitch = speech::espeakPitch(pitch);

    // Shared with the callback, so a chunk that arrives after render has returned still finds a
    // living collector.
    auto collector = std::make_shared<ChunkCollector>(clock.now);
    auto started = synthesizer.speak(std::move(utterance),
                                     [collector](const speech::AudioChunk& chunk) { collector->add(chunk); });
    if (!started) return std::unexpected<Error>(started.error());
    const std::shared_ptr<speech::Request> request = *started;
    // However the render ends, the line is given up, so an abandoned one never
    // holds the synthesizer.
    struct GiveUp {
        // The reference stays valid because `request` is declared earlier and so destroyed later.
        speech::Request& r;
        ~GiveUp() { r.giveUp(); }
    } giveUp{*request};

    // Counted from the moment speak has returned, not from the start of the call.
    const auto end = clock.now() + deadline;
    for (;;) {
        {
            std::unique_lock guard(collector->lock);
            if (collector->ended) break;
            if (collector->full) {
                guard.unlock();
                log::notice(log::Category::Drops, "System voice cut at 600 s");
                break;
            }
            // The idle test waits for the first stored chunk, so a slow start is bounded by the
            // deadline alone. With a last chunk at 2.00 s and polls every 50 ms, 3.20 s is exactly
            // 1200 ms and not yet over; the poll at 3.25 s ends the loop.
            if (!collector->storage.empty()) {
                const auto idle = clock.now() - collector->lastActivity;
                guard.unlock();
                if (idle > idleLimit) break;
            }
        }
        // Running out of time is not an error in itself: the audio so far is returned, and only an
        // empty collection becomes noAudio.
        if (!(clock.now() < end)) break;
        // Slept without the lock, otherwise the synthesizer's thread could not deliver during the
        // wait.
        clock.sleep(pollInterval);
        if (token.isCancelled()) return std::unexpected<Error>(Cancelled{});
    }

    std::vector<Buffer> chunks;
    {
        // Unless the end marker came, chunks may still be arriving, so the join works on a
        // snapshot taken under the lock.
        std::lock_guard guard(collector->lock);
        chunks = collector->storage;
    }
    if (chunks.empty()) return std::unexpected<Error>(Failure::noAudio);
    // Summed in 64 bits, so the range check sees the true total before it is narrowed to the
    // 32-bit capacity.
    std::uint64_t total = 0;
    for (const Buffer& c : chunks) total += c->frameLength();
    if (total > std::numeric_limits<std::uint32_t>::max()) return std::unexpected<Error>(AudioBuffersFailure::allocation);
    auto joined = PcmBuffer::make(chunks.front()->format(), std::uint32_t(total));
    if (!joined) return std::unexpected<Error>(joined.error());
    for (const Buffer& c : chunks) append(*c, **joined);
    chunks.clear();
    return AudioBuffers::convert(*joined);
}

} // namespace qf::announcer
