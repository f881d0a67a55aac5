#pragma once
// The hub's output pass on the real engine: "Interface A" (4 channels, uid
// "usb:a", id 1) and "System default" (2 channels, the default, id 2) in the
// fake device catalog and the scripted backend, which starts on B. The
// chosen uid is stored before the model is built.
#include "AppTestSupport.h"
#include "EngineDecks.h"

#include "Core/MainQueue.h"

namespace qf::test {

inline const AudioOutputDevice kOutputA{1, "usb:a", "Interface A", 4};
inline const AudioOutputDevice kOutputB{2, "default", "System default", 2};
inline const audio::FakeOutputBackend::Device kFakeOutputA{1, "Interface A", 48000, 4};
inline const audio::FakeOutputBackend::Device kFakeOutputB{2, "System default", 48000, 2};

struct OutputRig {
    explicit OutputRig(std::optional<QString> preferred = QStringLiteral("usb:a")) {
        h.catalog.setDevices({kOutputA, kOutputB});
        h.catalog.setDefaultOutput(2);
        h.pendingOutput = std::make_unique<audio::FakeOutputBackend>(
            std::vector<audio::FakeOutputBackend::Device>{kFakeOutputB, kFakeOutputA});
        h.output = h.pendingOutput.get();
        if (preferred) h.defaults->setString(AppModel::outputDeviceKey, *preferred);
        app = &h.build();
        MainQueue::drain();
        app->outputBanner.setRule([this] { ++bannerPublishes; });
    }
    DJEngine& engine() { return app->engine(); }
    // Unplugs A from the catalog and the backend; the engine hears of its
    // loss first, as its own watchdog would.
    void unplugA() {
        h.catalog.setDevices({kOutputB});
        h.output->unplugDevice(1);
        MainQueue::drain();
    }
    void plugA() {
        h.catalog.setDevices({kOutputA, kOutputB});
        h.output->plugDevice(kFakeOutputA);
    }
    // A lost, seen by a poll, then back, seen by the next.
    void loseAndReturnA() {
        unplugA();
        h.catalog.pollNow();
        plugA();
        h.catalog.pollNow();
    }
    std::optional<QString> storedChoice() { return h.defaults->string(AppModel::outputDeviceKey); }

    AppHarness h{engineDecks()};
    AppModel* app = nullptr;
    int bannerPublishes = 0;
};

} // namespace qf::test
