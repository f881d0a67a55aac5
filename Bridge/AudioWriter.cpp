/*
 * Turns float audio into 16-bit stereo WAV bytes and puts them on disk through a temporary file
 * that is renamed into place, and parses WAV bytes back into float channels. On the way out, the
 * checks in write() come before encode(), which relies on them, and the encoded pieces flow
 * through a sink that reports when to stop. On the way in, the file is loaded whole and then
 * walked chunk by chunk. A separate sweep recognises temporary files by the same suffix shape the
 * writer gives them, so the two must change together.
 */
#include "Bridge/AudioWriter.h"

#include "Bridge/BridgeErrors.h"
#include "Core/Log.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

using bridge::fileReadCorruptFile;
using bridge::fileWriteUnknown;
using bridge::inQuotes;

namespace {

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The error number comes in as a value because building the message could itself change errno. The
// message names the target, not the temporary file.
std::unexpected<Error> systemError(int err, const std::string& path) {
    return makeError(err, "Couldn\u2019t write " + inQuotes(baseName(path)) + ": " + std::strerror(err));
}

std::unexpected<Error> corrupt(const std::string& fileName) {
    return makeError(fileReadCorruptFile, inQuotes(fileName) + " isn\u2019t a WAV file Quillfen Pro can read.");
}

// Bytes are stored lowest first whatever the host's order, as WAV requires; 0x1234 becomes 34 12.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
std::uint16_t get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before shifting; as a plain int, a top byte of 128 or more
// shifted by 24 would run into the sign bit.
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::string randomSuffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device rd;
    std::string s = ".";
    // Subtracting 1 leaves out the array's closing zero byte, so the index runs over the 62
    // letters and digits.
    for (int i = 0; i < 8; ++i) s += letters[rd() % (sizeof letters - 1)];
    return s;
}

} // namespace

Result<void> writeFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce) {
    const std::filesystem::path target(path);
    std::string temp;
    int fd = -1;
    // O_EXCL makes open fail rather than reuse an existing file, so a name collision just draws
    // another suffix, up to 16 times. Other errors end the attempt at once, before anything has
    // been created.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path + randomSuffix();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return systemError(errno, path);
    }
    if (fd < 0) return systemError(EEXIST, path);
    int failure = 0;
    produce([&](const void* data, std::size_t size) {
        auto* p = static_cast<const char*>(data);
        // write() may take fewer bytes than asked, so the loop advances by what was taken. The
        // first failure sticks: later calls skip the loop and return false, even if the producer
        // keeps going.
        while (failure == 0 && size > 0) {
            const ssize_t n = ::write(fd, p, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                failure = errno;
                break;
            }
            p += n;
            size -= std::size_t(n);
        }
        return failure == 0;
    });
    // The content is synced before the rename, so the target's name is not moved onto data that
    // may not have reached the disk.
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    // The descriptor is closed on failure too, but an earlier error is the one reported.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temp.c_str());
        return systemError(failure, path);
    }
    // The rename itself lasts once the folder is synced too.
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    // The results of this sync are not checked: the new file is already in place, so a folder that
    // can't be opened or synced doesn't turn the write into a failure.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

Result<void> writeFileAtomically(const std::string& path, std::string_view bytes) {
    // The sink's answer can be dropped because the other overload records the failure itself.
    return writeFileAtomically(path, [&](const ByteSink& sink) { sink(bytes.data(), bytes.size()); });
}

std::int16_t AudioWriter::sampleValue(float x) {
    // NaN passes through clamp unchanged and has no meaningful integer value, so it is caught
    // first; infinities clamp to full scale.
    if (std::isnan(x)) return 0;
    const double c = std::clamp(double(x), -1.0, 1.0);
    // The scale is symmetric: 1 gives 32767, -1 gives -32767, and -32768 is not produced. 0.5
    // gives 16383.5, which rounds to 16384.
    return std::int16_t(std::lround(c * 32767.0));
}

