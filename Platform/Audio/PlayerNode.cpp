/*
 * Plays queued buffers and files into the graph. Each schedule, play or stop call builds a new
 * Program and publishes it by an atomic pointer swap, so the render thread reads a program that no
 * longer changes. The kernel walks its segments with a cursor kept in Shared, taking samples from
 * buffers or from chunks that a loader thread per file fills. Segment ends pass through a
 * lock-free ring to a completion thread, which calls the handlers once the end has been heard.
 */
#include "Audio/PlayerNode.h"

#include "Audio/Engine.h"
#include "Core/HostClock.h"
#include "Media/AudioFileReader.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qf::audio {

namespace {

// A file decoded into fixed-size chunks. The chunk table is sized for the
// longest file up front, so the loader never moves anything the render
// thread reads: it fills a chunk, stores its pointer, then publishes the
// frame count (release); the render thread reads the count (acquire) and
// only frames below it.
struct FileLoad {
    // Counted per channel: a chunk holds one plane of this length after another, so a stereo chunk
    // is 65536 * 2 floats.
    static constexpr std::uint32_t kChunkFrames = 1u << 16;
    static constexpr std::uint32_t kReadFrames = 8192;

    explicit FileLoad(Format f) : format(f) {
        const double maxFrames = PlayerNode::kMaxFileSeconds * f.sampleRate;
        // The extra entry covers the part chunk that the cast cuts off: 100 s at 48000 Hz is 73.2
        // chunks, which gives 74 entries.
        chunks.assign(std::size_t(maxFrames / kChunkFrames) + 1, nullptr);
    }
    // The loader works on this object through a raw pointer, so it must be joined before the
    // chunks are freed. The join can last as long as the read in progress, so the last reference
    // must not be dropped on the render thread.
    ~FileLoad() {
        cancel.store(true);
        if (loader.joinable()) loader.join();
        for (float* c : chunks) std::free(c);
    }

    std::uint64_t capacity() const { return std::uint64_t(chunks.size()) * kChunkFrames; }

    // Loader thread: appends n frames of `channels` planes, mapped onto the
    // format's channels (mono to every channel). False when memory ran out
    // or the table is full.
    bool append(const float* const* planes, int channels, std::uint64_t n) {
        const std::uint32_t outChannels = format.channelCount;
        std::uint64_t total = written;
        for (std::uint64_t i = 0; i < n;) {
            if (total >= capacity()) return false;
            const std::size_t chunk = std::size_t(total / kChunkFrames);
            const std::uint32_t offset = std::uint32_t(total % kChunkFrames);
            // Chunks are allocated as the loader reaches them, so a short file costs little more
            // than the table.
            if (!chunks[chunk]) {
                chunks[chunk] = static_cast<float*>(std::malloc(sizeof(float) * kChunkFrames * outChannels));
                if (!chunks[chunk]) return false;
            }
            // A run stops at the chunk's end: with 65000 frames written, a read of 8192 puts 536
            // into the first chunk and 7656 into the second.
            const auto k = std::uint32_t(std::min<std::uint64_t>(n - i, kChunkFrames - offset));
            for (std::uint32_t c = 0; c < outChannels; ++c) {
                float* dst = chunks[chunk] + std::size_t(c) * kChunkFrames + offset;
                // File channels beyond the format's are dropped, and format channels that a
                // multichannel file lacks are filled with silence, since malloc leaves them
                // undefined.
                if (int(c) < channels)
                    std::memcpy(dst, planes[c] + i, sizeof(float) * k);
                else if (channels == 1)
                    std::memcpy(dst, planes[0] + i, sizeof(float) * k);
                else
                    std::memset(dst, 0, sizeof(float) * k);
            }
            i += k;
            total += k;
            written = total;
            frames.store(total, std::memory_order_release);
        }
        return true;
    }

