/*
 * Turns messages into controller events through a list of bindings, and edits, saves and loads
 * that list. events(), statelessEvents() and remembersValue() share match(), which looks a message
 * up without changing anything; only events() goes on to use lastValue, the memory of a button
 * bound to a control change. In the results, nullopt from events() means no binding claims the
 * message, while an empty list means it was claimed but causes nothing.
 */
#include "Controller/MIDILearnMap.h"

#include "Analysis/Json.h"

#include <algorithm>
#include <charconv>

namespace qf {
namespace {

// The note family (note-off and note-on) reads as 0x90 + channel, control
// changes as 0xB0 + channel; nothing else has a learnable form.
std::optional<std::uint8_t> normalisedStatus(std::uint8_t status) {
    // The channel in the low four bits is kept: 0x83 becomes 0x93. Folding note-off into note-on
    // lets a key's release find the binding made by its press.
    switch (status & 0xF0) {
    case 0x80:
    case 0x90: return std::uint8_t(0x90 | (status & 0x0F));
    case 0xB0: return status;
    default: return std::nullopt;
    }
}

// In MIDI, controllers 32-63 carry the fine half of controllers 0-31, each 32 above its partner.
bool isLSB(std::uint8_t controller) { return controller >= 32 && controller <= 63; }

// The range check comes before the cast, which would otherwise wrap 256 to 0. A missing member
// gives nullopt too.
std::optional<std::uint8_t> byteMember(const json::Value& object, std::string_view key) {
    const auto v = json::getInteger(object, key);
    if (!v || *v < 0 || *v > 255) return std::nullopt;
    return std::uint8_t(*v);
}

} // namespace

// Channels are shown from 1: status 0xB2 with data1 7 reads "ch 3 · CC 7".
std::string MIDIBinding::label() const {
    char digits[4];
    std::string out = "ch ";
    out.append(digits, std::to_chars(digits, digits + sizeof digits, (status & 0x0F) + 1).ptr);
    out += (status & 0xF0) == 0xB0 ? " \u00B7 CC " : " \u00B7 Note ";
    out.append(digits, std::to_chars(digits, digits + sizeof digits, int(data1)).ptr);
    return out;
}

std::optional<MIDIBinding> MIDILearnMap::binding(std::string_view actionID) const {
    const auto found = std::find_if(bindings.begin(), bindings.end(),
                                    [&](const MIDIBinding& b) { return b.actionID == actionID; });
    if (found == bindings.end()) return std::nullopt;
    return *found;
}

// Keeps the pairing one to one: the control loses its former action and the action its former
// control before the new pair goes to the end. A message without a learnable form changes nothing.
// The id is not checked here; match() treats one the catalogue lacks as unbound.
void MIDILearnMap::bind(const MIDIMessage& message, std::string_view actionID) {
    const auto status = normalisedStatus(message.status);
    if (!status) return;
    std::erase_if(bindings, [&](const MIDIBinding& b) {
        return (b.status == *status && b.data1 == message.data1) || b.actionID == actionID;
    });
    bindings.push_back({*status, message.data1, std::string(actionID)});
}

void MIDILearnMap::clear(std::string_view actionID) {
    std::erase_if(bindings, [&](const MIDIBinding& b) { return b.actionID == actionID; });
}

void MIDILearnMap::clearAll() { bindings.clear(); }

namespace {

// What the first binding makes of a message, before a button's value memory.
struct Match {
    // consumed means a binding claims the message but no event follows; buttonControlChange leaves
    // the decision to events(), which knows the previous value.
    enum class Outcome { unhandled, consumed, fire, buttonControlChange };
    Outcome outcome = Outcome::unhandled;
    const LearnAction* action = nullptr;
    double value = 1;
    // Status and controller packed together: 0xB0 with controller 20 gives 0xB014, so equal
    // controllers on different channels stay apart.
    std::uint16_t key = 0; // a button control change's lastValue key
};

// Compares the normalised status with the bindings but branches on the raw type, since press and
// release look alike once normalised.
Match match(const std::vector<MIDIBinding>& bindings, const MIDIMessage& message) {
    using Outcome = Match::Outcome;
    const auto status = normalisedStatus(message.status);
    if (!status) return {};
    const int type = message.status & 0xF0;
    const auto on = [&](std::uint8_t s, int data1) {
        return [=](const MIDIBinding& b) { return b.status == s && b.data1 == data1; };
    };

    // Tested before the direct lookup, so it wins: with controller 7 bound, controller 39 on that
    // channel is consumed even if 39 has a binding of its own.
    if (type == 0xB0 && isLSB(message.data1) &&
        std::any_of(bindings.begin(), bindings.end(), on(*status, message.data1 - 32)))
        return {Outcome::consumed}; // the LSB of a learned control: never used

    const auto found = std::find_if(bindings.begin(), bindings.end(), on(*status, message.data1));
    if (found == bindings.end()) return {};
    const LearnAction* action = LearnCatalog::action(found->actionID);
    if (!action) return {}; // an id from elsewhere: as if unbound

    // A note-on with velocity 0 is MIDI's other form of note-off, so it must not fire. A note has
    // no position to give a continuous action, so that pairing is consumed as well.
    if (type == 0x90) {
        if (message.data2 == 0 || action->kind == LearnAction::Kind::continuous) return {Outcome::consumed};
        return {Outcome::fire, action};
    }
    if (type == 0x80) return {Outcome::consumed};
    if (action->kind == LearnAction::Kind::continuous) return {Outcome::fire, action, message.data2 / 127.0};
    return {Outcome::buttonControlChange, action, 1, std::uint16_t(*status << 8 | message.data1)};
}

// The events of every outcome but a button's control change.
std::optional<std::vector<ControllerEvent>> outcomeEvents(const Match& found) {
    // The default covers unhandled. Both callers deal with buttonControlChange before they come
    // here.
    switch (found.outcome) {
    case Match::Outcome::consumed: return std::vector<ControllerEvent>{};
    case Match::Outcome::fire: return std::vector<ControllerEvent>{found.action->event(found.value)};
    default: return std::nullopt;
    }
}

} // namespace

std::optional<std::vector<ControllerEvent>> MIDILearnMap::events(const MIDIMessage& message) {
    const Match found = match(bindings, message);
    if (found.outcome != Match::Outcome::buttonControlChange) return outcomeEvents(found);
    // A button on a control change fires on the way up through 64. A missing
    // entry reads low, so one is made only for a high value (which fires):
    // no allocation without an event.
    const auto entry = lastValue.find(found.key);
    // Read before the entry is overwritten below. For the values 10, 70, 90, 20, 64 the action
    // fires at 70 and at 64: 90 follows a high value, and 20 is stored so that the next rise
    // counts.
    const bool wasLow = entry == lastValue.end() || entry->second < 64;
    if (entry != lastValue.end()) entry->second = message.data2;
    else if (message.data2 >= 64) lastValue.emplace(found.key, message.data2);
    if (message.data2 < 64 || !wasLow) return std::vector<ControllerEvent>{};
    return std::vector<ControllerEvent>{found.action->event(1)};
}

// Tells apart the two cases for which statelessEvents() returns nullopt: no binding, or a button
// whose answer depends on its last value.
bool MIDILearnMap::remembersValue(const MIDIMessage& message) const {
    return match(bindings, message).outcome == Match::Outcome::buttonControlChange;
}

std::optional<std::vector<ControllerEvent>> MIDILearnMap::statelessEvents(const MIDIMessage& message) const {
    const Match found = match(bindings, message);
    if (found.outcome == Match::Outcome::buttonControlChange) return std::nullopt;
    return outcomeEvents(found);
}

// Key releases are refused, so letting go of a key cannot be learned. A control change suits
// either kind of action, a note only a button.
bool MIDILearnMap::canLearn(const MIDIMessage& message, const LearnAction& action) {
    const int type = message.status & 0xF0;
    if (type == 0xB0) return true;
    return type == 0x90 && message.data2 > 0 && action.kind == LearnAction::Kind::button;
}

// Only the bindings are written, in their order; the remembered values are not.
std::optional<std::string> MIDILearnMap::toJson() const {
    json::Array list;
    list.reserve(bindings.size());
    for (const MIDIBinding& b : bindings)
        list.emplace_back(json::Object{{"status", int(b.status)}, {"data1", int(b.data1)}, {"actionID", b.actionID}});
    return json::write(json::Object{{"bindings", std::move(list)}});
}

// Needs an object with a "bindings" array; an empty array gives a map without bindings. Entries
// keep their order and repeats are not merged, so where two name the same control, match() uses
// the first.
std::optional<MIDILearnMap> MIDILearnMap::fromJson(std::string_view text) {
    const auto doc = json::parse(text);
    if (!doc || !doc->object()) return std::nullopt;
    const json::Value* list = doc->find("bindings");
    if (!list || !list->array()) return std::nullopt;
    MIDILearnMap map;
    map.bindings.reserve(list->array()->size());
    for (const json::Value& element : *list->array()) {
        const auto status = byteMember(element, "status");
        const auto data1 = byteMember(element, "data1");
        auto actionID = json::getString(element, "actionID");
        if (!status || !data1 || !actionID) return std::nullopt; // one bad binding rejects the whole value
        map.bindings.push_back({*status, *data1, std::move(*actionID)});
    }
    return map;
}

} // namespace qf
