// quillfen-bench automix: one Automix transition on the real engine (into
// the real-time null output): deck A plays a 124 BPM beat track and mixes
// into a 128 BPM one on deck B, so the automatic style is an 8-bar Filter
// Sweep. Times every driver step (the app's precise 8 ms timer) and every
// mixing tick on the main thread. Prints the median mixing tick as
// automix_mixing_tick_us and, last, the median driver step as
// automix_driver_step_us (target ≤ 50 µs).
#include "BenchCommand.h"
#include "HeadlessAppModel.h"

#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Automix/AutomixController.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {
namespace AutomixBench {

using namespace qf;

std::shared_ptr<const DecodedTrack> beatTrack(double bpm, double hz, double seconds) {
    const double rate = 48000;
    std::vector<float> l(std::size_t(seconds * rate)), r(l.size());
    const double period = 60 / bpm;
    for (std::size_t i = 0; i < l.size(); ++i) {
        const double t = double(i) / rate;
        const double v = 0.08 * std::sin(2 * std::numbers::pi * hz * t) + (std::fmod(t, period) < 0.005 ? 0.5 : 0.0);
        l[i] = r[i] = float(v);
    }
    return DecodedTrack::copyOf(l, r, rate);
}

// The app's own timer, with each step it runs timed.
class TimedSource final : public TickSource {
public:
    // The results go into the caller's vector, so they stay readable after the source has been
    // handed to the controller.
    explicit TimedSource(std::vector<double>& steps) : steps_(steps) {}
    void start(int ticksPerSecond, std::function<void()> onTick) override {
        inner_.start(ticksPerSecond, [this, onTick = std::move(onTick)] {
            // CPU time of this thread, so waiting between timer ticks does not count. The result
            // is stored after the second reading, which keeps push_back out of the figure.
            const double c0 = bench::threadCpuSeconds();
            onTick();
            steps_.push_back((bench::threadCpuSeconds() - c0) * 1e6);
        });
    }
    void stop() override { inner_.stop(); }

private:
    TimerTickSource inner_;
    std::vector<double>& steps_;
};

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values:
// 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int runAutomix(const std::vector<std::string>&) {
    bench::HeadlessAppModel headless;
    AppModel& model = headless.model;
    AutomixController& automix = model.automix();
    std::vector<double> driverSteps, mixingTicks;
    // Eight bars at 124 BPM last about 15.5 s, or some 1,900 steps of 8 ms, so the vector should
    // not have to grow during the run.
    driverSteps.reserve(4000);
    // Set before start() so that the driver the controller asks for is the timed one.
    automix.makeDriver = [&driverSteps] { return std::make_unique<TimedSource>(driverSteps); };

    const double bpms[] = {124, 128};
    LibraryTrack tracks[2];
    for (int i = 0; i < 2; ++i) {
        LibraryTrack& t = tracks[i];
        t.id = i + 1;
        t.path = "/bench/automix" + std::to_string(i) + ".wav";
        t.title = "Bench " + std::to_string(i + 1);
        t.bpm = bpms[i];
        t.gridAnchor = 0.25;
        t.duration = 48;
        DeckViewModel& d = model.deck(i);
        // Both decks get their generated samples here, in memory, so these paths need not exist on
        // disk.
        d.deck->load(beatTrack(bpms[i], i ? 293.66 : 220, t.duration));
        d.track = t;
        d.duration = t.duration;
    }
    model.deck(0).deck->play();
    // The engine is started directly, so the model's flag has to be set by hand.
    model.deck(0).isPlaying = true;
    automix.add({tracks[1]});
    automix.start();
    model.tickOnce();
    if (!automix.plan()) {
        std::fprintf(stderr, "automix: no plan was made\n");
        return 1;
    }
    // Jumps to 1.5 s before the planned mix-out, so the run does not wait through most of the 48 s
    // track.
    model.deck(0).deck->seek(automix.plan()->mixOut - 1.5);

    bool mixed = false;
    QElapsedTimer wall;
    wall.start();
    // A transition that stalls ends the run with an error after a minute instead of looping
    // forever.
    while (wall.elapsed() < 60000) {
        // One model tick about every 33 ms. The event loop runs in between, which is what lets the
        // 8 ms driver timer fire, around four times per tick.
        const qint64 next = wall.elapsed() + 33;
        while (wall.elapsed() < next) headless.app.processEvents(QEventLoop::AllEvents, int(next - wall.elapsed()));
        // Read before the tick, so the tick that completes the transition still counts as a mixing
        // one and the change to playing can be recognised below.
        const bool mixing = automix.status() == AutomixController::Status::mixing;
        const double c0 = bench::threadCpuSeconds();
        model.tickOnce();
        if (mixing) mixingTicks.push_back((bench::threadCpuSeconds() - c0) * 1e6);
        // Polling the decks comes after the measurement and is not part of the tick's time.
        for (const auto& d : model.decks()) d->pollOnce();
        // Playing alone is not enough, as that is also the state before the mix; it must follow
        // directly on mixing.
        if (mixing && automix.status() == AutomixController::Status::playing) {
            mixed = true;
            break;
        }
    }
    if (!mixed) {
        std::fprintf(stderr, "automix: the transition did not complete\n");
        return 1;
    }
    std::printf("automix_driver_steps=%s\n", bench::number(double(driverSteps.size()), 0).c_str());
    std::printf("automix_mixing_ticks=%s\n", bench::number(double(mixingTicks.size()), 0).c_str());
    std::printf("automix_driver_step_max_us=%s\n",
                bench::number(*std::max_element(driverSteps.begin(), driverSteps.end()), 1).c_str());
    std::printf("automix_mixing_tick_us=%s\n", bench::number(median(mixingTicks), 1).c_str());
    std::printf("automix_driver_step_us=%s\n", bench::number(median(driverSteps), 1).c_str());
    return 0;
}

} // namespace AutomixBench
} // namespace

QF_BENCH_COMMAND("automix", "automix: main-thread time of Automix's driver steps and mixing ticks over one 8-bar "
                            "Filter Sweep on the real engine",
                 AutomixBench::runAutomix);