    // Loader thread. The first `skipSeconds` of the file are decoded and
    // dropped (the reader cannot seek), so a file can resume part-way.
    void decode(std::unique_ptr<media::AudioFileReader> reader, double skipSeconds) {
        const int channels = std::max(1, reader->channelCount());
        const double inRate = reader->sampleRate();
        // Counted at the file's own rate, as frames are dropped before resampling: 1.5 s at 44100
        // Hz is 66150 frames. A negative start counts as 0.
        auto skip = std::int64_t(std::llround(std::max(0.0, skipSeconds) * inRate));
        const auto planeCount = std::size_t(channels);
        std::vector<std::vector<float>> in(planeCount, std::vector<float>(kReadFrames, 0.0f));
        std::vector<float*> inPlanes;
        for (auto& p : in) inPlanes.push_back(p.data());

        SwrContext* swr = nullptr;
        std::vector<std::vector<float>> out;
        std::vector<float*> outPlanes;
        int outCapacity = 0;
        // Compared in whole hertz, which is what the resampler is given. At equal rates the frames
        // go to append() as read.
        if (std::lround(inRate) != std::lround(format.sampleRate)) {
            AVChannelLayout layout;
            av_channel_layout_default(&layout, channels);
            // The layout is the same on both sides: only the rate changes here, and append() maps
            // the channels.
            if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLTP, int(std::lround(format.sampleRate)), &layout,
                                    AV_SAMPLE_FMT_FLTP, int(std::lround(inRate)), 0, nullptr) < 0 ||
                swr_init(swr) < 0)
                swr_free(&swr);
            av_channel_layout_uninit(&layout);
            // swr_free() nulls the pointer, so this catches a failed setup. Finishing with no
            // frames makes the kernel skip the segment instead of waiting for it.
            if (!swr) {
                finish();
                return;
            }
            // Room for one full read plus a margin for frames the resampler held back: 8192 frames
            // from 44100 to 48000 Hz make 8917, so the capacity is 9173.
            outCapacity = int(std::ceil(kReadFrames * format.sampleRate / inRate)) + 256;
            out.assign(std::size_t(channels), std::vector<float>(std::size_t(outCapacity)));
            for (auto& p : out) outPlanes.push_back(p.data());
        }

        bool ok = true;
        while (ok && !cancel.load(std::memory_order_relaxed)) {
            auto got = reader->read(inPlanes.data(), channels, kReadFrames);
            if (!got || *got == 0) break; // damage ends the file where it starts
            if (skip > 0) {
                // With 10000 frames to skip and full reads, the first read of 8192 is dropped
                // whole; the second loses 1808, and its other 6384 move to the front of the
                // planes.
                const std::int64_t dropped = std::min(skip, *got);
                skip -= dropped;
                if (dropped == *got) continue;
                for (auto& plane : in)
                    std::memmove(plane.data(), plane.data() + dropped, sizeof(float) * std::size_t(*got - dropped));
                *got -= dropped;
            }
            if (!swr) {
                ok = append(inPlanes.data(), channels, std::uint64_t(*got));
                continue;
            }
            const int made = swr_convert(swr, reinterpret_cast<std::uint8_t**>(outPlanes.data()), outCapacity,
                                         const_cast<const std::uint8_t**>(reinterpret_cast<std::uint8_t**>(inPlanes.data())),
                                         int(*got));
            if (made < 0) break;
            ok = append(outPlanes.data(), channels, std::uint64_t(made));
        }
        // The resampler's tail.
        while (swr && ok && !cancel.load(std::memory_order_relaxed)) {
            // Null input drains the frames the resampler still holds, in pieces of at most
            // outCapacity, until it returns 0. Without this the file's last moments would be lost.
            const int made = swr_convert(swr, reinterpret_cast<std::uint8_t**>(outPlanes.data()), outCapacity, nullptr, 0);
            if (made <= 0) break;
            ok = append(outPlanes.data(), channels, std::uint64_t(made));
        }
        swr_free(&swr);
        // Reached after the end of the file, damage, a full table or a cancel alike, so the kernel
        // does not wait for frames that will not come.
        finish();
    }

    // Stored after the last update of `frames`, so whoever sees true (acquire) also sees the final
    // count.
    void finish() { complete.store(true, std::memory_order_release); }

    const Format format;
    // Entries stay null until the loader gets there; only those below `frames` may be read.
    std::vector<float*> chunks;
    std::uint64_t written = 0; // loader thread only
    std::atomic<std::uint64_t> frames{0};
    std::atomic<bool> complete{false};
    std::atomic<bool> cancel{false};
    std::thread loader;
};

} // namespace

// One queued item: either `buffer` or `file` is set, and the kernel takes a segment without a
// buffer to be a file.
struct PlayerNode::Segment {
    std::uint64_t completion = 0; // 0: none
    // Honoured for buffers only.
    bool loops = false;
    std::shared_ptr<const PCMBuffer> buffer;
    std::shared_ptr<FileLoad> file;
};

