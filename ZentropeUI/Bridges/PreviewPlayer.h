#pragma once
// The player the Bridges workspace auditions clips and previews bridges on:
// one file at a time, from its start, replacing what it played. The engine's
// preview player in the app; a recording fake in the tests.
#include "Core/Error.h"

#include <filesystem>
#include <functional>

namespace qf {

class DropPlayer;

class PreviewPlayer {
public:
    virtual ~PreviewPlayer() = default;
    // Fails with the open error and then changes nothing. `onFinish` runs
    // once on the main queue when the file has played out, never for a file
    // stopped or replaced before that.
    virtual Result<void> play(const std::filesystem::path& path, std::function<void()> onFinish) = 0;
    // Safe when idle; the stopped file's end is never reported.
    virtual void stop() = 0;
};

// The engine's DropPlayer behind the seam. The player must outlive it.
class EnginePreviewPlayer final : public PreviewPlayer {
public:
    explicit EnginePreviewPlayer(DropPlayer& player) : player_(player) {}
    Result<void> play(const std::filesystem::path& path, std::function<void()> onFinish) override;
    void stop() override;

private:
    DropPlayer& player_;
};

} // namespace qf
