#pragma once
// The MIDI service the controller layer runs on: one client with setup-change
// notices, an input port that receives event lists from every attached
// source, an output port, and the sources and destinations present now.
// Two implementations: AlsaSequencer (the system's) and InProcessPort (the
// stand-in where the kernel has no sequencer: tests, the benchmark).
//
// Threads: every call below is the owner's (the main thread in the program).
// The two callbacks run on the service's own delivery thread, one at a time,
// never under a lock of the service. stop() joins that thread: once it
// returns no callback runs again.
#include "Midi/EventList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qf::midi {

// Names one endpoint for as long as it is present. Never reused: an endpoint
// that goes and comes back (a device unplugged and plugged in again) gets a
// new handle, even where the system gives it the same numbers. 0 is no endpoint.
using EndpointHandle = std::uint64_t;

struct Endpoint {
    EndpointHandle handle = 0;
    std::string name;           // display name, UTF-8; empty when the endpoint has none
    std::int32_t uniqueID = 0;  // 0 when it has none
};

class Backend {
public:
    using SetupChanged = std::function<void()>;
    // The list and the reference value given when its source was attached (0
    // for a sender that was never attached).
    using Receive = std::function<void(const EventList&, std::int32_t refCon)>;

    virtual ~Backend() = default;

    // Each returns 0 or a negative status (errno-style).
    virtual int createClient(const std::string& name, SetupChanged onSetupChanged) = 0;
    virtual int createInputPort(const std::string& name, Receive onReceive) = 0;
    virtual int createOutputPort(const std::string& name) = 0;

    // Present now, in the service's order.
    virtual std::vector<Endpoint> sources() = 0;
    virtual std::vector<Endpoint> destinations() = 0;

    virtual int connectSource(EndpointHandle source, std::int32_t refCon) = 0;
    virtual int disconnectSource(EndpointHandle source) = 0;

    // Sends the list "now" through the output port; never waits for the device.
    virtual int send(EndpointHandle destination, const EventList& list) = 0;

    // Stops and joins the delivery thread (idempotent). The client itself is
    // disposed when the backend is destroyed.
    virtual void stop() = 0;
};

// The system's MIDI service: the ALSA sequencer.
std::unique_ptr<Backend> makeSystemBackend();

} // namespace qf::midi
