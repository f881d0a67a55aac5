/*
 * Writes the buffers of a tap to an audio file and accounts for whatever did not reach it. start()
 * puts a new writer in place, writeAt() feeds it from the tap thread, and stop() takes it out,
 * finishes it and returns the record. If writes keep failing, giveUpLocked() removes the writer
 * instead and leaves its record in abandoned_ for onFailure and the next stop(). fileLock_ is
 * taken before lock_, and slow disk work is done without holding lock_.
 */
#include "AudioEngine/MixRecorder.h"

#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Core/Decimal.h"

#include <charconv>
#include <system_error>

namespace qf {
namespace {

using log::Category;

std::string fileName(const std::filesystem::path& p) { return p.filename().string(); }

// Two decimals and a point whatever the locale: 1.5 gives "1.50".
std::string seconds(double v) {
    char digits[32];
    return {digits, std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 2).ptr};
}

} // namespace

MixRecorder::MixRecorder()
    : MixRecorder([](const std::filesystem::path& path, double rate) -> Result<std::unique_ptr<media::AudioWriter>> {
          auto w = media::AacFileWriter::create(path, {rate, kChannels, kBitRate});
          if (!w) return std::unexpected(w.error());
          return std::unique_ptr<media::AudioWriter>(std::move(*w));
      }) {}

MixRecorder::MixRecorder(WriterFactory factory) : factory_(std::move(factory)) {}

// stop() finishes an open file on this thread. The closers are then joined without lock_ held, so
// destruction waits until each given-up file has been dealt with.
MixRecorder::~MixRecorder() {
    if (auto r = stop()) (void)r;
    std::vector<std::thread> closers;
    {
        std::lock_guard g(lock_);
        closers.swap(closers_);
    }
    for (auto& t : closers) t.join();
}

Result<void> MixRecorder::start(const std::filesystem::path& path, double sampleRate) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return makeError(ec.value(), "Could not create the folder \u201c" + fileName(path.parent_path()) +
                                             "\u201d: " + ec.message());
    }
    // Made before any lock is taken or state changed, so the tap goes on writing the old recording
    // meanwhile, and a failure here leaves that recording open.
    auto writer = factory_(path, sampleRate);
    if (!writer) return std::unexpected(writer.error());

    std::unique_ptr<media::AudioWriter> old;
    Recording oldRecord;
    {
        // Waits for a write in progress, so the old writer is never taken away in the middle of
        // one.
        std::lock_guard f(fileLock_);
        std::lock_guard g(lock_);
        old = std::move(file_);
        // Must be read before path_, the rate and the counters are overwritten for the new
        // recording.
        if (old) oldRecord = recordLocked();
        file_ = std::move(*writer);
        path_ = path;
        sampleRate_ = sampleRate;
        frames_ = 0;
        formatChanged_ = false;
        failedWrites_ = 0;
        consecutiveFailedFrames_ = 0;
        failedFrames_ = 0;
        lostFrames_ = 0;
        nextSampleTime_.reset();
        // A failure record that stop() has not collected is dropped here; an onFailure call still
        // queued then finds nothing to report.
        abandoned_.reset();
    }
    // The replaced recording is closed quietly unless it went wrong.
    if (old) {
        // Outside the locks, so the tap can already write to the new file while the old one is
        // being finished.
        const Recording r = finished(oldRecord, *old);
        if (r.status != Recording::Status::saved) logOutcome(r);
    }
    log::info(Category::Recorder, "Recording to " + fileName(path));
    return {};
}

void MixRecorder::write(const audio::PCMBuffer& buffer) { writeAt(buffer, std::nullopt); }

void MixRecorder::write(const audio::PCMBuffer& buffer, std::uint64_t sampleTime) { writeAt(buffer, sampleTime); }

// Holds fileLock_ for the whole write but lock_ only around the state before and after it. The raw
// file pointer stays valid in between because file_ changes only with fileLock_ held.
void MixRecorder::writeAt(const audio::PCMBuffer& buffer, std::optional<std::uint64_t> sampleTime) {
    std::unique_ptr<media::AudioWriter> abandoned;
    {
        std::lock_guard f(fileLock_);
        media::AudioWriter* file = nullptr;
        const std::uint32_t n = buffer.frameLength();
        {
            std::lock_guard g(lock_);
            if (!file_) return;
            if (buffer.format().sampleRate != sampleRate_ || buffer.format().channelCount != kChannels) {
                if (!formatChanged_) log::error(Category::Recorder, std::string_view("Recording paused: the output sample rate changed"));
                formatChanged_ = true;
                // Forgetting the expected time keeps the pause from being counted as lost frames
                // when matching buffers return.
                nextSampleTime_.reset(); // the tap's ring is remade for the new format
                return;
            }
            if (sampleTime) {
                // A later start than expected: the tap dropped what lies between.
                // An earlier one is a new ring, which starts counting again.
                if (nextSampleTime_ && *sampleTime > *nextSampleTime_)
                    lostFrames_ += std::int64_t(*sampleTime - *nextSampleTime_);
                // Advanced before the write, so a buffer that fails counts as failed but not also
                // as lost. With 2048 expected, a 1024-frame buffer at 4096 adds 2048 lost frames
                // and makes 5120 the next expected time.
                nextSampleTime_ = *sampleTime + n;
            }
            file = file_.get();
        }
        // Outside lock_: a disk that stops answering must not stall whoever
        // reads the duration (the window, every frame).
        auto r = file->write(buffer.floatChannelData(), n);
        std::lock_guard g(lock_);
        if (r) {
            frames_ += n;
            // One good write restarts the count towards giving up; failedWrites_ and failedFrames_
            // keep their totals for the record.
            consecutiveFailedFrames_ = 0;
            return;
        }
        ++failedWrites_;
        consecutiveFailedFrames_ += n;
        failedFrames_ += n;
        log::error(Category::Recorder, "Recording write failed: " + r.error().description());
        // At 48000 Hz with 1024-frame buffers the 47th failure in a row reaches the limit (48128
        // frames); 46 make only 47104.
        if (double(consecutiveFailedFrames_) >= kGiveUpSeconds * sampleRate_) giveUpLocked(r.error(), abandoned);
    }
    if (!abandoned) return;
    // Finished on a thread of its own, so neither the main thread nor this
    // tap waits for a failing disk (drain, trailer, sync); the record
    // already says failed whatever finishing gives.
    std::thread closer([writer = std::move(abandoned)] { (void)writer->finish(); });
    {
        std::lock_guard g(lock_);
        closers_.push_back(std::move(closer));
    }
    MainQueue::post([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.lock()) return;
        std::optional<Recording> r;
        {
            std::lock_guard g(lock_);
            // Copied rather than moved, so stop() can still return the record. The callback runs
            // after lock_ is released and may therefore call stop() itself. If stop() collected
            // the record first, there is no callback.
            r = abandoned_;
        }
        if (r && onFailure) onFailure(*r);
    });
}

