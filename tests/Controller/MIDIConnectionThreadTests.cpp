// The connection released while the port's delivery thread is busy and
// another thread keeps injecting: no callback afterwards, no race (this file
// also runs under ThreadSanitizer).
#include "Controller/MIDIConnection.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Midi/InProcessPort.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qf {
namespace {

TEST(MIDIConnectionThreads, ReleasedWhileTenThousandMessagesArrive) {
    log::TestSink quiet;
    midi::InProcessPort port;
    port.addSource("DDJ-SB2 MIDI 1", 1);
    int calls = 0;
    bool released = false;
    bool calledAfterRelease = false;
    auto connection = std::make_unique<MIDIConnection>(
        [&](const std::vector<MIDIMessage>&, const std::string&) {
            ++calls;
            calledAfterRelease |= released;
        },
        [&] { calledAfterRelease |= released; }, port.makeClient());
    ASSERT_TRUE(connection->start().has_value());

    std::atomic<int> injected{0};
    std::thread injector([&] {
        for (int i = 0; i < 10000; ++i) {
            const std::uint8_t note[] = {0x90, std::uint8_t(i & 0x7F), 0x7F};
            port.injectBytes("DDJ-SB2 MIDI 1", note, std::uint64_t(i));
            if (i % 1000 == 0) port.addSource("Other " + std::to_string(i), i + 2); // setup changes too
            injected.store(i + 1);
        }
    });
    // Some messages through, then let go mid-stream.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        MainQueue::drain();
        return calls >= 10 && injected.load() >= 100;
    }, 10000));
    connection.reset();
    released = true;
    injector.join();
    MainQueue::drain();
    EXPECT_FALSE(calledAfterRelease);
    EXPECT_GE(calls, 10);
}

} // namespace
} // namespace qf
