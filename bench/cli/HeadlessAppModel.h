#pragma once
// An app model for the benchmarks: a temporary "--library" folder, in-memory
// defaults, the real engine on the real-time null output, and tick and poll
// timers that never fire (the benchmark drives the passes itself), and an
// in-process MIDI port with nothing on it, so no benchmark attaches a DJ's
// real devices.
#include "Audio/NullOutput.h"
#include "Midi/InProcessPort.h"
#include "Settings/UserDefaults.h"
#include "Tasks/RepeatingPass.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Foundation/FrameClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace qf::bench {

class IdleTimer final : public RepeatingPass::Timer {
public:
    void arm(double, std::function<void()>) override {}
    void cancel() override {}
};

inline AppModel::Services headlessServices(UserDefaults& defaults, FrameClock& clock,
                                           std::shared_ptr<midi::InProcessPort> midi) {
    AppModel::Services services;
    services.midi = [midi] { return midi->makeClient(); };
    services.output = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::realTime);
    services.defaults = &defaults;
    services.frameClock = &clock;
    services.tickTimer = std::make_unique<IdleTimer>();
    services.deckPollTimer = [](int) { return std::make_unique<IdleTimer>(); };
    return services;
}

// The process's one QCoreApplication comes with it.
struct HeadlessAppModel {
    int argc = 1;
    char name[15] = "quillfen-bench";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FrameClock clock{std::make_unique<ManualTickSource>(), defaults.get()};
    std::shared_ptr<midi::InProcessPort> midi = std::make_shared<midi::InProcessPort>();
    AppModel model{LaunchArguments::parse({QStringLiteral("quillfen-bench"), QStringLiteral("--library"), folder.path()}),
                   headlessServices(*defaults, clock, midi)};
};

} // namespace qf::bench