Result<void> AudioWriter::write(std::span<const float> left, std::span<const float> right, double sampleRate,
                                const std::string& path) {
    const std::int64_t n = std::int64_t(left.size());
    if (n == 0) return makeError(fileWriteUnknown, "There is no audio to write to " + inQuotes(baseName(path)) + ".");
    // At the limit of 1,073,741,814 frames the samples take 4,294,967,256 bytes, and the 36 header
    // bytes added in encode() bring the size field to 4,294,967,292. One more frame would wrap it
    // to 0.
    if (n > kMaxFrames)
        return makeError(fileWriteUnknown,
                         "Couldn\u2019t write " + inQuotes(baseName(path)) + ": the audio is too long for a WAV file.");
    // The finite test is needed for NaN, which would slip past both comparisons.
    if (!std::isfinite(sampleRate) || sampleRate < 1 || sampleRate > kMaxSampleRate)
        return makeError(fileWriteUnknown, "Couldn\u2019t write " + inQuotes(baseName(path)) + ": a sample rate of " +
                                               bridge::fixed(sampleRate, 0) + " Hz can\u2019t be stored.");

    const std::filesystem::path target(path);
    // A bare file name has no parent folder, so there is nothing to create.
    if (target.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return systemError(ec.value(), path);
    }

    return writeFileAtomically(path, [&](const ByteSink& sink) { encode(left, right, sampleRate, sink); });
}

void AudioWriter::encode(std::span<const float> left, std::span<const float> right, double sampleRate,
                         const std::function<bool(const void*, std::size_t)>& sink) {
    const auto n = std::int64_t(left.size());
    const auto rate = std::uint32_t(std::round(sampleRate));
    const auto dataBytes = std::uint32_t(n * 4);
    std::uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    // This size counts what follows its own field: the 44-byte header less its first 8 bytes, plus
    // the samples.
    put32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // The format chunk is 16 bytes: tag 1 for integer PCM, two channels, the rate, bytes per
    // second (44100 gives 176400), 4 bytes a frame and 16 bits a sample.
    put32(header + 16, 16);
    put16(header + 20, 1);
    put16(header + 22, 2);
    put32(header + 24, rate);
    put32(header + 28, rate * 4);
    put16(header + 32, 4);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, dataBytes);
    if (!sink(header, sizeof header)) return;

    constexpr std::int64_t kBlock = 16384;
    // One buffer of at most 64 KiB is reused for each piece; 20000 frames go out as 16384 and then
    // 3616.
    std::vector<std::uint8_t> block(std::size_t(std::min(kBlock, n)) * 4);
    const auto rightFrames = std::int64_t(right.size());
    for (std::int64_t at = 0; at < n; at += kBlock) {
        const std::int64_t k = std::min(kBlock, n - at);
        for (std::int64_t i = 0; i < k; ++i) {
            const std::int64_t f = at + i;
            put16(&block[std::size_t(i * 4)], std::uint16_t(sampleValue(left[std::size_t(f)])));
            // The conversion to unsigned keeps the two's complement bits, so -1 is stored as FF
            // FF.
            put16(&block[std::size_t(i * 4 + 2)], std::uint16_t(f < rightFrames ? sampleValue(right[std::size_t(f)]) : 0));
        }
        if (!sink(block.data(), std::size_t(k * 4))) return;
    }
}

