// The MIDI connection: event-list parsing, errors, sending, and the
// connection over a port: each row on the in-process port, and again on the
// ALSA sequencer where the kernel has one (/dev/snd/seq), with a client of
// the test's own as the device.
#include "Controller/MIDIConnection.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Midi/AlsaSequencer.h"
#include "Midi/InProcessPort.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

namespace qf {
namespace {

using midi::InProcessPort;
using midi::Packet;

// The list is labelled MIDI 1.0 whatever words it holds, so the parse tests can put MIDI 2.0 and
// SysEx words in it and show that parsing goes by each word's own type.
midi::EventList listOf(const std::vector<Packet>& packets) { return {midi::Protocol::midi1_0, packets}; }

// An explicit count lets a packet claim fewer or more words than it was given, which the count
// tests need. The copy has no bound of its own, so callers must pass no more words than the
// packet's array holds.
Packet packetOf(std::uint64_t timeStamp, std::vector<std::uint32_t> words, std::optional<std::uint32_t> count = {}) {
    Packet p;
    p.timeStamp = timeStamp;
    p.wordCount = count.value_or(std::uint32_t(words.size()));
    std::copy(words.begin(), words.end(), p.words.begin());
    return p;
}

// Drains the main queue until the condition holds (5 s at most).
template <class Pred>
bool waitFor(Pred done) {
    // Draining inside the predicate runs the queued handlers on the calling thread just before
    // each check, so the condition sees their effects. A timeout gives false, which callers turn
    // into a failed assertion.
    return QTest::qWaitFor([&] {
        MainQueue::drain();
        return done();
    }, 5000);
}

TEST(MIDIConnectionParse, KeepsChannelVoiceAndStepsOverTheRest) {
    // The top four bits of a word give its type, and the type gives the message's length: 2 and 1
    // take one word, 3 and 4 take two, 0xB takes three. The two 0x20900000 words are therefore the
    // tail of the 0xB message; a walk that stepped one word at a time would report them as
    // note-ons.
    const std::vector<Packet> packets = {packetOf(1'500'000'000, {0x20900B7F, 0x30160102, 0x20B00102, 0x40903C00,
                                                                  0x2090407F, 0x10F80000, 0xB0000000, 0x20900000,
                                                                  0x20900000, 0x21B01340})};
    const auto messages = MIDIConnection::parse(listOf(packets));
    // Ticks are nanoseconds here: 1'500'000'000 of them make 1.5 s.
    const double t = 1'500'000'000 * MIDIConnection::ticksToSeconds;
    EXPECT_DOUBLE_EQ(t, 1.5);
    // The SysEx pair's and the MIDI 2.0 note-on's second words look like
    // type 2: stepped over. Group 1 is accepted.
    EXPECT_EQ(messages, (std::vector<MIDIMessage>{{0x90, 0x0B, 0x7F, t}, {0xB0, 0x13, 0x40, t}}));
}

TEST(MIDIConnectionParse, NeverReadsPastTheCount) {
    // A message running past the count ends the walk.
    const std::vector<Packet> cut = {packetOf(0, {0x20900B7F, 0x20900C7F, 0x50000000, 0x20900D7F}, 3)};
    // The type-5 word at index 2 needs four words, but the count of 3 leaves it one, so the walk
    // stops with the two note-ons before it. The fourth word looks like a valid note-on and lies
    // outside the count, so a third message would reveal an overread.
    EXPECT_EQ(MIDIConnection::parse(listOf(cut)), (std::vector<MIDIMessage>{{0x90, 0x0B, 0x7F, 0}, {0x90, 0x0C, 0x7F, 0}}));

    // A count above 64 reads 64 words.
    std::vector<std::uint32_t> full(64);
    // The index goes into the note byte, so word 63 is 0x20903F7F and the last message proves that
    // the walk reached the end of the array in order.
    for (std::uint32_t i = 0; i < 64; ++i) full[i] = 0x20900000 | i << 8 | 0x7F;
    const std::vector<Packet> over = {packetOf(0, full, 100)};
    const auto messages = MIDIConnection::parse(listOf(over));
    ASSERT_EQ(messages.size(), 64u);
    EXPECT_EQ(messages.back(), (MIDIMessage{0x90, 63, 0x7F, 0}));

    // A type-2 word whose status is not a channel-voice one; data masked to seven bits.
    EXPECT_TRUE(MIDIConnection::parse(listOf({packetOf(0, {0x20050607})})).empty());
    // Status 0xF8 has its high bit set but is a system status, so testing the high bit alone would
    // let it through. The word above, with status 0x05, has no high bit at all.
    EXPECT_TRUE(MIDIConnection::parse(listOf({packetOf(0, {0x20F80000})})).empty());
    // Both data bytes arrive as 0xFF and come out as 0x7F.
    EXPECT_EQ(MIDIConnection::parse(listOf({packetOf(0, {0x2090FFFF})})), (std::vector<MIDIMessage>{{0x90, 0x7F, 0x7F, 0}}));
    // Packets in order, each with its own time.
    const std::vector<Packet> two = {packetOf(2'000'000'000, {0x20900B7F}), packetOf(3'000'000'000, {0x20800B00})};
    EXPECT_EQ(MIDIConnection::parse(listOf(two)),
              (std::vector<MIDIMessage>{{0x90, 0x0B, 0x7F, 2.0}, {0x80, 0x0B, 0x00, 3.0}}));
}

TEST(MIDIConnectionErrors, TextDomainAndCode) {
    // The second argument is a verb phrase that completes the sentence, so callers pass it without
    // a capital or a full stop. The code appears in the text and is also kept as a number.
    const Error e = MIDIConnection::error(-50, "open the MIDI input");
    EXPECT_EQ(e.description(), "Couldn\u2019t open the MIDI input (error -50).");
    EXPECT_EQ(e.domain, "MIDI");
    EXPECT_EQ(e.code, -50);
    EXPECT_EQ(MIDIConnection::error(7, "x").description(), "Couldn\u2019t x (error 7).");
}

// For connections whose start is expected to fail, where no message matters.
MIDIConnection::MessagesHandler ignoreMessages() {
    return [](const std::vector<MIDIMessage>&, const std::string&) {};
}

TEST(MIDIConnectionErrors, EachFailingStepOnThePort) {
    const std::pair<InProcessPort::Step, const char*> steps[] = {
        {InProcessPort::Step::client, "Couldn\u2019t create the MIDI client (error -50)."},
        {InProcessPort::Step::input, "Couldn\u2019t open the MIDI input (error -50)."},
        {InProcessPort::Step::output, "Couldn\u2019t open the MIDI output (error -50)."},
    };
    // Each step gets a fresh port and connection, so one failure can't carry over into the next
    // pass. The code set on the port must come back from start() unchanged, with text that names
    // the step that failed.
    for (const auto& [step, text] : steps) {
        InProcessPort port;
        port.failStep(step, -50);
        MIDIConnection connection(ignoreMessages(), {}, port.makeClient());
        const auto started = connection.start();
        ASSERT_FALSE(started.has_value()) << text;
        EXPECT_EQ(started.error().description(), text);
        EXPECT_EQ(started.error().code, -50);
    }
}

TEST(MIDIConnectionErrors, NoKernelSequencer) {
    // F_OK asks just whether the node exists. With a sequencer present the client could be
    // created, and the failure expected below would not occur.
    if (::access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer (/dev/snd/seq)";
    log::TestSink sink;
    testing::internal::CaptureStderr();
    // The connection lives inside the lambda, so it is destroyed before the captured text is read,
    // and anything its teardown printed would be caught too.
    auto started = [] {
        // With no backend passed in, the connection makes its default one, which is what this test
        // exercises.
        MIDIConnection connection(ignoreMessages(), {});
        return connection.start();
    }();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(started.has_value());
    // ALSA returns negated errno values; -2 is -ENOENT, the missing device node.
    EXPECT_EQ(started.error().description(), "Couldn\u2019t create the MIDI client (error -2).");
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    // alsa-lib's own complaint went to the log instead.
    bool logged = false;
    // The search is for a fragment of the library's message, since the rest of its wording can
    // differ between alsa-lib releases.
    for (const auto& line : sink.lines())
        logged |= line.category == "MIDI" && line.message.find("seq_hw") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A started connection on an in-process port.
struct PortConnection {
    // Declared before the connection, so that it is destroyed after it: members go in reverse
    // order, and the connection's client comes from this port. The same order keeps the call
    // records alive for as long as a handler could write to them.
    InProcessPort port;
    std::vector<std::pair<std::vector<MIDIMessage>, std::string>> calls;
    int setupChanges = 0;
    // Held by pointer so that a test can release the connection by itself while the port and the
    // records live on.
    std::unique_ptr<MIDIConnection> connection;

    // Both handlers capture this, so the object must stay where it was built. The connection is
    // not started here, which leaves tests free to add devices or set up failures first.
    PortConnection() {
        connection = std::make_unique<MIDIConnection>(
            [this](const std::vector<MIDIMessage>& m, const std::string& name) { calls.emplace_back(m, name); },
            [this] { ++setupChanges; }, port.makeClient());
    }
    // A void function, as ASSERT_TRUE requires. A failure here is recorded and returns from this
    // helper alone, not from the test that called it.
    void start() { ASSERT_TRUE(connection->start().has_value()); }
};

const std::vector<MIDIMessage> kNoteOn = {{0x90, 0x72, 0x7F, 0}};

TEST(MIDIConnectionSend, SixtyFourToAListAtTimeZero) {
    PortConnection c;
    c.port.addDestination("DDJ-SB2 MIDI 1");
    c.start();
    // One message more than a list takes. The last one differs from the others, so the second list
    // can be recognised by its content: B6 40 01 behind the type-2 prefix is 0x20B64001.
    std::vector<MIDIMessage> messages(65, MIDIMessage{0x90, 0x0B, 0x7F, 0});
    messages.back() = {0xB6, 0x40, 0x01, 0};
    c.connection->send(messages, "DDJ-SB2");
    // Indexed by list, then by packet, then by word: the 65 messages become two lists of one
    // packet each, with 64 words and 1 word.
    const auto sent = c.port.sent("DDJ-SB2 MIDI 1");
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].size(), 1u);
    ASSERT_EQ(sent[1].size(), 1u);
    EXPECT_EQ(sent[0][0].wordCount, 64u);
    EXPECT_EQ(sent[1][0].wordCount, 1u);
    EXPECT_EQ(sent[0][0].timeStamp, 0u);
    EXPECT_EQ(sent[1][0].timeStamp, 0u);
    EXPECT_EQ(sent[0][0].words[0], 0x20900B7Fu);
    EXPECT_EQ(sent[0][0].words[63], 0x20900B7Fu);
    EXPECT_EQ(sent[1][0].words[0], 0x20B64001u);
}

TEST(MIDIConnectionSend, NothingToSendOrNowhereToSendIt) {
    {
        PortConnection c;
        c.port.addDestination("DDJ-SB2");
        c.start();
        // The destination exists here, so an empty result can come just from the empty message
        // list.
        c.connection->send({}, "DDJ-SB2");
        c.connection->send(kNoteOn, "Studio Keys"); // no match: nothing, no message
        EXPECT_TRUE(c.port.sent("DDJ-SB2").empty());
    }
    {
        PortConnection c;
        c.port.addDestination("DDJ-SB2");
        c.port.failStep(InProcessPort::Step::output, -50);
        // The matching destination is present, but start() stopped at the output step. The send
        // that follows must do nothing instead of using a port that does not exist.
        EXPECT_FALSE(c.connection->start().has_value());
        c.connection->send(kNoteOn, "DDJ-SB2"); // the output port was never made
        EXPECT_TRUE(c.port.sent("DDJ-SB2").empty());
    }
}

TEST(MIDIConnectionSend, FirstDestinationContainingTheNameIgnoringCase) {
    PortConnection c;
    // The order of adding matters: two of these names contain the text searched for, and the
    // earlier one must win although a different name stands first.
    for (const char* name : {"Studio Keys", "DDJ-SB2 MIDI 1", "DDJ-SB2 MIDI 2"}) c.port.addDestination(name);
    c.start();
    c.connection->send(kNoteOn, "ddj-sb2");
    EXPECT_TRUE(c.port.sent("Studio Keys").empty());
    EXPECT_EQ(c.port.sent("DDJ-SB2 MIDI 1").size(), 1u);
    EXPECT_TRUE(c.port.sent("DDJ-SB2 MIDI 2").empty());
}

TEST(MIDIConnectionOnPort, StartAttachesWhatItCanAndListsEverySource) {
    log::TestSink sink;
    PortConnection c;
    c.port.addSource("Keys", 1);
    c.port.addSource("Pads", 2);
    c.port.addSource("Broken", 3);
    // One source that can't be attached doesn't make start() fail. It is missing from connected()
    // and from the log, yet sourceNames() still lists it.
    c.port.failAttach("Broken", -50);
    c.start();
    EXPECT_EQ(c.port.history(), (std::vector<std::string>{"attach Keys", "attach Pads"}));
    EXPECT_EQ(c.connection->connected().size(), 2u);
    EXPECT_EQ(sink.count("MIDI", "MIDI source connected: Keys"), 1);
    EXPECT_EQ(sink.count("MIDI", "MIDI source connected: Pads"), 1);
    EXPECT_FALSE(sink.containsPrefix("MIDI", "MIDI source connected: Broken"));
    EXPECT_EQ(c.connection->sourceNames(), (std::vector<std::string>{"Keys", "Pads", "Broken"}));

    // Tried again at the next setup change.
    c.port.failAttach("Broken", 0);
    // The added source brings the setup change that triggers the retry. Reaching four connected
    // sources takes both Broken and More, and the single setup change shows that one refresh
    // attached them together.
    c.port.addSource("More", 4);
    ASSERT_TRUE(waitFor([&] { return c.connection->connected().size() == 4; }));
    EXPECT_EQ(sink.count("MIDI", "MIDI source connected: Broken"), 1);
    EXPECT_EQ(c.setupChanges, 1);
}

TEST(MIDIConnectionOnPort, NoNameAndNoUniqueID) {
    log::TestSink sink;
    PortConnection c;
    c.port.addSource("", 5);
    // A unique id of 0 counts as having none. The source is still attached and listed by name, but
    // its messages can't be traced back to that name.
    c.port.addSource("Keys", 0);
    // 204 bytes of UTF-8 with two- and three-byte characters. It must come through whole, in the
    // list and with each message, so a fixed-size buffer or a cut at a byte count would show.
    const std::string longName = "\u00C9tude \u30AD\u30FC " + std::string(190, 'x');
    c.port.addSource(longName, 6);
    c.start();
    EXPECT_EQ(c.connection->sourceNames(), (std::vector<std::string>{"MIDI device", "Keys", longName}));
    EXPECT_EQ(sink.count("MIDI", "MIDI source connected: MIDI device"), 1);
    const std::uint8_t note[] = {0x90, 0x0B, 0x7F};
    // The port knows the first source by its real, empty name; "MIDI device" is what the
    // connection puts in its place. The order of injection decides which entry of calls belongs to
    // which source.
    for (const char* name : {"", "Keys"}) c.port.injectBytes(name, note, 0);
    c.port.injectBytes(longName, note, 0);
    ASSERT_TRUE(waitFor([&] { return c.calls.size() == 3; }));
    EXPECT_EQ(c.calls[0].second, "MIDI device");
    EXPECT_EQ(c.calls[1].second, ""); // no unique id: no name
    EXPECT_EQ(c.calls[2].second, longName);
    // This lookup explains the empty name above: id 0 gives an empty string even though Keys is
    // attached with that id. An id that no source has, such as 99, gives the same.
    EXPECT_EQ(c.connection->sourceName(0), "");
    EXPECT_EQ(c.connection->sourceName(6), longName);
    EXPECT_EQ(c.connection->sourceName(99), "");
}

TEST(MIDIConnectionOnPort, BurstOfSetupChangesMakesOneRefresh) {
    log::TestSink quiet;
    PortConnection c;
    c.start();
    // start() does a listing of its own, so the count is taken after it and the burst is measured
    // as a difference.
    const int listings = c.port.sourceListings();
    // Ids start at 1, since 0 would mean no id.
    for (int i = 0; i < 50; ++i) c.port.addSource("Source " + std::to_string(i), i + 1);
    c.port.flush(); // every notice delivered before the main thread runs
    MainQueue::drain();
    // Fifty notices lead to one more listing and one handler call, and that single listing already
    // finds all fifty sources.
    EXPECT_EQ(c.port.sourceListings(), listings + 1);
    EXPECT_EQ(c.setupChanges, 1);
    EXPECT_EQ(c.connection->connected().size(), 50u);
    // A later change gets a refresh of its own.
    c.port.removeSource("Source 0");
    c.port.flush();
    MainQueue::drain();
    EXPECT_EQ(c.setupChanges, 2);
    EXPECT_EQ(c.connection->connected().size(), 49u);
}

TEST(MIDIConnectionOnPort, CallbacksAfterReleaseDoNothing) {
    log::TestSink quiet;
    PortConnection c;
    c.port.addSource("Keys", 1);
    c.start();
    const std::uint8_t note[] = {0x90, 0x0B, 0x7F};
    c.port.injectBytes("Keys", note, 0);
    c.port.addSource("Pads", 2);
    c.port.flush(); // a message and a setup change queued on the main thread
    // The order is the point: the work is queued first, then the connection goes, then the queue
    // runs. The queued work must notice that its connection is gone; the port and the records
    // outlive it, so a late call would be counted.
    c.connection.reset();
    MainQueue::drain();
    EXPECT_TRUE(c.calls.empty());
    EXPECT_EQ(c.setupChanges, 0);
}

// ---- The same rows on the in-process port and on the ALSA sequencer ----

// A device: one port that is both a source and a destination.
class DeviceRig {
public:
    // The fixture owns its rig through a pointer to this base class.
    virtual ~DeviceRig() = default;
    virtual std::unique_ptr<midi::Backend> backend() = 0;
    virtual void add(const std::string& port) = 0;
    virtual void remove(const std::string& port) = 0;
    // The messages in these bytes from the port, now or after offsetNs.
    virtual void send(const std::string& port, const std::vector<std::uint8_t>& bytes,
                      std::optional<std::uint64_t> offsetNs = {}) = 0;
    // Every byte the port has received.
    virtual std::vector<std::uint8_t> received(const std::string& port) = 0;
};

class PortRig final : public DeviceRig {
public:
    // The client belongs to this rig's port, so the rig has to outlive the connection that
    // receives it.
    std::unique_ptr<midi::Backend> backend() override { return port.makeClient(); }
    void add(const std::string& name) override {
        // Incremented before use, so the first id is 1 and messages carry a name. Source and
        // destination share the id, and a device added again under the same name gets a new one.
        port.addSource(name, ++nextID);
        port.addDestination(name, nextID);
    }
    void remove(const std::string& name) override {
        port.removeSource(name);
        port.removeDestination(name);
    }
    void send(const std::string& name, const std::vector<std::uint8_t>& bytes,
              std::optional<std::uint64_t> offsetNs) override {
        // Without an offset the stamp is kBase itself, the same as with an offset of 0. The offset
        // goes into the stamp; nothing here waits for it to pass.
        port.injectBytes(name, bytes, kBase + offsetNs.value_or(0));
    }
    // Turns the sent words back into bytes by dropping the top one, which holds type and group:
    // 0x2090727F gives 90 72 7F. Each word yields three bytes, so this suits three-byte messages.
    std::vector<std::uint8_t> received(const std::string& name) override {
        std::vector<std::uint8_t> bytes;
        for (const auto& list : port.sent(name))
            for (const auto& packet : list)
                for (std::uint32_t i = 0; i < packet.wordCount; ++i)
                    for (int shift : {16, 8, 0}) bytes.push_back(std::uint8_t(packet.words[i] >> shift));
        return bytes;
    }