// Immutable once published.
struct PlayerNode::Program {
    std::uint64_t session = 0; // a new session (stop) starts the render over
    // A copied program shares its segments with the old one. Within a session they are only
    // appended, so the render cursor's index stays valid across a publish.
    std::vector<std::shared_ptr<const Segment>> segments;
    bool playing = false;
    std::uint64_t startHostTime = 0; // 0: with the next block
};

// What the node, its kernels and the completion thread share.
struct PlayerNode::Shared {
    struct Ended {
        std::uint64_t completion;
        std::uint64_t hostTime; // when the segment's last frame has been heard
    };
    static constexpr std::uint32_t kRing = 64;

    // Main thread writes (exchange), render thread reads (acquire).
    std::atomic<const Program*> published{nullptr};

    // Render thread only.
    std::uint64_t session = ~0ull;
    // The cursor: an index into the program's segments and a frame within that segment. It lives
    // here and not in the kernel, so a newly made kernel carries on where the last one stood.
    std::size_t segment = 0;
    std::uint64_t frame = 0;
    // Set once the start time has been reached; only a new session clears it.
    bool started = false;
    std::atomic<std::uint64_t> underruns{0};
    // Render thread writes after each block, main thread reads: where the
    // cursor stands (relaxed; exact while the engine is stopped).
    std::atomic<std::uint64_t> cursorSession{~0ull}, cursorSegment{0}, cursorFrame{0};

    // Render thread → completion thread: ended segments (single producer,
    // single consumer; dropped when full, which 64 entries never are).
    Ended ring[kRing];
    // Both only grow, and a slot is the count modulo kRing: 70 written and 10 read means 60
    // waiting, with the next one going to slot 6.
    std::atomic<std::uint64_t> ringWrite{0}, ringRead{0};

    void pushEnded(std::uint64_t completion, std::uint64_t hostTime) {
        const std::uint64_t w = ringWrite.load(std::memory_order_relaxed);
        // The acquire pairs with run()'s release of ringRead, so a slot is reused only after its
        // entry has been copied out.
        if (w - ringRead.load(std::memory_order_acquire) >= kRing) return;
        ring[w % kRing] = {completion, hostTime};
        ringWrite.store(w + 1, std::memory_order_release);
    }

    // Main thread and completion thread, under the mutex.
    std::mutex mutex;
    std::condition_variable wake;
    // Keyed by completion id; a handler leaves the map when it becomes due or when stop() takes
    // it.
    std::map<std::uint64_t, Completion> handlers;
    // Handlers released by stop(), to be called without waiting for a host time.
    std::vector<Completion> fireNow;
    bool quit = false;
    // Starts at 1 because 0 marks a segment without a completion.
    std::uint64_t nextCompletion = 1;
    std::thread thread; // started with the first completion

    void run() {
        std::vector<Ended> pending;
        std::unique_lock lock(mutex);
        while (!quit) {
            // The render thread pushes to the ring without waking anyone, so while handlers are
            // outstanding the ring is polled every millisecond. With none left, the thread sleeps
            // until notified.
            if (handlers.empty() && fireNow.empty())
                wake.wait(lock, [&] { return quit || !handlers.empty() || !fireNow.empty(); });
            else
                wake.wait_for(lock, std::chrono::milliseconds(1));
            if (quit) break;
            // Ends are moved to `pending` at once, since their host time may still lie ahead and
            // the ring slots should be free again.
            for (std::uint64_t r = ringRead.load(std::memory_order_relaxed),
                               w = ringWrite.load(std::memory_order_acquire);
                 r < w; ++r) {
                pending.push_back(ring[r % kRing]);
                ringRead.store(r + 1, std::memory_order_release);
            }
            std::vector<Completion> due = std::move(fireNow);
            fireNow.clear();
            const std::uint64_t now = HostClock::now();
            // An end whose time has not come stays pending. One whose handler is gone was
            // overtaken by stop() and is dropped, so no handler is called twice.
            std::erase_if(pending, [&](const Ended& e) {
                if (now < e.hostTime) return false;
                auto it = handlers.find(e.completion);
                if (it != handlers.end()) {
                    due.push_back(std::move(it->second));
                    handlers.erase(it);
                }
                return true;
            });
            if (due.empty()) continue;
            // Handlers run unlocked: a slow one does not block the main thread in addCompletion()
            // or stop(), and one that needs the mutex does not deadlock.
            lock.unlock();
            for (auto& fn : due)
                if (fn) fn();
            lock.lock();
        }
    }
};

