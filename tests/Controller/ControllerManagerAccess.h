#pragma once
// The one way tests reach the controller hub's private steps.
//
//     EXPECT_TRUE(qf::test::ControllerManagerAccess::learn(hub, {0xB0, 7, 40, 0}, "Studio Keys"));
#include "Controller/ControllerManager.h"

#include <string>
#include <vector>

namespace qf::test {

struct ControllerManagerAccess {
    static bool learn(ControllerManager& c, const MIDIMessage& message, const std::string& source) {
        return c.learn(message, source);
    }
    static void receive(ControllerManager& c, const std::vector<MIDIMessage>& messages, const std::string& source) {
        c.receive(messages, source);
    }
    static void apply(ControllerManager& c, const ControllerEvent& event) { c.apply(event); }
    static void browse(ControllerManager& c, int delta) { c.browse(delta); }
};

} // namespace qf::test
