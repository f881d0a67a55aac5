#pragma once
// The transport between MIDI hardware and the controller layer: one client
// "Quillfen Pro" on the MIDI service, an input port "Input" that listens to
// every source of the computer and an output port "Output" for the lights
// and start-up messages. It keeps the attached sources in line with the
// sources present as devices come and go, turns received event lists into
// MIDIMessage values on the service's thread and hands them, with their
// source's name, to the main thread.
//
// Threads: everything here is main-thread only except sourceName() and
// parse(). The service's thread touches only the names (under their lock) and
// its own results, and posts to the main queue without waiting; nothing here
// makes the main or render thread wait on it. The destructor stops and joins
// the service's thread before anything it could touch goes; tasks it posted
// that run later find the connection gone and do nothing.
#include "Controller/MIDIMessage.h"
#include "Core/Error.h"
#include "Core/HostClock.h"
#include "Midi/Backend.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

class MIDIConnection {
public:
    // One call per received event list, its messages in order; main thread.
    using MessagesHandler = std::function<void(const std::vector<MIDIMessage>& messages, const std::string& source)>;
    // After the sources were brought in line with a setup change; main thread.
    using SetupHandler = std::function<void()>;

    // Host ticks to seconds.
    static constexpr double ticksToSeconds = 1.0 / HostClock::ticksPerSecond;

    // On the system's MIDI service (the ALSA sequencer), or on the backend given.
    MIDIConnection(MessagesHandler onMessages, SetupHandler onSetupChanged);
    MIDIConnection(MessagesHandler onMessages, SetupHandler onSetupChanged, std::unique_ptr<midi::Backend> backend);
    ~MIDIConnection();
    MIDIConnection(const MIDIConnection&) = delete;
    MIDIConnection& operator=(const MIDIConnection&) = delete;

    // Opens the client and both ports, then attaches every source. A failing
    // step gives error(status, step); what it made before stays until release.
    Result<void> start();
    // Attaches the sources present now that are not attached yet and detaches
    // the ones that went.
    void connectSources();
    // Display names of every source present now, attached or not, in the service's order.
    std::vector<std::string> sourceNames() const;
    // To the first destination whose name contains `destination`, ignoring
    // case: 64 messages to a list. Nothing without an output port, messages or
    // a matching destination.
    void send(std::span<const MIDIMessage> messages, std::string_view destination);

    // The MIDI 1.0 channel-voice messages of a list; allocates only its result. Any thread.
    static std::vector<MIDIMessage> parse(const midi::EventList& list);
    // The name stored for an attached source's reference value; "" for 0 or an unknown one. Any thread.
    std::string sourceName(std::int32_t refCon) const;

    // Domain "MIDI", code = status: "Couldn’t <step> (error <status>)."
    static Error error(std::int32_t status, std::string_view step);

    // The sources attached now.
    const std::set<midi::EndpointHandle>& connected() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace qf
