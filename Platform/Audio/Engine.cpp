/*
 * Runs a graph of audio nodes by pulling from the output node back to its sources. An edit through
 * connect(), detach() or the tap calls compiles a new immutable RenderPlan in rebuildPlan() and
 * swaps it in through one atomic pointer, so the render thread needs no lock to read the graph.
 * renderOutput() and renderOffline() load that pointer and run renderCycle(), where kernels call
 * pullInput() recursively. Replaced plans, and the kernels and nodes of detached records, go to
 * the retirer while a render could still use them. Taps copy rendered blocks into rings that
 * worker threads empty.
 */
#include "Audio/Engine.h"

#include "Audio/Denormals.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "Core/HostClock.h"
#include "Core/MainQueue.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace qf::audio {

// ---- Taps ----

// One tap's ring. Render thread: write() (the single producer). Tap thread:
// deliver() (the single consumer). The format is fixed for the ring's life;
// a bus whose format changes gets a new ring.
struct TapState {
    // With 1024 frames per buffer at 48 kHz, sixteen buffers let the block stall for about 341 ms
    // before write() starts dropping.
    static constexpr std::uint32_t kRingBlocks = 16;

    TapState(Format f, std::uint32_t frames, std::shared_ptr<Engine::TapBlock> b)
        : format(f), bufferFrames(frames), block(std::move(b)) {
        capacity = frames * kRingBlocks;
        ring.assign(f.channelCount, std::vector<float>(capacity, 0.0f));
        buffer = std::make_unique<PCMBuffer>(f, frames);
    }

    // Render thread. Drops the whole block when the ring has no room for it
    // (the reader's index is never moved from here).
    void write(const BufferList& b) noexcept {
        // written and read are running totals, not ring positions, so w - r is the backlog. The
        // acquire pairs with the release in deliver(): space counts as free only after its frames
        // were copied out.
        const std::uint64_t w = written.load(std::memory_order_relaxed);
        const std::uint64_t r = read.load(std::memory_order_acquire);
        const std::uint32_t n = b.frameCount;
        if (capacity - (w - r) < n) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            droppedFrames.fetch_add(n, std::memory_order_relaxed);
            return;
        }
        const std::uint32_t start = std::uint32_t(w % capacity);
        // A block may cross the ring's end. With capacity 16384, w = 16000 and n = 512, the first
        // copy takes 384 frames and the second puts 128 at the start.
        const std::uint32_t first = std::min(n, capacity - start);
        const std::uint32_t channels = std::min<std::uint32_t>(b.channelCount, std::uint32_t(ring.size()));
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::memcpy(ring[c].data() + start, b.channels[c], sizeof(float) * first);
            std::memcpy(ring[c].data(), b.channels[c] + first, sizeof(float) * (n - first));
        }
        // Published after the copies, so the reader cannot see a count that covers frames not yet
        // written.
        written.store(w + n, std::memory_order_release);
    }

    // The tap's own thread.
    void deliver() {
        for (;;) {
            const std::uint64_t r = read.load(std::memory_order_relaxed);
            const std::uint64_t w = written.load(std::memory_order_acquire);
            // Less than one full buffer waits for the next wake-up; after a stall the loop hands
            // over the backlog one buffer at a time.
            if (w - r < bufferFrames) return;
            const std::uint32_t start = std::uint32_t(r % capacity);
            const std::uint32_t first = std::min(bufferFrames, capacity - start);
            for (std::uint32_t c = 0; c < ring.size(); ++c) {
                std::memcpy(buffer->channel(c), ring[c].data() + start, sizeof(float) * first);
                std::memcpy(buffer->channel(c) + first, ring[c].data(), sizeof(float) * (bufferFrames - first));
            }
            // The frames are in the private buffer by now, so their space is given back before the
            // block runs, however slow it is.
            read.store(r + bufferFrames, std::memory_order_release);
            buffer->setFrameLength(bufferFrames);
            // Dropped frames count in the sample time, so a block learns of
            // a gap (placed at or before this buffer, never lost).
            (*block)(*buffer, delivered + droppedFrames.load(std::memory_order_relaxed));
            delivered += bufferFrames;
        }
    }

    const Format format;
    const std::uint32_t bufferFrames;
    std::uint32_t capacity = 0;
    std::shared_ptr<Engine::TapBlock> block;
    std::vector<std::vector<float>> ring;
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> read{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> droppedFrames{0};
    // Tap thread only.
    std::unique_ptr<PCMBuffer> buffer;
    // Frames handed over from this ring; a new ring starts again at 0. With 2048 delivered and 512
    // dropped, the next buffer carries sample time 2560.
    std::uint64_t delivered = 0;
};

