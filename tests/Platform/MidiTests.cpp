// The MIDI service's pieces: the byte reader and the in-process port.
#include "Core/MainQueue.h"
#include "Midi/ByteReader.h"
#include "Midi/InProcessPort.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qf::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Message = std::array<int, 3>;

// The channel messages among the words (what the connection keeps).
std::vector<Message> channelMessages(const std::vector<std::uint32_t>& words) {
    std::vector<Message> out;
    for (std::uint32_t w : words) {
        EXPECT_TRUE(w >> 28 == 1 || w >> 28 == 2) << std::hex << w; // nothing but system and channel words
        // The top four bits give the word's type and the low three bytes the message: 0x20900B7F
        // has type 2 and yields 0x90, 0x0B, 0x7F.
        if (w >> 28 == 2) out.push_back({int(w >> 16 & 0xFF), int(w >> 8 & 0xFF), int(w & 0xFF)});
    }
    return out;
}

TEST(MidiByteReader, Table) {
    struct Row {
        const char* name;
        std::vector<Bytes> reads; // one read per entry, on one reader
        std::vector<Message> want;
    };
    // In "a message cut short" the 0x80 arrives when 0x90 has only one of its two data bytes, so
    // the first message is dropped whole. In "one data byte, running" each byte after 0xC5
    // completes a message, and the unused third number is 0.
    const Row rows[] = {
        {"running status", {{0x90, 0x0B, 0x7F, 0x0C, 0x7F}}, {{0x90, 0x0B, 0x7F}, {0x90, 0x0C, 0x7F}}},
        {"real time inside a message", {{0x90, 0x0B, 0xF8, 0x7F}}, {{0x90, 0x0B, 0x7F}}},
        {"real time around a status", {{0xFE, 0x90, 0xFF, 0x0B, 0x7F}}, {{0x90, 0x0B, 0x7F}}},
        {"SysEx clears running status", {{0xB0, 0x13, 0x7F, 0xF0, 0x01, 0x02, 0x03, 0xF7, 0x33, 0x00}}, {{0xB0, 0x13, 0x7F}}},
        {"a status ends a SysEx", {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x90, 0x40, 0x7F}}, {{0x90, 0x40, 0x7F}}},
        {"SysEx over two reads", {{0xF0, 0x01, 0x02}, {0x03, 0xF8, 0xF7, 0x90, 0x0B, 0x7F}}, {{0x90, 0x0B, 0x7F}}},
        {"data without status", {{0x0B, 0x7F}}, {}},
        {"a message cut short", {{0x90, 0x0B, 0x80, 0x0C, 0x00}}, {{0x80, 0x0C, 0x00}}},
        {"undefined status", {{0xF4, 0x0B, 0x7F}}, {}},
        {"one data byte, running", {{0xC5, 0x10, 0x11}}, {{0xC5, 0x10, 0x00}, {0xC5, 0x11, 0x00}}},
        {"pitch bend", {{0xE3, 0x00, 0x40}}, {{0xE3, 0x00, 0x40}}},
        {"a message over two reads", {{0xB6, 0x40}, {0x01}}, {{0xB6, 0x40, 0x01}}},
        {"undefined real time", {{0x90, 0x0B, 0xF9, 0xFD, 0x7F}}, {{0x90, 0x0B, 0x7F}}},
        {"system common clears running status", {{0x90, 0x0B, 0x7F, 0xF2, 0x01, 0x02, 0x0C, 0x7F}}, {{0x90, 0x0B, 0x7F}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh reader for each row keeps running status from leaking between rows, while the
        // reads within a row share it.
        ByteReader reader;
        std::vector<std::uint32_t> words;
        for (const Bytes& bytes : row.reads) reader.read(bytes, words);
        EXPECT_EQ(channelMessages(words), row.want);
    }
}

TEST(MidiByteReader, SystemMessagesAreTypeOneWords) {
    ByteReader reader;
    std::vector<std::uint32_t> words;
    reader.read(Bytes{0xF8, 0xF2, 0x01, 0x02, 0xF1, 0x05, 0xF6, 0xF0, 0x01, 0xFA, 0xF7}, words);
    // Type 1 fills the top of each word, then status and data follow, with zeros for missing data:
    // 0xF1 0x05 becomes 0x10F10500. The SysEx itself yields no word, yet the 0xFA inside it does.
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x10F80000, 0x10F20102, 0x10F10500, 0x10F60000, 0x10FA0000}));
    // One data byte is still owed here. Without the reset, the 0x40 would complete the message and
    // add a sixth word.
    reader.read(Bytes{0x95, 0x3C}, words);
    reader.reset(); // forgets the message in progress
    reader.read(Bytes{0x40}, words);
    EXPECT_EQ(words.size(), 5u);
}

// A client of the port, recording what its delivery thread hands over.
struct Recorder {
    // Guards the fields below while callbacks write them. The tests read them without the lock,
    // which is sound only after flush has let pending deliveries finish.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::vector<Message>, std::int32_t>> lists;
    std::vector<std::uint64_t> times;
    int setupChanges = 0;
    bool onMain = false;