    // A fixed start time, so that the timestamp test can expect exact values.
    static constexpr std::uint64_t kBase = 1'000'000'007;
    InProcessPort port;
    std::int32_t nextID = 0;
};

class AlsaRig final : public DeviceRig {
public:
    AlsaRig() {
        // Non-blocking mode lets received() read until nothing is left and then return; in
        // blocking mode its last read would hang. If opening fails, seq_ stays null, ok() reports
        // it, and nothing else is created.
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, "DDJ-SB2 Test");
        snd_midi_event_new(256, &encoder_);
        snd_midi_event_new(256, &decoder_);
        // Makes the decoder write the status byte for every message. Otherwise a second message
        // with the same status would lose it to running status, and the bytes would not match what
        // was sent.
        snd_midi_event_no_status(decoder_, 1);
        queue_ = snd_seq_alloc_queue(seq_);
        snd_seq_start_queue(seq_, queue_, nullptr);
        // The queue's start is itself an event in the output buffer, so without this drain the
        // queue would not run and scheduled events would wait.
        snd_seq_drain_output(seq_);
    }
    ~AlsaRig() override {
        // The other handles were never created when opening failed.
        if (!seq_) return;
        snd_midi_event_free(encoder_);
        snd_midi_event_free(decoder_);
        snd_seq_close(seq_);
    }
    bool ok() const { return seq_ != nullptr; }

