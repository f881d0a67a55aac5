#pragma once
// A scripted synthesizer and a virtual clock for the render loop: the script
// lists deliveries at virtual times after speak(), and the clock's sleep
// moves time on, delivering what fell due at its own time.
#include "Announcer/SpeechRenderer.h"
#include "Speech/Synthesizer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qf::test {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Planar float32 samples the fake hands out (and may overwrite afterwards).
struct FakeChunk {
    double sampleRate = 44100;
    std::vector<std::vector<float>> channels; // empty: the end marker
};

class FakeSynthesizer final : public speech::Synthesizer {
public:
    struct Step {
        nanoseconds at;
        std::shared_ptr<FakeChunk> chunk; // null: the end marker
    };

    std::vector<speech::Voice> voiceList = {
        {"gmw/en", "English (Great Britain)", "en-GB"},
        {"gmw/en-US", "English (America)", "en-US"},
        {"roa/es", "Spanish (Spain)", "es"},
    };
    std::vector<Step> script;
    bool overwriteAfterDelivery = false;
    std::optional<qf::Error> unavailable; // speak() fails with it, as without voice data

    std::vector<speech::Utterance> utterances;
    std::shared_ptr<speech::Request> request;
    std::vector<nanoseconds> deliveredAt;

    std::vector<speech::Voice> voices() override { return voiceList; }

    qf::Result<std::shared_ptr<speech::Request>> speak(speech::Utterance u, speech::Delivery deliver) override {
        if (unavailable) return std::unexpected(*unavailable);
        utterances.push_back(std::move(u));
        request = std::make_shared<speech::Request>();
        deliver_ = std::move(deliver);
        startedAt_ = now_;
        next_ = 0;
        advanceTo(now_);
        return request;
    }

    // The virtual clock the render runs on.
    announcer::SpeechRenderer::Clock clock(std::function<void(nanoseconds)> onTime = {}) {
        return {[this] { return now_; },
                [this, onTime](nanoseconds d) {
                    advanceTo(now_ + d);
                    if (onTime) onTime(now_);
                }};
    }
    nanoseconds now() const { return now_; }

private:
    void advanceTo(nanoseconds t) {
        while (next_ < script.size() && startedAt_ + script[next_].at <= t) {
            const Step& step = script[next_++];
            if (request && request->isGivenUp()) break;
            now_ = startedAt_ + step.at;
            deliverStep(step);
        }
        now_ = t;
    }

    void deliverStep(const Step& step) {
        speech::AudioChunk c;
        std::vector<const void*> arrays;
        if (step.chunk) {
            c.sampleRate = step.chunk->sampleRate;
            c.channelCount = std::uint32_t(step.chunk->channels.size());
            c.sampleType = speech::SampleType::float32;
            c.interleaved = false;
            c.frames = std::uint32_t(step.chunk->channels.front().size());
            for (auto& ch : step.chunk->channels) arrays.push_back(ch.data());
            c.data = arrays;
        } else {
            c.sampleRate = 44100;
            c.channelCount = 2;
        }
        deliver_(c);
        deliveredAt.push_back(now_);
        if (overwriteAfterDelivery && step.chunk)
            for (auto& ch : step.chunk->channels) std::fill(ch.begin(), ch.end(), -7.0f);
    }

    speech::Delivery deliver_;
    nanoseconds now_{0};
    nanoseconds startedAt_{0};
    std::size_t next_ = 0;
};

// Runs `f` on a thread of its own (renders never run on the main thread).
template <class F>
auto offMainThread(F f) {
    std::optional<decltype(f())> result;
    std::thread([&] { result.emplace(f()); }).join();
    return std::move(*result);
}

} // namespace qf::test
