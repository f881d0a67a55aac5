// The hub's output pass on the real engine: the fake device catalog as the
// shared one and the scripted backend holding the same devices, every pass
// after start-up run by the catalog's own poll.
#include "AppTestSupport.h"
#include "EngineDecks.h"
#include "OutputRig.h"

#include "../../Platform/ToneAnalysis.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using qf::AppModel;
using qf::AudioOutputDevice;
using qf::OutputBanner;
using qf::test::AppHarness;
using qf::test::engineDecks;
using qf::test::toneTrack;
using FakeDevice = qf::audio::FakeOutputBackend::Device;

// The catalog's entries and the backend's devices describe the same two outputs. A is id 1 and B
// is id 2, so the engine's current device id can be checked against the entry the model reports.
const AudioOutputDevice& kDeviceA = qf::test::kOutputA;
const AudioOutputDevice& kDeviceB = qf::test::kOutputB;
const FakeDevice& fakeA = qf::test::kFakeOutputA;
const FakeDevice& fakeB = qf::test::kFakeOutputB;
// Counted in the log sink to show that a loss is reported once, however many passes see it. The
// text has to match the logged line exactly.
const char* const lostLine = "Output device disconnected; the music moved to another output";

using qf::test::OutputRig;

TEST(AppOutput, TheChosenDeviceIsSwitchedToOnceAtStartUp) {
    OutputRig r;
    // The count is read before the test asks anything of the model, so a start-up pass that
    // switched again to a device already in use would show here as 2.
    EXPECT_EQ(r.h.output->switchAttempts(), 1);
    EXPECT_EQ(r.engine().currentOutputDeviceID(), 1u);
    EXPECT_TRUE(r.engine().isRunning());
    EXPECT_EQ(r.app->outputDevices(), (std::vector<AudioOutputDevice>{kDeviceA, kDeviceB}));
    EXPECT_EQ(r.app->currentOutputDevice(), kDeviceA);
    EXPECT_TRUE(r.app->isCueAvailable()) << "four outputs";
    EXPECT_FALSE(r.app->outputBanner().has_value());
    EXPECT_FALSE(r.app->engineError().has_value());
}

TEST(AppOutput, UnpluggingTheChosenDeviceMovesTheMusicToTheDefaultOnce) {
    OutputRig r;
    auto& deck = *r.engine().decks()[0];
    deck.load(toneTrack(440, 10));
    deck.play();
    // A tenth of a second at 48 kHz, so the deck is already sounding when its device goes.
    r.h.output->pump(4800, 0);

    // Created just before the unplug, so the count below covers the loss and not start-up.
    qf::log::TestSink sink;
    r.unplugA();
    // The engine reports the loss before the catalog has noticed it. The move to B waits for the
    // poll below, and that pass also clears this error.
    ASSERT_TRUE(r.app->engineError().has_value()) << "the engine lost its device";
    r.h.catalog.pollNow();

    EXPECT_EQ(r.app->outputBanner(), OutputBanner::moved("Interface A", "System default"));
    EXPECT_EQ(r.bannerPublishes, 1);
    // The lost choice is held as suspended while the stored key stays as it was. Both still name
    // A, although B is the one playing.
    EXPECT_EQ(r.app->suspendedOutputUID(), "usb:a");
    EXPECT_EQ(r.engine().currentOutputDeviceID(), 2u);
    EXPECT_TRUE(r.engine().isRunning());
    EXPECT_EQ(r.app->currentOutputDevice(), kDeviceB);
    EXPECT_EQ(r.app->outputDevices(), std::vector<AudioOutputDevice>{kDeviceB});
    EXPECT_FALSE(r.app->engineError().has_value());
    // B cannot carry the cue, so availability follows the device in use and not the stored choice.
    EXPECT_FALSE(r.app->isCueAvailable());
    EXPECT_EQ(sink.count("App", lostLine), 1);
    EXPECT_EQ(r.storedChoice(), QStringLiteral("usb:a")) << "the choice is kept";

    // The deck is heard through B.
    r.h.output->clearCapture();
    r.h.output->pump(24000, 0);
    ASSERT_EQ(r.h.output->capturedFrames(), 24000u);
    // Frames 4800 to 24000 are 0.4 s at 48 kHz, which holds 176 cycles of 440 Hz. A silent or
    // wrongly clocked output would miss the 2 Hz tolerance.
    EXPECT_NEAR(qf::test::toneFrequency(r.h.output->captured(0), 4800, 24000, 48000), 440, 2);

    // More notices of the same loss change nothing.
    const int attempts = r.h.output->switchAttempts();
    r.h.catalog.pollNow();
    // Calling the pass directly covers the case where a poll that finds an unchanged list would
    // not start one.
    r.app->chooseOutputDevice(true);
    EXPECT_EQ(sink.count("App", lostLine), 1);
    EXPECT_EQ(r.bannerPublishes, 1);
    EXPECT_EQ(r.h.output->switchAttempts(), attempts);
}