    std::unique_ptr<midi::Backend> backend() override { return std::make_unique<midi::AlsaSequencer>(); }
    void add(const std::string& port) override {
        // The read pair lets others subscribe to what the port sends, which makes it a source; the
        // write pair lets them subscribe it as a receiver, which makes it a destination. The
        // returned number is kept because the sequencer addresses ports by number.
        ports_[port] = snd_seq_create_simple_port(
            seq_, port.c_str(),
            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    void remove(const std::string& port) override {
        snd_seq_delete_simple_port(seq_, ports_.at(port));
        ports_.erase(port);
    }
    void send(const std::string& port, const std::vector<std::uint8_t>& bytes,
              std::optional<std::uint64_t> offsetNs) override {
        // Drops any half-finished message left over from an earlier call, so these bytes start
        // clean.
        snd_midi_event_reset_encode(encoder_);
        for (std::size_t i = 0; i < bytes.size();) {
            snd_seq_event_t ev;
            snd_seq_ev_clear(&ev);
            // The encoder takes bytes until one event is complete and returns how many it used, so
            // 90 00 7F 80 00 00 makes two passes of three bytes. An event type of NONE means that
            // no event is complete yet.
            const long used = snd_midi_event_encode(encoder_, bytes.data() + i, long(bytes.size() - i), &ev);
            // An error or no progress ends the loop, which would otherwise never advance.
            if (used <= 0) break;
            i += std::size_t(used);
            if (ev.type != SND_SEQ_EVENT_NONE) output(port, ev, offsetNs);
        }
        snd_seq_drain_output(seq_);
    }
    // A 14-bit controller as one sequencer event.
    void sendControl14(const std::string& port, int channel, int parameter, int value) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_controller(&ev, channel, parameter, value);
        // Set after the controller macro, because the macro writes its own event type.
        ev.type = SND_SEQ_EVENT_CONTROL14;
        output(port, ev, {});
        snd_seq_drain_output(seq_);
    }
    std::vector<std::uint8_t> received(const std::string& port) override {
        snd_seq_event_t* ev = nullptr;
        // Reads everything waiting; an empty queue gives a negative result and ends the loop.
        // Bytes are added to received_, so polling repeatedly returns the whole history, not just
        // the latest part.
        while (snd_seq_event_input(seq_, &ev) >= 0 && ev) {
            unsigned char bytes[16];
            const long n = snd_midi_event_decode(decoder_, bytes, sizeof bytes, ev);
            // One client receives for all its ports, so the destination number decides whose bytes
            // these are. Events that don't decode to MIDI bytes give no positive length and are
            // left out.
            for (const auto& [name, number] : ports_)
                if (n > 0 && ev->dest.port == number) received_[name].insert(received_[name].end(), bytes, bytes + n);
        }
        return received_[port];
    }

private:
    // Addresses the event to whoever subscribed to the port. The event is just buffered here, so
    // callers must drain the output afterwards.
    void output(const std::string& port, snd_seq_event_t& ev, std::optional<std::uint64_t> offsetNs) {
        snd_seq_ev_set_source(&ev, ports_.at(port));
        snd_seq_ev_set_subs(&ev);
        if (offsetNs) {
            snd_seq_real_time_t at{unsigned(*offsetNs / 1'000'000'000), unsigned(*offsetNs % 1'000'000'000)};
            // The 1 makes the time relative to the queue's present time: an offset of 20'000'000
            // becomes 0 s and 20'000'000 ns from now. Direct events bypass the queue.
            snd_seq_ev_schedule_real(&ev, queue_, 1, &at);
        } else {
            snd_seq_ev_set_direct(&ev);
        }
        snd_seq_event_output(seq_, &ev);
    }

    snd_seq_t* seq_ = nullptr;
    snd_midi_event_t* encoder_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
    int queue_ = -1;
    std::map<std::string, int> ports_;
    std::map<std::string, std::vector<std::uint8_t>> received_;
};

enum class Service { inProcess, alsa };

class MIDIConnectionRows : public testing::TestWithParam<Service> {
protected:
    static constexpr const char* kDevice = "DDJ-SB2 Test MIDI 1";

