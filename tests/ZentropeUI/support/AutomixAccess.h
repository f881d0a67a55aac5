#pragma once
// The one way tests reach Automix's private run: its fields, its steps and
// the measuring operations, and a recorder of the steps each tick runs.
//
//     qf::test::AutomixAccess::startingItem(automix);   // a reference
//     auto steps = qf::test::AutomixAccess::recordTicks(automix);
//     automix.tick();
//     EXPECT_EQ(steps->front().name, "startingTick");
#include "ZentropeUI/Automix/AutomixController.h"

#include <memory>
#include <string>
#include <vector>

namespace qf::test {

struct AutomixAccess {
    using C = AutomixController;

    // ---- the run's fields ----
    static auto& startingItem(C& c) { return c.startingItem; }
    static auto& startingDeck(C& c) { return c.startingDeck; }
    static auto& loadedItemID(C& c) { return c.loadedItemID; }
    static auto& mixPlan(C& c) { return c.mixPlan; }
    static auto& mixStartBeat(C& c) { return c.mixStartBeat; }
    static auto& incomingStarted(C& c) { return c.incomingStarted; }
    static auto& mixNowRequested(C& c) { return c.mixNowRequested; }
    static auto& preroll(C& c) { return c.preroll; }
    static auto& alignCountdown(C& c) { return c.alignCountdown; }
    static auto& driver(C& c) { return c.driver; }
    static auto& glide(C& c) { return c.glide; }
    static auto& lastTick(C& c) { return c.lastTick; }
    static auto& mixingDecks(C& c) { return c.mixingDecks; }
    static auto& bridgeRequests(C& c) { return c.bridgeRequests; }
    static auto& mixingItem(C& c) { return c.mixingItem; }
    static auto& pendingBridges(C& c) { return c.pendingBridges; }

    // ---- the transition's driver and end ----
    static void startDriver(C& c) { c.startDriver(); }
    static void finishMix(C& c, bool abandoned) { c.finishMix(abandoned); }

    // ---- the measuring operations ----
    static void resetChannel(C& c, DeckViewModel& deck) { c.resetChannel(deck); }
    static ClosedRange<double> audible(const C& c, const DeckViewModel& deck) { return c.audible(deck); }
    static double beatPosition(const C& c, const DeckViewModel& deck, double t) { return c.beatPosition(deck, t); }
    static double incomingBeatPeriod(const C& c, const DeckViewModel& deck) { return c.incomingBeatPeriod(deck); }

    // ---- the tick's steps ----
    struct Step {
        std::string name;
        double dt;
    };
    // From now on every step a tick runs is appended to the returned list.
    static std::shared_ptr<std::vector<Step>> recordTicks(C& c) {
        auto steps = std::make_shared<std::vector<Step>>();
        c.tickObserver_ = [steps](std::string_view name, double dt) { steps->push_back({std::string(name), dt}); };
        return steps;
    }
};

// The queue's titles, comma-separated.
inline std::string queueTitles(const AutomixController& c) {
    std::string out;
    for (const auto& item : c.queue()) out += (out.empty() ? "" : ",") + item.track.title;
    return out;
}

} // namespace qf::test