// The tap threads: each tap has its own, which wakes every 5 ms and hands
// every full buffer to the tap's block, so a slow block (a recorder waiting
// on the disk) delays only its own tap. No lock is held while a block runs;
// removing a tap waits for that tap's block in progress, and no other.
class TapRunner {
public:
    ~TapRunner() {
        for (auto& w : workers_) w->stop();
    }
    void add(std::shared_ptr<TapState> tap) { workers_.push_back(std::make_unique<Worker>(std::move(tap))); }
    // Afterwards the tap's block is not running and never runs again.
    void remove(const TapState* tap) {
        auto it = std::find_if(workers_.begin(), workers_.end(), [&](const auto& w) { return w->tap.get() == tap; });
        if (it == workers_.end()) return;
        (*it)->stop();
        workers_.erase(it);
    }

private:
    struct Worker {
        explicit Worker(std::shared_ptr<TapState> t) : tap(std::move(t)), thread([this] { run(); }) {}
        // Joining waits for a block in progress, so this must not be called from that block: a
        // thread cannot join itself. Frames still in the ring are not delivered.
        void stop() {
            {
                // Set under the lock, or the notice could fall between the worker's test of quit
                // and its wait, and be missed until the timeout.
                std::lock_guard lock(mutex);
                quit = true;
            }
            wake.notify_all();
            if (thread.joinable()) thread.join();
        }
        void run() {
            for (;;) {
                {
                    std::unique_lock lock(mutex);
                    wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return quit; });
                    if (quit) return;
                }
                tap->deliver();
            }
        }
        std::shared_ptr<TapState> tap;
        std::mutex mutex; // guards quit only; never held while the block runs
        std::condition_variable wake;
        bool quit = false;
        // Declared last, so the thread starts after the members that run() uses are built.
        std::thread thread;
    };
    // Main thread only.
    std::vector<std::unique_ptr<Worker>> workers_;
};

// ---- Render plan ----

struct PlanLink {
    // −1 marks an input bus with no source; pullInput() fills it with silence.
    std::int32_t src = -1;
    std::uint32_t srcBus = 0;
};

struct PlanEntry {
    // A raw pointer for the render thread; the shared pointers in the same RenderPlan own the
    // kernel, and the taps likewise.
    NodeKernel* kernel = nullptr;
    std::vector<PlanLink> inputs;  // by input bus
    std::vector<TapState*> taps;   // by output bus, null without a tap
};

// Immutable once published. Holds what the render thread touches alive.
struct RenderPlan {
    std::vector<PlanEntry> entries;
    std::int32_t output = -1;
    std::uint32_t maxFrames = 0;
    double sampleRate = 0;
    // Members are destroyed in reverse order, so the kernels go before the nodes they may refer
    // to.
    std::vector<std::shared_ptr<Node>> nodes;
    std::vector<std::shared_ptr<NodeKernel>> kernels;
    std::vector<std::shared_ptr<TapState>> taps;
};

// Renders the source of one input bus into out. entry_ says which node is rendering: it moves to
// the source for the call, so the source's own pulls find its inputs, and moves back afterwards.
bool RenderContext::pullInput(std::uint32_t bus, const BufferList& out) {
    const auto& plan = *static_cast<const RenderPlan*>(plan_);
    const PlanEntry& e = plan.entries[entry_];
    // An unconnected bus, or a request longer than the plan's limit, yields silence and false.
    if (bus >= e.inputs.size() || e.inputs[bus].src < 0 || out.frameCount > maxFrames_) {
        out.clear();
        return false;
    }
    const PlanLink link = e.inputs[bus];
    const std::uint32_t saved = entry_;
    entry_ = std::uint32_t(link.src);
    const PlanEntry& s = plan.entries[entry_];
    s.kernel->render(*this, link.srcBus, out);
    // The tap has to copy now: the caller may process out in place as soon as this returns.
    if (link.srcBus < s.taps.size() && s.taps[link.srcBus]) s.taps[link.srcBus]->write(out);
    entry_ = saved;
    return true;
}