namespace {

// Holds no playback state of its own, only a share of the node's, which it keeps alive.
class PlayerKernel final : public NodeKernel {
public:
    explicit PlayerKernel(std::shared_ptr<PlayerNode::Shared> shared) : s_(std::move(shared)) {}

    // Render thread.
    void render(RenderContext& ctx, std::uint32_t bus, const BufferList& out) override {
        // Split off because it returns early in several places; the cursor is published after each
        // of them.
        renderCursor(ctx, bus, out);
        PlayerNode::Shared& s = *s_;
        s.cursorSession.store(s.session, std::memory_order_relaxed);
        s.cursorSegment.store(s.segment, std::memory_order_relaxed);
        s.cursorFrame.store(s.frame, std::memory_order_relaxed);
    }

private:
    void renderCursor(RenderContext& ctx, std::uint32_t, const BufferList& out) {
        // Cleared first, so an early return, a late start or a channel without a source leaves
        // silence.
        out.clear();
        PlayerNode::Shared& s = *s_;
        const PlayerNode::Program* p = s.published.load(std::memory_order_acquire);
        if (!p) return;
        // The same session keeps the cursor, so scheduling more or calling play() does not restart
        // anything. The initial ~0 differs from the first program's session 0, so the first block
        // resets too.
        if (p->session != s.session) {
            s.session = p->session;
            s.segment = 0;
            s.frame = 0;
            s.started = false;
        }
        if (!p->playing) return;
        const std::uint32_t n = out.frameCount;
        // Frames of this pull per second heard: a time-pitch unit downstream
        // pulls ahead of the output and at its own pace.
        const double rate = ctx.sampleRate() * ctx.pullRate();
        std::uint32_t i = 0;
        if (!s.started) {
            // The check also keeps the unsigned subtraction from wrapping. At 48000 frames per
            // second a start 10 ms ahead is frame 480: a block of 512 begins there, while a block
            // of 256 stays silent and the next one looks again.
            if (p->startHostTime > ctx.pullHostTime()) {
                const double ahead = double(p->startHostTime - ctx.pullHostTime()) * rate / HostClock::ticksPerSecond;
                const double offset = std::round(ahead);
                if (offset >= double(n)) return;
                i = std::uint32_t(offset);
            }
            s.started = true;
        }
        while (i < n && s.segment < p->segments.size()) {
            const PlayerNode::Segment& seg = *p->segments[s.segment];
            if (seg.buffer) {
                const PCMBuffer& b = *seg.buffer;
                const std::uint64_t length = b.frameLength();
                // Met by an empty buffer, as the code after the copy already handles a normal end.
                // An empty looping buffer ends as well, because wrapping it would spin here
                // without filling a frame.
                if (s.frame >= length) {
                    if (seg.loops && length > 0) {
                        s.frame = 0;
                        continue;
                    }
                    ended(seg, ctx, i, rate);
                    continue;
                }
                const auto k = std::uint32_t(std::min<std::uint64_t>(n - i, length - s.frame));
                const std::uint32_t inChannels = b.format().channelCount;
                for (std::uint32_t c = 0; c < out.channelCount; ++c) {
                    // ~0u marks an output channel with no source, which stays silent; a mono
                    // buffer feeds every channel.
                    const std::uint32_t from = c < inChannels ? c : (inChannels == 1 ? 0 : ~0u);
                    if (from != ~0u) std::memcpy(out.channels[c] + i, b.channel(from) + s.frame, sizeof(float) * k);
                }
                i += k;
                s.frame += k;
                // Ended as soon as the last frame is copied, even if the block is now full, so the
                // completion is reported from this block.
                if (s.frame >= length && !seg.loops) ended(seg, ctx, i, rate);
                else if (s.frame >= length) s.frame = 0; // sample-exact wrap
            } else {
                const FileLoad& f = *seg.file;
                // Read before `frames`: if it is true, the count loaded next is final. In the
                // other order the loader could append and finish in between, and the file's end
                // would be cut off.
                const bool complete = f.complete.load(std::memory_order_acquire);
                const std::uint64_t available = f.frames.load(std::memory_order_acquire);
                if (s.frame >= available) {
                    if (complete) {
                        ended(seg, ctx, i, rate);
                        continue;
                    }
                    s.underruns.fetch_add(1, std::memory_order_relaxed); // wait for the loader
                    // The rest of the block stays silent and the cursor does not move, so playback
                    // resumes later with no frame skipped.
                    return;
                }
                const auto k = std::uint32_t(std::min<std::uint64_t>(n - i, available - s.frame));
                const std::uint32_t channels = std::min(out.channelCount, f.format.channelCount);
                // Copies up to each chunk border: from frame 65400, a run of 512 takes 136 frames
                // from one chunk and 376 from the next.
                for (std::uint32_t done = 0; done < k;) {
                    const std::uint64_t at = s.frame + done;
                    const float* chunk = f.chunks[std::size_t(at / FileLoad::kChunkFrames)];
                    const auto offset = std::uint32_t(at % FileLoad::kChunkFrames);
                    const std::uint32_t run = std::min(k - done, FileLoad::kChunkFrames - offset);
                    for (std::uint32_t c = 0; c < channels; ++c)
                        std::memcpy(out.channels[c] + i + done, chunk + std::size_t(c) * FileLoad::kChunkFrames + offset,
                                    sizeof(float) * run);
                    done += run;
                }
                i += k;
                // The end of a file is noticed on the next pass or, if the block is full, at frame
                // 0 of the next block.
                s.frame += k;
            }
        }
    }

