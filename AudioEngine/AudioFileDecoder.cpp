#include "AudioEngine/AudioFileDecoder.h"

#include "Core/Log.h"
#include "Media/AudioFileReader.h"
#include "Core/Decimal.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qf {
namespace {

std::atomic<std::size_t> g_allocationLimit{0};

// The most frames reserved per byte of file. Far above any real file
// (16-bit stereo PCM holds 0.25, a 320 kbit/s MP3 about 1), so only a header
// that lies is held back; long runs of compressed silence just grow.
constexpr std::int64_t kMaxReservedFramesPerByte = 64;

float* allocateFloats(std::int64_t count) {
    const std::size_t bytes = std::size_t(count) * sizeof(float);
    const std::size_t limit = g_allocationLimit.load(std::memory_order_relaxed);
    if (limit != 0 && bytes > limit) return nullptr;
    return allocatePlane(std::size_t(count)); // not zero-filled: every frame used is written
}

float* reallocateFloats(float* p, std::int64_t count) {
    const std::size_t bytes = std::size_t(count) * sizeof(float);
    const std::size_t limit = g_allocationLimit.load(std::memory_order_relaxed);
    if (limit != 0 && bytes > limit) return nullptr;
    return reallocatePlane(p, std::size_t(count));
}

// A float file (WAV, AIFF, CAF) may hold NaN or infinity, which would poison
// every filter and delay line it reaches: such a sample becomes silence.
std::int64_t scrub(float* plane, std::int64_t n) {
    std::int64_t replaced = 0;
    for (std::int64_t i = 0; i < n; ++i)
        if (!std::isfinite(plane[i])) {
            plane[i] = 0.0f;
            ++replaced;
        }
    return replaced;
}

std::string lowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

using Decoded = std::expected<std::shared_ptr<const DecodedTrack>, AudioDecodingError>;

Decoded decodeFile(const std::filesystem::path& path, const std::string& fileName) {
    using media::ReadError;
    auto opened = media::AudioFileReader::open(path.string());
    if (!opened) {
        const ReadError& e = opened.error();
        switch (e.kind) {
        case ReadError::Kind::unsupported: return std::unexpected(AudioDecodingError::unsupportedFormat(fileName));
        case ReadError::Kind::outOfMemory: return std::unexpected(AudioDecodingError::outOfMemory(fileName));
        case ReadError::Kind::openFailed:
        case ReadError::Kind::readFailed: break;
        }
        log::error(log::Category::Decoder, "Open failed for " + fileName + ": " + e.reason);
        return std::unexpected(AudioDecodingError::unreadable(fileName, e.reason));
    }
    media::AudioFileReader& reader = **opened;
    const double rate = reader.sampleRate();
    const int channels = reader.channelCount();
    if (channels < 1 || !(rate > 0)) return std::unexpected(AudioDecodingError::unsupportedFormat(fileName));
    const int planeCount = std::min(channels, 2);

    // The one chunk buffer, used only when the planes are full.
    FloatPlane chunkLeft(allocateFloats(AudioFileDecoder::chunkFrames));
    FloatPlane chunkRight(allocateFloats(AudioFileDecoder::chunkFrames));
    if (!chunkLeft || !chunkRight) return std::unexpected(AudioDecodingError::outOfMemory(fileName));

    // A damaged header may claim hours: reserve at most the cap, grow past it.
    // The cap is also held to what the file's size could hold, so a few
    // hundred bytes stating gigabytes reserve no more than a short file.
    auto cap = std::max(AudioFileDecoder::chunkFrames,
                        std::int64_t(std::floor(AudioFileDecoder::maxReservedSeconds * rate)));
    std::error_code sizeError;
    const auto fileBytes = std::filesystem::file_size(path, sizeError);
    if (!sizeError && fileBytes < std::uintmax_t(cap / kMaxReservedFramesPerByte))
        cap = std::max(AudioFileDecoder::chunkFrames, std::int64_t(fileBytes) * kMaxReservedFramesPerByte);
    std::int64_t capacity = std::clamp(reader.lengthFrames(), AudioFileDecoder::chunkFrames, cap);
    FloatPlane left(allocateFloats(capacity));
    FloatPlane right(allocateFloats(capacity));
    if (!left || !right) return std::unexpected(AudioDecodingError::outOfMemory(fileName));

    std::int64_t frames = 0;
    std::int64_t nonFinite = 0;
    for (;;) {
        // Straight into the planes while they have room; through the chunk
        // buffer once they are full, to learn whether they must grow.
        const bool direct = frames < capacity;
        float* into[2];
        std::int64_t want = AudioFileDecoder::chunkFrames;
        if (direct) {
            into[0] = left.get() + frames;
            into[1] = right.get() + frames;
            want = std::min(want, capacity - frames);
        } else {
            into[0] = chunkLeft.get();
            into[1] = chunkRight.get();
        }
        auto got = reader.read(into, planeCount, want);
        if (!got) {
            const ReadError& e = got.error();
            if (e.kind == ReadError::Kind::outOfMemory)
                return std::unexpected(AudioDecodingError::outOfMemory(fileName));
            if (frames == 0) return std::unexpected(AudioDecodingError::unreadable(fileName, e.reason));
            log::error(log::Category::Decoder,
                       "Decode stopped early in " + fileName + " after " + decimal(frames) + " frames: " + e.reason);
            break;
        }
        const std::int64_t n = *got;
        if (n <= 0) break;
        for (int c = 0; c < planeCount; ++c) nonFinite += scrub(into[c], n);
        if (planeCount == 1) std::memcpy(into[1], into[0], std::size_t(n) * sizeof(float));
        if (!direct) {
            const std::int64_t grown = std::max(2 * capacity, frames + n);
            // realloc keeps the old block on failure; FloatPlane frees it then.
            float* l = reallocateFloats(left.get(), grown);
            if (!l) return std::unexpected(AudioDecodingError::outOfMemory(fileName));
            (void)left.release();
            left.reset(l);
            float* r = reallocateFloats(right.get(), grown);
            if (!r) return std::unexpected(AudioDecodingError::outOfMemory(fileName));
            (void)right.release();
            right.reset(r);
            capacity = grown;
            std::memcpy(left.get() + frames, chunkLeft.get(), std::size_t(n) * sizeof(float));
            std::memcpy(right.get() + frames, chunkRight.get(), std::size_t(n) * sizeof(float));
        }
        frames += n;
    }

    if (nonFinite > 0)
        log::error(log::Category::Decoder,
                   "Replaced " + decimal(nonFinite) + " non-finite samples with silence in " + fileName);
    if (frames < 2) return std::unexpected(AudioDecodingError::empty(fileName));
    return std::make_shared<const DecodedTrack>(std::move(left), std::move(right), frames, capacity, rate);
}

} // namespace