    Backend::Receive receive() {
        return [this](const EventList& list, std::int32_t refCon) {
            std::lock_guard lock(mutex);
            // The flag is sticky: a single callback on the main thread leaves it set for the rest
            // of the test.
            onMain |= MainQueue::isMainThread();
            std::vector<std::uint32_t> words;
            for (const Packet& p : list.packets) {
                times.push_back(p.timeStamp);
                // A packet's word storage may be larger than its content, so only the first
                // wordCount words are taken.
                words.insert(words.end(), p.words.begin(), p.words.begin() + p.wordCount);
            }
            lists.emplace_back(channelMessages(words), refCon);
            changed.notify_all();
        };
    }
    Backend::SetupChanged setup() {
        return [this] {
            std::lock_guard lock(mutex);
            onMain |= MainQueue::isMainThread();
            ++setupChanges;
        };
    }
};

// The client's callbacks hold a plain pointer to the recorder, so the recorder must outlive the
// client. The tests declare it first, which destroys it later.
std::unique_ptr<Backend> startedClient(InProcessPort& port, Recorder& recorder) {
    auto client = port.makeClient();
    EXPECT_EQ(client->createClient("Test", recorder.setup()), 0);
    EXPECT_EQ(client->createInputPort("Input", recorder.receive()), 0);
    EXPECT_EQ(client->createOutputPort("Output"), 0);
    return client;
}

TEST(MidiInProcessPort, EachSourceKeepsItsOwnReadingState) {
    InProcessPort port;
    port.addSource("A", 1);
    port.addSource("B", 2);
    Recorder recorder;
    auto client = startedClient(port, recorder);
    // The unique ID is given as the connection's refCon, and it comes back with each list to tell
    // the sources apart.
    for (const Endpoint& source : client->sources()) ASSERT_EQ(client->connectSource(source.handle, source.uniqueID), 0);
    port.injectBytes("A", Bytes{0x90, 0x0B, 0x7F}, 10);
    port.injectBytes("B", Bytes{0xF0, 0x01}, 20); // B's SysEx leaves A's running status alone
    port.injectBytes("A", Bytes{0x0C, 0x7F}, 30);
    port.flush();
    // Three injections give two lists, because B's unfinished SysEx produced no words to deliver.
    ASSERT_EQ(recorder.lists.size(), 2u);
    EXPECT_EQ(recorder.lists[0], (std::pair<std::vector<Message>, std::int32_t>{{{0x90, 0x0B, 0x7F}}, 1}));
    EXPECT_EQ(recorder.lists[1], (std::pair<std::vector<Message>, std::int32_t>{{{0x90, 0x0C, 0x7F}}, 1}));
    EXPECT_EQ(recorder.times, (std::vector<std::uint64_t>{10, 30}));
    EXPECT_FALSE(recorder.onMain); // delivered on the port's own thread
}

TEST(MidiInProcessPort, HandlesAreNeverReusedAndChangesAreAnnounced) {
    InProcessPort port;
    Recorder recorder;
    auto client = startedClient(port, recorder);
    port.addSource("A", 1);
    const EndpointHandle first = client->sources().at(0).handle;
    ASSERT_EQ(client->connectSource(first, 1), 0);
    port.removeSource("A");
    port.addSource("A", 1);
    const auto now = client->sources();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0].handle, first);
    // The old attachment does not reach the new source.
    port.inject("A", std::vector<std::uint32_t>{0x20900B7F}, 0);
    port.flush();
    EXPECT_TRUE(recorder.lists.empty());
    // The client was started before any source existed, so it hears of all three changes: added,
    // removed, added again.
    EXPECT_EQ(recorder.setupChanges, 3);
    // A stale handle cannot be connected, but disconnecting it succeeds, so a client may clean up
    // after its source has gone. The refused connection leaves no entry in the history.
    EXPECT_EQ(client->connectSource(first, 1), -ENOENT);
    EXPECT_EQ(client->disconnectSource(first), 0);
    EXPECT_EQ(port.history(), (std::vector<std::string>{"attach A", "detach A"}));
}

TEST(MidiInProcessPort, StoppedClientGetsNothingMore) {
    InProcessPort port;
    port.addSource("A", 1);
    Recorder recorder;
    auto client = startedClient(port, recorder);
    ASSERT_EQ(client->connectSource(client->sources().at(0).handle, 1), 0);
    // Stopping comes before the injection and the new source, so neither callback may run, even
    // though the connection was made earlier.
    client->stop();
    port.inject("A", std::vector<std::uint32_t>{0x20900B7F}, 0);
    port.addSource("B", 2);
    port.flush();
    EXPECT_TRUE(recorder.lists.empty());
    EXPECT_EQ(recorder.setupChanges, 0);
}

} // namespace
} // namespace qf::midi
