#pragma once
// Automix on the app model with fake engine decks, in virtual time on the
// manual uptime clock. Between events the fakes advance their playheads;
// every 33 ms each deck polls and then the app ticks; every 8 ms while the
// driver runs, its manual source fires. Loads are finished by hand (give),
// so no decode runs.
//
//     qf::test::AutomixScenario s;
//     s.give(0, s.P, {0.4, 205.5});
//     s.play(0, 174.5);
//     s.automix().add({s.X});
//     s.automix().start();
//     s.run(0.1);
#include "AppTestSupport.h"
#include "AutomixAccess.h"

#include "Core/Log.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/Foundation/TickSource.h"

#include <memory>
#include <vector>

namespace qf::test {

// What the controller owns as its driver: every driver it makes forwards to
// one manual source, and stops it when dropped.
class ForwardingTickSource final : public TickSource {
public:
    explicit ForwardingTickSource(ManualTickSource& target) : target_(target) {}
    ~ForwardingTickSource() override { stop(); }
    void start(int ticksPerSecond, std::function<void()> onTick) override {
        started_ = true;
        target_.start(ticksPerSecond, std::move(onTick));
    }
    void stop() override {
        if (started_) target_.stop();
        started_ = false;
    }

private:
    ManualTickSource& target_;
    bool started_ = false;
};

struct AutomixScenario {
    using A = AutomixAccess;

    AutomixScenario();
    ~AutomixScenario();

    AppModel& app() { return *model; }
    AutomixController& automix() { return model->automix(); }
    DeckViewModel& deck(int i) { return model->deck(i); }
    FakeDeck& fake(int i) { return *h.fakes.at(std::size_t(i)); }

    // The tracks of the examples: P (120 BPM, anchor 0.5, 206 s) and X (120
    // BPM, anchor 0, 200 s), ids 1 and 2.
    static LibraryTrack track(std::int64_t id, double bpm, double anchor, double seconds);
    LibraryTrack P = track(1, 120, 0.5, 206);
    LibraryTrack X = track(2, 120, 0, 200);

    // A finished load of `t` on deck i: the fake holds its audio, the model
    // the track, its length, a waveform audible over `audible` (10 bins a
    // second) and the loudness. A load in flight is dropped.
    void give(int i, const LibraryTrack& t, ClosedRange<double> audible, std::optional<double> loudness = {});
    // The deck plays from `at`, engine and model alike.
    void play(int i, double at);
    // The deck stops by hand, engine and model alike.
    void pause(int i);

    // Virtual time: fakes advance, polls and ticks every 33 ms, driver
    // firings every 8 ms while it runs.
    void run(double seconds);
    // One poll of each deck and one app tick, now.
    void tick();
    // Runs until `done` or `limit` seconds have passed; false on the limit.
    bool runUntil(const std::function<bool()>& done, double limit);

    // The driver's manual source: running exactly while a driver exists.
    ManualTickSource driverSource;
    int driverFirings = 0;
    bool driverRunning() const { return driverSource.isRunning(); }
    void fireDriver();

    // The channel gain the app last set on an engine deck.
    float channelGain(int i) const;

    ManualUptime uptime{1000};
    AppHarness h;
    AppModel* model = nullptr;
    log::TestSink logs;
    double now = 0; // virtual seconds since the scenario began

private:
    double nextTick_ = 0.033;
    double nextDrive_ = 0.008;
};

} // namespace qf::test