std::string AudioDecodingError::description() const {
    switch (code) {
    case Code::unreadable:
        return "\u201C" + fileName + "\u201D couldn\u2019t be opened. It may be damaged or in an unsupported format. (" +
               reason + ")";
    case Code::unsupportedFormat: return "\u201C" + fileName + "\u201D uses an audio format Quillfen Pro can\u2019t play.";
    case Code::empty: return "\u201C" + fileName + "\u201D doesn\u2019t contain any audio.";
    case Code::outOfMemory: return "Not enough memory to load \u201C" + fileName + "\u201D.";
    }
    return {};
}

bool AudioFileDecoder::canDecode(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    if (ext.size() < 2) return false;
    const std::string lower = lowerCase(ext.substr(1));
    return std::find(supportedExtensions.begin(), supportedExtensions.end(), lower) != supportedExtensions.end();
}

std::expected<std::shared_ptr<const DecodedTrack>, AudioDecodingError>
AudioFileDecoder::decode(const std::filesystem::path& path) {
    const std::string fileName = path.filename().string();
    try {
        return decodeFile(path, fileName);
    } catch (const std::bad_alloc&) {
        return std::unexpected(AudioDecodingError::outOfMemory(fileName));
    }
}

void AudioFileDecoder::setAllocationLimitForTesting(std::size_t bytes) {
    g_allocationLimit.store(bytes, std::memory_order_relaxed);
}

} // namespace qf
