#pragma once
// An app model on fakes, for every test of the hub: a temporary "--library"
// folder, an in-memory defaults store, a frame clock on a manual tick
// source, manual timers for the tick and each deck poll, the scripted output
// device with a matching device catalog, and (optionally) recording fake
// engine decks, a scripted master peak, and an in-process MIDI port with
// nothing on it (so no test attaches a DJ's real devices).
//
//     qf::test::AppHarness h;
//     h.output->refuseNextStart(5, "busy");  // anything before build()
//     auto& app = h.build();
//     h.masterPeak = 0.5f;
//     app.tickOnce();
#include "FakeDeck.h"
#include "DeckTestSupport.h"

#include "Audio/DeviceCatalog.h"
#include "Audio/NullOutput.h"
#include "Midi/InProcessPort.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Foundation/FrameClock.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qf::test {

struct AppHarness {
    struct Options {
        int deckCount = 2;
        // Fake engine decks (DeckControl) in place of the engine's own.
        bool fakeDecks = true;
        // Launch arguments; empty: {"quillfen", "--library", folder}.
        std::optional<QStringList> arguments;
    };

    AppHarness();
    explicit AppHarness(Options options);
    ~AppHarness();

    // Builds the model once.
    AppModel& build();
    AppModel& app() { return *model; }
    QString folderPath() const { return folder.path(); }

    Options options;
    QTemporaryDir folder;
    audio::FakeDeviceCatalog catalog;
    std::unique_ptr<UserDefaults> defaults;
    ManualTickSource* ticks; // owned by clock
    std::unique_ptr<FrameClock> clock;
    std::shared_ptr<ManualTimer::State> tick;
    std::vector<std::shared_ptr<ManualTimer::State>> polls;
    std::vector<std::shared_ptr<FakeDeck>> fakes;
    // The controllers' MIDI service; kept here so a test can add devices.
    std::shared_ptr<midi::InProcessPort> midi = std::make_shared<midi::InProcessPort>();
    // Until build(): the engine's output; afterwards the engine owns it.
    audio::FakeOutputBackend* output;
    std::unique_ptr<audio::FakeOutputBackend> pendingOutput;
    float masterPeak = 0;
    bool masterClip = false;
    int masterPeakReads = 0;
    std::vector<std::string> steps;
    // The model's delayed jobs, in the order asked; runDelayed() runs them.
    std::vector<std::function<void()>> delayed;
    void runDelayed();
    // Changes the services just before the model is made.
    std::function<void(AppModel::Services&)> extraServices;
    std::unique_ptr<AppModel> model;
};

// A track stored straight into the model's library, which is then reloaded.
LibraryTrack insertTrack(LibraryViewModel& library, const std::string& path, double duration = 200);

// A file's bytes, or none when it can't be read.
inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// A file's SHA-256, to tell that a file was left as it was.
inline QByteArray fileChecksum(const QString& path) {
    return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256);
}

} // namespace qf::test
