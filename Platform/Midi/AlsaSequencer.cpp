/*
 * Connects the program to the ALSA sequencer as one client with a hidden notice port, an input
 * port and an output port. createClient() must come first; it starts the thread that polls the
 * sequencer, turns incoming events into packets and hands them to the callbacks. createInputPort()
 * adds the timestamp queue and opens the gate for packets, and connectSource() then attaches
 * senders. The caller's threads and the input thread share the sequencer handle and the maps under
 * one mutex, which is let go before a callback runs. Port exits raise generation counts, so old
 * handles are turned away instead of reaching a newcomer.
 */
#include "Midi/AlsaSequencer.h"
#include "Midi/ByteReader.h"
#include "Core/AlsaMessages.h"
#include "Core/Decimal.h"
#include "Core/HostClock.h"
#include "Core/Log.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace qf::midi {
namespace {

// Two full light refreshes are 208 events; the pool and buffer take more.
constexpr int kOutputEvents = 512;
// list() asks for both bits: a port that can be read but not subscribed to is of no use as a
// source. The destinations work the same way with the write bits.
constexpr unsigned kSourceCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kDestinationCaps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// Client and port numbers each fit in 8 bits, so the key is unique: client 128, port 3 gives
// 32771.
int pairKey(int client, int port) { return client << 8 | port; }

// A handle is (generation, client, port): the generation tells apart the
// ports the kernel gives the same numbers in turn.
EndpointHandle makeHandle(int client, int port, std::uint64_t generation) {
    // Generation 2 of client 20, port 1 gives 2 * 65536 + 20 * 256 + 1 = 136193. addressOf() takes
    // it apart again, so the two must change together.
    return generation << 16 | EndpointHandle(client) << 8 | EndpointHandle(port);
}
struct Address {
    int client, port;
    std::uint64_t generation;
};
Address addressOf(EndpointHandle h) { return {int(h >> 8 & 0xFF), int(h & 0xFF), h >> 16}; }

// Folds the ASCII letters only; other bytes, such as those of accented letters in UTF-8, must
// match exactly.
bool containsIgnoringCase(std::string_view text, std::string_view part) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// The port's name when it already says which device it is, else both.
std::string displayName(std::string_view client, std::string_view port) {
    // Client "Synth" with port "Synth MIDI 1" shows as "Synth MIDI 1"; with port "Port 1" it shows
    // as "Synth Port 1". An empty name on either side leaves the other alone.
    if (port.empty()) return std::string(client);
    if (client.empty() || containsIgnoringCase(port, client)) return std::string(port);
    return std::string(client) + " " + std::string(port);
}

// The events let through to the receiver. Others, such as clock or system exclusive, return false
// and are dropped by run().
bool isChannelVoice(int type) {
    switch (type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
    case SND_SEQ_EVENT_KEYPRESS:
    case SND_SEQ_EVENT_CONTROLLER:
    case SND_SEQ_EVENT_PGMCHANGE:
    case SND_SEQ_EVENT_CHANPRESS:
    case SND_SEQ_EVENT_PITCHBEND:
    case SND_SEQ_EVENT_CONTROL14:
    case SND_SEQ_EVENT_NONREGPARAM:
    case SND_SEQ_EVENT_REGPARAM: return true;
    default: return false;
    }
}

// Our own attaches make PORT_SUBSCRIBED/UNSUBSCRIBED: they never count.
bool isSetupChange(int type) {
    switch (type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE: return true;
    default: return false;
    }
}

} // namespace

