#pragma once
// Records the app window to an H.264 movie at 30 frames a second for the
// tutorial. Qt renders widgets only on the GUI thread, so a main-thread tick
// renders the window's top widget at its own size and hands the picture to
// the "tutorial.capture" thread, which scales it smoothly to width × height
// (each axis on its own: the whole client area fills the frame), converts
// and encodes it. Scaling there, not in the painter, keeps the main thread's
// share of a frame to an ordinary repaint.
//
// A tick drops its frame when three are already waiting for the writer, or
// when the widget is gone, hidden or of zero size. Timestamps are
// llround((uptime − t0) × 600); a frame not later than the last is discarded
// uncounted. Main thread, except the counters (any thread).
#include "ZentropeUI/Foundation/TickSource.h"
#include "ZentropeUI/Harness/TutorialError.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qf::media {
class H264MovieWriter;
}

namespace qf::tutorial {

class FrameCapture {
public:
    static constexpr int kRate = 30;
    static constexpr int kQueueLimit = 3;

    // Removes any file at `path` (a failure to remove is ignored), renders
    // once as a probe (noWindow for a null, hidden or empty widget) and
    // opens the writer (its error, such as a missing folder, is the failure).
    // `ticks` null: a precise timer on the uptime clock.
    static Result<std::unique_ptr<FrameCapture>> create(QWidget* window, const std::filesystem::path& path, int width,
                                                        int height, std::unique_ptr<TickSource> ticks = {});
    ~FrameCapture();
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

    // Takes the first frame now, then one a tick.
    void start(double t0);
    // Stops ticking, encodes what is queued and closes the movie. The time of
    // the last frame appended (seconds after t0), −∞ when there was none, or
    // the writer's error.
    Result<double> finish();

    std::int64_t frames() const { return frames_.load(); }
    std::int64_t dropped() const { return dropped_.load(); }

    // Wall-clock seconds of each frame's render on the main thread and of
    // its scaling, conversion and encode on the capture thread, kept once
    // keepTimings() was called before start(). Read after finish().
    struct Timings {
        std::vector<double> render, encode;
    };
    void keepTimings();
    const Timings& timings() const { return timings_; }

    // Testing: while held, the capture thread takes nothing from the queue.
    void holdWriterForTesting(bool hold);
    // Testing: returns once the capture thread has encoded every queued frame.
    void waitUntilIdleForTesting();

private:
    struct Frame {
        QImage image;
        std::int64_t pts = 0;
    };
    FrameCapture(QWidget* window, int width, int height, std::unique_ptr<TickSource> ticks,
                 std::unique_ptr<media::H264MovieWriter> writer);
    void tick();
    // The widget at its own size into `into` (reallocated when the size changed).
    bool render(QImage& into);
    QImage scaledToFrame(const QImage& picture) const;
    void run();

    QPointer<QWidget> window_;
    int width_, height_;
    std::unique_ptr<TickSource> ticks_;
    std::unique_ptr<media::H264MovieWriter> writer_; // the capture thread's
    double t0_ = 0;
    std::int64_t last_ = -1;
    bool started_ = false, finished_ = false;

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Frame> queue_;
    std::vector<QImage> pool_;
    bool closed_ = false, held_ = false, busy_ = false;
    std::optional<qf::Error> error_; // the first append failure
    bool keepTimings_ = false;
    Timings timings_;
    std::thread thread_;

    std::atomic<std::int64_t> frames_{0}, dropped_{0};
};

} // namespace qf::tutorial
