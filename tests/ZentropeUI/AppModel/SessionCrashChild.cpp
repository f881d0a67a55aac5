// The child the real-crash test kills: the app model headless on the
// "--library" folder given and the standard defaults ($XDG_CONFIG_HOME), on
// the scripted output pumped by hand, a manual uptime and a manual delay.
//
//   qf_session_crash_child <library folder> <round> <a.wav> <b.wav> [--hold | --quit | --loading]
//
// With an offer it answers "Restore Decks"; without one it loads the two
// files itself. It then sets two deck states and autosaves pass after pass
// until it is killed. --hold keeps the offer unpublished and ticks on (a
// kill before the offer); --quit restores, then quits in order; --loading
// answers and then ticks on without ever letting the restored decks finish
// loading (a kill while they decode); --record and --record-stop load the
// two files, play deck A and record the mix until the recorder holds 10 s,
// then wait to be killed or stop the recording in order.
//
// It tells its parent each step on stdout, a line per write() (all well
// below PIPE_BUF, so a kill never leaves half a line):
//   constructed | offer <json> | answered | restored <json> | begin <json> | end | ready | quit |
//   recording <seconds> | stopped <path> | error <text>
#include "Audio/DeviceCatalog.h"
#include "Audio/NullOutput.h"
#include "Core/MainQueue.h"
#include "Library/LibraryRepository.h"
#include "Settings/UserDefaults.h"
#include "Tasks/Clock.h"
#include "Tasks/RepeatingPass.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Foundation/FrameClock.h"

#include <QCoreApplication>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace qf;

class IdleTimer final : public RepeatingPass::Timer {
public:
    void arm(double, std::function<void()>) override {}
    void cancel() override {}
};

void say(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) != ssize_t(text.size())) std::_Exit(4);
}

[[noreturn]] void fail(const std::string& why) {
    say("error " + why);
    std::_Exit(1);
}

std::string jsonOf(const SessionSnapshot& s) {
    auto text = s.toJson();
    if (!text) fail("a snapshot with no JSON form");
    return *text;
}