struct AlsaSequencer::Impl {
    std::mutex mutex; // every alsa-lib call on seq, and the maps below
    snd_seq_t* seq = nullptr;
    int self = -1, noticePort = -1, inPort = -1, outPort = -1, queue = -1;
    std::uint64_t queueOriginNs = 0; // host time at which our queue read 0
    // The decoder turns events into bytes on the input thread, the encoder bytes into events in
    // send(). Both keep state between calls, so they are used under the mutex and reset before
    // each message.
    snd_midi_event_t* decoder = nullptr;
    snd_midi_event_t* encoder = nullptr;
    // Rises when a port goes (or its client): the next port on those numbers is new.
    std::unordered_map<int, std::uint64_t> portGenerations;
    std::unordered_map<int, std::uint64_t> clientGenerations;
    // The reference value of each attached source; kept after a detach, so
    // events still queued from it arrive with it.
    std::unordered_map<int, std::int32_t> refCons;
    bool refusing = false; // in a run of sends the kernel refused

    SetupChanged onSetupChanged; // set before the thread starts
    Receive onReceive;           // set before `receiving`
    // Set once `onReceive` is in place. Until then the input thread reads and drops packets, so
    // the callback is never called while empty or half assigned.
    std::atomic<bool> receiving{false};
    // An eventfd that stop() writes to; it ends the input thread's wait, which has no timeout.
    int wakeFd = -1;
    std::vector<pollfd> fds; // the sequencer's, then wakeFd
    std::thread thread;

    // The sum of both counts, with 0 for numbers that never went away. As each count only rises,
    // the sum can't return to a value that an older handle carries: a client gone once and its
    // port gone twice make 3.
    std::uint64_t generation(int client, int port) const {
        auto c = clientGenerations.find(client);
        auto p = portGenerations.find(pairKey(client, port));
        return (c == clientGenerations.end() ? 0 : c->second) + (p == portGenerations.end() ? 0 : p->second);
    }
    // Asked under the mutex before a handle's numbers are used. False means that the port it named
    // is gone, even if another port answers to the same numbers.
    bool current(const Address& a) const { return a.generation == generation(a.client, a.port); }

    std::vector<Endpoint> list(unsigned caps);
    void run();
    void noteAnnouncement(const snd_seq_event_t& ev);
    std::uint64_t stamp(const snd_seq_event_t& ev) const;
};

// Walks the clients and, inside each, the ports. Handles carry the generation of this moment, so a
// list goes stale when a port exits. Empty when no client is open.
std::vector<Endpoint> AlsaSequencer::Impl::list(unsigned caps) {
    std::lock_guard lock(mutex);
    std::vector<Endpoint> out;
    if (!seq) return out;
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_alloca(&clientInfo);
    snd_seq_port_info_alloca(&portInfo);
    // The query returns the entry after the given number, so -1 starts at the first one; the same
    // goes for the ports below.
    snd_seq_client_info_set_client(clientInfo, -1);
    while (snd_seq_query_next_client(seq, clientInfo) >= 0) {
        const int client = snd_seq_client_info_get_client(clientInfo);
        // The system client and our own ports are left out, so the program is never offered to
        // itself.
        if (client == SND_SEQ_CLIENT_SYSTEM || client == self) continue;
        const char* clientName = snd_seq_client_info_get_name(clientInfo);
        snd_seq_port_info_set_client(portInfo, client);
        snd_seq_port_info_set_port(portInfo, -1);
        while (snd_seq_query_next_port(seq, portInfo) >= 0) {
            const unsigned cap = snd_seq_port_info_get_capability(portInfo);
            // All the wanted bits must be there, not just one, and ports marked as not for export
            // stay hidden.
            if ((cap & SND_SEQ_PORT_CAP_NO_EXPORT) || (cap & caps) != caps) continue;
            const int port = snd_seq_port_info_get_port(portInfo);
            const char* portName = snd_seq_port_info_get_name(portInfo);
            out.push_back({makeHandle(client, port, generation(client, port)),
                           displayName(clientName ? clientName : "", portName ? portName : ""),
                           std::int32_t(client * 256 + port)});
        }
    }
    return out;
}

// Called with the mutex held. The subscript creates a count at 0 on the first exit, so the
// generation goes from 0 to 1 and handles made before stop matching.
void AlsaSequencer::Impl::noteAnnouncement(const snd_seq_event_t& ev) {
    if (ev.type == SND_SEQ_EVENT_PORT_EXIT) ++portGenerations[pairKey(ev.data.addr.client, ev.data.addr.port)];
    if (ev.type == SND_SEQ_EVENT_CLIENT_EXIT) ++clientGenerations[ev.data.addr.client];
}