    // Reports the end, then moves to the next segment. atFrame is the block position just after
    // the last frame, turned into host ticks: 240 frames at a rate of 48000 is 5 ms after the
    // block's host time. The 0.5 rounds to the nearest tick.
    void ended(const PlayerNode::Segment& seg, RenderContext& ctx, std::uint32_t atFrame, double rate) {
        PlayerNode::Shared& s = *s_;
        if (seg.completion)
            s.pushEnded(seg.completion,
                        ctx.pullHostTime() + std::uint64_t(double(atFrame) / rate * HostClock::ticksPerSecond + 0.5));
        ++s.segment;
        s.frame = 0;
    }

    std::shared_ptr<PlayerNode::Shared> s_;
};

} // namespace

// Publishes an empty program, so program_ is set from the start and the other methods can use it
// unchecked.
PlayerNode::PlayerNode() : shared_(std::make_shared<Shared>()) { publish(std::make_shared<Program>()); }

// Handlers the completion thread has not yet taken are dropped uncalled, and one that is running
// is waited for. The thread uses Shared through a raw pointer, so it is joined before the node
// lets go of it.
PlayerNode::~PlayerNode() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->quit = true;
        shared_->handlers.clear();
        shared_->fireNow.clear();
    }
    shared_->wake.notify_all();
    if (shared_->thread.joinable()) shared_->thread.join();
}

std::shared_ptr<NodeKernel> PlayerNode::makeKernel(const NodeFormats&) { return std::make_shared<PlayerKernel>(shared_); }

// `published` is a bare pointer and program_ owns its target. While the engine runs, a block may
// still be reading the old program, so the retirer takes it over. Otherwise it is released here,
// which may wait for the loader of a dropped file.
void PlayerNode::publish(std::shared_ptr<const Program> next) {
    shared_->published.exchange(next.get(), std::memory_order_seq_cst);
    std::shared_ptr<const Program> old = std::exchange(program_, std::move(next));
    // After the exchange: the retirer reads the epoch. A stopped engine runs
    // no render, so the old program goes at once.
    if (old && engine() && engine()->isRunning()) engine()->retirer().retire(std::move(old));
}

// Called before the segment is published, so its end cannot arrive ahead of its handler. Returns 0
// for an empty handler, and then no thread is started.
std::uint64_t PlayerNode::addCompletion(Completion completion) {
    if (!completion) return 0;
    std::lock_guard lock(shared_->mutex);
    const std::uint64_t id = shared_->nextCompletion++;
    shared_->handlers.emplace(id, std::move(completion));
    if (!shared_->thread.joinable()) shared_->thread = std::thread([s = shared_.get()] { s->run(); });
    shared_->wake.notify_all();
    return id;
}

