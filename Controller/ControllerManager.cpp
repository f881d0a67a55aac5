/*
 * Connects MIDI devices to the program: incoming messages become controller events, and the host's
 * state becomes lights on the controller. A message passes through receive(), which records it for
 * the monitor, offers it to learning, then to the learned bindings, and last to the built-in map,
 * stopping at the first that takes it. In the other direction tick() publishes the monitor text
 * and sends the lights that changed. start() must succeed before anything can be sent or received,
 * and the learned bindings are stored in the user defaults after each edit.
 */
#include "Controller/ControllerManager.h"

#include "Controller/ControllerHost.h"
#include "Controller/MIDIConnection.h"
#include "Core/Log.h"
#include "Settings/UserDefaults.h"
#include "Tasks/Clock.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// One entry for each 16-bit pair of status byte and first data byte, so sendLights() can index the
// table directly without a range check.
constexpr std::size_t kLightKeys = 1 << 16;

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

ControllerManager::ControllerManager(UserDefaults& defaults, BackendFactory backends, QObject* parent)
    : ObservableObject(parent), learnMap(this, readLearned(defaults)), defaults_(defaults),
      backends_(std::move(backends)), sentLights_(kLightKeys, -1) {
    outgoing_.reserve(2 * DDJSB2::lightCount);
}

ControllerManager::~ControllerManager() {
    // Joins the MIDI thread first: what it posted afterwards finds nothing.
    connection_.reset();
}

// ---- the run ----

void ControllerManager::start() {
    // The flag is set before anything can fail, so a failed start is not tried again by a later
    // call.
    if (startAttempted_) return;
    startAttempted_ = true;
    // The callbacks hold a weak pointer, so one that runs after the manager is gone does nothing.
    const QPointer<ControllerManager> weak(this);
    std::unique_ptr<midi::Backend> backend = backends_ ? backends_() : nullptr;
    if (!backend) backend = midi::makeSystemBackend();
    auto connection = std::make_unique<MIDIConnection>(
        [weak](const std::vector<MIDIMessage>& messages, const std::string& source) {
            if (weak) weak->receive(messages, source);
        },
        [weak] {
            if (weak) weak->refreshDevices();
        },
        std::move(backend));
    if (auto started = connection->start(); !started) {
        const std::string text = started.error().description();
        errorMessage = text;
        log::error(log::Category::Controller, "MIDI start failed: " + text);
        return; // released here: MIDI stays off for the run
    }
    // Stored only once started, so a non-null connection_ means MIDI is running. refreshDevices()
    // reads its source names and therefore has to come after.
    connection_ = std::move(connection);
    refreshDevices();
}

// A substring match, so a port name with a prefix or suffix around the device name still counts.
bool ControllerManager::namesDevice(std::string_view name) {
    return fromUtf8(name).contains(QLatin1StringView(DDJSB2::deviceName.data(), qsizetype(DDJSB2::deviceName.size())),
                                   Qt::CaseInsensitive);
}

void ControllerManager::refreshDevices() {
    const Names names = connection_ ? connection_->sourceNames() : Names();
    // Read before connectedDevice is assigned below; afterwards a newly plugged device could not
    // be told from one already there.
    const bool had = connectedDevice().has_value();
    OptionalText device;
    for (const std::string& name : names)
        if (namesDevice(name)) {
            device = name;
            break;
        }
    Names others;
    // A second port that matches the device name but is spelled differently is listed here,
    // because only the first match becomes the device.
    for (const std::string& name : names)
        if (!device || name != *device) others.push_back(name);
    if (connectedDevice() != device) connectedDevice = device;
    if (otherDevices() != others) otherDevices = std::move(others);
    if (!device || had) return;
    // Newly seen: every light is sent afresh and every control picked up directly.
    std::fill(sentLights_.begin(), sentLights_.end(), std::int16_t(-1));
    takeover_.clear();
    // connection_ cannot be null here, since without it the name list is empty and no device is
    // found. The lights follow at the next tick() that has a host.
    connection_->send(DDJSB2::startup, DDJSB2::deviceName);
    log::info(log::Category::Controller, std::string_view("DDJ-SB2 connected"));
}

QString ControllerManager::monitorName(const std::string& source) {
    // One message, one line: control characters in a name (ALSA allows any
    // byte) become spaces; bytes that are not UTF-8 read as U+FFFD.
    QString name = fromUtf8(source);
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control) c = u' ';
    // Cut between grapheme clusters, so a letter and its accent stay together.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, name);
    qsizetype end = 0;
    for (int n = 0; n < monitorNameLength; ++n) {
        const qsizetype next = clusters.toNextBoundary();
        // A negative boundary means the name ended before the limit, so all of it is kept;
        // otherwise end stays at the last cluster boundary reached.
        if (next < 0) {
            end = name.size();
            break;
        }
        end = next;
    }
    name.truncate(end);
    return name + QStringLiteral("  ");
}