// When the sequencer took the message, never when this thread woke: a burst
// read in one wake keeps its gaps.
std::uint64_t AlsaSequencer::Impl::stamp(const snd_seq_event_t& ev) const {
    // An event without a real-time stamp gets the present host time. With one, an origin of 5 s
    // and a queue time of 1.25 s make 6250000000 ns.
    if ((ev.flags & SND_SEQ_TIME_STAMP_MASK) != SND_SEQ_TIME_STAMP_REAL) return HostClock::now();
    return queueOriginNs + std::uint64_t(ev.time.time.tv_sec) * 1000000000ull + ev.time.time.tv_nsec;
}

// The input thread's body. One wake reads everything waiting under the mutex, then calls back
// without it, so a callback may use methods that lock, such as sources() or send(). It must not
// call stop(), which would have the thread join itself.
void AlsaSequencer::Impl::run() {
    pthread_setname_np(pthread_self(), "MIDI in");
    std::vector<pollfd> polled = fds;
    ByteReader reader;
    std::vector<std::uint32_t> words;
    std::vector<Packet> packets;
    struct Run {
        std::size_t begin;
        std::int32_t refCon;
    };
    std::vector<Run> runs;
    // Kept from one wake to the next, so an overrun that spans several wakes is logged once. A
    // wake without losses clears it.
    bool overrunning = false;
    for (;;) {
        for (auto& p : polled) p.revents = 0;
        if (poll(polled.data(), nfds_t(polled.size()), -1) < 0) {
            if (errno == EINTR) continue;
            log::error(log::Category::MIDI, "MIDI input stopped (error " + decimal(-errno) + ").");
            return;
        }
        // Checked before any input is read: once stop() has written, waiting events are left
        // alone.
        if (polled.back().revents & POLLIN) return; // stop()
        bool setupChanged = false, overran = false;
        packets.clear();
        runs.clear();
        {
            std::lock_guard lock(mutex);
            for (;;) {
                snd_seq_event_t* ev = nullptr;
                const int got = snd_seq_event_input(seq, &ev);
                // The handle stays usable after an overrun, so reading goes on with the events
                // that did arrive.
                if (got == -ENOSPC) { // the kernel dropped events: we fell behind
                    if (!overrunning) log::notice(log::Category::MIDI, "MIDI input overrun: events were lost.");
                    overrunning = overran = true;
                    continue;
                }
                if (got < 0 || !ev) break; // -EAGAIN: nothing more for now
                // Announcements are judged here and never reach the MIDI path. Several in one wake
                // lead to a single call of onSetupChanged, while exits are still counted one by
                // one.
                if (ev->source.client == SND_SEQ_CLIENT_SYSTEM && ev->source.port == SND_SEQ_PORT_SYSTEM_ANNOUNCE) {
                    if (isSetupChange(ev->type)) {
                        setupChanged = true;
                        noteAnnouncement(*ev);
                    }
                    continue;
                }
                if (ev->dest.port != inPort || !isChannelVoice(ev->type)) continue;
                unsigned char bytes[16];
                // Forgets the previous message, so the decoder starts afresh with this event.
                snd_midi_event_reset_decode(decoder);
                const long n = snd_midi_event_decode(decoder, bytes, sizeof bytes, ev);
                if (n <= 0) continue;
                words.clear();
                reader.reset();
                reader.read({bytes, std::size_t(n)}, words);
                // The bytes made no complete message, so there is no packet to send on.
                if (words.empty()) continue;
                auto ref = refCons.find(pairKey(ev->source.client, ev->source.port));
                const std::int32_t refCon = ref == refCons.end() ? 0 : ref->second;
                // A run is a stretch of packets with the same reference value. Values A, A, B, A
                // start runs at packets 0, 2 and 3; the order of arrival is kept, so A is not
                // merged.
                if (runs.empty() || runs.back().refCon != refCon) runs.push_back({packets.size(), refCon});
                Packet& packet = packets.emplace_back();
                packet.timeStamp = stamp(*ev);
                // Words beyond the packet's fixed room are cut off, and the count always matches
                // what was copied.
                packet.wordCount = std::uint32_t(std::min(words.size(), kMaxPacketWords));
                std::copy_n(words.begin(), packet.wordCount, packet.words.begin());
            }
        }
        if (!overran) overrunning = false;
        // Told before the packets of the same wake are delivered, so the receiver can learn of a
        // changed setup first.
        if (setupChanged) onSetupChanged();
        // Pairs with the release store in createInputPort(): whoever sees true also sees the
        // finished `onReceive`.
        if (!receiving.load(std::memory_order_acquire)) continue;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            // A run ends where the next begins, the last one at the end of the packets. The span
            // points into this thread's vector, which the next wake clears, so a receiver must
            // copy what it wants to keep.
            const std::size_t end = i + 1 < runs.size() ? runs[i + 1].begin : packets.size();
            onReceive(EventList{Protocol::midi1_0, std::span(packets).subspan(runs[i].begin, end - runs[i].begin)},
                      runs[i].refCon);
        }
    }
}