    // A skip returns from here before the connection is made, and the test body then does not run.
    void SetUp() override {
        if (GetParam() == Service::inProcess) {
            rig_ = std::make_unique<PortRig>();
        } else {
            if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
                GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq absent): the ALSA rows did not run";
            // Kept in its own type until ok() has been asked, since the base class has no such
            // call.
            auto alsa = std::make_unique<AlsaRig>();
            if (!alsa->ok()) GTEST_SKIP() << "the ALSA sequencer would not open a test client";
            rig_ = std::move(alsa);
        }
        connection_ = std::make_unique<MIDIConnection>(
            [this](const std::vector<MIDIMessage>& m, const std::string& name) {
                // Once a handler runs off the main thread the flag stays false, so a single check
                // at the end covers every call.
                onMain_ &= MainQueue::isMainThread();
                calls_.emplace_back(m, name);
            },
            [this] {
                onMain_ &= MainQueue::isMainThread();
                ++setupChanges_;
            },
            rig_->backend());
    }

    bool alsa() const { return GetParam() == Service::alsa; }
    void start() { ASSERT_TRUE(connection_->start().has_value()); }
    // Counts log lines since the start of the test, so a device that was removed and attached
    // again counts 2. Naming the device leaves out other sources a machine's sequencer may have.
    std::size_t deviceAttaches() const { return std::size_t(sink_.count("MIDI", std::string("MIDI source connected: ") + kDevice)); }
    // Joins the calls in order, because how many messages share a call depends on the service.
    std::vector<MIDIMessage> messages() const {
        std::vector<MIDIMessage> all;
        for (const auto& call : calls_) all.insert(all.end(), call.first.begin(), call.first.end());
        return all;
    }
    // The message bytes, times left out.
    static std::vector<std::array<int, 3>> bytesOf(const std::vector<MIDIMessage>& ms) {
        std::vector<std::array<int, 3>> out;
        for (const auto& m : ms) out.push_back({m.status, m.data1, m.data2});
        return out;
    }
    // Waits for at least n, so surplus messages end the wait too and then fail the exact
    // comparison that follows.
    bool waitForMessages(std::size_t n) { return waitFor([&] { return messages().size() >= n; }); }