TEST(AppOutput, TheReturnedDeviceIsOfferedAndSwitchBackPlaysThere) {
    OutputRig r;
    // Leaves B playing with A listed again, which is the state the offer to go back needs.
    r.loseAndReturnA();
    EXPECT_EQ(r.app->outputBanner(), OutputBanner::back("Interface A"));
    EXPECT_EQ(r.engine().currentOutputDeviceID(), 2u) << "the music stays put";
    EXPECT_EQ(r.app->outputDevices(), (std::vector<AudioOutputDevice>{kDeviceA, kDeviceB}));

    // Going back has to end the suspension along with the banner. A suspended UID left behind
    // would still mark A as lost while it plays.
    r.app->switchBackToChosenOutput();
    EXPECT_EQ(r.engine().currentOutputDeviceID(), 1u);
    EXPECT_EQ(r.app->currentOutputDevice(), kDeviceA);
    EXPECT_FALSE(r.app->outputBanner().has_value());
    EXPECT_FALSE(r.app->suspendedOutputUID().has_value());
    EXPECT_TRUE(r.app->isCueAvailable());
}

TEST(AppOutput, StayingOnTheFallbackIsNotAskedAgain) {
    OutputRig r;
    r.loseAndReturnA();
    // Dismissing declines the offer without touching the device. The refusal is remembered, so
    // later passes with A still listed stay quiet.
    r.app->dismissOutputBanner();
    EXPECT_TRUE(r.app->returnDeclined());
    EXPECT_FALSE(r.app->outputBanner().has_value());

    // Taken after the dismissal, which publishes a change of the banner itself.
    const int publishes = r.bannerPublishes;
    // A third device makes the list differ, so the poll has a change to report and A is considered
    // again while present.
    r.h.catalog.setDevices({kDeviceA, kDeviceB, {3, "alsa:C:0", "Card C", 2}});
    r.h.catalog.pollNow();
    EXPECT_FALSE(r.app->outputBanner().has_value());
    EXPECT_EQ(r.bannerPublishes, publishes);
    EXPECT_EQ(r.engine().currentOutputDeviceID(), 2u);
}

TEST(AppOutput, ChoosingTheDeviceInUseStoresItAndSwitchesNothing) {
    OutputRig r;
    r.unplugA();
    r.h.catalog.pollNow();
    ASSERT_TRUE(r.app->outputBanner().has_value());
    const int attempts = r.h.output->switchAttempts();

    // With A gone, B is in use and "default" is its UID. The choice is written and the suspension
    // of A ends, but the engine is already in the right place, so the attempt count must not move.
    r.app->preferredOutputUID = QStringLiteral("default");
    EXPECT_EQ(r.storedChoice(), QStringLiteral("default"));
    EXPECT_FALSE(r.app->suspendedOutputUID().has_value());
    EXPECT_FALSE(r.app->outputBanner().has_value());
    EXPECT_EQ(r.h.output->switchAttempts(), attempts);

    // Following the default: the key goes, and a new default is followed.
    r.plugA();
    // No preference is different from preferring the UID "default": the key is removed. B stays in
    // use because it is still the system's default at this point.
    r.app->preferredOutputUID = std::nullopt;
    EXPECT_FALSE(r.storedChoice().has_value());
    EXPECT_EQ(r.engine().currentOutputDeviceID(), 2u);
    // Id 1 can become the default because A was plugged in again above.
    r.h.catalog.setDefaultOutput(1);
    r.h.catalog.pollNow();
    EXPECT_EQ(r.engine().currentOutputDeviceID(), 1u);
    EXPECT_EQ(r.app->currentOutputDevice(), kDeviceA);
    EXPECT_FALSE(r.app->outputBanner().has_value());
}

TEST(AppOutput, ARefusedSwitchKeepsTheEngineWhereItIsAndIsTriedAgain) {
    // With no stored choice the rig starts on the default device, B.
    OutputRig r(std::nullopt);
    ASSERT_EQ(r.engine().currentOutputDeviceID(), 2u);
    // Switches fail with this code until it is set back to 0. The same number has to appear in the
    // error text.
    r.h.output->refuseDeviceSwitch(-9986);
    const int attempts = r.h.output->switchAttempts();
    r.app->preferredOutputUID = QStringLiteral("usb:a");
    EXPECT_EQ(r.app->engineError(), QStringLiteral("Couldn’t switch the audio output (error -9986)."));
    EXPECT_EQ(r.app->currentOutputDevice(), kDeviceB) << "the device the engine still uses";
    EXPECT_TRUE(r.engine().isRunning());

    // The changed list makes the poll run a pass, and that pass tries again. With the attempt made
    // by the choice itself that gives two more than before.
    r.h.catalog.setDevices({kDeviceA, kDeviceB, {3, "alsa:C:0", "Card C", 2}});
    r.h.catalog.pollNow();
    EXPECT_EQ(r.h.output->switchAttempts(), attempts + 2);

    // The refusal is lifted first, then dropping the third device gives the poll another change to
    // act on. A success also clears the old error.
    r.h.output->refuseDeviceSwitch(0);
    r.h.catalog.setDevices({kDeviceA, kDeviceB});
    r.h.catalog.pollNow();
    EXPECT_EQ(r.engine().currentOutputDeviceID(), 1u);
    EXPECT_FALSE(r.app->engineError().has_value());
}