// Needs lock_ held and path_ set. The values are listed in the order of Recording's fields, so a
// field added or moved there must be matched here. 96000 frames at 48000 Hz give a duration of 2
// s.
MixRecorder::Recording MixRecorder::recordLocked() const {
    const double rate = sampleRate_ > 0 ? sampleRate_ : 1.0;
    return {*path_,        Recording::Status::saved, double(frames_) / rate, failedWrites_,
            double(lostFrames_) / rate, std::nullopt, double(failedFrames_) / rate};
}

// Needs both locks held. The writer is handed out for the caller to finish after unlocking; with
// file_ empty, later buffers are ignored.
void MixRecorder::giveUpLocked(const Error& error, std::unique_ptr<media::AudioWriter>& out) {
    out = std::move(file_);
    Recording r = recordLocked();
    r.status = Recording::Status::failed;
    r.error = error;
    log::error(Category::Recorder, "Recording stopped: " + fileName(r.path) + " could not be written (" +
                                       error.description() + ")");
    abandoned_ = std::move(r);
    // Only after recordLocked(), which reads path_.
    path_.reset();
}

// A failed finish outranks gaps: the status is failed even if every buffer was written. Called
// without the locks, since finishing may wait for the disk.
MixRecorder::Recording MixRecorder::finished(Recording r, media::AudioWriter& writer) {
    if (auto f = writer.finish(); !f) {
        r.status = Recording::Status::failed;
        r.error = f.error();
    } else if (r.failedWrites > 0 || r.lostSeconds > 0) {
        r.status = Recording::Status::incomplete;
    }
    return r;
}

void MixRecorder::logOutcome(const Recording& r) {
    switch (r.status) {
    case Recording::Status::saved:
        log::info(Category::Recorder, "Recording saved: " + fileName(r.path));
        break;
    case Recording::Status::incomplete:
        log::error(Category::Recorder, "Recording saved with gaps: " + fileName(r.path) + " (" +
                                           decimal(r.failedWrites) + " buffers could not be written, " +
                                           seconds(r.lostSeconds) + " s of audio lost)");
        break;
    case Recording::Status::failed:
        log::error(Category::Recorder, "Recording failed: " + fileName(r.path) + " \u2014 " +
                                           (r.error ? r.error->description() : std::string()));
        break;
    }
}

// Once file_ is taken out under both locks, the tap's next buffer returns early, so the writer can
// be finished here without holding it up.
std::optional<MixRecorder::Recording> MixRecorder::stop() {
    std::unique_ptr<media::AudioWriter> writer;
    Recording record;
    {
        std::lock_guard f(fileLock_);
        std::lock_guard g(lock_);
        if (!file_) {
            std::optional<Recording> abandoned = std::move(abandoned_);
            // A moved-from optional still holds a value; without the reset the next stop() would
            // report an emptied record again.
            abandoned_.reset();
            return abandoned;
        }
        writer = std::move(file_);
        record = recordLocked();
        path_.reset();
    }
    record = finished(std::move(record), *writer);
    logOutcome(record);
    return record;
}

bool MixRecorder::isRecording() const {
    std::lock_guard g(lock_);
    return file_ != nullptr;
}

// Keeps the last recording's value after stop(), until start() resets the count. Takes lock_ only,
// so it does not wait for a write to the disk.
double MixRecorder::duration() const {
    std::lock_guard g(lock_);
    return sampleRate_ > 0 ? double(frames_) / sampleRate_ : 0;
}

std::uint64_t MixRecorder::failedWrites() const {
    std::lock_guard g(lock_);
    return failedWrites_;
}

double MixRecorder::lostSeconds() const {
    std::lock_guard g(lock_);
    return sampleRate_ > 0 ? double(lostFrames_) / sampleRate_ : 0;
}

} // namespace qf