bool RenderContext::pullInput(std::uint32_t bus, const BufferList& out, std::uint64_t heardAt, double rate) {
    // The outer timing is saved and put back, so a later pull by this kernel or one further out
    // does not inherit heardAt and rate.
    const bool timed = timedPull_;
    const std::uint64_t at = pullHostTime_;
    const double r = pullRate_;
    timedPull_ = true;
    pullHostTime_ = heardAt;
    pullRate_ = std::isfinite(rate) && rate > 0 ? rate : 1.0;
    const bool connected = pullInput(bus, out);
    timedPull_ = timed;
    pullHostTime_ = at;
    pullRate_ = r;
    return connected;
}

// ---- Engine ----

Engine::Engine(std::unique_ptr<OutputBackend> backend)
    : backend_(backend ? std::move(backend) : std::make_unique<NullOutputBackend>()),
      outputNode_(std::make_shared<OutputNode>()), alive_(std::make_shared<bool>(true)),
      retirer_([this] { return epoch_.current(); },
               [this] { return running_ || renderEnabled_.load() || activeRenders_.load() > 0; }) {
    backend_->setClient(this);
    // rebuildPlan() starts from the output node and needs its record, which is why detach()
    // refuses to remove it.
    attach(outputNode_);
}

Engine::~Engine() {
    // Rendering ends first, then the tap threads are joined, then the backend loses its pointer to
    // this engine. Nodes held elsewhere may live on, so their engine_ is cleared too.
    stop();
    tapRunner_.reset();
    backend_->setClient(nullptr);
    for (auto& r : records_) r.node->engine_ = nullptr;
}

Engine::Record* Engine::record(const Node& node) {
    for (auto& r : records_)
        if (r.node.get() == &node) return &r;
    return nullptr;
}

const Engine::Record* Engine::record(const Node& node) const {
    for (auto& r : records_)
        if (r.node.get() == &node) return &r;
    return nullptr;
}

void Engine::attach(std::shared_ptr<Node> node) {
    if (!node || record(*node)) return;
    // A node belongs to one engine at a time; attaching it here takes it out of the other, along
    // with its connections and taps there.
    if (node->engine_ && node->engine_ != this) node->engine_->detach(*node);
    node->engine_ = this;
    records_.push_back({std::move(node), std::nullopt, nullptr});
}

bool Engine::isAttached(const Node& node) const { return record(node) != nullptr; }

void Engine::detach(Node& node) {
    if (&node == outputNode_.get()) return;
    auto it = std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.node.get() == &node; });
    if (it == records_.end()) return;
    std::erase_if(connections_, [&](const Connection& c) { return c.src == &node || c.dst == &node; });
    for (auto& t : taps_)
        if (t.node == &node && t.state && tapRunner_) tapRunner_->remove(t.state.get());
    std::erase_if(taps_, [&](const TapRecord& t) { return t.node == &node; });
    // Moved out rather than just erased: the record may hold the last reference, and node is still
    // used below.
    Record gone = std::move(*it);
    records_.erase(it);
    node.engine_ = nullptr;
    rebuildPlan();
    // The old plan (retired in rebuildPlan) still holds the node and its
    // kernel; these references go too.
    retireOrRelease(std::move(gone.kernel));
    retireOrRelease(std::move(gone.node));
}

namespace {

// Tells whether one node can be reached from another by following connections. seen keeps a node
// with several paths to it from being expanded twice.
template <class Connections>
bool downstream(const Connections& cs, const Node* from, const Node* to) {
    std::vector<const Node*> stack{from};
    std::vector<const Node*> seen;
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (n == to) return true;
        if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
        seen.push_back(n);
        for (const auto& c : cs)
            if (c.src == n) stack.push_back(c.dst);
    }
    return false;
}
} // namespace

Format Engine::graphFormat() const { return Format::standard(sampleRate(), 2); }

