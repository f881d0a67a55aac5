/*
 * Requests from other threads become queued jobs, and each caller gets a future at once. One
 * worker thread takes the jobs in arrival order and passes each a flag: false to do the work, true
 * to finish its promise with Cancelled. A render job trims the text, reuses or loads the engine
 * for the model folder, and turns the mono samples into a standard buffer. The mutex guards the
 * queue and the stop flag; the engine needs no lock because jobs touch it on the worker alone.
 */
#include "Announcer/SupertonicSpeech.h"

#include <QString>

#include <pthread.h>

#include <cstring>

namespace qf::announcer {

SupertonicSpeech::EngineFactory SupertonicSpeech::defaultFactory() {
    return [](const std::filesystem::path& directory) -> Result<std::unique_ptr<SupertonicVoiceEngine>> {
        auto engine = SupertonicEngine::load(directory);
        if (!engine) return std::unexpected(engine.error());
        return std::unique_ptr<SupertonicVoiceEngine>(std::move(*engine));
    };
}

SupertonicSpeech& SupertonicSpeech::shared() {
    // The runtime is loaded first, so its own statics are registered for
    // destruction before the worker's and outlive the engine it drops.
    (void)onnx::Runtime::instance();
    static SupertonicSpeech worker;
    return worker;
}

SupertonicSpeech::SupertonicSpeech(EngineFactory factory) : factory_(std::move(factory)) {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "Supertonic");
        loop();
    });
}

SupertonicSpeech::~SupertonicSpeech() {
    std::deque<Job> dropped;
    {
        // Setting the flag and emptying the queue under one lock leaves no gap: a later enqueue
        // sees stop_ and cancels its own job, and the worker finds nothing more to take.
        std::lock_guard lock(mutex_);
        stop_ = true;
        dropped.swap(queue_);
    }
    // synthesize was given this same token, so cancelling it reaches a render already running,
    // which the join below waits for.
    stopping_.cancel();
    wake_.notify_all();
    for (auto& job : dropped) job(true);
    if (thread_.joinable()) thread_.join();
}

void SupertonicSpeech::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (!stop_) {
            queue_.push_back(std::move(job));
            // A moved-from std::function has an unspecified state, so it is cleared by hand; the
            // test below then means "was not queued".
            job = nullptr;
        }
    }
    if (job) {
        job(true);
        return;
    }
    wake_.notify_one();
}

void SupertonicSpeech::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // The condition is tested before sleeping and after every wake, so a notification sent
            // before the wait began is not lost and a spurious wake does no harm.
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return; // stopping
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // The lock is released by now, so callers can go on queueing during a long render.
        job(false);
    }
}

Future<Result<Buffer>> SupertonicSpeech::render(std::string text, SupertonicSettings settings,
                                                SupertonicModelStore store) {
    Promise<Result<Buffer>> promise;
    enqueue([this, promise, text = std::move(text), settings = std::move(settings),
             store = std::move(store)](bool cancelled) {
        if (cancelled) {
            promise.finish(Result<Buffer>(std::unexpected(Cancelled{})));
            return;
        }
        promise.finish(renderNow(text, settings, store));
    });
    return promise.future();
}

Future<Result<void>> SupertonicSpeech::unload() {
    Promise<Result<void>> promise;
    enqueue([this, promise](bool cancelled) {
        if (cancelled) {
            promise.finish(Result<void>(std::unexpected(Cancelled{})));
            return;
        }
        // This waits its turn in the queue, so no render is using the engine when it goes; the
        // next render loads one again.
        engine_.reset();
        engineDirectory_.reset();
        promise.finish(Result<void>());
    });
    return promise.future();
}

Result<Buffer> SupertonicSpeech::renderNow(const std::string& text, const SupertonicSettings& settings,
                                           const SupertonicModelStore& store) {
    const QString trimmed = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    if (trimmed.isEmpty()) return std::unexpected(SpeechRendererFailure::empty);
    if (!store.isInstalled()) return std::unexpected(SupertonicError::notInstalled);

    if (!engine_ || engineDirectory_ != store.directory()) {
        // A failed load keeps the engine already loaded and its folder.
        auto loaded = factory_(store.directory());
        if (!loaded) return std::unexpected(loaded.error());
        engine_ = std::move(*loaded);
        engineDirectory_ = store.directory();
    }

    auto samples = engine_->synthesize(trimmed.toStdString(), settings, stopping_);
    if (!samples) return std::unexpected(samples.error());
    if (samples->empty()) return std::unexpected(SpeechRendererFailure::noAudio);
    // Buffer lengths are 32-bit, so the count is checked before the cast below could cut it short.
    if (samples->size() > UINT32_MAX) return std::unexpected(AudioBuffersFailure::allocation);

    const auto frames = std::uint32_t(samples->size());
    auto mono = PcmBuffer::make(PcmFormat{double(engine_->sampleRate()), 1, SampleType::float32, false}, frames);
    if (!mono) return std::unexpected(mono.error());
    std::memcpy((*mono)->floatChannel(0), samples->data(), samples->size() * sizeof(float));
    (*mono)->setFrameLength(frames);
    return AudioBuffers::convert(*mono);
}

} // namespace qf::announcer
