#include "Controller/MIDIConnection.h"
#include "Core/Decimal.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace qf {
namespace {

constexpr const char* kUnnamed = "MIDI device";

std::string displayName(const midi::Endpoint& e) { return e.name.empty() ? kUnnamed : e.name; }

// Message types by their first word's top four bits: how many words each takes.
constexpr std::uint8_t kMessageWords[16] = {1, 1, 1, 2, 2, 4, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4};

} // namespace

struct MIDIConnection::State {
    MessagesHandler onMessages;
    SetupHandler onSetupChanged;
    std::unique_ptr<midi::Backend> backend;
    bool released = false;
    bool outPortMade = false;
    std::set<midi::EndpointHandle> connected;

    mutable std::mutex namesLock;
    std::unordered_map<std::int32_t, std::string> namesByID; // added, never removed

    // Set by a setup notice that posted a refresh; cleared by the main thread
    // just before it lists the sources, so a burst of notices makes one
    // refresh and a notice during a refresh makes another.
    std::atomic<bool> setupPending{false};

    void connectSources();
    std::string sourceName(std::int32_t refCon) const {
        if (refCon == 0) return {};
        std::lock_guard lock(namesLock);
        auto it = namesByID.find(refCon);
        return it == namesByID.end() ? std::string() : it->second;
    }
};

void MIDIConnection::State::connectSources() {
    setupPending.store(false);
    const std::vector<midi::Endpoint> sources = backend->sources();
    for (const midi::Endpoint& source : sources) {
        if (connected.contains(source.handle)) continue; // a name that changes later is not looked at again
        const std::string name = displayName(source);
        {
            std::lock_guard lock(namesLock);
            namesByID[source.uniqueID] = name;
        }
        (void)backend->disconnectSource(source.handle);
        if (backend->connectSource(source.handle, source.uniqueID) != 0) continue; // tried again at the next change
        connected.insert(source.handle);
        log::info(log::Category::MIDI, "MIDI source connected: " + name);
    }
    for (auto it = connected.begin(); it != connected.end();) {
        const bool present = std::any_of(sources.begin(), sources.end(),
                                         [&](const midi::Endpoint& s) { return s.handle == *it; });
        if (present) {
            ++it;
            continue;
        }
        (void)backend->disconnectSource(*it);
        it = connected.erase(it);
    }
}

MIDIConnection::MIDIConnection(MessagesHandler onMessages, SetupHandler onSetupChanged)
    : MIDIConnection(std::move(onMessages), std::move(onSetupChanged), midi::makeSystemBackend()) {}

MIDIConnection::MIDIConnection(MessagesHandler onMessages, SetupHandler onSetupChanged,
                               std::unique_ptr<midi::Backend> backend)
    : state_(std::make_shared<State>()) {
    state_->onMessages = std::move(onMessages);
    state_->onSetupChanged = std::move(onSetupChanged);
    state_->backend = std::move(backend);
}

MIDIConnection::~MIDIConnection() {
    state_->released = true;
    // Joined before the state can go: the service's thread reads it.
    state_->backend->stop();
}

Result<void> MIDIConnection::start() {
    State* state = state_.get();
    const std::weak_ptr<State> weak = state_;
    // The service's thread: `state` outlives it (the destructor joins first);
    // the posted tasks hold only the weak reference.
    const int clientStatus = state->backend->createClient("Quillfen Pro", [state, weak] {
        if (state->setupPending.exchange(true)) return; // a refresh is already on its way
        MainQueue::post([weak] {
            auto s = weak.lock();
            if (!s || s->released) return;
            s->connectSources();
            if (s->onSetupChanged) s->onSetupChanged();
        });
    });
    if (clientStatus != 0) return std::unexpected(error(clientStatus, "create the MIDI client"));

    const int inputStatus =
        state->backend->createInputPort("Input", [state, weak](const midi::EventList& list, std::int32_t refCon) {
            std::vector<MIDIMessage> messages = parse(list);
            if (messages.empty()) return;
            MainQueue::post([weak, messages = std::move(messages), name = state->sourceName(refCon)] {
                auto s = weak.lock();
                if (!s || s->released || !s->onMessages) return;
                s->onMessages(messages, name);
            });
        });
    if (inputStatus != 0) return std::unexpected(error(inputStatus, "open the MIDI input"));

    const int outputStatus = state->backend->createOutputPort("Output");
    if (outputStatus != 0) return std::unexpected(error(outputStatus, "open the MIDI output"));
    state->outPortMade = true;

    state->connectSources();
    return {};
}

void MIDIConnection::connectSources() { state_->connectSources(); }

std::vector<std::string> MIDIConnection::sourceNames() const {
    std::vector<std::string> names;
    for (const midi::Endpoint& source : state_->backend->sources()) names.push_back(displayName(source));
    return names;
}

void MIDIConnection::send(std::span<const MIDIMessage> messages, std::string_view destination) {
    if (!state_->outPortMade || messages.empty()) return;
    const QString wanted = QString::fromUtf8(destination.data(), qsizetype(destination.size()));
    if (wanted.isEmpty()) return; // an empty name is contained in no name
    const std::vector<midi::Endpoint> destinations = state_->backend->destinations();
    const auto target = std::find_if(destinations.begin(), destinations.end(), [&](const midi::Endpoint& d) {
        return QString::fromStdString(displayName(d)).contains(wanted, Qt::CaseInsensitive);
    });
    if (target == destinations.end()) return;
    // One fixed packet, refilled for each run of 64: a send allocates nothing.
    midi::Packet packet;
    for (std::size_t first = 0; first < messages.size(); first += midi::kMaxPacketWords) {
        const std::size_t count = std::min(midi::kMaxPacketWords, messages.size() - first);
        packet.timeStamp = 0;
        packet.wordCount = std::uint32_t(count);
        for (std::size_t i = 0; i < count; ++i) {
            const MIDIMessage& m = messages[first + i];
            packet.words[i] = midi::channelVoiceWord(m.status, m.data1, m.data2);
        }
        (void)state_->backend->send(target->handle, midi::EventList{midi::Protocol::midi1_0, {&packet, 1}});
    }
}

std::vector<MIDIMessage> MIDIConnection::parse(const midi::EventList& list) {
    std::vector<MIDIMessage> messages;
    for (const midi::Packet& packet : list.packets) {
        const double t = double(packet.timeStamp) * ticksToSeconds;
        const std::size_t count = std::min<std::size_t>(packet.wordCount, midi::kMaxPacketWords);
        // A message that would run past the count ends the walk.
        for (std::size_t i = 0; i < count;) {
            const std::uint32_t w = packet.words[i];
            const std::size_t words = kMessageWords[w >> 28];
            if (i + words > count) break;
            i += words;
            if (w >> 28 != 2) continue;
            const auto status = std::uint8_t(w >> 16);
            // Channel voice only: a type-2 word with any other status byte is not a message.
            if (status < 0x80 || status > 0xEF) continue;
            messages.push_back({status, std::uint8_t(w >> 8 & 0x7F), std::uint8_t(w & 0x7F), t});
        }
    }
    return messages;
}

std::string MIDIConnection::sourceName(std::int32_t refCon) const { return state_->sourceName(refCon); }

Error MIDIConnection::error(std::int32_t status, std::string_view step) {
    return Error{status, "Couldn\u2019t " + std::string(step) + " (error " + decimal(status) + ").", "MIDI"};
}

const std::set<midi::EndpointHandle>& MIDIConnection::connected() const { return state_->connected; }

} // namespace qf
