#pragma once
// A manually pumped 48 kHz engine on an injected host clock, for the file
// players and the sampler voices, and the tracks they play.
#include "Audio/Engine.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "AudioEngine/DecodedTrack.h"
#include "Core/HostClock.h"
#include "Core/MainQueue.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace qf::test {

inline std::atomic<std::uint64_t>& fakeClock() {
    static std::atomic<std::uint64_t> ticks{1'000'000'000};
    return ticks;
}
inline std::uint64_t fakeNow() { return fakeClock().load(); }

// A half-scale sine, the same on both channels (by default at a file's
// 44.1 kHz, not the engine's rate).
inline std::shared_ptr<const DecodedTrack> sineTrack(double seconds, double hz, double rate = 44100) {
    std::vector<float> plane(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = 0.5f * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return DecodedTrack::copyOf(plane, plane, rate);
}

struct PumpedEngine {
    static constexpr double kRate = 48000;

    explicit PumpedEngine(std::uint32_t captureFrames = 48000) {
        HostClock::setSourceForTesting(&fakeNow);
        auto b = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::manual);
        null = b.get();
        engine = std::make_unique<audio::Engine>(std::move(b));
        null->setCaptureCapacity(captureFrames);
    }
    ~PumpedEngine() {
        engine.reset();
        HostClock::setSourceForTesting(nullptr);
    }

    audio::Format format() const { return audio::Format::standard(kRate, 2); }

    // Renders `frames` frames heard from the clock's now on, then moves the
    // clock past them.
    void pump(std::uint32_t frames) {
        const std::uint64_t at = fakeClock().load();
        null->pump(frames, at);
        fakeClock().store(at + HostClock::fromSeconds(double(frames) / kRate));
    }

    // Pumps in blocks, giving the players' threads and the main queue their
    // turn, until `done` holds or `maxFrames` have been rendered.
    bool pumpUntil(const std::function<bool()>& done, std::uint32_t maxFrames, std::uint32_t block = 2048) {
        for (std::uint32_t n = 0; n < maxFrames; n += block) {
            if (done()) return true;
            pump(block);
            settle();
        }
        settle();
        return done();
    }

    // Lets the completion threads see the clock and the main queue run.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            MainQueue::drain();
        }
    }

    // The first captured frame whose left sample is not zero, or -1.
    long firstSound() const {
        for (std::uint32_t i = 0; i < null->capturedFrames(); ++i)
            if (null->captured(0)[i] != 0.0f) return long(i);
        return -1;
    }

    audio::NullOutputBackend* null = nullptr;
    std::unique_ptr<audio::Engine> engine;
};

} // namespace qf::test
