#pragma once
// A preview player that records its calls, refuses a file when told, and
// reports the playing file's end when the test says so (on the main queue,
// as the engine's player does).
#include "Core/MainQueue.h"
#include "ZentropeUI/Bridges/PreviewPlayer.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qf::test {

class FakePreviewPlayer final : public PreviewPlayer {
public:
    struct Call {
        std::string what; // "play" or "stop"
        std::filesystem::path path{};
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::optional<std::string> refusal; // the next plays fail with this text
    std::optional<std::filesystem::path> playing;

    Result<void> play(const std::filesystem::path& path, std::function<void()> onFinish) override {
        if (refusal) return makeError(1, *refusal);
        calls.push_back({"play", path});
        playing = path;
        onFinish_ = std::move(onFinish);
        return {};
    }
    void stop() override {
        calls.push_back({"stop"});
        playing.reset();
        onFinish_ = nullptr;
    }
    // The playing file has played out: its end is posted to the main queue.
    void finish() {
        playing.reset();
        if (auto f = std::move(onFinish_)) MainQueue::post(std::move(f));
        onFinish_ = nullptr;
    }

private:
    std::function<void()> onFinish_;
};

} // namespace qf::test