void ControllerManager::receive(const std::vector<MIDIMessage>& messages, const std::string& source) {
    const bool isDDJ = namesDevice(source);
    // A device sends batch after batch: its cut name is kept for the next one.
    if (!monitorSource_ || *monitorSource_ != source) {
        monitorSource_ = source;
        monitorPrefix_ = monitorName(source);
    }
    for (const MIDIMessage& message : messages) {
        // The newest line goes in front, so trimming at the back drops the oldest. This comes
        // before learning, so a message that learning swallows still shows.
        monitorBuffer_.push_front(monitorPrefix_ + QString::fromStdString(message.description()));
        if (learn(message, source)) continue;
        // A learned binding overrides the built-in map, also when it makes no
        // event. Only a button on a control change changes the map (its last
        // value), so only that one goes through modify and announces.
        std::optional<std::vector<ControllerEvent>> learned;
        if (!learnMap->bindings.empty()) {
            if (learnMap->remembersValue(message))
                learnMap.modify([&](MIDILearnMap& map) { learned = map.events(message); });
            else
                learned = learnMap->statelessEvents(message);
        }
        // No value means that no binding matched and the built-in map may try; an empty list means
        // that a binding matched, and ends the search.
        if (learned) {
            for (const ControllerEvent& event : *learned) apply(event);
            continue;
        }
        if (!isDDJ) continue; // other devices only show in the monitor
        for (const ControllerEvent& event : mapping_.translate(message)) apply(event);
    }
    while (monitorBuffer_.size() > monitorLines) monitorBuffer_.pop_back();
    monitorDirty_ = true;
}

void ControllerManager::tick() {
    // However many messages came since the last tick, the list is copied and published once.
    if (monitorDirty_) {
        monitorDirty_ = false;
        monitor = QStringList(monitorBuffer_.begin(), monitorBuffer_.end());
    }
    if (!connectedDevice() || !host_) return;
    sendLights();
}

void ControllerManager::sendLights() {
    // A playing pad blinks at 2 Hz, on while the quarter seconds since 2001 are even.
    const double quarters = std::floor((WallClock::secondsSinceEpoch() - blinkEpoch) * 4);
    // 10.6 s gives 42 quarters, even and so on; 10.8 s gives 43, off. The finite check protects
    // the integer cast.
    const bool blinkOn = std::isfinite(quarters) && (std::int64_t(quarters) & 1) == 0;

    outgoing_.clear();
    // The eight sampler pads are split four to a deck, so a third deck would have no pads to show.
    const int decks = std::min(host_->deckCount(), 2);
    for (int k = 0; k < decks; ++k) {
        const ControllerHost::DeckFacts facts = host_->deckFacts(k);
        DDJSB2::DeckLights lights;
        lights.playing = facts.isPlaying;
        lights.cue = facts.hasTrack && !facts.isPlaying;
        lights.sync = facts.syncEnabled;
        lights.keyLock = facts.keyLock;
        lights.vinyl = facts.vinyl;
        lights.headphoneCue = facts.cueEnabled;
        lights.hotCues = facts.hotCues;
        // A loop from 2 s to 4 s at 120 BPM has beats of 0.5 s and so is 4 beats long. Without a
        // grid tempo above 0 the length keeps its default.
        if (facts.loopActive && facts.loopRange && facts.gridBPM && *facts.gridBPM > 0)
            lights.loopBeats = (facts.loopRange->second - facts.loopRange->first) / (60 / *facts.gridBPM);
        for (int i = 0; i < 4; ++i) {
            // Deck 0 shows pads 0-3 and deck 1 pads 4-7.
            const int pad = 4 * k + i;
            lights.samplers[std::size_t(i)] = host_->samplerPadPlaying(pad) ? blinkOn : host_->samplerPadLoaded(pad);
        }
        // Until the stems are ready these lights keep their defaults. A track without a vocal stem
        // has its vocal light off, but that alone does not count as altered.
        if (facts.stemsReady) {
            lights.stems = {facts.stemsOn[0] && facts.hasVocalStem, facts.stemsOn[1], facts.stemsOn[2]};
            lights.stemsAltered = !(facts.stemsOn[0] && facts.stemsOn[1] && facts.stemsOn[2]);
        }
        lights.fx = facts.fx;
        lights.level = facts.level;
        for (const MIDIMessage& message : DDJSB2::lights(k, lights)) {
            // Status 0x90 with data byte 0x0B gives key 0x900B. Only a value that differs from the
            // last one sent goes out, and the -1 of a fresh table differs from every data byte.
            const std::size_t key = std::size_t(message.status) << 8 | message.data1;
            if (sentLights_[key] == message.data2) continue;
            sentLights_[key] = message.data2;
            outgoing_.push_back(message);
        }
    }
    // Recorded also when no destination takes them (a device unplugged but still listed).
    if (connection_) connection_->send(outgoing_, DDJSB2::deviceName);
}

