/*
 * Keeps a table of named sources and destinations behind one mutex and passes what happens to it
 * on to the clients' own queues. A call on the port takes the shared mutex, changes or looks up
 * the table and queues an item on each client concerned; that client's thread then takes the items
 * in order and runs the callbacks with no lock held. Where both locks are needed, the shared mutex
 * is taken before a client's queue mutex, never the other way round. A client needs createClient
 * first, then its input port before connectSource and its output port before send.
 */
#include "Midi/InProcessPort.h"
#include "Midi/ByteReader.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace qf::midi {

// One client of the port: what a connection owns (defined below).
class InProcessClient;

struct InProcessPort::Shared {
    struct Source {
        EndpointHandle handle;
        std::string name;
        std::int32_t uniqueID;
        ByteReader reader;
    };

    mutable std::mutex mutex; // everything below, and each client's port state
    // Starts at 1 because 0 means no endpoint. Sources and destinations draw from the same
    // counter, so a handle is unique across both.
    EndpointHandle nextHandle = 1;
    std::vector<Source> sources;
    std::vector<Endpoint> destinations;
    // Indexed by Step (client 0, input 1, output 2); 0 lets the step succeed.
    int failing[3] = {};
    std::map<std::string, int> failingAttach;
    std::map<std::string, std::vector<std::vector<Packet>>> sent;
    std::vector<std::string> history;
    int listings = 0;
    std::vector<InProcessClient*> clients;

    // The caller holds mutex for both of these: they walk clients, and stop() takes a client off
    // that list under the same lock.
    void raiseSetupChanged();
    void deliver(EndpointHandle source, std::span<const std::uint32_t> words, std::uint64_t timestampNs);
};

class InProcessClient final : public Backend {
public:
    explicit InProcessClient(std::shared_ptr<InProcessPort::Shared> shared) : shared_(std::move(shared)) {}
    // Joins before the members go: destroying a thread that is still joinable would end the
    // program.
    ~InProcessClient() override { stop(); }

    int createClient(const std::string&, SetupChanged onSetupChanged) override {
        std::lock_guard lock(shared_->mutex);
        if (int status = shared_->failing[int(InProcessPort::Step::client)]) return status;
        if (clientMade_) return -EBUSY;
        {
            std::lock_guard queueLock(queueMutex_);
            onSetupChanged_ = std::move(onSetupChanged);
        }
        clientMade_ = true;
        // The new thread touches only the queue, so it can start while the shared mutex is held.
        // No setup change can slip in before the client is listed, since raising one needs that
        // mutex.
        thread_ = std::thread([this] { run(); });
        shared_->clients.push_back(this);
        return 0;
    }

    int createInputPort(const std::string&, Receive onReceive) override {
        std::lock_guard lock(shared_->mutex);
        if (!clientMade_) return -EINVAL;
        if (int status = shared_->failing[int(InProcessPort::Step::input)]) return status;
        {
            std::lock_guard queueLock(queueMutex_);
            onReceive_ = std::move(onReceive);
        }
        inputMade_ = true;
        return 0;
    }

    int createOutputPort(const std::string&) override {
        std::lock_guard lock(shared_->mutex);
        if (!clientMade_) return -EINVAL;
        if (int status = shared_->failing[int(InProcessPort::Step::output)]) return status;
        outputMade_ = true;
        return 0;
    }

    std::vector<Endpoint> sources() override {
        std::lock_guard lock(shared_->mutex);
        ++shared_->listings;
        std::vector<Endpoint> out;
        for (const auto& s : shared_->sources) out.push_back({s.handle, s.name, s.uniqueID});
        return out;
    }

    std::vector<Endpoint> destinations() override {
        std::lock_guard lock(shared_->mutex);
        return shared_->destinations;
    }

    int connectSource(EndpointHandle source, std::int32_t refCon) override {
        std::lock_guard lock(shared_->mutex);
        // Requiring the input port here means onReceive_ is set before any event list can be
        // queued.
        if (!inputMade_) return -EINVAL;
        auto it = std::find_if(shared_->sources.begin(), shared_->sources.end(),
                               [&](const auto& s) { return s.handle == source; });
        if (it == shared_->sources.end()) return -ENOENT;
        if (auto f = shared_->failingAttach.find(it->name); f != shared_->failingAttach.end() && f->second)
            return f->second;
        // Attaching a source again replaces its refCon and adds a second "attach" line to the
        // history.
        attached_[source] = {refCon, it->name};
        shared_->history.push_back("attach " + it->name);
        return 0;
    }

