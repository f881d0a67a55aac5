#pragma once
// Whole-stream audio file reader on FFmpeg: planar 32-bit float at the file's
// own rate and channel count (only the sample format is converted). Shared by
// the deck decoder and the analysis decoder, so both see the same frame 0.
//
// Gapless: encoder priming and padding are trimmed (LAME/Xing data for MP3,
// edit lists for MPEG-4), so frame 0 is the first real sample.
//
// Hostile input: only our audio demuxers (the table behind
// demuxerForExtension) and the `file` protocol are ever used, so no playlist,
// concat script or network address is followed. The extension's demuxer is
// tried first; when it refuses the file (a mislabelled download), FFmpeg's
// probe may name another of ours, and any other name is refused.
//
// No Qt here (the analysis side uses it too). One reader per thread; several
// readers may run at once.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace qf::media {

struct ReadError {
    enum class Kind {
        openFailed,  // the file could not be opened or its header parsed
        unsupported, // no audio stream we can decode, or an extension we don't read
        outOfMemory, // an allocation failed
        readFailed,  // the stream broke off part-way (damage, I/O error, truncation)
    };
    Kind kind = Kind::openFailed;
    int code = 0;       // the AVERROR value, 0 when not from FFmpeg
    std::string reason; // FFmpeg's message for it
};

// What a probe learns without decoding anything.
struct AudioProbe {
    double sampleRate = 0;
    // The stream's stated length, else the container's (possibly estimated
    // from the bit rate); 0 when neither states one.
    std::int64_t lengthFrames = 0;
};

class AudioFileReader {
public:
    // The FFmpeg demuxer tried first for a lower-case extension (no dot), or
    // null: a file under any other extension is not opened.
    static const char* demuxerForExtension(std::string_view lowerCaseExtension);

    // Only a regular file (after links) is opened: a FIFO, socket or device
    // under an audio name is refused at once (openFailed) and never read.
    static std::expected<std::unique_ptr<AudioFileReader>, ReadError> open(const std::string& path);

    // True for a regular file, links resolved. The file is opened without
    // blocking and checked through its descriptor, so a FIFO never waits for
    // a writer and a name swapped after the check is still seen. Any thread.
    static bool isRegularFile(const std::string& path);

    // Opens the file as open() does (same demuxer, `file` protocol only) but
    // only reads its headers: an audio stream with a decoder and a rate
    // above 0, and its length. No decoder is opened.
    static std::expected<AudioProbe, ReadError> probe(const std::string& path);

    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    double sampleRate() const;
    int channelCount() const;
    // The length the file states, in frames; 0 when unknown or only guessed
    // from the bit rate. May be a little above the decoded length (MP3 states
    // its padded length).
    std::int64_t lengthFrames() const;

    // Reads up to maxFrames frames: channel c goes to planes[c] for
    // c < planeCount (at most channelCount(); further channels are dropped).
    // Returns the frames written, 0 at the end of the stream. A stream that
    // breaks off first delivers every frame decoded before the damage, then
    // fails with readFailed on the next call (and on every call after it).
    std::expected<std::int64_t, ReadError> read(float* const* planes, int planeCount, std::int64_t maxFrames);

    struct State;

private:
    explicit AudioFileReader(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

// FFmpeg's text for an AVERROR value.
std::string errorText(int averror);

} // namespace qf::media
