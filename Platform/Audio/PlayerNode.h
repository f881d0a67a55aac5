#pragma once
// A player: a source node that plays scheduled buffers and files, in order.
//
// Scheduling, play and stop run on the main thread. Each change publishes a
// new immutable program (the segments of the current session, the play flag
// and the start time) with one atomic pointer exchange; replaced programs
// are retired by the engine's render epoch. The render thread keeps its own
// cursor (segment, frame) and starts over when stop() opened a new session.
//
// - A buffer plays at the graph rate in the connection's channels (a mono
//   buffer on every channel); once, or looping with a sample-exact wrap
//   until stopped.
// - A file is opened at once (an error changes nothing) and decoded on a
//   loader thread, converted to the rate and channels of the player's output
//   connection (the graph format while unconnected). Playback may start
//   while it decodes; if it catches up with the loader it waits in silence
//   (counted in underruns()).
// - play() starts with the next rendered block; play(atHostTime) on the
//   exact frame heard at that host time (at once when that time has
//   passed). play() while the engine is stopped only marks the player
//   playing: it sounds once the engine runs. isPlaying() is true from play()
//   until stop(), as with a tape transport, even after the material ran out.
// - A completion is called once, on the player's own completion thread
//   (never the main thread, never the render thread): for a segment that
//   played out, once its last frame has been heard (the host clock has
//   passed the end of that frame); for a segment that stop() discarded, at
//   the stop. A looping buffer completes only by stop().
#include "Audio/Node.h"
#include "Core/Error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qf::audio {

class PlayerNode final : public Node {
public:
    using Completion = std::function<void()>;

    // The longest file decoded (longer files are cut there).
    static constexpr double kMaxFileSeconds = 3.0 * 3600.0;

    PlayerNode();
    ~PlayerNode() override;

    std::uint32_t inputBusCount() const override { return 0; }
    std::uint32_t outputBusCount() const override { return 1; }
    std::shared_ptr<NodeKernel> makeKernel(const NodeFormats& formats) override;

    // Main thread. The buffer must be at the graph rate; it is shared, never
    // copied, and must not change while scheduled.
    void scheduleBuffer(std::shared_ptr<const PCMBuffer> buffer, bool loops, Completion completion = {});
    // Main thread. Fails with the reader's error when the file cannot be
    // opened; decoding errors later end the file where the damage starts.
    // The file plays from `startSeconds` into it.
    Result<void> scheduleFile(const std::string& path, Completion completion = {}, double startSeconds = 0);

    void play();
    void play(std::uint64_t atHostTime);
    // Discards every scheduled segment (their completions are called) and
    // silences the player at once.
    void stop();
    bool isPlaying() const;
    // Seconds of the current file segment rendered so far (exact while the
    // engine is stopped); 0 when the cursor is not in a file.
    double fileSecondsPlayed() const;

    // The format scheduled files are converted to now: the output
    // connection's, else the graph's stereo format.
    Format scheduleFormat() const;

    // Render thread writes, anyone reads: blocks that waited for a loader.
    std::uint64_t underruns() const;
    // Main thread: a scheduled file's loader is still decoding.
    bool isDecoding() const;

    struct Program;
    struct Segment;
    struct Shared;

private:
    void publish(std::shared_ptr<const Program> next);
    std::uint64_t addCompletion(Completion completion);

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<const Program> program_;
};

} // namespace qf::audio
