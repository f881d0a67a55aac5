/*
 * Both doubles are plain state that a test reads and sets directly. The voices log each mutating
 * call with its raw arguments and keep the clamped result separately, so a test can check what the
 * model sent as well as what would apply. No audio plays and no callback fires by itself.
 */
#pragma once
// Doubles for the sampler model: voices that record every call and keep the
// engine's clamps, and an app back-link over deck models a test drives.
//
//     qf::test::RecordingVoices voices;
//     qf::SamplerViewModel model(dir, voices);
//     model.setLevel(2, 0.5);
//     EXPECT_EQ(voices.levels[2], 0.25f);
#include "AudioEngine/SamplerVoices.h"
#include "ZentropeUI/Sampler/SamplerAppLink.h"

#include <QObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qf::test {

// Pads run from 0 to 7; a call with another pad is still logged but changes no pad state.
class RecordingVoices final : public SamplerVoices {
public:
    struct Call {
        std::string name; // "load", "play", "stop", "stopAll", "rate", "level", "volume"
        int pad = -1;
        // For a load it is 1 when a track was given and 0 for null.
        double value = 0; // delay, rate, level or volume; play: the delay
        bool loop = false;
        bool operator==(const Call&) const = default;
    };

    std::vector<Call> calls;
    std::array<bool, 8> loaded{};
    std::array<float, 8> rates{1, 1, 1, 1, 1, 1, 1, 1};
    std::array<float, 8> levels{1, 1, 1, 1, 1, 1, 1, 1};
    float volume_ = 1;
    std::function<void(int)> onStop;

    static bool valid(int pad) { return pad >= 0 && pad < 8; }
    // NaN is caught first because std::clamp would pass it through; it becomes full level.
    static float clamp01(float v) { return std::isnan(v) ? 1.0f : std::clamp(v, 0.0f, 1.0f); }

    bool isLoaded(int pad) const override { return valid(pad) && loaded[std::size_t(pad)]; }
    void load(int pad, std::shared_ptr<const DecodedTrack> track) override {
        calls.push_back({"load", pad, track ? 1.0 : 0.0, false});
        // Loading null marks the pad as empty again.
        if (valid(pad)) loaded[std::size_t(pad)] = track != nullptr;
    }
    // Logged even for an empty pad, and nothing tracks whether a pad is sounding.
    void play(int pad, bool loop, double delay) override { calls.push_back({"play", pad, delay, loop}); }
    // Does not call onStop; a test that wants the model to hear of a stopped pad invokes onStop
    // itself.
    void stop(int pad) override { calls.push_back({"stop", pad, 0, false}); }
    void stopAll() override { calls.push_back({"stopAll", -1, 0, false}); }
    void setRate(int pad, float rate) override {
        calls.push_back({"rate", pad, rate, false});
        // Range 0.25 to 4: 0.1 is kept as 0.25, while the log holds 0.1. NaN becomes the upper
        // limit.
        if (valid(pad)) rates[std::size_t(pad)] = std::isnan(rate) ? 4.0f : std::clamp(rate, 0.25f, 4.0f);
    }
    void setLevel(int pad, float level) override {
        calls.push_back({"level", pad, level, false});
        if (valid(pad)) levels[std::size_t(pad)] = clamp01(level);
    }
    float volume() const override { return volume_; }
    void setVolume(float v) override {
        calls.push_back({"volume", -1, v, false});
        volume_ = clamp01(v);
    }
    void setOnStop(std::function<void(int)> callback) override { onStop = std::move(callback); }

    int count(const std::string& name) const {
        return int(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.name == name; }));
    }
    // Searches from the newest call back and returns a copy, which stays valid when later calls
    // grow the list.
    std::optional<Call> last(const std::string& name) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == name) return *it;
        return std::nullopt;
    }
};

class FakeSamplerApp final : public QObject, public SamplerAppLink {
public:
    // Held as plain pointers, so the test keeps the deck models alive while they are listed.
    std::vector<const DeckViewModel*> decks;
    std::optional<int> master;
    double crossfader = 0;

    // The fake is its own link object, so a test has no second QObject to manage.
    QObject* samplerLinkObject() override { return this; }
    std::vector<const DeckViewModel*> samplerDecks() const override { return decks; }
    std::optional<int> samplerMasterDeckIndex() const override { return master; }
    double samplerCrossfader() const override { return crossfader; }
};

} // namespace qf::test