    int disconnectSource(EndpointHandle source) override {
        std::lock_guard lock(shared_->mutex);
        auto it = attached_.find(source);
        if (it == attached_.end()) return -ENOENT;
        shared_->history.push_back("detach " + it->second.name);
        attached_.erase(it);
        return 0;
    }

    int send(EndpointHandle destination, const EventList& list) override {
        std::lock_guard lock(shared_->mutex);
        if (!outputMade_) return -EINVAL;
        auto it = std::find_if(shared_->destinations.begin(), shared_->destinations.end(),
                               [&](const Endpoint& d) { return d.handle == destination; });
        if (it == shared_->destinations.end()) return -ENOENT;
        // Copies the packets, because the list is only a view that ends with this call. They are
        // filed by name, so they can still be read after the destination is removed, and
        // destinations of the same name share one record.
        shared_->sent[it->name].emplace_back(list.packets.begin(), list.packets.end());
        return 0;
    }

    void stop() override {
        {
            // Leaving the list first means the port queues nothing more here. The lock must be
            // released before the join, as a callback still running may be waiting for it.
            std::lock_guard lock(shared_->mutex);
            std::erase(shared_->clients, this);
        }
        {
            std::lock_guard queueLock(queueMutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        std::lock_guard queueLock(queueMutex_);
        // Items still queued are dropped, so they are counted as delivered; otherwise a flush()
        // waiting for them would never wake.
        delivered_ = queued_;
        idle_.notify_all();
    }

    // Under shared_->mutex.
    const std::int32_t* refConOf(EndpointHandle source) const {
        auto it = attached_.find(source);
        return it == attached_.end() ? nullptr : &it->second.refCon;
    }
    // Called with the shared mutex held, so items from different threads enter every client's
    // queue in the same order. After stop() has begun the item is dropped and not counted.
    void enqueue(std::vector<Packet> packets, std::int32_t refCon, bool setup) {
        {
            std::lock_guard queueLock(queueMutex_);
            if (stopping_) return;
            queue_.push_back({std::move(packets), refCon, setup});
            ++queued_;
        }
        wake_.notify_one();
    }

    // Waits until what was queued before the call is delivered.
    void flush() {
        std::unique_lock queueLock(queueMutex_);
        // With 5 queued and 3 delivered, this waits for two more; items queued meanwhile do not
        // lengthen the wait.
        const std::uint64_t target = queued_;
        idle_.wait(queueLock, [&] { return delivered_ >= target; });
    }

private:
    struct Item {
        std::vector<Packet> packets;
        std::int32_t refCon;
        bool setup;
    };

    void run() {
        std::unique_lock queueLock(queueMutex_);
        for (;;) {
            wake_.wait(queueLock, [&] { return stopping_ || !queue_.empty(); });
            // Stopping wins over a queue that still has items.
            if (stopping_) return;
            Item item = std::move(queue_.front());
            queue_.pop_front();
            // Unlocked for the callback, so that it may call back into the client or the port,
            // which can queue new items here.
            queueLock.unlock();
            if (item.setup) {
                onSetupChanged_();
            } else {
                onReceive_(EventList{Protocol::midi1_0, item.packets}, item.refCon);
            }
            queueLock.lock();
            // Counted only once the callback has returned, so flush() also waits for the one in
            // progress.
            ++delivered_;
            idle_.notify_all();
        }
    }

    struct Attachment {
        std::int32_t refCon;
        std::string name;
    };

    std::shared_ptr<InProcessPort::Shared> shared_;
    // Under shared_->mutex.
    bool clientMade_ = false, inputMade_ = false, outputMade_ = false;
    // An entry stays when its source is removed, until disconnectSource. It matches nothing new,
    // as handles are not reused, and its stored name lets the detach still be recorded.
    std::map<EndpointHandle, Attachment> attached_;

    // The delivery queue. The callbacks are set under queueMutex_ before any
    // item that uses them is queued, and never change after.
    std::mutex queueMutex_;
    std::condition_variable wake_, idle_;
    std::deque<Item> queue_;
    std::uint64_t queued_ = 0, delivered_ = 0;
    bool stopping_ = false;
    SetupChanged onSetupChanged_;
    Receive onReceive_;
    std::thread thread_;
};

void InProcessPort::Shared::raiseSetupChanged() {
    for (InProcessClient* c : clients) c->enqueue({}, 0, true);
}

void InProcessPort::Shared::deliver(EndpointHandle source, std::span<const std::uint32_t> words,
                                    std::uint64_t timestampNs) {
    // Bytes that complete no message give no words, and then no list is delivered.
    if (words.empty()) return;
    std::vector<Packet> packets;
    // 150 words become packets of 64, 64 and 22.
    for (std::size_t i = 0; i < words.size(); i += kMaxPacketWords) {
        Packet& p = packets.emplace_back();
        p.timeStamp = timestampNs;
        p.wordCount = std::uint32_t(std::min(kMaxPacketWords, words.size() - i));
        std::copy_n(words.begin() + std::ptrdiff_t(i), p.wordCount, p.words.begin());
    }
    for (InProcessClient* c : clients)
        if (const std::int32_t* refCon = c->refConOf(source)) c->enqueue(packets, *refCon, false);
}

namespace {

// A template because sources and destinations are different types that share a name field. Of
// several with the same name, only the earliest added goes.
template <class Endpoints>
bool removeFirstNamed(Endpoints& endpoints, const std::string& name) {
    auto it = std::find_if(endpoints.begin(), endpoints.end(), [&](const auto& e) { return e.name == name; });
    if (it == endpoints.end()) return false;
    endpoints.erase(it);
    return true;
}

} // namespace

InProcessPort::InProcessPort() : shared_(std::make_shared<Shared>()) {}
InProcessPort::~InProcessPort() = default;

void InProcessPort::addSource(const std::string& name, std::int32_t uniqueID) {
    std::lock_guard lock(shared_->mutex);
    // The new source gets a fresh ByteReader, so one added again under an old name starts with no
    // running status.
    shared_->sources.push_back({shared_->nextHandle++, name, uniqueID, {}});
    shared_->raiseSetupChanged();
}

void InProcessPort::removeSource(const std::string& name) {
    std::lock_guard lock(shared_->mutex);
    // An unknown name changes nothing and raises nothing.
    if (removeFirstNamed(shared_->sources, name)) shared_->raiseSetupChanged();
}

void InProcessPort::addDestination(const std::string& name, std::int32_t uniqueID) {
    std::lock_guard lock(shared_->mutex);
    shared_->destinations.push_back({shared_->nextHandle++, name, uniqueID});
    shared_->raiseSetupChanged();
}

void InProcessPort::removeDestination(const std::string& name) {
    std::lock_guard lock(shared_->mutex);
    if (removeFirstNamed(shared_->destinations, name)) shared_->raiseSetupChanged();
}

void InProcessPort::inject(const std::string& source, std::span<const std::uint32_t> words,
                           std::uint64_t timestampNs) {
    std::lock_guard lock(shared_->mutex);
    for (const auto& s : shared_->sources)
        if (s.name == source) return shared_->deliver(s.handle, words, timestampNs);
}

void InProcessPort::injectBytes(const std::string& source, std::span<const std::uint8_t> bytes,
                                std::uint64_t timestampNs) {
    std::lock_guard lock(shared_->mutex);
    for (auto& s : shared_->sources) {
        if (s.name != source) continue;
        std::vector<std::uint32_t> words;
        // The reader keeps its state between calls: 90 3C gives nothing, and a later 40 completes
        // the word 0x20903C40.
        s.reader.read(bytes, words);
        return shared_->deliver(s.handle, words, timestampNs);
    }
}

void InProcessPort::failStep(Step step, int status) {
    std::lock_guard lock(shared_->mutex);
    shared_->failing[int(step)] = status;
}

void InProcessPort::failAttach(const std::string& source, int status) {
    std::lock_guard lock(shared_->mutex);
    shared_->failingAttach[source] = status;
}

std::vector<std::vector<Packet>> InProcessPort::sent(const std::string& destination) const {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->sent.find(destination);
    return it == shared_->sent.end() ? std::vector<std::vector<Packet>>{} : it->second;
}

std::vector<std::string> InProcessPort::history() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->history;
}

int InProcessPort::sourceListings() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->listings;
}

void InProcessPort::flush() {
    std::vector<InProcessClient*> clients;
    {
        std::lock_guard lock(shared_->mutex);
        // Copied so that the wait runs without the shared mutex, which a callback may need in
        // order to finish. The clients must stay alive until the wait ends.
        clients = shared_->clients;
    }
    for (InProcessClient* c : clients) c->flush();
}

// The client shares ownership of the state, so it may outlive the port.
std::unique_ptr<Backend> InProcessPort::makeClient() { return std::make_unique<InProcessClient>(shared_); }

} // namespace qf::midi
