/*
 * Plays one file at a time through a player node feeding a mixer node, and keeps it going when the
 * graph's rate changes. play() checks that the file opens, fits the connection to its channels and
 * hands it to schedule(), which followRate() uses again for the rest of a file. Scheduling and
 * stopping both raise generation_, so a completion carrying an older number is ignored once it
 * reaches the main queue.
 */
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
    // Opened here to learn the channel count, and to fail before the file now playing is touched.
    auto reader = media::AudioFileReader::open(path.string());
    if (!reader)
        return makeError(reader.error().code ? reader.error().code : -1,
                         "Could not open \u201c" + path.filename().string() + "\u201d: " + reader.error().reason);
    // A file with 6 channels is connected as stereo.
    const int channels = std::clamp((*reader)->channelCount(), 1, 2);
    reader->reset();

    player_->stop();
    fileChannels_ = channels;
    // Must come before schedule(), which takes connectedRate_ from the player's format.
    reconnectForChannels(channels);
    onFinish_ = std::make_shared<Callback>(std::move(onFinish));
    if (auto r = schedule(path, 0); !r) return r;
    player_->play();
    return {};
}

Result<void> DropPlayer::schedule(const std::filesystem::path& path, double startSeconds) {
    const std::int64_t g = ++generation_;
    playingURL_ = path;
    startSeconds_ = startSeconds;
    connectedRate_ = player_->scheduleFormat().sampleRate;
    // The completion comes on the player's thread; everything it touches
    // waits for the main queue.
    auto completion = [this, alive = std::weak_ptr<int>(alive_), g, f = onFinish_] {
        MainQueue::post([this, alive, g, f] {
            if (!alive.lock() || generation_ != g) return;
            // Cleared before the callback runs, so a callback that calls play() does not have its
            // new file wiped afterwards.
            playingURL_.reset();
            if (f && *f) (*f)();
        });
    };
    if (auto scheduled = player_->scheduleFile(path.string(), std::move(completion), startSeconds); !scheduled) {
        // The file went away between the two opens.
        playingURL_.reset();
        return makeError(scheduled.error().code,
                         "Could not open \u201c" + path.filename().string() + "\u201d: " + scheduled.error().message);
    }
    return {};
}

audio::Format DropPlayer::connectionFormat(double rate) const {
    return audio::Format::standard(rate, std::uint32_t(fileChannels_));
}

// The position adds up over several changes: a file rescheduled at 12 s that plays 5 s more is
// next loaded from 17 s. The same onFinish_ goes along with each reschedule.
void DropPlayer::followRate(double rate) {
    if (!playingURL_ || !player_->isPlaying() || connectedRate_ == rate || !(connectedRate_ > 0)) return;
    // What was loaded is converted for the old rate: load the rest again.
    const double reached = startSeconds_ + player_->fileSecondsPlayed();
    // A copy, because schedule() clears playingURL_ on failure and still needs the path for its
    // message.
    const std::filesystem::path path = *playingURL_;
    ++generation_; // the discarded schedule's completion must not count
    player_->stop();
    if (auto r = schedule(path, reached); !r) {
        log::error(log::Category::Engine, "Could not resume the file player: " + r.error().description());
        return;
    }
    player_->play();
}

void DropPlayer::reconnectForChannels(int fileChannels) {
    audio::Engine* engine = player_->engine();
    if (!engine) return;
    const auto current = engine->outputFormat(*player_, 0);
    // Without a connection yet, the engine's own rate is used.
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

// Both are needed: playingURL_ is cleared by stop() or by the completion on the main queue,
// whatever the player itself reports.
bool DropPlayer::isPlaying() const { return player_->isPlaying() && playingURL_.has_value(); }

float DropPlayer::volume() const { return mixer_->outputVolume(); }

void DropPlayer::setVolume(float volume) { mixer_->setOutputVolume(clampedLevel(volume)); }

} // namespace qf