void ControllerManager::resyncControls() {
    // Cleared before the request, so the positions that come back are not judged by old takeover
    // state.
    takeover_.clear();
    if (connection_) connection_->send(DDJSB2::requestPositions, DDJSB2::deviceName);
}

// Moves the selection by delta rows, switching to the library tab first, even when its table turns
// out to be empty.
void ControllerManager::browse(int delta) {
    if (!host_ || delta == 0) return;
    if (host_->browserTab() != 0) host_->setBrowserTab(0);
    const std::vector<std::int64_t> tracks = host_->visibleTrackIDs();
    if (tracks.empty()) return;
    std::vector<std::int64_t> selected = host_->selectedTrackIDs();
    // binary_search below needs ascending ids.
    std::sort(selected.begin(), selected.end());
    const auto count = std::int64_t(tracks.size());
    std::int64_t index = delta > 0 ? -1 : count; // nothing selected: down gives the first row, up the last
    // With several rows selected the topmost visible one is the base. A selected track that is not
    // in the visible rows counts as no selection.
    for (std::int64_t i = 0; i < count; ++i)
        if (std::binary_search(selected.begin(), selected.end(), tracks[std::size_t(i)])) {
            index = i;
            break;
        }
    // With 5 rows and nothing selected, delta 1 gives row 0 and delta -1 row 4. Steps past either
    // end stop at the last row there.
    host_->selectTrack(tracks[std::size_t(std::clamp(index + delta, std::int64_t(0), count - 1))]);
}

// Runs while the constructor is still initialising members, hence the defaults come as a
// parameter. Absent or unreadable data gives an empty map.
MIDILearnMap ControllerManager::readLearned(const UserDefaults& defaults) {
    const auto bytes = defaults.data(QString::fromLatin1(learnKey));
    if (!bytes) return {};
    return MIDILearnMap::fromJson(std::string_view(bytes->constData(), std::size_t(bytes->size())))
        .value_or(MIDILearnMap());
}

void ControllerManager::saveLearned() {
    // When the map yields no document, nothing is written and the stored one stays.
    if (const auto document = learnMap->toJson())
        defaults_.setData(QString::fromLatin1(learnKey), QByteArray::fromStdString(*document));
}

// Closing the window ends learning, so that a later message is not bound out of sight.
void ControllerManager::learnWindowShownChanged() {
    if (isLearnWindowShown()) return;
    learning = std::nullopt;
    learnHint = std::nullopt;
}

void ControllerManager::startLearning(std::string_view actionID) {
    // The id is not checked here; learn() takes no message for an id the catalog does not know.
    learning = std::string(actionID);
    learnHint = std::nullopt;
}

void ControllerManager::cancelLearning() {
    learning = std::nullopt;
    learnHint = std::nullopt;
}

void ControllerManager::clearLearned(std::string_view actionID) {
    learnMap.modify([&](MIDILearnMap& map) { map.clear(actionID); });
    saveLearned();
}

void ControllerManager::clearAllLearned() {
    learnMap.modify([](MIDILearnMap& map) { map.clearAll(); });
    saveLearned();
}

// Returns true when learning has used up the message, even if nothing was bound, so that receive()
// does not also act on it.
bool ControllerManager::learn(const MIDIMessage& message, const std::string& source) {
    if (!learning()) return false;
    const LearnAction* action = LearnCatalog::action(*learning());
    if (!action) return false;

    // The mask drops the channel, so 0x91 is handled as 0x90. The binding itself gets the whole
    // message.
    switch (message.status & 0xF0) {
    case 0x80: return true; // a release: still waiting
    case 0xB0:
        // MIDI pairs controller 33 with 1, for example, as the fine half of one value; skipping it
        // leaves the coarse half to be bound.
        if (message.data1 >= 32 && message.data1 <= 63) return true; // a 14-bit LSB is never learned
        break;
    case 0x90:
        // A note-on with velocity 0 is a release in MIDI.
        if (message.data2 == 0) return true;
        if (action->kind == LearnAction::Kind::continuous) {
            // Learning stays on after the hint, so the user can move a suitable control next.
            learnHint = "\u201C" + action->title + "\u201D needs a knob or fader, not a button.";
            return true;
        }
        break;
    default: return true; // pressure, program change, pitch bend: swallowed
    }

    const std::string id = action->id;
    learnMap.modify([&](MIDILearnMap& map) { map.bind(message, id); });
    saveLearned();
    // Ended after one binding, so the next message from the same control already acts through it.
    learning = std::nullopt;
    learnHint = std::nullopt;
    log::info(log::Category::Controller, "Learned " + id + " from " + source);
    return true;
}

} // namespace qf