void PlayerNode::scheduleBuffer(std::shared_ptr<const PCMBuffer> buffer, bool loops, Completion completion) {
    if (!buffer) return;
    auto seg = std::make_shared<Segment>();
    seg->buffer = std::move(buffer);
    // A looping buffer does not end by itself: segments queued behind it are not reached, and its
    // handler runs only after stop().
    seg->loops = loops;
    seg->completion = addCompletion(std::move(completion));
    auto next = std::make_shared<Program>(*program_);
    next->segments.push_back(std::move(seg));
    publish(std::move(next));
}

// Prefers the node's connection format, then stereo at the engine's rate, then the fallback rate
// when detached. Files are converted to this while decoding, so the choice is fixed when the file
// is scheduled.
Format PlayerNode::scheduleFormat() const {
    if (!engine()) return Format::standard(Engine::kFallbackSampleRate, 2);
    if (auto f = engine()->outputFormat(*this, 0)) return *f;
    return Format::standard(engine()->sampleRate(), 2);
}

Result<void> PlayerNode::scheduleFile(const std::string& path, Completion completion, double startSeconds) {
    // Opened on the calling thread, so a bad path is returned as an error; only the decoding runs
    // in the background.
    auto reader = media::AudioFileReader::open(path);
    if (!reader) {
        const auto& e = reader.error();
        // A code of 0 becomes -1, so a failure does not carry the success value.
        return makeError(e.code ? e.code : -1, e.reason.empty() ? "The file could not be opened" : e.reason);
    }
    auto load = std::make_shared<FileLoad>(scheduleFormat());
    // The thread gets a raw pointer on purpose: with a shared one it could drop the last reference
    // itself, and the destructor would then join its own thread.
    load->loader = std::thread(
        [l = load.get(), r = std::move(*reader), startSeconds]() mutable { l->decode(std::move(r), startSeconds); });
    auto seg = std::make_shared<Segment>();
    seg->file = std::move(load);
    seg->completion = addCompletion(std::move(completion));
    auto next = std::make_shared<Program>(*program_);
    next->segments.push_back(std::move(seg));
    publish(std::move(next));
    return {};
}

void PlayerNode::play() { play(0); }

void PlayerNode::play(std::uint64_t atHostTime) {
    // While playing, another call changes nothing, not even the start time; stop() has to come
    // first.
    if (program_->playing) return;
    auto next = std::make_shared<Program>(*program_);
    next->playing = true;
    next->startHostTime = atHostTime;
    publish(std::move(next));
}

// The fresh program has no segments and is not playing, and its new session number makes the
// kernel reset its cursor at the next block.
void PlayerNode::stop() {
    auto next = std::make_shared<Program>();
    next->session = program_->session + 1;
    publish(std::move(next));
    std::lock_guard lock(shared_->mutex);
    // Outstanding handlers are called too, on the completion thread and not inside this call.
    for (auto& [id, fn] : shared_->handlers) shared_->fireNow.push_back(std::move(fn));
    shared_->handlers.clear();
    shared_->wake.notify_all();
}

bool PlayerNode::isPlaying() const { return program_->playing; }

double PlayerNode::fileSecondsPlayed() const {
    // After stop() the cursor still describes the old session until a block has been rendered, so
    // it counts as 0.
    if (shared_->cursorSession.load(std::memory_order_relaxed) != program_->session) return 0;
    const std::uint64_t segment = shared_->cursorSegment.load(std::memory_order_relaxed);
    // The index equals the size once the last segment has ended.
    if (segment >= program_->segments.size()) return 0;
    const Segment& seg = *program_->segments[std::size_t(segment)];
    if (!seg.file) return 0;
    // Counted from where decoding began, so scheduleFile()'s startSeconds is not included: 96000
    // frames at 48000 Hz is 2 s.
    return double(shared_->cursorFrame.load(std::memory_order_relaxed)) / seg.file->format.sampleRate;
}

std::uint64_t PlayerNode::underruns() const { return shared_->underruns.load(std::memory_order_relaxed); }

bool PlayerNode::isDecoding() const {
    // Looks at all segments of the session, as those already played stay in the program until
    // stop().
    for (const auto& seg : program_->segments)
        if (seg->file && !seg->file->complete.load(std::memory_order_acquire)) return true;
    return false;
}

} // namespace qf::audio