double Engine::sampleRate() const {
    const Format device = backend_->deviceFormat();
    if (device.sampleRate > 0) return device.sampleRate;
    // Without a device rate, the format of the connection into the output node decides, then the
    // constant.
    if (auto in = inputFormat(*outputNode_, 0)) return in->sampleRate;
    return kFallbackSampleRate;
}

Result<void> Engine::connect(Node& src, std::uint32_t srcBus, Node& dst, std::uint32_t dstBus,
                             std::optional<Format> format) {
    if (!record(src) || !record(dst)) return makeError(errorNotAttached, "The node is not attached to the engine");
    if (srcBus >= src.outputBusCount() || dstBus >= dst.inputBusCount())
        return makeError(errorBusOutOfRange, "The bus number is out of range");
    Format f = format ? *format : src.preferredOutputFormat(srcBus).value_or(graphFormat());
    if (!f.isValid()) return makeError(errorInvalidFormat, "The connection format is not valid");
    // Edits go into a copy, so an error below leaves the graph as it was.
    std::vector<Connection> next;
    next.reserve(connections_.size() + 1);
    // An output bus feeds one input and an input bus has one source, so whatever used either end
    // is dropped.
    for (const auto& c : connections_)
        if (!((c.src == &src && c.srcBus == srcBus) || (c.dst == &dst && c.dstBus == dstBus))) next.push_back(c);
    next.push_back({&src, srcBus, &dst, dstBus, f});
    // Tested on the new list, since a connection just replaced must not count. With A feeding B,
    // connecting B to A finds B downstream of A and fails.
    if (&src == &dst || downstream(next, &dst, &src) )
        return makeError(errorCycle, "The connection would make a cycle");
    connections_ = std::move(next);
    rebuildPlan();
    return {};
}

// Finds the lowest gap: with buses 0 and 2 taken it returns 1. The result may exceed the node's
// bus count, which connect() then rejects.
std::uint32_t Engine::nextAvailableInputBus(const Node& node) const {
    for (std::uint32_t bus = 0;; ++bus) {
        const bool used = std::any_of(connections_.begin(), connections_.end(),
                                      [&](const Connection& c) { return c.dst == &node && c.dstBus == bus; });
        if (!used) return bus;
    }
}

Result<void> Engine::connect(Node& src, Node& dst, std::optional<Format> format) {
    std::uint32_t bus = 0;
    if (dst.isMixer()) {
        // The source's own old connection is broken first, so its bus counts as free.
        auto old = std::find_if(connections_.begin(), connections_.end(),
                                [&](const Connection& c) { return c.src == &src && c.srcBus == 0 && c.dst == &dst; });
        // With A on bus 0 and B on bus 1, reconnecting A finds bus 2 free but takes its own bus 0
        // back. For a node that is not a mixer, bus 0 is used and its present source replaced.
        bus = nextAvailableInputBus(dst);
        if (old != connections_.end() && old->dstBus < bus) bus = old->dstBus;
    }
    return connect(src, 0, dst, bus, format);
}

void Engine::disconnectInput(Node& node, std::uint32_t bus) {
    const auto n = std::erase_if(connections_, [&](const Connection& c) { return c.dst == &node && c.dstBus == bus; });
    if (n) rebuildPlan();
}

void Engine::disconnectOutput(Node& node, std::uint32_t bus) {
    const auto n = std::erase_if(connections_, [&](const Connection& c) { return c.src == &node && c.srcBus == bus; });
    if (n) rebuildPlan();
}

std::optional<Format> Engine::inputFormat(const Node& node, std::uint32_t bus) const {
    for (const auto& c : connections_)
        if (c.dst == &node && c.dstBus == bus) return c.format;
    return std::nullopt;
}

std::optional<Format> Engine::outputFormat(const Node& node, std::uint32_t bus) const {
    if (&node == outputNode_.get() && bus == 0) {
        const Format device = backend_->deviceFormat();
        if (device.isValid()) return device;
        return inputFormat(node, 0);
    }
    for (const auto& c : connections_)
        if (c.src == &node && c.srcBus == bus) return c.format;
    return std::nullopt;
}

