#pragma once
// The audio engine: the graph of nodes, its render path and its output.
//
// Threads:
// - Main thread: every call of this class. It owns the topology (attached
//   nodes, connections, taps) and, after each change, builds an immutable
//   render plan and publishes it with one atomic pointer exchange.
// - Render thread: the backend's callback thread (or a test pumping a manual
//   backend). Per device callback it loads the current plan and pulls the
//   output node once; then it raises the render epoch. No allocation, lock,
//   log or blocking call.
// - Tap threads: one per tap, hands tapped blocks to their callbacks in
//   fixed-size buffers.
//
// Replaced plans, detached nodes and replaced kernels are retired by render
// epoch (Retirer) and released on the main thread. isRunning() false means
// no render call is running and none can start.
#include "Audio/Format.h"
#include "Audio/Node.h"
#include "Audio/OutputBackend.h"
#include "Audio/Retirer.h"
#include "Core/Error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qf::audio {

class OutputNode;
struct RenderPlan;
class TapRunner;
struct TapState;

class Engine final : private OutputBackend::Client {
public:
    static constexpr std::uint32_t kDefaultMaxFrames = 4096;
    static constexpr std::uint32_t kDefaultTapFrames = 1024;
    // The rate of a graph without a device.
    static constexpr double kFallbackSampleRate = 48000;

    // Codes of the engine's own errors (a backend's start error keeps its own).
    enum ErrorCode : int {
        errorNotAttached = 1,
        errorBusOutOfRange = 2,
        errorInvalidFormat = 3,
        errorCycle = 4,
        errorRunning = 5,
        errorBufferTooSmall = 6,
    };

    // Tap thread: a tapped block in the bus's format; sampleTime counts
    // the bus's frames since the tap's ring was made (on install, and again
    // when the bus changes format), frames the ring dropped included: a
    // jump past the previous buffer's end is a gap.
    using TapBlock = std::function<void(const PCMBuffer& buffer, std::uint64_t sampleTime)>;

    // Without a backend the engine plays to a real-time "No Audio Output".
    explicit Engine(std::unique_ptr<OutputBackend> backend = nullptr);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Topology. Attaching an attached node does nothing; detaching breaks
    // its connections and retires it.
    void attach(std::shared_ptr<Node> node);
    void detach(Node& node);
    bool isAttached(const Node& node) const;

    // Connects output bus srcBus of src to input bus dstBus of dst in
    // `format` (absent: the source's preferred format, else the graph
    // format). A connection already on either bus is broken first. Fails for
    // a node that is not attached, a bus out of range, an invalid format or
    // a connection that would close a cycle.
    Result<void> connect(Node& src, std::uint32_t srcBus, Node& dst, std::uint32_t dstBus,
                         std::optional<Format> format);
    // Source bus 0; a mixer's next free input bus, else input bus 0.
    Result<void> connect(Node& src, Node& dst, std::optional<Format> format);
    void disconnectInput(Node& node, std::uint32_t bus);
    void disconnectOutput(Node& node, std::uint32_t bus);
    // The format of a connected bus, absent when not connected.
    std::optional<Format> inputFormat(const Node& node, std::uint32_t bus) const;
    std::optional<Format> outputFormat(const Node& node, std::uint32_t bus) const;
    // The lowest input bus of `node` with no connection.
    std::uint32_t nextAvailableInputBus(const Node& node) const;

    const std::shared_ptr<OutputNode>& outputNode() const { return outputNode_; }
    OutputBackend& backend() { return *backend_; }
    const OutputBackend& backend() const { return *backend_; }

    // The graph rate: the device's, else the format into the output node,
    // else 48000.
    double sampleRate() const;

    // Running. prepare() makes the kernels and the plan for the current
    // device; start() also starts the device (and fails with its error);
    // pause() keeps the stream open so start() resumes; stop() also closes
    // the stream and resets every kernel's history.
    void prepare();
    Result<void> start();
    void pause();
    void stop();
    bool isRunning() const { return running_; }

