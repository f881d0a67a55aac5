#pragma once
// The node interface of the audio graph.
//
// A Node is the main-thread object: it is attached to an Engine, connected,
// and holds its parameters as atomics. For each render plan the engine asks
// the node for a NodeKernel made for the formats of its buses; the kernel
// holds the DSP state and runs on the render thread. A kernel is kept across
// plans while the node's formats stay the same (filter state carries over),
// and replaced (the old one retired by render epoch) when they change.
//
// Two shapes of node fit this interface:
// - a source (no inputs): its kernel fills the buffer it is handed, from the
//   cycle's host time and sample time (a render callback, or a player that
//   walks a schedule);
// - a node with inputs: its kernel pulls each input with
//   RenderContext::pullInput, as often and in whatever sizes it needs (up to
//   maxFrames), then processes; a one-in one-out effect pulls straight into
//   its output buffer and processes in place.
#include "Audio/Format.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qf::audio {

class Engine;
class RenderContext;

// The formats of a node's buses in one plan: one entry per bus up to the
// highest connected one; absent for a bus that is not connected.
struct NodeFormats {
    std::vector<std::optional<Format>> inputs;
    std::vector<std::optional<Format>> outputs;
    std::uint32_t maxFrames = 0;

    std::optional<Format> input(std::uint32_t bus) const { return bus < inputs.size() ? inputs[bus] : std::nullopt; }
    std::optional<Format> output(std::uint32_t bus) const { return bus < outputs.size() ? outputs[bus] : std::nullopt; }
    bool operator==(const NodeFormats&) const = default;
};

class NodeKernel {
public:
    virtual ~NodeKernel() = default;
    // Render thread: fill `out` (the format of output bus `bus`, out.frameCount
    // frames, at most maxFrames) with the node's output. No allocation, lock,
    // log or blocking call. A pull of a bus that has no connection never
    // happens.
    virtual void render(RenderContext& ctx, std::uint32_t bus, const BufferList& out) = 0;
    // Main thread, with no render running (the engine stopped): forget
    // history (filter state, delay lines).
    virtual void reset() {}
};

class Node {
public:
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // How many input and output buses the node has (an upper bound; mixers
    // have many and use them sparsely).
    virtual std::uint32_t inputBusCount() const = 0;
    virtual std::uint32_t outputBusCount() const = 0;
    // Main thread: a kernel for these formats. Everything the render thread
    // needs is allocated here.
    virtual std::shared_ptr<NodeKernel> makeKernel(const NodeFormats& formats) = 0;
    // True when makeKernel touches nothing but the node's own immutable
    // settings, so the engine may call it on a worker thread alongside other
    // such nodes while the main thread waits (for kernels slow to build).
    virtual bool makesKernelOnAnyThread() const { return false; }
    // The format a connection without a given format uses for output bus
    // `bus` (a player's file format); absent lets the engine choose.
    virtual std::optional<Format> preferredOutputFormat(std::uint32_t) const { return std::nullopt; }
    // Mixers take a connection without bus numbers on their next free bus.
    virtual bool isMixer() const { return false; }

    // The engine the node is attached to, or null. Main thread.
    Engine* engine() const { return engine_; }

protected:
    Node() = default;

private:
    friend class Engine;
    Engine* engine_ = nullptr;
};

// What a kernel sees of the render cycle. Render thread only; made by the
// engine for each device callback (or offline render) and passed down the
// pull chain.
class RenderContext {
public:
    // Host time (HostClock ticks) at which the first frame of this cycle is
    // heard.
    std::uint64_t hostTime() const { return hostTime_; }
    // Frames the engine rendered before this cycle, at the graph rate.
    std::uint64_t sampleTime() const { return sampleTime_; }
    double sampleRate() const { return sampleRate_; }
    std::uint32_t maxFrames() const { return maxFrames_; }

    // Pulls out.frameCount frames (at most maxFrames) of input bus `bus` of
    // the node being rendered into `out`, whose channel count must be the
    // input bus format's. An input without connection gives silence and
    // false.
    bool pullInput(std::uint32_t bus, const BufferList& out);
    // The same for input heard from host time `heardAt` on, `rate` input
    // frames per frame heard: a node that delays or stretches time (the
    // time-pitch unit pulls ahead by its latency, at its rate) says so, and
    // everything upstream of it sees it as pullHostTime() and pullRate().
    bool pullInput(std::uint32_t bus, const BufferList& out, std::uint64_t heardAt, double rate);

    // When the first frame of the pull being rendered is heard, and how many
    // of its frames pass per frame heard: the cycle's own (hostTime(), 1)
    // unless a node on the way to the output said otherwise. A source that
    // starts or ends at a host time judges it against these.
    std::uint64_t pullHostTime() const { return timedPull_ ? pullHostTime_ : hostTime_; }
    double pullRate() const { return timedPull_ ? pullRate_ : 1.0; }

private:
    friend class Engine;
    RenderContext() = default;
    const void* plan_ = nullptr;
    std::uint32_t entry_ = 0;
    std::uint64_t hostTime_ = 0;
    bool timedPull_ = false;
    std::uint64_t pullHostTime_ = 0;
    double pullRate_ = 1;
    std::uint64_t sampleTime_ = 0;
    double sampleRate_ = 0;
    std::uint32_t maxFrames_ = 0;
};

} // namespace qf::audio