bool pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (MainQueue::drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool holds(const DeckViewModel& d, std::int64_t id) {
    return !d.isLoading() && d.hasTrack() && d.track()->id == id;
}

// The two decks' states of a round: A plays inside an active loop, B is
// paused with other settings throughout.
void setDecks(AppModel& model, int round) {
    auto a = model.deck(0).sessionState(), b = model.deck(1).sessionState();
    if (!a || !b) fail("a deck is empty");
    a->loopStart = 4.0 + round % 3;
    a->loopEnd = *a->loopStart + 2;
    a->loopActive = true;
    a->position = *a->loopStart + 0.5;
    a->cuePoint = 1 + 0.25 * (round % 4);
    a->tempoPercent = 2.5 + 0.5 * (round % 5);
    a->tempoRange = 16;
    a->keyLock = round % 2 == 0;
    a->volume = 0.9;
    a->trim = 0.1;
    a->eqLow = -0.2;
    a->eqMid = 0.15;
    a->eqHigh = 0.05 * (round % 3);
    a->filter = -0.3;
    b->loopStart = 10;
    b->loopEnd = 12;
    b->loopActive = false;
    b->position = 7.5 + 0.3 * (round % 5);
    b->cuePoint = 1.5;
    b->tempoPercent = -4.0 - round % 3;
    b->tempoRange = 50;
    b->keyLock = round % 2 == 1;
    b->volume = 0.6;
    b->trim = -0.2;
    b->eqLow = 0.3;
    b->eqMid = -0.1;
    b->eqHigh = 0.2;
    b->filter = 0.4;
    model.deck(0).restore(*a);
    model.deck(1).restore(*b);
    model.deck(0).play();
    model.masterVolume = 0.7;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    // Never outlive the test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int round = std::atoi(argv[2]);
    const std::string files[2] = {argv[3], argv[4]};
    const std::string mode = argc > 5 ? argv[5] : "";
    QCoreApplication app(argc, argv);

    ManualUptime uptime(1000);
    audio::FakeDeviceCatalog catalog({{1, "fake:1", "Fake Output", 2}}, 1);
    audio::DeviceCatalog::setSharedForTesting(&catalog);
    auto output = std::make_unique<audio::FakeOutputBackend>();
    audio::FakeOutputBackend* out = output.get();
    UserDefaults& defaults = UserDefaults::standard();
    FrameClock clock(std::make_unique<ManualTickSource>(), &defaults);
    std::vector<std::function<void()>> delayed;
    AppModel::Services services;
    services.output = std::move(output);
    services.defaults = &defaults;
    services.frameClock = &clock;
    services.tickTimer = std::make_unique<IdleTimer>();
    services.deckPollTimer = [](int) { return std::make_unique<IdleTimer>(); };
    services.delay = [&](double, std::function<void()> job) { delayed.push_back(std::move(job)); };
    AppModel model(LaunchArguments::parse({QStringLiteral("quillfen"), QStringLiteral("--library"), folder}),
                   std::move(services));
    say("constructed");

    // 0.1 s of audio, 3 s of uptime and a crossfader move, then a tick.
    int passes = 0;
    auto pass = [&] {
        if (++passes > 20000) std::_Exit(3);
        out->pump(4800, 0);
        MainQueue::drain();
        uptime.advance(3);
        model.crossfader = -0.8 + 0.1 * (passes % 17);
    };

    if (model.isRestorePending()) {
        // The offer is not out yet: the ticks must leave the crashed file alone.
        if (mode == "--hold")
            for (;;) {
                pass();
                model.tickOnce();
            }
        pass();
        model.tickOnce();
        for (auto& job : std::exchange(delayed, {})) job();
        if (!model.restoreOffer()) fail("no offer after the delay");
        const SessionSnapshot offer = *model.restoreOffer();
        say("offer " + jsonOf(offer));
        model.restoreSession(offer);
        if (mode == "--loading") {
            // The decodes' results wait in the main queue, which is never
            // drained: the decks stay loading while the autosave ticks.
            say("answered");
            for (int n = 0;; ++n) {
                if (n > 20000) std::_Exit(3);
                out->pump(4800, 0);
                uptime.advance(3);
                model.crossfader = -0.8 + 0.1 * (n % 17);
                model.tickOnce();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (!pumpUntil([&] {
                for (const auto& entry : offer.decks)
                    if (!holds(model.deck(int(entry.deck)), entry.trackID)) return false;
                return true;
            }))
            fail("the restored decks did not load");
        out->pump(4800, 0); // the engine takes the queued seeks
        say("restored " + jsonOf(model.currentSession()));
        if (mode == "--quit") {
            model.quitCleanly();
            say("quit");
            return 0;
        }
    } else {
        auto& library = model.library();
        for (int i : {0, 1}) {
            ImportedMetadata meta;
            meta.title = i ? "Crash B" : "Crash A";
            auto track = library.repository().insert(files[i], meta, libraryNow());
            if (!track) fail("the library refused " + files[i]);
            library.reload();
            model.load(*track, i);
            if (!pumpUntil([&] { return holds(model.deck(i), track->id); })) fail("a deck did not load");
        }
        out->pump(4800, 0);
    }

    if (mode == "--record" || mode == "--record-stop") {
        model.deck(0).play();
        model.toggleRecording();
        if (!model.isRecording()) fail("the recording did not start");
        auto& recorder = model.engine().recorder();
        const auto& layout = model.engine().connectedLayout();
        const double rate = layout ? layout->sampleRate : 48000;
        double pumped = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pumped < 10 * rate) {
            if (std::chrono::steady_clock::now() > end) fail("the recorder fell behind");
            // 4800 frames at a time, never far ahead of the recorder's tap.
            if (recorder.duration() * rate + 9600 > pumped)
                pumped += out->pump(4800, 0);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            MainQueue::drain();
        }
        // Everything pumped reaches the file, but the tap's block in progress.
        while (recorder.duration() * rate + 1024 <= pumped) {
            if (std::chrono::steady_clock::now() > end) fail("the recorder fell behind");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        model.tickOnce();
        char digits[32];
        const auto at = std::to_chars(digits, digits + sizeof digits, recorder.duration()).ptr;
        say("recording " + std::string(digits, at));
        if (mode == "--record")
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        model.toggleRecording();
        if (!model.lastRecording()) fail("no recording was kept");
        say("stopped " + model.lastRecording()->toLocalFile().toStdString());
        return 0;
    }

    setDecks(model, round);
    bool ready = false;
    for (;;) {
        pass();
        const SessionSnapshot now = model.currentSession();
        say("begin " + jsonOf(now));
        model.tickOnce();
        say("end");
        if (!ready && now.decks.size() == 2) {
            say("ready");
            ready = true;
        }
    }
}
