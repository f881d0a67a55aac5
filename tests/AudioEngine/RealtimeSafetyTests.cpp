// The render path under a full load — two playing decks with key lock, four
// effects each, loops, seeks, tempo changes and a track swap — pumped by
// hand on a thread of its own: that thread allocates nothing, frees
// nothing, takes no lock and makes no system call, and whatever the main
// thread replaced is released there, after the render epoch moved past it.
#include "RealtimeTestSupport.h"

#include "Audio/MixerNode.h"
#include "Audio/NullOutput.h"
#include "AllocCounter.h"
#include "Core/HostClock.h"
#include "Core/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

using namespace qf;

namespace {

// ---- System calls: a seccomp filter on the pump thread only ----
//
// Every system call but the three a thread needs to return from the signal
// handler and to end traps (SIGSYS); the handler counts it while the thread
// renders, remembers the first few numbers and makes the call fail with
// ENOSYS so the thread goes on. The filter cannot be lifted, so the thread
// does nothing after arming but render, spin on atomics and end.

std::atomic<bool> g_counting{false};
std::atomic<int> g_trapped{0};
constexpr int kRememberedCalls = 8;
std::atomic<long> g_trappedNumbers[kRememberedCalls];

void onSigsys(int, siginfo_t* info, void* context) {
    if (g_counting.load(std::memory_order_relaxed)) {
        const int n = g_trapped.fetch_add(1, std::memory_order_relaxed);
        if (n < kRememberedCalls) g_trappedNumbers[n].store(info->si_syscall, std::memory_order_relaxed);
    }
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
}

// Arms the filter on the calling thread; false where the system refuses.
bool armSyscallTrap() {
#if defined(__x86_64__)
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof(program) / sizeof(program[0])), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
#else
    return false;
#endif
}