AlsaSequencer::AlsaSequencer() : d_(std::make_unique<Impl>()) {}

// The thread is stopped before anything it uses is freed, and before the mutex is taken: it may
// need that mutex to finish its round, and the join would then wait forever.
AlsaSequencer::~AlsaSequencer() {
    stop();
    std::lock_guard lock(d_->mutex);
    if (d_->decoder) snd_midi_event_free(d_->decoder);
    if (d_->encoder) snd_midi_event_free(d_->encoder);
    if (d_->seq) snd_seq_close(d_->seq);
    if (d_->wakeFd >= 0) ::close(d_->wakeFd);
}

// Returns 0 or a negative errno value. If opening fails, the call can be repeated; after a later
// failure the handle stays open until the destructor, and another call gets -EBUSY.
int AlsaSequencer::createClient(const std::string& name, SetupChanged onSetupChanged) {
    alsa::installMessageHandler();
    std::lock_guard lock(d_->mutex);
    if (d_->seq) return -EBUSY;
    int r = snd_seq_open(&d_->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (r < 0) {
        d_->seq = nullptr;
        return r;
    }
    snd_seq_t* seq = d_->seq;
    if ((r = snd_seq_set_client_name(seq, name.c_str())) < 0) return r;
    d_->self = snd_seq_client_id(seq);
    if ((r = snd_seq_set_client_pool_output(seq, kOutputEvents)) < 0) return r;
    // Raised only when too small, so that a whole burst of 512 events fits in the buffer before it
    // has to be drained.
    if (snd_seq_get_output_buffer_size(seq) < kOutputEvents * sizeof(snd_seq_event_t) &&
        (r = snd_seq_set_output_buffer_size(seq, kOutputEvents * sizeof(snd_seq_event_t))) < 0)
        return r;
    // Hidden from other programs: only the announcements come here.
    r = snd_seq_create_simple_port(seq, "Notices", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                   SND_SEQ_PORT_TYPE_APPLICATION);
    if (r < 0) return r;
    d_->noticePort = r;
    // Subscribes to the system's announcements, the source of both the setup callback and the
    // generation counts.
    if ((r = snd_seq_connect_from(seq, d_->noticePort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE)) < 0)
        return r;
    if ((r = snd_midi_event_new(16, &d_->decoder)) < 0) return r;
    snd_midi_event_no_status(d_->decoder, 1); // every message with its status
    if ((r = snd_midi_event_new(16, &d_->encoder)) < 0) return r;
    d_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d_->wakeFd < 0) return -errno;
    const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
    if (count <= 0) return count < 0 ? count : -EINVAL;
    // One slot more than the sequencer needs. Ours has to be the last, as run() looks for the stop
    // signal in polled.back().
    d_->fds.resize(std::size_t(count) + 1);
    if ((r = snd_seq_poll_descriptors(seq, d_->fds.data(), unsigned(count), POLLIN)) < 0) return r;
    d_->fds.back() = {d_->wakeFd, POLLIN, 0};
    d_->onSetupChanged = std::move(onSetupChanged);
    // Started last: run() uses the descriptors, the decoder and the callback set above. The bare
    // pointer holds because the destructor joins the thread before Impl goes.
    d_->thread = std::thread([impl = d_.get()] { impl->run(); });
    return 0;
}

