#pragma once
// Learned controls: which MIDI control of any device drives which catalogue
// action, and the events an incoming message makes through them. Learned
// bindings are asked before the built-in DDJ-SB2 map, so they win for the
// controls they cover. Stored as JSON under "midi.learn" by the controller hub.
// Plain values; main thread (any one thread at a time).
#include "Controller/ControllerEvent.h"
#include "Controller/LearnCatalog.h"
#include "Controller/MIDIMessage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qf {

struct MIDIBinding {
    std::uint8_t status = 0; // normalised: 0x90 + channel for a note, 0xB0 + channel for a control change
    std::uint8_t data1 = 0;  // note or controller number
    std::string actionID;    // a LearnAction's id; one the catalogue lacks makes no events

    // "ch 1 · CC 7", "ch 2 · Note 60".
    std::string label() const;

    bool operator==(const MIDIBinding&) const = default;
};

struct MIDILearnMap {
    // Oldest first. bind() keeps no two on one control and no two on one
    // action; a stored map may break that, and lookups take the first match.
    std::vector<MIDIBinding> bindings;
    // The last data2 of each control-change control bound to a button
    // action, keyed by normalised status x 256 + data1. Never stored; bind(),
    // clear() and clearAll() leave it alone. A control seen only below 64
    // may have no entry, which reads the same ("low").
    std::unordered_map<std::uint16_t, std::uint8_t> lastValue;

    // The first binding of that action, or none.
    std::optional<MIDIBinding> binding(std::string_view actionID) const;
    // Binds the message's control (a note or control change; anything else
    // changes nothing) to the action, at the end of the list, after removing
    // whatever that control or that action was bound to.
    void bind(const MIDIMessage& message, std::string_view actionID);
    // Removes every binding of the action; the others keep their order.
    void clear(std::string_view actionID);
    void clearAll();

    // None: not handled, the built-in map may take the message. Empty: a
    // bound control that makes no event this time (consumed). Otherwise one
    // event. A control change on 32-63 whose controller - 32 is bound is
    // consumed: a learned control reads its own seven bits only. A button
    // bound to a control change fires on the way up through 64. Allocates
    // nothing unless it makes an event.
    std::optional<std::vector<ControllerEvent>> events(const MIDIMessage& message);
    // Whether events() would write lastValue: a control change bound to a
    // button action. Any other message reads the same from statelessEvents().
    bool remembersValue(const MIDIMessage& message) const;
    // events() of a message remembersValue() is false for, leaving the map as
    // it is; none for one it is true for.
    std::optional<std::vector<ControllerEvent>> statelessEvents(const MIDIMessage& message) const;

    // Whether the message could be learned for the action: any control
    // change; a note-on above velocity 0 for a button.
    static bool canLearn(const MIDIMessage& message, const LearnAction& action);

    // {"bindings":[{"status":176,"data1":7,"actionID":"crossfader"}, …]} in
    // list order; none when an id is not valid UTF-8.
    std::optional<std::string> toJson() const;
    // None unless the text is an object whose "bindings" is an array of
    // objects, each with "status" and "data1" integers 0-255 and a text
    // "actionID"; other keys are ignored. lastValue starts empty.
    static std::optional<MIDILearnMap> fromJson(std::string_view text);
};

} // namespace qf

template <>
struct std::hash<qf::MIDIBinding> {
    std::size_t operator()(const qf::MIDIBinding& b) const noexcept {
        return std::hash<std::string>()(b.actionID) ^ (std::size_t(b.status) << 8 | b.data1) * 0x9E3779B97F4A7C15ull;
    }
};