// Collects a node's formats by bus number; an unconnected bus below a connected one stays empty.
// buildKernels() compares the result to decide whether a kernel can stay.
NodeFormats Engine::formatsOf(const Node& node) const {
    NodeFormats f;
    f.maxFrames = maxFrames_;
    for (const auto& c : connections_) {
        if (c.dst == &node) {
            if (f.inputs.size() <= c.dstBus) f.inputs.resize(c.dstBus + 1);
            f.inputs[c.dstBus] = c.format;
        }
        if (c.src == &node) {
            if (f.outputs.size() <= c.srcBus) f.outputs.resize(c.srcBus + 1);
            f.outputs[c.srcBus] = c.format;
        }
    }
    if (&node == outputNode_.get()) f.outputs = {outputFormat(node, 0)};
    return f;
}

// Compiles the graph into a fresh plan: order the nodes, renew rings, build kernels, link entries,
// publish. The sequence matters, as entries hold raw pointers to the kernels and rings made before
// them.
void Engine::rebuildPlan() {
    auto plan = std::make_shared<RenderPlan>();
    plan->maxFrames = maxFrames_;
    plan->sampleRate = sampleRate();
    planDeviceFormat_ = backend_->deviceFormat();

    // Everything the output node pulls, sources first.
    std::vector<Node*> order;
    std::unordered_map<const Node*, std::int32_t> index;
    // A depth-first walk without recursion. A node is pushed back as expanded beneath its sources,
    // so it is numbered after them: player to EQ to output gives 0, 1, 2. A node that does not
    // reach the output gets no entry. The walk relies on connect() refusing cycles.
    std::vector<std::pair<Node*, bool>> stack{{outputNode_.get(), false}};
    while (!stack.empty()) {
        auto [n, expanded] = stack.back();
        stack.pop_back();
        if (expanded) {
            if (index.find(n) == index.end()) {
                index[n] = std::int32_t(order.size());
                order.push_back(n);
            }
            continue;
        }
        if (index.find(n) != index.end()) continue;
        stack.push_back({n, true});
        for (const auto& c : connections_)
            if (c.dst == n && index.find(c.src) == index.end()) stack.push_back({c.src, false});
    }

    // Taps whose bus changed format get a new ring.
    for (auto& t : taps_) {
        const auto f = outputFormat(*t.node, t.bus);
        // A tap on a bus without a format is left as it is; one whose format is unchanged keeps
        // its ring and backlog.
        if (!f || (t.state && t.state->format == *f)) continue;
        auto state = std::make_shared<TapState>(*f, t.frames, t.block);
        if (!tapRunner_) tapRunner_ = std::make_unique<TapRunner>();
        // The old worker stops before the new one starts, so the block does not run on two threads
        // at once.
        if (t.state) tapRunner_->remove(t.state.get());
        tapRunner_->add(state);
        t.state = std::move(state);
    }

    buildKernels(order);
    plan->entries.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        Node* n = order[i];
        Record* r = record(*n);
        const NodeFormats& f = *r->formats;
        PlanEntry& e = plan->entries[i];
        e.kernel = r->kernel.get();
        e.inputs.resize(f.inputs.size());
        for (const auto& c : connections_)
            if (c.dst == n) e.inputs[c.dstBus] = {index.at(c.src), c.srcBus};
        e.taps.resize(std::max<std::size_t>(f.outputs.size(), 1), nullptr);
        for (const auto& t : taps_)
            if (t.node == n && t.state && t.bus < e.taps.size()) {
                e.taps[t.bus] = t.state.get();
                plan->taps.push_back(t.state);
            }
        plan->nodes.push_back(r->node);
        plan->kernels.push_back(r->kernel);
    }
    plan->output = index.at(outputNode_.get());
    publish(std::move(plan));
}

void Engine::buildKernels(const std::vector<Node*>& nodes) {
    // Kernels slow to build (the stretchers) each get a worker thread, so a
    // rewire takes as long as the slowest of them rather than their sum.
    std::vector<std::jthread> workers; // joined however this returns
    for (Node* n : nodes) {
        Record* r = record(*n);
        NodeFormats f = formatsOf(*n);
        // Unchanged formats keep the kernel and its running state, so a rewire elsewhere does not
        // disturb this node.
        if (r->kernel && r->formats && *r->formats == f) continue;
        r->formats = std::move(f); // the old kernel lives on in the old plan
        // Each worker writes only its own record's kernel, and records_ is not resized before the
        // join, so r stays valid. The formats are set before the worker starts to read them.
        if (n->makesKernelOnAnyThread())
            workers.emplace_back([n, r] { r->kernel = n->makeKernel(*r->formats); });
        else
            r->kernel = n->makeKernel(*r->formats);
    }
    // rebuildPlan() reads the kernel pointers next, so every build must have finished.
    for (auto& w : workers) w.join();
}