Result<WavAudio> WavReader::decode(std::span<const std::uint8_t> b, const std::string& fileName) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return corrupt(fileName);
    bool haveFormat = false;
    std::uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    std::uint32_t rate = 0;
    const std::uint8_t* data = nullptr;
    std::uint64_t dataSize = 0;
    std::uint64_t at = 12;
    // A chunk header takes 8 bytes, so fewer remaining bytes end the walk. Positions are 64-bit,
    // so adding a 32-bit chunk size can't wrap, and the loop condition keeps the subtraction for
    // the remaining bytes from going below zero.
    while (at + 8 <= b.size()) {
        const std::uint8_t* chunk = b.data() + at;
        const std::uint64_t size = get32(chunk + 4);
        const std::uint64_t body = at + 8;
        const std::uint64_t left = b.size() - body;
        // The first format chunk and the first data chunk count; later ones are stepped over.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            if (size < 16 || size > left) return corrupt(fileName);
            const std::uint8_t* f = chunk + 8;
            tag = get16(f);
            channels = get16(f + 2);
            rate = get32(f + 4);
            blockAlign = get16(f + 12);
            bits = get16(f + 14);
            if (tag == 0xFFFE) {
                // Extensible: the real format is the first two bytes of the subformat GUID.
                if (size < 40) return corrupt(fileName);
                tag = get16(f + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !data) {
            if (size > left) return corrupt(fileName);
            // Only the place and size are noted here. Samples are interpreted after the walk, so
            // the data chunk may come before the format chunk.
            data = chunk + 8;
            dataSize = size;
        }
        if (size > left) break; // a trailing chunk cut short: nothing more to find
        // Chunks are padded to an even length that their size leaves out: a 5-byte body advances
        // by 6.
        at = body + size + (size & 1);
    }
    if (!haveFormat || !data || channels < 1 || rate < 1) return corrupt(fileName);
    const bool integer = tag == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool floating = tag == 3 && bits == 32;
    if (!integer && !floating) return corrupt(fileName);
    const unsigned bytesPerSample = bits / 8;
    // With at least one channel and two bytes a sample, this match also rules out a zero block
    // size before the division below. 24-bit stereo must give 6.
    if (blockAlign != channels * bytesPerSample) return corrupt(fileName);
    // Bytes after the last whole frame are dropped: 10 bytes at 4 a frame make 2 frames.
    const std::uint64_t frames = dataSize / blockAlign;
    if (frames == 0) return corrupt(fileName);

    WavAudio out;
    out.sampleRate = double(rate);
    out.left.resize(frames);
    out.right.resize(frames);
    const unsigned rightChannel = channels > 1 ? 1 : 0;
    auto sample = [&](const std::uint8_t* p) -> float {
        if (floating) {
            float v;
            // Copied rather than read through a float pointer, since the sample may not be
            // aligned. Float samples are not clamped, so values beyond full scale or NaN reach the
            // caller.
            std::memcpy(&v, p, 4);
            return v;
        }
        switch (bits) {
        case 16: return float(std::int16_t(get16(p))) / 32768.0f;
        case 24: {
            // The three bytes go into the top of the word so that the shift back down carries the
            // sign: FF FF FF becomes -256, then -1.
            std::int32_t v = std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24);
            return float(double(v >> 8) / 8388608.0);
        }
        // A double holds the 32-bit integer exactly, so rounding happens only in the final step to
        // float.
        default: return float(double(std::int32_t(get32(p))) / 2147483648.0);
        }
    };
    for (std::uint64_t i = 0; i < frames; ++i) {
        const std::uint8_t* frame = data + i * blockAlign;
        out.left[i] = sample(frame);
        out.right[i] = sample(frame + rightChannel * bytesPerSample);
    }
    return out;
}

Result<std::vector<std::uint8_t>> readFileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto failed = [&](int err) {
        return makeError(err, "Couldn\u2019t read " + inQuotes(baseName(path)) + ": " + std::strerror(err));
    };
    if (fd < 0) return failed(errno);
    struct stat st {};
    std::vector<std::uint8_t> bytes;
    int failure = 0;
    if (::fstat(fd, &st) != 0) {
        failure = errno;
    } else if (!S_ISREG(st.st_mode)) {
        failure = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else {
        // The size seen by fstat is the most that is read; a file that shrinks meanwhile ends the
        // loop early and the buffer is cut to what arrived.
        bytes.resize(std::size_t(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t k = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) {
                failure = errno;
                break;
            }
            if (k == 0) break;
            got += std::size_t(k);
        }
        bytes.resize(got);
    }
    ::close(fd);
    if (failure != 0) return failed(failure);
    return bytes;
}

Result<WavAudio> WavReader::read(const std::string& path) {
    auto bytes = readFileBytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    return decode(*bytes, baseName(path));
}

namespace {

// "<name>.XXXXXXXX" with a name of ours before the suffix.
bool isWriteLeftover(std::string_view name) {
    // The suffix is 9 characters, a dot and eight more, so at least one must remain for the name.
    // "take.wav.aB3dE6gH" splits into "take.wav" and ".aB3dE6gH".
    if (name.size() < 10) return false;
    const std::string_view suffix = name.substr(name.size() - 9);
    if (suffix[0] != '.') return false;
    for (char c : suffix.substr(1))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    const std::string_view base = name.substr(0, name.size() - 9);
    return base == "clips.json" || (base.size() > 4 && base.substr(base.size() - 4) == ".wav");
}

} // namespace

// Run this when no write is under way in the folder: a temporary file still being written matches
// as well, and deleting it would make that write's rename fail.
std::vector<std::string> removeWriteLeftovers(const std::string& folder, log::Category category) {
    std::vector<std::string> removed;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // A folder that can't be opened gives an empty list; an error partway ends the walk and keeps
    // the names gathered so far.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code statError;
        if (!isWriteLeftover(name) || !it->is_regular_file(statError)) continue;
        std::error_code removeError;
        // A file that can't be removed, or is already gone, is passed over without being logged or
        // listed, and the walk goes on.
        if (!std::filesystem::remove(it->path(), removeError)) continue;
        log::notice(category, "Removed the unfinished file " + bridge::inQuotes(name));
        removed.push_back(name);
    }
    return removed;
}

} // namespace qf
