#include "AudioEngine/DropPlayer.h"

#include "Audio/Engine.h"
#include "AudioEngine/Levels.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Media/AudioFileReader.h"

#include <algorithm>

namespace qf {

DropPlayer::DropPlayer()
    : player_(std::make_shared<audio::PlayerNode>()), mixer_(std::make_shared<audio::MixerNode>()) {}

Result<void> DropPlayer::play(const std::filesystem::path& path, Callback onFinish) {
    auto reader = media::AudioFileReader::open(path.string());
    if (!reader)
        return makeError(reader.error().code ? reader.error().code : -1,
                         "Could not open \u201c" + path.filename().string() + "\u201d: " + reader.error().reason);
    const int channels = std::clamp((*reader)->channelCount(), 1, 2);
    reader->reset();

    player_->stop();
    const std::int64_t g = ++generation_;
    playingURL_ = path;
    reconnectForChannels(channels);

    // The completion comes on the player's thread; everything it touches
    // waits for the main queue.
    auto completion = [this, alive = std::weak_ptr<int>(alive_), g, f = std::move(onFinish)] {
        MainQueue::post([this, alive, g, f] {
            if (!alive.lock() || generation_ != g) return;
            playingURL_.reset();
            if (f) f();
        });
    };
    if (auto scheduled = player_->scheduleFile(path.string(), std::move(completion)); !scheduled) {
        // The file went away between the two opens.
        playingURL_.reset();
        return makeError(scheduled.error().code,
                         "Could not open \u201c" + path.filename().string() + "\u201d: " + scheduled.error().message);
    }
    player_->play();
    return {};
}

void DropPlayer::reconnectForChannels(int fileChannels) {
    audio::Engine* engine = player_->engine();
    if (!engine) return;
    const auto current = engine->outputFormat(*player_, 0);
    const double rate = current ? current->sampleRate : engine->sampleRate();
    const auto wanted = audio::Format::standard(rate, std::uint32_t(fileChannels));
    if (current && *current == wanted) return;
    if (auto r = engine->connect(*player_, 0, *mixer_, 0, wanted); !r)
        log::error(log::Category::Engine, "Could not connect the file player: " + r.error().description());
}

void DropPlayer::stop() {
    ++generation_;
    player_->stop();
    playingURL_.reset();
}

bool DropPlayer::isPlaying() const { return player_->isPlaying() && playingURL_.has_value(); }

float DropPlayer::volume() const { return mixer_->outputVolume(); }

void DropPlayer::setVolume(float volume) { mixer_->setOutputVolume(clampedLevel(volume)); }

} // namespace qf
