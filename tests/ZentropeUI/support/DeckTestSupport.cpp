/*
 * Test doubles that put a deck model's timing and background work under the test's control. A
 * harness wires the model to a fake deck, an in-memory store and hand-fired clocks; the test then
 * fires the timer or pumps the main queue until a condition holds. Pool jobs stop at keyed gates,
 * so a test can hold a load at a chosen step and must open the gates before it ends.
 */
#include "DeckTestSupport.h"

#include "Analysis/Loudness.h"
#include "Core/MainQueue.h"

#include <chrono>
#include <thread>

namespace qf::test {

void ManualTimer::State::fire() {
    if (!shot) return;
    // The shot is emptied before it runs, so a callback that arms the timer again keeps its new
    // shot; clearing afterwards would erase it.
    auto f = std::exchange(shot, nullptr);
    f();
}

void ManualTimer::arm(double seconds, std::function<void()> fire) {
    state_->shot = std::move(fire);
    state_->seconds = seconds;
    ++state_->arms;
}

std::optional<TrackStructure> FakeLibrary::structure(const LibraryTrack& track) {
    ++structureCalls;
    const auto found = structures.find(track.id);
    if (found == structures.end()) return std::nullopt;
    return found->second;
}

std::optional<LibraryTrack> FakeLibrary::track(std::int64_t trackID) const {
    const auto found = records.find(trackID);
    if (found == records.end()) return std::nullopt;
    return found->second;
}

std::vector<HotCue> FakeLibrary::cues(std::int64_t trackID) {
    // A failing store looks the same to the caller as a track without cues: an empty list.
    if (failingCues.count(trackID)) return {};
    const auto found = storedCues.find(trackID);
    return found == storedCues.end() ? std::vector<HotCue>{} : found->second;
}

DeckHarness::DeckHarness(int index)
    : defaults(UserDefaults::inMemory()), fake(std::make_shared<FakeDeck>(index)),
      poll(std::make_shared<ManualTimer::State>()) {
    auto source = std::make_unique<ManualTickSource>();
    // The raw pointer is taken before the move, since the clock owns the source from then on.
    ticks = source.get();
    clock = std::make_unique<FrameClock>(std::move(source), defaults.get());
}

// The model goes first, while the defaults and clock it was given as raw pointers still exist.
DeckHarness::~DeckHarness() { deck.reset(); }

DeckViewModel& DeckHarness::build() {
    // Later calls return the same model, so `work` must be set before the first one.
    if (!deck) {
        DeckViewModel::Services services;
        services.defaults = defaults.get();
        services.frameClock = clock.get();
        services.pollTimer = std::make_unique<ManualTimer>(poll);
        services.work = work;
        deck = std::make_unique<DeckViewModel>(fake, std::move(services));
    }
    return *deck;
}

bool pumpUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Sleeps only when the queue was empty; after a drain the condition is tested again before
        // the deadline.
        if (MainQueue::drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Gate::hold(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (!allOpen_) held_.insert(key);
}

DeckViewModel::TrackSketch deckSketch(const DecodedTrack& t) {
    DeckViewModel::TrackSketch sketch;
    sketch.waveform = WaveformAnalyzer::analyze(t.leftSamples().data(), t.rightSamples().data(), t.frameCount(),
                                                t.sampleRate(), DeckViewModel::waveformBinsPerSecond);
    sketch.loudness = Loudness::measure(t.leftSamples().data(), t.rightSamples().data(), t.frameCount(), t.sampleRate());
    return sketch;
}

void Gate::openAll() {
    {
        std::lock_guard lock(mutex_);
        allOpen_ = true;
        held_.clear();
    }
    cv_.notify_all();
}

void Gate::open(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        held_.erase(key);
    }
    // All waiters share one condition variable, so waking just one could pick a thread held at
    // another key.
    cv_.notify_all();
}

void Gate::pass(const std::string& key) {
    std::unique_lock lock(mutex_);
    // Counted before the wait releases the mutex, so a test that reads 1 from waiting() knows the
    // thread has arrived.
    ++waiting_[key];
    cv_.wait(lock, [&] { return held_.count(key) == 0; });
    --waiting_[key];
}

int Gate::waiting(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = waiting_.find(key);
    return found == waiting_.end() ? 0 : found->second;
}

LibraryTrack trackRecord(std::int64_t id, std::optional<double> bpm, std::optional<double> tagBPM,
                         std::optional<double> gridAnchor) {
    LibraryTrack t;
    t.id = id;
    t.path = "/music/track" + std::to_string(id) + ".mp3";
    t.title = "Track " + std::to_string(id);
    t.bpm = bpm;
    t.tagBPM = tagBPM;
    t.gridAnchor = gridAnchor;
    return t;
}

} // namespace qf::test
