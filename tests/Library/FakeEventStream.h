/*
 * Lets a test play the part of the file system: startResult decides whether start succeeds, and
 * send passes events to the base class's deliver without checking running.
 */
#pragma once
// A file-event stream the test feeds by hand.
#include "Files/FileEventStream.h"

#include <vector>

namespace qf::test {

struct FakeStream final : files::FileEventStream {
    bool startResult = true;
    bool running = false;
    int* made = nullptr;
    bool start() override {
        running = startResult;
        return running;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    void send(std::vector<files::FileEvent> events) { deliver(std::move(events)); }
};

} // namespace qf::test
