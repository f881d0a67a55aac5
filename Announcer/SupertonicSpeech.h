#pragma once
// The Announcer's entry to the local voice model: one process-wide worker
// thread ("Supertonic") that keeps one engine loaded and renders one text at
// a time, in the order requests arrive, into a standard buffer.
//
//   auto f = SupertonicSpeech::shared().render(text, settings, store);
//   f.wait();                                  // the drop composer
//   f.then(this, [](auto r) { … });            // the panel, on the main thread
#include "Announcer/AudioBuffers.h"
#include "Announcer/Supertonic.h"
#include "Announcer/SupertonicEngine.h"
#include "Tasks/Tasks.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qf::announcer {

class SupertonicSpeech {
public:
    // Loads an engine for a model folder (tests count loads and script failures).
    using EngineFactory =
        std::function<Result<std::unique_ptr<SupertonicVoiceEngine>>(const std::filesystem::path& directory)>;
    static EngineFactory defaultFactory();

    // The one worker, started on first use with no engine.
    static SupertonicSpeech& shared();

    explicit SupertonicSpeech(EngineFactory factory = defaultFactory());
    // Requests still queued finish with Cancelled, the running one is
    // cancelled at its next graph run, and the thread is joined.
    ~SupertonicSpeech();

    SupertonicSpeech(const SupertonicSpeech&) = delete;
    SupertonicSpeech& operator=(const SupertonicSpeech&) = delete;

    // Any thread. `text` is UTF-8. Fails with SpeechRenderer's `empty` for
    // blank text (before the model is touched), `notInstalled`, the engine's
    // load and synthesis errors unchanged, `noAudio`, or the buffers' failures.
    // The future's own error is never set.
    Future<Result<Buffer>> render(std::string text, SupertonicSettings settings, SupertonicModelStore store);
    // Any thread. Drops the engine once the requests before it are done.
    Future<Result<void>> unload();

private:
    using Job = std::function<void(bool cancelled)>;
    void enqueue(Job job);
    void loop();
    Result<Buffer> renderNow(const std::string& text, const SupertonicSettings& settings,
                             const SupertonicModelStore& store);

    EngineFactory factory_;
    std::unique_ptr<SupertonicVoiceEngine> engine_; // worker thread only
    std::optional<std::filesystem::path> engineDirectory_;
    CancellationToken stopping_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace qf::announcer
