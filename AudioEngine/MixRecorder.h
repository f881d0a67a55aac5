#pragma once
// Records the master mix after the limiter to an AAC .m4a file: stereo,
// 256 kbit/s, at the rate the recording was started with.
//
// Threads: write() runs on the recorder's tap thread (1024-frame buffers of
// the limiter's output; the meter has a tap thread of its own, so a slow
// disk never freezes it); everything else on the main thread. One lock
// guards the state; the file is written only while holding it, so stop()
// never closes the file in the middle of a write. Finishing a file (encoder
// drain, index, flush) happens after the writer has been taken out under
// the lock, so neither thread waits for the disk on the other's behalf.
//
// Nothing is reported as saved that was not: a buffer that could not be
// written, and audio the tap dropped while this recorder was behind (seen
// as a jump in the tap's sample time), are counted and stop() says so; a
// file that could not be finished is reported as failed. After about a
// second of nothing but failed writes the recorder gives up: the file is
// finished on a thread of its own and the main thread is told (onFailure).
// A recording never replaces an existing file.
#include "Audio/Format.h"
#include "Core/Error.h"
#include "Media/AacFileWriter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qf {

class MixRecorder {
public:
    static constexpr int kChannels = 2;
    static constexpr std::int64_t kBitRate = 256000;
    // Consecutive failed writes covering this much audio end the recording.
    static constexpr double kGiveUpSeconds = 1.0;

    // How a recording ended.
    struct Recording {
        enum class Status {
            saved,      // every buffer written and the file finished
            incomplete, // the file was finished but some buffers are missing from it
            failed,     // the file could not be finished, or was closed after failures
        };
        std::filesystem::path path;
        Status status = Status::saved;
        double duration = 0;          // seconds written
        std::uint64_t failedWrites = 0; // buffers that could not be written
        double lostSeconds = 0;         // audio the tap dropped before it reached the recorder
        std::optional<Error> error;   // why it failed (status failed)
        double failedSeconds = 0;       // audio of the buffers that could not be written
    };

    // Makes the writer for a new recording (tests inject failing ones).
    using WriterFactory =
        std::function<Result<std::unique_ptr<media::AudioWriter>>(const std::filesystem::path& path, double sampleRate)>;

    MixRecorder();
    explicit MixRecorder(WriterFactory factory);
    // Finishes an open recording. The tap feeding write() must be gone.
    ~MixRecorder();
    MixRecorder(const MixRecorder&) = delete;
    MixRecorder& operator=(const MixRecorder&) = delete;

    // The writer maker for the next start() (tests inject slow or failing
    // writers into the engine's recorder).
    void setWriterFactory(WriterFactory factory) { factory_ = std::move(factory); }

    // Creates the folder of `path` and a new file there; fails, changing
    // nothing, when either cannot be made or the file already exists. A
    // recording already open is finished first (without "saved").
    Result<void> start(const std::filesystem::path& path, double sampleRate);

    // Tap thread. Writes a stereo buffer at the recording's rate; drops any
    // other (logged once per recording) until buffers match again. With the
    // tap's sample time, frames skipped since the previous buffer count as
    // lost; without it the buffer follows on.
    void write(const audio::PCMBuffer& buffer);
    void write(const audio::PCMBuffer& buffer, std::uint64_t sampleTime);

    // Ends the recording and says how it went; absent when nothing was
    // recording (and no recording had been closed after failures since).
    std::optional<Recording> stop();

    bool isRecording() const;
    // Seconds written so far (0 before the first start).
    double duration() const;
    // Buffers of this recording that could not be written.
    std::uint64_t failedWrites() const;
    // Seconds of this recording the tap dropped.
    double lostSeconds() const;

    // Main thread: called when the recorder closed the file itself after
    // failed writes (stop() then returns the same record once more).
    std::function<void(const Recording&)> onFailure;

private:
    void writeAt(const audio::PCMBuffer& buffer, std::optional<std::uint64_t> sampleTime);
    void giveUpLocked(const Error& error, std::unique_ptr<media::AudioWriter>& out);
    Recording recordLocked() const;
    static Recording finished(Recording r, media::AudioWriter& writer);
    static void logOutcome(const Recording& r);

    WriterFactory factory_;
    // Held by the tap across a write and by start/stop while they swap the
    // file, so the file is never written and finished at once; taken before
    // lock_, and never by the readers below.
    std::mutex fileLock_;
    mutable std::mutex lock_;
    // Guarded by lock_ (file_ changes only with fileLock_ held too).
    std::unique_ptr<media::AudioWriter> file_;
    std::optional<std::filesystem::path> path_;
    double sampleRate_ = 0;
    std::int64_t frames_ = 0;
    bool formatChanged_ = false;
    std::uint64_t failedWrites_ = 0;
    std::int64_t consecutiveFailedFrames_ = 0;
    std::int64_t failedFrames_ = 0;
    std::int64_t lostFrames_ = 0;
    std::optional<std::uint64_t> nextSampleTime_; // where the tap's next buffer should start
    std::optional<Recording> abandoned_; // closed after failures, not yet reported by stop()
    std::vector<std::thread> closers_;   // finishing given-up files; joined on destruction

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace qf