class SigsysHandler {
public:
    SigsysHandler() {
        struct sigaction sa {};
        sa.sa_sigaction = onSigsys;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGSYS, &sa, &previous_);
    }
    ~SigsysHandler() { sigaction(SIGSYS, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

// ---- The pump thread ----

struct Pump {
    enum State { starting, refused, rendering, finished };
    std::atomic<int> state{starting};
    std::atomic<std::uint32_t> allowed{0}; // blocks the main thread lets it render
    std::atomic<std::uint32_t> done{0};
    std::uint64_t allocations = 0, frees = 0, locks = 0;
};

constexpr std::uint32_t kBlockFrames = 256;
constexpr std::uint32_t kTotalBlocks = 1875; // 10 s at 48 kHz
constexpr std::uint32_t kStepBlocks = 25;    // a main-thread change every 0.13 s of audio

void pumpThread(audio::NullOutputBackend& backend, Pump& pump, bool trapSyscalls) {
    if (trapSyscalls && !armSyscallTrap()) {
        pump.state.store(Pump::refused);
        return;
    }
    test::AllocCounter::reset();
    test::AllocCounter::watchThisThread(true);
    g_counting.store(true);
    pump.state.store(Pump::rendering);
    const double rate = audio::NullOutputBackend::kSampleRate;
    for (std::uint32_t block = 0; block < kTotalBlocks; ++block) {
        while (pump.allowed.load() <= block) {
        } // a spin, not a wait: a wait is a system call
        backend.pump(kBlockFrames, HostClock::fromSeconds(double(block) * kBlockFrames / rate));
        pump.done.store(block + 1);
    }
    g_counting.store(false);
    test::AllocCounter::watchThisThread(false);
    pump.allocations = test::AllocCounter::allocations();
    pump.frees = test::AllocCounter::frees();
    pump.locks = test::AllocCounter::locks();
    pump.state.store(Pump::finished);
}

bool waitUntil(const std::function<bool()>& done, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace

TEST(RealtimeSafety, RenderThreadAllocatesLocksAndCallsNothingThroughTenSecondsOfTwoBusyDecks) {
    QF_SKIP_WITHOUT_ALLOC_COUNTER();
    auto owned = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::manual);
    audio::NullOutputBackend& backend = *owned;
    auto engine = DJEngine::make(2, std::move(owned));
    ASSERT_TRUE(engine);
    engine->setPreferredBufferFrames(kBlockFrames);
    ASSERT_TRUE(engine->start());
    test::setUpBusyDecks(*engine);
    MainQueue::drain();

    SigsysHandler handler;
    g_trapped.store(0);
    Pump pump;
    std::thread thread(pumpThread, std::ref(backend), std::ref(pump), true);
    ASSERT_TRUE(waitUntil([&] { return pump.state.load() != Pump::starting; }));
    if (pump.state.load() == Pump::refused) {
        thread.join();
        GTEST_SKIP() << "seccomp filters are refused here; the render thread's system calls go unchecked";
    }

    // Changes from the main thread between steps, at fixed points of the
    // audio. A swapped track and a detached node must outlive the render
    // calls that could still read them.
    std::weak_ptr<const DecodedTrack> swappedTrack;
    std::weak_ptr<audio::Node> detachedNode;
    bool swappedAliveAfterSwap = false, detachedAliveAfterDetach = false;
    std::uint32_t allowed = 0;
    const auto renderUpTo = [&](std::uint32_t blocks) {
        allowed = std::min(kTotalBlocks, blocks);
        pump.allowed.store(allowed);
        return waitUntil([&] { return pump.done.load() >= pump.allowed.load(); });
    };
    for (std::uint32_t step = 0; allowed < kTotalBlocks; ++step) {
        test::applyChange(*engine, step);
        if (step == 10) {
            // Hands on both platters, a move every display frame.
            for (std::uint32_t move = 0; move < test::kScratchMoves; ++move) {
                test::applyScratchMove(*engine, move);
                MainQueue::advance(0.016);
                ASSERT_TRUE(renderUpTo(allowed + test::kScratchMoveBlocks)) << "scratch move " << move;
            }
        }
        if (step == 30) {
            swappedTrack = engine->decks()[1]->track();
            engine->decks()[1]->load(test::clickTrack(30, 1.0f / 3.0f));
            engine->decks()[1]->play();
            swappedAliveAfterSwap = !swappedTrack.expired();
        }
        if (step == 20) {
            auto node = std::make_shared<audio::MixerNode>();
            engine->avEngine().attach(node);
            detachedNode = node;
        }
        if (step == 40) {
            engine->avEngine().detach(*detachedNode.lock());
            detachedAliveAfterDetach = !detachedNode.expired();
        }
        MainQueue::advance(0.2); // runs every due drain of the retirement lists
        ASSERT_TRUE(renderUpTo(allowed + kStepBlocks)) << "step " << step;
    }
    ASSERT_TRUE(waitUntil([&] { return pump.state.load() == Pump::finished; }));
    thread.join();

    EXPECT_EQ(pump.allocations, 0u) << "allocations on the render thread";
    EXPECT_EQ(pump.frees, 0u) << "frees on the render thread";
    EXPECT_EQ(pump.locks, 0u) << "locks taken on the render thread";
    const int trapped = g_trapped.load();
    std::string numbers;
    for (int i = 0; i < std::min(trapped, kRememberedCalls); ++i)
        numbers += " " + std::to_string(g_trappedNumbers[i].load());
    EXPECT_EQ(trapped, 0) << "system calls on the render thread, first numbers:" << numbers;

    EXPECT_TRUE(engine->decks()[0]->isPlaying());
    EXPECT_TRUE(engine->decks()[1]->isPlaying());
    EXPECT_GT(engine->masterPeak().meteredBuffers(), 0u) << "audio reached the master meter";

    // Retirement: released on this thread, only once rendering moved on,
    // and the lists are empty after the run.
    EXPECT_TRUE(swappedAliveAfterSwap) << "the old track was released while a render call could read it";
    EXPECT_TRUE(detachedAliveAfterDetach) << "the detached node was released while a render call could read it";
    EXPECT_TRUE(swappedTrack.expired()) << "the swapped-out track was never released";
    EXPECT_TRUE(detachedNode.expired()) << "the detached node was never released";
    MainQueue::advance(0.2);
    EXPECT_EQ(engine->decks()[0]->retiredCount(), 0u);
    EXPECT_EQ(engine->decks()[1]->retiredCount(), 0u);
    EXPECT_EQ(engine->avEngine().retirer().pending(), 0u);
    engine->stop();
}

TEST(RealtimeSafety, AfterARateChangeTheRebuiltStretchersRenderWithoutAllocating) {
    QF_SKIP_WITHOUT_ALLOC_COUNTER();
    // The stretchers are warmed on worker threads at make and again at the
    // rewire; the render thread must find them ready both times.
    auto owned = std::make_unique<audio::FakeOutputBackend>();
    audio::FakeOutputBackend& backend = *owned;
    auto engine = DJEngine::make(2, std::move(owned));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->start());
    test::setUpBusyDecks(*engine);
    for (int pad = 0; pad < 8; ++pad) {
        engine->sampler().load(pad, test::clickTrack(4, 0.25, 440 + 20 * pad));
        engine->sampler().setRate(pad, 0.5f + 0.25f * float(pad));
        engine->sampler().play(pad, true, 0);
    }
    MainQueue::drain();
    struct Row {
        const char* name;
        double rate;
    };
    for (const Row& row : {Row{"after make", 48000}, Row{"after the rewire to 44.1 kHz", 44100}}) {
        if (row.rate != engine->outputSampleRate()) {
            backend.changeDeviceFormat(row.rate, 2);
            MainQueue::drain();
            ASSERT_EQ(engine->outputSampleRate(), row.rate) << row.name;
            ASSERT_TRUE(engine->isRunning()) << row.name;
        }
        for (int block = 0; block < 20; ++block) backend.pump(kBlockFrames, 0); // engage, settle
        qf::test::AllocCounter::Scope watch;
        for (int block = 0; block < 200; ++block) {
            if (block == 100) engine->decks()[0]->setTempo(0.93);
            backend.pump(kBlockFrames, 0);
        }
        EXPECT_EQ(watch.allocations(), 0u) << row.name;
        EXPECT_EQ(watch.frees(), 0u) << row.name;
    }
}