TEST(AppOutput, LosingTheLastDeviceLeavesNothingSelected) {
    OutputRig r;
    // The catalog is emptied before the backend loses its device, and the drain delivers what the
    // engine queued about the loss. The pass itself runs in the poll below, after the sink is in
    // place.
    r.h.catalog.setDevices({});
    r.h.catalog.setDefaultOutput(std::nullopt);
    r.h.output->unplugDevice(1);
    qf::MainQueue::drain();
    qf::log::TestSink sink;
    r.h.catalog.pollNow();
    // With no output to name, the banner gives the computer as the place the music moved to.
    EXPECT_EQ(r.app->outputBanner(), OutputBanner::moved("Interface A", "this computer"));
    EXPECT_TRUE(r.app->outputDevices().empty());
    EXPECT_FALSE(r.app->currentOutputDevice().has_value());
    EXPECT_EQ(sink.count("App", lostLine), 1);
    // With no device left a later pass finds none in use and keeps the banner.
    r.app->chooseOutputDevice(true);
    EXPECT_EQ(r.app->outputBanner(), OutputBanner::moved("Interface A", "this computer"));
    EXPECT_EQ(sink.count("App", lostLine), 1);
}

TEST(AppOutput, StoredChoicesThatNameNoDevice) {
    struct Case {
        const char* what;
        // Writes the raw stored value, so a case can use a type the model itself would not store.
        std::function<void(qf::UserDefaults&)> store;
        std::optional<QString> preferred;
    };
    // A text that matches no device stays the preference, while a number reads as no preference.
    // Both end up playing on the default.
    const Case cases[] = {
        {"a device not connected", [](qf::UserDefaults& d) { d.setString(AppModel::outputDeviceKey, "usb:c"); },
         QStringLiteral("usb:c")},
        {"a value that is not a text", [](qf::UserDefaults& d) { d.setDouble(AppModel::outputDeviceKey, 3); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Assembled by hand because the stored value must be in place before build() reads it at
        // start-up.
        AppHarness h{engineDecks()};
        h.catalog.setDevices({kDeviceA, kDeviceB});
        h.catalog.setDefaultOutput(2);
        h.pendingOutput = std::make_unique<qf::audio::FakeOutputBackend>(std::vector<FakeDevice>{fakeA, fakeB});
        // The raw pointer is set together with the owning one, so the harness drives the same
        // backend the engine gets.
        h.output = h.pendingOutput.get();
        c.store(*h.defaults);
        auto& app = h.build();
        EXPECT_EQ(app.preferredOutputUID(), c.preferred);
        EXPECT_EQ(app.currentOutputDevice(), kDeviceB) << "the default";
        EXPECT_FALSE(app.outputBanner().has_value());
        // Falling back to the default must not overwrite or remove the stored value, whatever its
        // type.
        EXPECT_TRUE(h.defaults->contains(AppModel::outputDeviceKey)) << "kept as stored";
    }
}

TEST(AppOutput, ADefaultThatIsNotListedPicksTheFirstDevice) {
    OutputRig r(std::nullopt);
    // Id 99 is in neither the catalog nor the backend, so the default cannot be resolved. The
    // engine was on B, so the move to A shows that the first entry is taken and not the device
    // already in use.
    r.h.catalog.setDefaultOutput(99);
    r.h.catalog.pollNow();
    EXPECT_EQ(r.app->currentOutputDevice(), kDeviceA) << "the first listed";
    EXPECT_EQ(r.engine().currentOutputDeviceID(), 1u);
}

TEST(AppOutput, AnOutputWithoutAChoiceOfDeviceShowsNone) {
    AppHarness h;
    h.extraServices = [](AppModel::Services& s) {
        s.output = std::make_unique<qf::audio::NullOutputBackend>(2, qf::audio::NullOutputBackend::Mode::manual);
    };
    auto& app = h.build();
    EXPECT_TRUE(app.engine().isRunning());
    // The catalog still lists a device, but the model marks none as current and reports no error,
    // since this backend does not take part in choosing one.
    EXPECT_EQ(app.outputDevices().size(), 1u);
    EXPECT_FALSE(app.currentOutputDevice().has_value());
    EXPECT_FALSE(app.engineError().has_value());
}

TEST(AppOutput, AGoneModelIgnoresDeviceChanges) {
    AppHarness h;
    h.build();
    h.model.reset();
    // The catalog belongs to the harness and outlives the model. A changed list makes the poll
    // notify its observers, and reaching the end without a crash is the whole check.
    h.catalog.setDevices({kDeviceA, kDeviceB});
    h.catalog.pollNow(); // the observers outlive the model
    SUCCEED();
}

} // namespace
