/*
 * Passes pictures of a widget from the GUI thread to an encoding thread through a short queue.
 * tick() takes a spare image from the pool, renders into it and queues it with a timestamp; run()
 * scales and encodes it, then returns the image to the pool. The mutex guards the queue, the pool
 * and the state flags, but is not held during rendering or encoding, so neither thread waits for
 * the other's slow work. finish() stops the ticks first, then lets the queue drain and joins the
 * thread.
 */
#include "ZentropeUI/Harness/FrameCapture.h"

#include "Media/H264MovieWriter.h"
#include "Tasks/Clock.h"

#include <QPainter>

#include <chrono>
#include <cmath>
#include <limits>
#include <pthread.h>

namespace qf::tutorial {

Result<std::unique_ptr<FrameCapture>> FrameCapture::create(QWidget* window, const std::filesystem::path& path,
                                                           int width, int height, std::unique_ptr<TickSource> ticks) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (!window || !window->isVisible() || window->width() <= 0 || window->height() <= 0)
        return std::unexpected(Failure(TutorialError::noWindow()));
    auto writer = media::H264MovieWriter::create(path, {width, height});
    if (!writer) return std::unexpected(Failure(writer.error()));
    if (!ticks) ticks = std::make_unique<TimerTickSource>();
    auto capture = std::unique_ptr<FrameCapture>(
        new FrameCapture(window, width, height, std::move(ticks), std::move(*writer)));
    QImage probe;
    if (!capture->render(probe)) {
        // Joins the thread and closes the writer before the file is deleted.
        capture->finish();
        std::filesystem::remove(path, ec);
        return std::unexpected(Failure(TutorialError::noWindow()));
    }
    capture->pool_.push_back(std::move(probe));
    return capture;
}

FrameCapture::FrameCapture(QWidget* window, int width, int height, std::unique_ptr<TickSource> ticks,
                           std::unique_ptr<media::H264MovieWriter> writer)
    : window_(window), width_(width), height_(height), ticks_(std::move(ticks)), writer_(std::move(writer)) {
    // Started in the constructor's body, when all members are initialised, including the counters
    // declared after thread_.
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "tutorial.capture");
        run();
    });
}

FrameCapture::~FrameCapture() {
    if (!finished_) (void)finish();
}

void FrameCapture::start(double t0) {
    if (started_ || finished_) return;
    started_ = true;
    t0_ = t0;
    tick();
    ticks_->start(kRate, [this] { tick(); });
}

bool FrameCapture::render(QImage& into) {
    QWidget* w = window_.data();
    if (!w || !w->isVisible() || w->width() <= 0 || w->height() <= 0) return false;
    // An image from an empty pool has no size, so it is allocated here; one that fits is reused
    // without a new allocation.
    if (into.size() != w->size()) into = QImage(w->size(), QImage::Format_ARGB32_Premultiplied);
    into.fill(Qt::black);
    QPainter painter(&into);
    w->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return true;
}

// When the sizes already match, the result shares its pixels with `picture`. It must be released
// before that image is rendered into again, or the fill would first copy the whole buffer.
QImage FrameCapture::scaledToFrame(const QImage& picture) const {
    QImage frame = picture.size() == QSize(width_, height_)
                       ? picture
                       : picture.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (frame.format() != QImage::Format_ARGB32_Premultiplied && frame.format() != QImage::Format_RGB32)
        frame.convertTo(QImage::Format_ARGB32_Premultiplied);
    return frame;
}

void FrameCapture::tick() {
    QImage image;
    {
        std::lock_guard lock(mutex_);
        // Tested before rendering, so a frame that would be dropped anyway costs the main thread
        // nothing.
        if (queue_.size() >= std::size_t(kQueueLimit)) {
            ++dropped_;
            return;
        }
        if (!pool_.empty()) {
            image = std::move(pool_.back());
            pool_.pop_back();
        }
    }
    const auto renderStarted = std::chrono::steady_clock::now();
    const bool rendered = render(image);
    const double renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - renderStarted).count();
    if (!rendered) {
        ++dropped_;
        std::lock_guard lock(mutex_);
        pool_.push_back(std::move(image));
        return;
    }
    // Read after the render. At 600 units a second, 1.5 s after t0 gives 900, and frames a
    // thirtieth of a second apart differ by 20.
    const std::int64_t pts = std::llround((Uptime::now() - t0_) * media::H264MovieWriter::kTimeScale);
    std::lock_guard lock(mutex_);
    if (keepTimings_) timings_.render.push_back(renderSeconds);
    // last_ starts at -1, so a first frame at 0 is accepted, while negative times from a t0 still
    // ahead are discarded. The image returns to the pool either way.
    if (pts <= last_) {
        pool_.push_back(std::move(image));
        return;
    }
    last_ = pts;
    queue_.push_back({std::move(image), pts});
    wake_.notify_one();
}

void FrameCapture::run() {
    for (;;) {
        Frame frame;
        {
            std::unique_lock lock(mutex_);
            // Closing does not end the loop while frames are queued: the wait keeps returning
            // until the queue is empty, and only then does the thread exit.
            wake_.wait(lock, [this] { return (!queue_.empty() && !held_) || (closed_ && !held_); });
            if (queue_.empty()) return; // closed
            frame = std::move(queue_.front());
            queue_.pop_front();
            // Covers the time when a frame has left the queue but is not yet encoded; without it
            // waitUntilIdleForTesting() would return too early.
            busy_ = true;
        }
        const auto encodeStarted = std::chrono::steady_clock::now();
        qf::Result<void> r;
        {
            // Gone before the picture returns to the pool, which must not share it.
            const QImage picture = scaledToFrame(frame.image);
            r = writer_->append(picture.constBits(), picture.bytesPerLine(), frame.pts);
        }
        const double encodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - encodeStarted).count();
        std::lock_guard lock(mutex_);
        if (keepTimings_ && r) timings_.encode.push_back(encodeSeconds);
        if (r) {
            ++frames_;
        } else {
            // The loop goes on after a failed append, so the queue keeps emptying and images keep
            // returning. Only the first error is kept, for finish() to report.
            ++dropped_;
            if (!error_) error_ = r.error();
        }
        pool_.push_back(std::move(frame.image));
        busy_ = false;
        idle_.notify_all();
    }
}

void FrameCapture::keepTimings() {
    std::lock_guard lock(mutex_);
    keepTimings_ = true;
}

void FrameCapture::waitUntilIdleForTesting() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void FrameCapture::holdWriterForTesting(bool hold) {
    std::lock_guard lock(mutex_);
    held_ = hold;
    wake_.notify_all();
}

Result<double> FrameCapture::finish() {
    if (finished_) return std::unexpected(Failure(qf::Error{media::H264MovieWriter::errorFinished, "The recording is already closed"}));
    finished_ = true;
    // Comes before closing: a later tick would queue a frame after the thread had left.
    ticks_->stop();
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // A held writer would never wake to see closed_, and the join below would hang.
        held_ = false;
        wake_.notify_all();
    }
    // From here on no other thread is left, so last_ and error_ are read without the lock.
    thread_.join();
    auto closed = writer_->finish();
    if (error_) return std::unexpected(Failure(*error_));
    if (!closed) return std::unexpected(Failure(closed.error()));
    if (frames_.load() == 0) return -std::numeric_limits<double>::infinity();
    // No append failed if this is reached, so the last frame queued is also the last one written;
    // 900 gives 1.5 s.
    return double(last_) / media::H264MovieWriter::kTimeScale;
}

} // namespace qf::tutorial