    log::TestSink sink_;
    std::unique_ptr<DeviceRig> rig_;
    std::vector<std::pair<std::vector<MIDIMessage>, std::string>> calls_;
    int setupChanges_ = 0;
    bool onMain_ = true;
    // Declared last and so destroyed first, while the rig, the log sink and the records its
    // handlers write to still exist.
    std::unique_ptr<MIDIConnection> connection_;
};

TEST_P(MIDIConnectionRows, SourceAddedFromAnotherThread) {
    start();
    // Joined at once: the change comes from another thread, but the rig, which has no lock, is
    // never used by two threads together.
    std::thread([&] { rig_->add(kDevice); }).join();
    ASSERT_TRUE(waitFor([&] { return deviceAttaches() == 1; }));
    // A lower bound, since one added port may bring more than one notice.
    EXPECT_GE(setupChanges_, 1);
    std::thread([&] {
        // Three sends of two messages each, a note-on and its note-off, give the six awaited
        // below. The note number tells the sends apart, so the comparison also checks their order.
        for (int i = 0; i < 3; ++i) rig_->send(kDevice, {0x90, std::uint8_t(i), 0x7F, 0x80, std::uint8_t(i), 0x00});
    }).join();
    ASSERT_TRUE(waitForMessages(6));
    EXPECT_TRUE(onMain_);
    for (const auto& call : calls_) EXPECT_EQ(call.second, kDevice);
    std::vector<std::array<int, 3>> want;
    for (int i = 0; i < 3; ++i) want.insert(want.end(), {{0x90, i, 0x7F}, {0x80, i, 0x00}});
    EXPECT_EQ(bytesOf(messages()), want);
    // One call per event list (the sequencer puts a source's events read in one wake into one list).
    if (!alsa()) {
        EXPECT_EQ(calls_.size(), 3u);
    }
}

