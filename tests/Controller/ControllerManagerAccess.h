#pragma once
// The one way tests reach the controller hub's private steps.
//
//     EXPECT_TRUE(qf::test::ControllerManagerAccess::learn(hub, {0xB0, 7, 40, 0}, "Studio Keys"));
#include "Controller/ControllerManager.h"

#include <string>

namespace qf::test {

struct ControllerManagerAccess {
    static bool learn(ControllerManager& c, const MIDIMessage& message, const std::string& source) {
        return c.learn(message, source);
    }
};

} // namespace qf::test
