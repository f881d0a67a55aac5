/*
 * Forwards play and stop to the DropPlayer, handing over the finish callback and returning the
 * player's result unchanged.
 */
#include "ZentropeUI/Bridges/PreviewPlayer.h"

#include "AudioEngine/DropPlayer.h"

namespace qf {

Result<void> EnginePreviewPlayer::play(const std::filesystem::path& path, std::function<void()> onFinish) {
    return player_.play(path, std::move(onFinish));
}

void EnginePreviewPlayer::stop() { player_.stop(); }

} // namespace qf