void Engine::publish(std::shared_ptr<RenderPlan> plan) {
    // A render that loaded the pointer earlier keeps the old plan to its end; a later one gets the
    // new plan whole.
    plan_.exchange(plan.get(), std::memory_order_seq_cst);
    std::shared_ptr<RenderPlan> old = std::exchange(planOwner_, std::move(plan));
    retireOrRelease(std::move(old)); // after the exchange: the retirer reads the epoch
}

void Engine::retireOrRelease(std::shared_ptr<const void> object) {
    if (!object) return;
    if (running_ || renderEnabled_.load() || activeRenders_.load() > 0)
        retirer_.retire(std::move(object));
    // Otherwise no render can run: released here.
}

void Engine::setMaximumFramesToRender(std::uint32_t frames) {
    // Bounds one render pass to 16 … 65536 frames; renderCycle() splits longer requests.
    frames = std::clamp<std::uint32_t>(frames, 16, 1u << 16);
    if (frames == maxFrames_) return;
    maxFrames_ = frames;
    rebuildPlan();
}

void Engine::prepare() {
    if (!planOwner_ || backend_->deviceFormat() != planDeviceFormat_) rebuildPlan();
}

Result<void> Engine::start() {
    if (running_) return {};
    prepare();
    // Enabled before the backend starts, as a callback may come before start() returns and would
    // otherwise be silent. A failed start takes this back.
    renderEnabled_.store(true);
    auto started = backend_->start();
    if (!started) {
        stopRendering();
        return started;
    }
    running_ = true;
    return {};
}

void Engine::stopRendering() {
    // The flag goes first, so callbacks arriving from here on produce silence; then the stream
    // pauses, and callbacks already counted are waited out.
    renderEnabled_.store(false);
    backend_->pause();
    // A manual pump on another thread may be inside a callback: wait it out.
    while (activeRenders_.load() > 0) std::this_thread::yield();
}

void Engine::pause() {
    stopRendering();
    // Cleared before the drain, because the retirer's test for active rendering reads it.
    running_ = false;
    retirer_.drain(); // nothing renders: everything retired goes now
}

void Engine::stop() {
    pause();
    backend_->stop();
    // Device rendering has ended by now, so kernel state can be reset from this thread.
    for (auto& r : records_)
        if (r.kernel) r.kernel->reset();
}

void Engine::installTap(Node& node, std::uint32_t bus, std::uint32_t bufferFrames, TapBlock block) {
    if (!record(node) || !block) return;
    // One tap per bus: a second replaces the first. The ring is made in rebuildPlan(), once the
    // bus has a format.
    removeTap(node, bus);
    taps_.push_back({&node, bus, bufferFrames ? bufferFrames : kDefaultTapFrames,
                     std::make_shared<TapBlock>(std::move(block)), nullptr});
    rebuildPlan();
}

void Engine::removeTap(Node& node, std::uint32_t bus) {
    auto it = std::find_if(taps_.begin(), taps_.end(), [&](const TapRecord& t) { return t.node == &node && t.bus == bus; });
    if (it == taps_.end()) return;
    // Stopping the worker means the block has finished for good when this returns. The old plan
    // may still write to the ring, which it keeps alive.
    if (it->state && tapRunner_) tapRunner_->remove(it->state.get());
    taps_.erase(it);
    rebuildPlan();
}

// Counts for the present ring only; a format change starts again at 0.
std::uint64_t Engine::droppedTapBlocks(Node& node, std::uint32_t bus) const {
    for (const auto& t : taps_)
        if (t.node == &node && t.bus == bus && t.state) return t.state->dropped.load();
    return 0;
}

int Engine::addConfigurationChangeObserver(std::function<void()> observer) {
    const int token = nextObserver_++;
    observers_[token] = std::move(observer);
    return token;
}

