#pragma once
// Plays one audio file at a time, start to end, through its own player and
// mixer inside the engine graph (the announcer's drops, the bridges'
// previews), and tells its caller once when that file has played out.
//
// Main thread only. The player's completion arrives on its own thread and
// only hops to the main queue; there it counts only while the generation it
// was scheduled under is still current, so a stopped or replaced file never
// reports its end.
//
// Wiring (done by the engine): player → mixer in connectionFormat(rate),
// mixer → the graph in the graph format. The player converts a file's rate
// to its connection's; when a file's channel count differs from the
// connection's, play() reconnects player → mixer in the file's channels at
// the connection's rate and the mixer spreads mono onto both channels. A
// rewire keeps the file's channels (connectionFormat), and after one that
// changed the rate, followRate() reschedules the rest of a playing file,
// converted for the new rate, from the frame it had reached.
#include "Audio/MixerNode.h"
#include "Audio/PlayerNode.h"
#include "Core/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace qf {

class DropPlayer {
public:
    using Callback = std::function<void()>;

    DropPlayer();
    DropPlayer(const DropPlayer&) = delete;
    DropPlayer& operator=(const DropPlayer&) = delete;

    // Plays the file from its start. Fails with the open error, and then
    // changes nothing (a file already playing goes on).
    Result<void> play(const std::filesystem::path& path, Callback onFinish = {});
    // Silences the player at once; the stopped file's callback never runs.
    void stop();
    // The player is playing and a file has not yet played out.
    bool isPlaying() const;

    // The mixer's output volume; set clamped to 0…1 (not a number: 1).
    float volume() const;
    void setVolume(float volume);

    // The file being played; absent when idle or finished.
    const std::optional<std::filesystem::path>& playingURL() const { return playingURL_; }

    // For the engine's wiring: the player → mixer format at a graph rate
    // (the current file's channels, stereo when idle), and the call after
    // the graph was rewired at `rate`.
    audio::Format connectionFormat(double rate) const;
    void followRate(double rate);
    const std::shared_ptr<audio::PlayerNode>& player() const { return player_; }
    const std::shared_ptr<audio::MixerNode>& mixer() const { return mixer_; }

private:
    void reconnectForChannels(int fileChannels);
    Result<void> schedule(const std::filesystem::path& path, double startSeconds);

    std::shared_ptr<audio::PlayerNode> player_;
    std::shared_ptr<audio::MixerNode> mixer_;
    std::optional<std::filesystem::path> playingURL_;
    std::int64_t generation_ = 0;
    int fileChannels_ = 2;
    double connectedRate_ = 0;   // the rate the playing file is converted to
    double startSeconds_ = 0;    // where in the file the current schedule began
    std::shared_ptr<Callback> onFinish_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace qf