    // Frames one pull renders at most (the device buffer is sliced to this).
    std::uint32_t maximumFramesToRender() const { return maxFrames_; }
    void setMaximumFramesToRender(std::uint32_t frames);

    // Taps: the render thread copies output bus `bus` of `node` into a
    // lock-free ring; the tap thread calls `block` with full buffers of
    // `bufferFrames` frames. One tap per bus: installing again replaces it.
    // After removeTap() returns its block is not running and never runs
    // again. A block must not wait for the main thread.
    void installTap(Node& node, std::uint32_t bus, std::uint32_t bufferFrames, TapBlock block);
    void removeTap(Node& node, std::uint32_t bus);
    // Blocks a tap dropped because its ring was full.
    std::uint64_t droppedTapBlocks(Node& node, std::uint32_t bus) const;

    // Called on the main thread after the engine stopped itself because the
    // device changed or was lost. Returns a token for removal.
    int addConfigurationChangeObserver(std::function<void()> observer);
    void removeConfigurationChangeObserver(int token);

    // Renders `frames` frames by hand into `out` (its channel count, at most
    // its capacity), through the same path as a device callback. Only while
    // the engine is not running. Host time: the given one, else the frames
    // rendered so far at the graph rate.
    Result<void> renderOffline(std::uint32_t frames, PCMBuffer& out,
                               std::optional<std::uint64_t> hostTime = std::nullopt);

    // The engine's render epoch and retirement, for objects that its render
    // path reads (the engine deck uses the kernel's own epoch instead).
    const RenderEpoch& renderEpoch() const { return epoch_; }
    Retirer& retirer() { return retirer_; }

private:
    struct Connection {
        Node* src;
        std::uint32_t srcBus;
        Node* dst;
        std::uint32_t dstBus;
        Format format;
    };
    struct TapRecord {
        Node* node;
        std::uint32_t bus;
        std::uint32_t frames;
        std::shared_ptr<TapBlock> block;
        std::shared_ptr<TapState> state; // absent until the bus has a format
    };
    struct Record {
        std::shared_ptr<Node> node;
        std::optional<NodeFormats> formats;
        std::shared_ptr<NodeKernel> kernel;
    };

    void renderOutput(std::uint64_t hostTime, std::uint32_t frames, float* const* channels,
                      std::uint32_t channelCount) noexcept override;
    void outputConfigurationChanged(OutputBackend::Event event) override;
    void handleConfigurationChange();

    void renderCycle(const RenderPlan& plan, std::uint64_t hostTime, std::uint32_t frames, float* const* channels,
                     std::uint32_t channelCount) noexcept;
    Record* record(const Node& node);
    const Record* record(const Node& node) const;
    Format graphFormat() const;
    NodeFormats formatsOf(const Node& node) const;
    void rebuildPlan();
    // Kernels for the nodes whose formats changed (or that have none yet).
    void buildKernels(const std::vector<Node*>& nodes);
    void publish(std::shared_ptr<RenderPlan> plan);
    void retireOrRelease(std::shared_ptr<const void> object);
    void stopRendering();

    std::unique_ptr<OutputBackend> backend_;
    std::shared_ptr<OutputNode> outputNode_;
    std::vector<Record> records_;
    std::vector<Connection> connections_;
    std::vector<TapRecord> taps_;
    std::unique_ptr<TapRunner> tapRunner_;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
    std::uint32_t maxFrames_ = kDefaultMaxFrames;
    Format planDeviceFormat_;
    bool running_ = false;
    std::shared_ptr<bool> alive_;

    // Shared with the render thread (all sequentially consistent).
    std::atomic<const RenderPlan*> plan_{nullptr};
    std::atomic<bool> renderEnabled_{false};
    std::atomic<int> activeRenders_{0};
    RenderEpoch epoch_;
    // Render thread only (or the main thread in renderOffline while stopped).
    std::uint64_t sampleTime_ = 0;

    std::shared_ptr<RenderPlan> planOwner_;
    Retirer retirer_;
};

} // namespace qf::audio
