#pragma once
// The in-process MIDI service: a stand-in for the sequencer where the kernel
// has none, for tests and the benchmark. It threads as the sequencer does:
// each client made from it has its own delivery thread, which raises the
// setup changes and delivers the event lists, one at a time, in order.
//
// Sources and destinations are added and removed by name from any thread;
// each change raises a setup change on every client. Injected words or bytes
// reach every client that attached the source, as one event list. A handle
// is never reused: a source removed and added again is a new source.
#include "Midi/Backend.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qf::midi {

class InProcessPort {
public:
    enum class Step { client, input, output };

    InProcessPort();
    ~InProcessPort();
    InProcessPort(const InProcessPort&) = delete;
    InProcessPort& operator=(const InProcessPort&) = delete;

    // Any thread.
    void addSource(const std::string& name, std::int32_t uniqueID = 0);
    void removeSource(const std::string& name);
    void addDestination(const std::string& name, std::int32_t uniqueID = 0);
    void removeDestination(const std::string& name);

    // One event list from the named source (nothing when it is absent): the
    // words as they stand, or bytes read by the source's own ByteReader; in
    // packets of up to 64 words, all stamped timestampNs.
    void inject(const std::string& source, std::span<const std::uint32_t> words, std::uint64_t timestampNs);
    void injectBytes(const std::string& source, std::span<const std::uint8_t> bytes, std::uint64_t timestampNs);

    // Makes a start step, or attaching the named source, fail with status (0: succeed again).
    void failStep(Step step, int status);
    void failAttach(const std::string& source, int status);

    // What happened: every list sent to the destination (its packets, in
    // order), the attaches and detaches ("attach NAME", "detach NAME") and how
    // many times the sources were listed.
    std::vector<std::vector<Packet>> sent(const std::string& destination) const;
    std::vector<std::string> history() const;
    int sourceListings() const;

    // Waits until every client has delivered what was queued before the call.
    // The owner's thread; never from a callback.
    void flush();

    // A client of this service, for the connection to own.
    std::unique_ptr<Backend> makeClient();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace qf::midi