void Engine::removeConfigurationChangeObserver(int token) { observers_.erase(token); }

void Engine::outputConfigurationChanged(OutputBackend::Event) {
    renderEnabled_.store(false); // silence from now on; the main thread stops the stream
    // The weak pointer makes a posted call that outlives the engine do nothing.
    MainQueue::post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) handleConfigurationChange();
    });
}

// Leaves the engine stopped with a plan for the new format; an observer that wants sound again has
// to call start().
void Engine::handleConfigurationChange() {
    pause();
    backend_->stop();
    running_ = false;
    rebuildPlan(); // the output node now maps onto the new device format
    auto observers = observers_; // an observer may remove itself
    for (auto& [token, fn] : observers)
        if (fn) fn();
}

Result<void> Engine::renderOffline(std::uint32_t frames, PCMBuffer& out, std::optional<std::uint64_t> hostTime) {
    // A device callback would share sampleTime_ and the kernels with this call.
    if (running_) return makeError(errorRunning, "The engine is running on a device");
    if (frames > out.frameCapacity()) return makeError(errorBufferTooSmall, "The buffer is too small");
    prepare();
    const RenderPlan* plan = plan_.load();
    const double rate = plan->sampleRate;
    // Without a given time the stream position is used: 48000 frames already rendered at 48 kHz
    // give 1 s, so successive calls follow on.
    const std::uint64_t t = hostTime ? *hostTime : HostClock::fromSeconds(double(sampleTime_) / rate);
    ScopedFlushDenormals ftz;
    renderCycle(*plan, t, frames, out.floatChannelData(), out.format().channelCount);
    epoch_.advance();
    out.setFrameLength(frames);
    return {};
}

void Engine::renderOutput(std::uint64_t hostTime, std::uint32_t frames, float* const* channels,
                          std::uint32_t channelCount) noexcept {
    ScopedFlushDenormals ftz;
    // Counted before the flag is read. stopRendering() clears the flag before it reads the count,
    // so either this call sees the flag off or the wait there sees this call.
    activeRenders_.fetch_add(1);
    const RenderPlan* plan = renderEnabled_.load() ? plan_.load() : nullptr;
    if (plan) {
        renderCycle(*plan, hostTime, frames, channels, channelCount);
        epoch_.advance(); // after the plan's last use
    } else {
        for (std::uint32_t c = 0; c < channelCount; ++c) std::memset(channels[c], 0, sizeof(float) * frames);
    }
    activeRenders_.fetch_sub(1);
}

void Engine::renderCycle(const RenderPlan& plan, std::uint64_t hostTime, std::uint32_t frames, float* const* channels,
                         std::uint32_t channelCount) noexcept {
    const std::uint32_t used = std::min(channelCount, kMaxChannels);
    // Channels beyond kMaxChannels are silenced, as slice has no room for them.
    for (std::uint32_t c = used; c < channelCount; ++c) std::memset(channels[c], 0, sizeof(float) * frames);
    RenderContext ctx;
    ctx.plan_ = &plan;
    ctx.sampleRate_ = plan.sampleRate;
    ctx.maxFrames_ = plan.maxFrames;
    const PlanEntry& out = plan.entries[std::size_t(plan.output)];
    float* slice[kMaxChannels];
    for (std::uint32_t done = 0; done < frames;) {
        // With 10000 frames asked and a limit of 4096, the pieces are 4096, 4096 and 1808. At 48
        // kHz the second is stamped about 85 ms after the first.
        const std::uint32_t n = std::min(frames - done, plan.maxFrames);
        for (std::uint32_t c = 0; c < used; ++c) slice[c] = channels[c] + done;
        const BufferList device{slice, used, n};
        ctx.entry_ = std::uint32_t(plan.output);
        ctx.hostTime_ = hostTime + HostClock::fromSeconds(double(done) / plan.sampleRate);
        ctx.sampleTime_ = sampleTime_;
        out.kernel->render(ctx, 0, device);
        // The output node is rendered directly, not through pullInput(), so its tap is served
        // here.
        if (!out.taps.empty() && out.taps[0]) out.taps[0]->write(device);
        // Runs on across calls, so kernels see one continuous stream position.
        sampleTime_ += n;
        done += n;
    }
}

} // namespace qf::audio
