#include "AudioEngine/MixRecorder.h"

#include "Core/Log.h"
#include "Core/MainQueue.h"

#include <charconv>
#include <system_error>

namespace qf {
namespace {

using log::Category;

std::string fileName(const std::filesystem::path& p) { return p.filename().string(); }

std::string decimal(std::uint64_t v) {
    char digits[24];
    return {digits, std::to_chars(digits, digits + sizeof digits, v).ptr};
}

} // namespace

MixRecorder::MixRecorder()
    : MixRecorder([](const std::filesystem::path& path, double rate) -> Result<std::unique_ptr<media::AudioWriter>> {
          auto w = media::AacFileWriter::create(path, {rate, kChannels, kBitRate});
          if (!w) return std::unexpected(w.error());
          return std::unique_ptr<media::AudioWriter>(std::move(*w));
      }) {}

MixRecorder::MixRecorder(WriterFactory factory) : factory_(std::move(factory)) {}

MixRecorder::~MixRecorder() {
    if (auto r = stop()) (void)r;
}

Result<void> MixRecorder::start(const std::filesystem::path& path, double sampleRate) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return makeError(ec.value(), "Could not create the folder \u201c" + fileName(path.parent_path()) +
                                             "\u201d: " + ec.message());
    }
    auto writer = factory_(path, sampleRate);
    if (!writer) return std::unexpected(writer.error());

    std::unique_ptr<media::AudioWriter> old;
    Recording oldRecord;
    {
        std::lock_guard g(lock_);
        old = std::move(file_);
        if (old)
            oldRecord = {*path_, Recording::Status::saved, sampleRate_ > 0 ? double(frames_) / sampleRate_ : 0,
                         failedWrites_, std::nullopt};
        file_ = std::move(*writer);
        path_ = path;
        sampleRate_ = sampleRate;
        frames_ = 0;
        formatChanged_ = false;
        failedWrites_ = 0;
        consecutiveFailedFrames_ = 0;
        abandoned_.reset();
    }
    // The replaced recording is closed quietly unless it went wrong.
    if (old) {
        const Recording r = finished(oldRecord, *old);
        if (r.status != Recording::Status::saved) logOutcome(r);
    }
    log::info(Category::Recorder, "Recording to " + fileName(path));
    return {};
}

void MixRecorder::write(const audio::PCMBuffer& buffer) {
    std::unique_ptr<media::AudioWriter> abandoned;
    {
        std::lock_guard g(lock_);
        if (!file_) return;
        if (buffer.format().sampleRate != sampleRate_ || buffer.format().channelCount != kChannels) {
            if (!formatChanged_) log::error(Category::Recorder, std::string_view("Recording paused: the output sample rate changed"));
            formatChanged_ = true;
            return;
        }
        const std::uint32_t n = buffer.frameLength();
        if (auto r = file_->write(buffer.floatChannelData(), n)) {
            frames_ += n;
            consecutiveFailedFrames_ = 0;
            return;
        } else {
            ++failedWrites_;
            consecutiveFailedFrames_ += n;
            log::error(Category::Recorder, "Recording write failed: " + r.error().description());
            if (double(consecutiveFailedFrames_) >= kGiveUpSeconds * sampleRate_) giveUpLocked(r.error(), abandoned);
        }
    }
    if (!abandoned) return;
    // Closed here, on the tap thread, so the main thread never waits for a
    // failing disk; the record already says failed whatever finishing gives.
    (void)abandoned->finish();
    MainQueue::post([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.lock()) return;
        std::optional<Recording> r;
        {
            std::lock_guard g(lock_);
            r = abandoned_;
        }
        if (r && onFailure) onFailure(*r);
    });
}

void MixRecorder::giveUpLocked(const Error& error, std::unique_ptr<media::AudioWriter>& out) {
    out = std::move(file_);
    Recording r{*path_, Recording::Status::failed, double(frames_) / sampleRate_, failedWrites_, error};
    log::error(Category::Recorder, "Recording stopped: " + fileName(r.path) + " could not be written (" +
                                       error.description() + ")");
    abandoned_ = std::move(r);
    path_.reset();
}

MixRecorder::Recording MixRecorder::finished(Recording r, media::AudioWriter& writer) {
    if (auto f = writer.finish(); !f) {
        r.status = Recording::Status::failed;
        r.error = f.error();
    } else if (r.failedWrites > 0) {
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
                                           decimal(r.failedWrites) + " buffers could not be written)");
        break;
    case Recording::Status::failed:
        log::error(Category::Recorder, "Recording failed: " + fileName(r.path) + " \u2014 " +
                                           (r.error ? r.error->description() : std::string()));
        break;
    }
}

std::optional<MixRecorder::Recording> MixRecorder::stop() {
    std::unique_ptr<media::AudioWriter> writer;
    Recording record;
    {
        std::lock_guard g(lock_);
        if (!file_) {
            std::optional<Recording> abandoned = std::move(abandoned_);
            abandoned_.reset();
            return abandoned;
        }
        writer = std::move(file_);
        record = {*path_, Recording::Status::saved, double(frames_) / sampleRate_, failedWrites_, std::nullopt};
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

double MixRecorder::duration() const {
    std::lock_guard g(lock_);
    return sampleRate_ > 0 ? double(frames_) / sampleRate_ : 0;
}

std::uint64_t MixRecorder::failedWrites() const {
    std::lock_guard g(lock_);
    return failedWrites_;
}

} // namespace qf
