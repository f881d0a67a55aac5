#pragma once
// The actions a control of any MIDI device can be bound to by MIDI learn: 131
// of them in a fixed order, each with a stable id (what a learned binding
// stores, so ids never change), a title and a group for the MIDI Learn
// window, a kind, and the function that turns a control's value into a
// controller event. Built once, never changed.
#include "Controller/ControllerEvent.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qf {

struct LearnAction {
    // A button fires once per press; a continuous action follows a knob or fader.
    enum class Kind { button, continuous };

    std::string id;    // unique; stored in learned bindings
    std::string title; // as the window and the learn hint show it
    std::string group; // the window's section
    Kind kind = Kind::button;
    // The event for a control value v = data2 / 127 (0...1); a button ignores
    // it. Captures only constants, so any thread may call it.
    std::function<ControllerEvent(double)> make;

    ControllerEvent event(double value) const { return make(value); }
};

namespace LearnCatalog {

// Every action, in catalogue order. Built on first use (thread-safe).
std::span<const LearnAction> actions();
// The action with that id, or none: one hash lookup.
const LearnAction* action(std::string_view id);

} // namespace LearnCatalog

} // namespace qf