int AlsaSequencer::createInputPort(const std::string& name, Receive onReceive) {
    std::lock_guard lock(d_->mutex);
    snd_seq_t* seq = d_->seq;
    if (!seq) return -EINVAL;
    if (d_->inPort >= 0) return -EBUSY;
    // The queue serves only as a clock. Below, the port is told to stamp arriving events with its
    // real time, which stamp() turns into host time.
    int r = snd_seq_alloc_named_queue(seq, "Quillfen Pro");
    if (r < 0) return r;
    d_->queue = r;
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca(&info);
    snd_seq_port_info_set_name(info, name.c_str());
    snd_seq_port_info_set_capability(info, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    snd_seq_port_info_set_type(info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_port_info_set_timestamping(info, 1);
    snd_seq_port_info_set_timestamp_real(info, 1);
    snd_seq_port_info_set_timestamp_queue(info, d_->queue);
    if ((r = snd_seq_create_port(seq, info)) < 0) return r;
    d_->inPort = snd_seq_port_info_get_port(info);
    if ((r = snd_seq_start_queue(seq, d_->queue, nullptr)) < 0) return r;
    // Starting the queue is itself an event in the output buffer; without the drain the queue
    // would stand still.
    if ((r = snd_seq_drain_output(seq)) < 0) return r;
    snd_seq_queue_status_t* status = nullptr;
    snd_seq_queue_status_alloca(&status);
    if ((r = snd_seq_get_queue_status(seq, d_->queue, status)) < 0) return r;
    const snd_seq_real_time_t* queueTime = snd_seq_queue_status_get_real_time(status);
    // The host time minus what the queue shows at nearly the same moment: host 100.000 s and queue
    // 0.002 s make an origin of 99.998 s.
    d_->queueOriginNs =
        HostClock::now() - (std::uint64_t(queueTime->tv_sec) * 1000000000ull + queueTime->tv_nsec);
    // The callback first, then the flag that lets the input thread use it.
    d_->onReceive = std::move(onReceive);
    d_->receiving.store(true, std::memory_order_release);
    return 0;
}

int AlsaSequencer::createOutputPort(const std::string& name) {
    std::lock_guard lock(d_->mutex);
    if (!d_->seq) return -EINVAL;
    if (d_->outPort >= 0) return -EBUSY;
    const int r = snd_seq_create_simple_port(d_->seq, name.c_str(), SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (r < 0) return r;
    d_->outPort = r;
    return 0;
}

std::vector<Endpoint> AlsaSequencer::sources() { return d_->list(kSourceCaps); }
std::vector<Endpoint> AlsaSequencer::destinations() { return d_->list(kDestinationCaps); }

int AlsaSequencer::connectSource(EndpointHandle source, std::int32_t refCon) {
    std::lock_guard lock(d_->mutex);
    if (!d_->seq || d_->inPort < 0) return -EINVAL;
    const Address a = addressOf(source);
    if (!d_->current(a)) return -ENOENT; // that port went; a newer one has its numbers
    (void)snd_seq_disconnect_from(d_->seq, d_->inPort, a.client, a.port);
    // Any earlier subscription was dropped just above, since the kernel refuses a second one
    // between the same ports. Attaching a source again thus only changes its reference value.
    const int r = snd_seq_connect_from(d_->seq, d_->inPort, a.client, a.port);
    if (r < 0) return r;
    // Stored while the mutex is still held, so the input thread can't read an event of this source
    // before its value is there.
    d_->refCons[pairKey(a.client, a.port)] = refCon;
    return 0;
}

int AlsaSequencer::disconnectSource(EndpointHandle source) {
    std::lock_guard lock(d_->mutex);
    if (!d_->seq || d_->inPort < 0) return -EINVAL;
    const Address a = addressOf(source);
    // A port that went took its subscription with it; the numbers may already
    // belong to a newer port we attached.
    if (!d_->current(a)) return 0;
    return snd_seq_disconnect_from(d_->seq, d_->inPort, a.client, a.port);
}

// Sends the channel messages of the list at once and skips other words. A refused event does not
// stop the rest; the result is the last error, or 0. A stale handle gives -ENOENT and sends
// nothing.
int AlsaSequencer::send(EndpointHandle destination, const EventList& list) {
    std::lock_guard lock(d_->mutex);
    if (!d_->seq || d_->outPort < 0) return -EINVAL;
    const Address a = addressOf(destination);
    if (!d_->current(a)) return -ENOENT;
    int status = 0;
    for (const Packet& packet : list.packets) {
        const std::size_t count = std::min<std::size_t>(packet.wordCount, kMaxPacketWords);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t w = packet.words[i];
            const std::uint8_t midiStatus = std::uint8_t(w >> 16);
            // Only message type 2, the MIDI 1.0 channel messages, with a status from 0x80 to 0xEF
            // goes on. The word 0x20903C64 has type 2, status 0x90 and data 0x3C and 0x64.
            if (w >> 28 != 2 || midiStatus < 0x80 || midiStatus >= 0xF0) continue;
            const std::uint8_t kind = midiStatus & 0xF0;
            const unsigned char bytes[3] = {midiStatus, std::uint8_t(w >> 8 & 0x7F), std::uint8_t(w & 0x7F)};
            // Program change and channel pressure have one data byte, the other channel messages
            // two.
            const int length = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
            snd_seq_event_t ev;
            snd_seq_ev_clear(&ev);
            snd_midi_event_reset_encode(d_->encoder);
            int complete = 0;
            // The encoder returns 1 with the byte that completes the event. Anything else by the
            // end, an error included, skips the word.
            for (int b = 0; b < length && complete == 0; ++b) complete = snd_midi_event_encode_byte(d_->encoder, bytes[b], &ev);
            if (complete != 1) continue;
            snd_seq_ev_set_source(&ev, d_->outPort);
            snd_seq_ev_set_dest(&ev, a.client, a.port);
            // Past any queue, for delivery straight away. The packet's own time stamp is not used
            // here.
            snd_seq_ev_set_direct(&ev);
            if (const int r = snd_seq_event_output(d_->seq, &ev); r < 0) status = r;
        }
    }
    // Up to here the events may only sit in the library's buffer; this hands them to the kernel.
    // The handle is non-blocking, so a full pool gives an error instead of a wait.
    if (const int r = snd_seq_drain_output(d_->seq); r < 0) {
        status = r;
        snd_seq_drop_output_buffer(d_->seq); // dropped, never sent late
    }
    if (status < 0 && !d_->refusing)
        log::notice(log::Category::MIDI, "MIDI output refused events (error " + decimal(status) + "); they were dropped.");
    // Remembers the outcome, so a run of refused sends is logged once and the first good send arms
    // the message again.
    d_->refusing = status < 0;
    return status;
}

// Does nothing when no thread was started or it was already joined, so the destructor can call it
// after an earlier stop().
void AlsaSequencer::stop() {
    if (!d_->thread.joinable()) return;
    const std::uint64_t one = 1;
    (void)!::write(d_->wakeFd, &one, sizeof one);
    // Waits without holding the mutex, which the thread may still need for the round it is in.
    // After this no callback runs any more.
    d_->thread.join();
}

std::unique_ptr<Backend> makeSystemBackend() { return std::make_unique<AlsaSequencer>(); }

} // namespace qf::midi