TEST_P(MIDIConnectionRows, Timestamps) {
    rig_->add(kDevice);
    start();
    rig_->send(kDevice, {0x90, 0x0B, 0x7F}, 0);
    rig_->send(kDevice, {0x90, 0x0C, 0x7F}, 20'000'000);
    ASSERT_TRUE(waitForMessages(2));
    const auto ms = messages();
    if (alsa()) {
        // Each offset counts from its own send, so the gap is 20 ms plus the time between the two
        // calls; the tolerance of 2 ms covers that and scheduling jitter.
        EXPECT_NEAR(ms[1].time - ms[0].time, 0.020, 0.002);
    } else {
        // Exact equality works because the expected value comes from the same multiplication as
        // the message's time.
        EXPECT_EQ(ms[0].time, double(PortRig::kBase) * MIDIConnection::ticksToSeconds);
        EXPECT_EQ(ms[1].time, double(PortRig::kBase + 20'000'000) * MIDIConnection::ticksToSeconds);
    }
}

TEST_P(MIDIConnectionRows, RemovedThenAddedBack) {
    rig_->add(kDevice);
    start();
    // No wait is needed: a source present beforehand is attached by the time start() returns.
    ASSERT_EQ(deviceAttaches(), 1u);
    rig_->remove(kDevice);
    // Waiting here lets the connection see the device gone before it returns, unlike the next
    // test, where both changes are pending at once.
    ASSERT_TRUE(waitFor([&] { return connection_->connected().empty(); }));
    rig_->add(kDevice);
    ASSERT_TRUE(waitFor([&] { return deviceAttaches() == 2 && connection_->connected().size() == 1; }));
    rig_->send(kDevice, {0xB0, 0x13, 0x40});
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(calls_.back().second, kDevice);
}

