#pragma once
// The MIDI service on the ALSA sequencer (alsa-lib). One client "Quillfen
// Pro": a hidden port subscribed to the system's announcements (the setup
// changes), "Input" (stamps what arrives in real time on a queue of our own)
// and "Output". Every alsa-lib call on the handle runs under one mutex, held
// only around non-blocking calls; the receive thread ("MIDI in") polls outside
// it. Where the kernel has no sequencer, createClient returns -ENOENT.
#include "Midi/Backend.h"

#include <memory>

namespace qf::midi {

class AlsaSequencer final : public Backend {
public:
    AlsaSequencer();
    ~AlsaSequencer() override; // stops the thread, then closes the client (its ports and subscriptions go with it)

    int createClient(const std::string& name, SetupChanged onSetupChanged) override;
    int createInputPort(const std::string& name, Receive onReceive) override;
    int createOutputPort(const std::string& name) override;
    std::vector<Endpoint> sources() override;
    std::vector<Endpoint> destinations() override;
    int connectSource(EndpointHandle source, std::int32_t refCon) override;
    int disconnectSource(EndpointHandle source) override;
    int send(EndpointHandle destination, const EventList& list) override;
    void stop() override;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

} // namespace qf::midi