TEST_P(MIDIConnectionRows, RemovedAndAddedBeforeTheMainThreadRuns) {
    rig_->add(kDevice);
    start();
    const auto before = connection_->connected();
    rig_->remove(kDevice);
    rig_->add(kDevice); // ALSA: the same client and port numbers again
    // Nothing drains the queue between the removal and the adding, so the first refresh finds a
    // device of the same name. The second attach in the log proves that it was not mistaken for
    // the old one, whose subscription has ended.
    ASSERT_TRUE(waitFor([&] { return deviceAttaches() == 2; }));
    ASSERT_TRUE(waitFor([&] { return connection_->connected().size() == 1; }));
    EXPECT_NE(connection_->connected(), before); // a new source, not the stale one
    rig_->send(kDevice, {0x90, 0x0B, 0x7F});
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(calls_.back().second, kDevice);
}

TEST_P(MIDIConnectionRows, SysExBetweenChannelMessages) {
    rig_->add(kDevice);
    start();
    rig_->send(kDevice, {0x90, 0x0B, 0x7F});
    rig_->send(kDevice, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    rig_->send(kDevice, {0xB0, 0x13, 0x40});
    ASSERT_TRUE(waitForMessages(2));
    std::vector<std::array<int, 3>> want = {{0x90, 0x0B, 0x7F}, {0xB0, 0x13, 0x40}};
    if (auto* seq = dynamic_cast<AlsaRig*>(rig_.get())) {
        // The value 16383 is 0x3FFF, seven set bits in each half. The upper half goes out on
        // controller 19 (0x13) and the lower on 19 + 32 = 51 (0x33), both as 0x7F.
        seq->sendControl14(kDevice, 0, 19, 16383); // one event, two messages
        ASSERT_TRUE(waitForMessages(4));
        want.insert(want.end(), {{0xB0, 0x13, 0x7F}, {0xB0, 0x33, 0x7F}});
    } else {
        rig_->send(kDevice, {0x90, 0x0C, 0x7F}); // what follows the SysEx still arrives
        ASSERT_TRUE(waitForMessages(3));
        want.push_back({0x90, 0x0C, 0x7F});
    }
    EXPECT_EQ(bytesOf(messages()), want);
}

TEST_P(MIDIConnectionRows, SendToTheDevice) {
    rig_->add(kDevice);
    start();
    connection_->send(kNoteOn, "DDJ-SB2");
    const std::vector<std::uint8_t> want = {0x90, 0x72, 0x7F};
    // Delivery to the device needs nothing from the main queue, so this waits without draining it.
    // Comparing the whole history means that an extra byte fails as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig_->received(kDevice) == want; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Services, MIDIConnectionRows, testing::Values(Service::inProcess, Service::alsa),
                         [](const testing::TestParamInfo<Service>& info) {
                             // Used as the last part of each test's name, where letters, digits
                             // and underscores are allowed.
                             return info.param == Service::inProcess ? "InProcessPort" : "AlsaSequencer";
                         });

} // namespace
} // namespace qf
