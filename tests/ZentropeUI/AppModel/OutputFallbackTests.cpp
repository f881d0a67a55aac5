// The output pass's decision: where the music goes when the device in use
// disappears, when the chosen one returns, and what is logged.
#include "ZentropeUI/AppModel/OutputFallback.h"

#include <gtest/gtest.h>

namespace {

using qf::AudioOutputDevice;
using qf::OutputBanner;
using qf::OutputFallback;
using State = OutputFallback::State;

// The number at the front is the id that the default output refers to, while the string after it
// is what the preferred device is matched by. A default of 2 in the table therefore means B.
const AudioOutputDevice A{1, "usb:a", "Interface A", 4};
const AudioOutputDevice B{2, "default", "System default", 2};
const OutputBanner movedAB = OutputBanner::moved("Interface A", "System default");

// One call of the pass: the devices present, the system default, the device in use and the
// preferred one go in together with the old state; the target, the new state and the log flag are
// expected back.
struct Row {
    const char* what;
    std::vector<AudioOutputDevice> list;
    std::optional<std::uint32_t> defaultOutput;
    std::optional<AudioOutputDevice> inUse;
    std::optional<std::string> preferred;
    State before;
    std::optional<AudioOutputDevice> target;
    std::optional<State> after; // empty: unchanged
    bool log;
};

TEST(OutputFallback, OnePassByTable) {
    const State none{};
    // The state that the unplugging row produces. The next two rows start from it, so together
    // they follow one loss through a repeated pass and the device's return.
    const State suspended{"usb:a", false, movedAB};
    // A loss means that the device in use is missing from the list, so a preferred device that was
    // not in use causes neither a banner nor a log entry. When the chosen device returns, the
    // target stays B and only the banner changes: the music does not move back by itself. With no
    // device left the target is empty, but the loss is still announced and logged.
    const std::vector<Row> rows = {
        {"the chosen device is present", {A, B}, 2, std::nullopt, "usb:a", none, A, std::nullopt, false},
        {"the chosen device in use is unplugged", {B}, 2, A, "usb:a", none, B, State{"usb:a", false, movedAB}, true},
        {"a second pass for the same loss", {B}, 2, B, "usb:a", suspended, B, std::nullopt, false},
        {"the chosen device is back", {A, B}, 2, B, "usb:a", suspended, B,
         State{"usb:a", false, OutputBanner::back("Interface A")}, false},
        {"the return was declined", {A, B}, 2, B, "usb:a", State{"usb:a", true, std::nullopt}, B, std::nullopt, false},
        {"a device followed as the default is unplugged", {A}, 1, B, std::nullopt, none, A,
         State{std::nullopt, false, OutputBanner::moved("System default", "Interface A")}, true},
        {"the last device is unplugged", {}, std::nullopt, A, "usb:a", none, std::nullopt,
         State{"usb:a", false, OutputBanner::moved("Interface A", "this computer")}, true},
        {"the chosen device is not connected", {A, B}, 2, std::nullopt, "usb:c", none, B, std::nullopt, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const auto out = OutputFallback::pass(r.list, r.defaultOutput, r.inUse, r.preferred, r.before);
        EXPECT_EQ(out.target, r.target);
        // An empty `after` falls back to the state passed in, so those rows check that the pass
        // left it untouched.
        EXPECT_EQ(out.state, r.after.value_or(r.before));
        EXPECT_EQ(out.logLoss, r.log);
    }
}

TEST(OutputFallback, ALossAfterADeclinedReturnOffersItAgain) {
    // Declined while A was back; then the device in use (B) goes too.
    const State declined{"usb:a", true, std::nullopt};
    const AudioOutputDevice C{3, "alsa:C:0", "Card C", 2};
    // B is in use but not listed, so this is a new loss. It clears the declined flag, and because
    // A is present its return is offered again, while the music goes to the default, C.
    const auto out = OutputFallback::pass({A, C}, 3, B, "usb:a", declined);
    EXPECT_FALSE(out.state.returnDeclined);
    EXPECT_EQ(out.state.suspendedUID, "usb:a") << "B was not the chosen one";
    EXPECT_EQ(out.state.banner, OutputBanner::back("Interface A")) << "the return replaces the loss";
    EXPECT_EQ(out.target, C) << "the suspended device is still not preferred";
    EXPECT_FALSE(out.logLoss);
}

TEST(OutputFallback, ABackBannerStaysWhenItsDeviceGoesAgain) {
    const State back{"usb:a", false, OutputBanner::back("Interface A")};
    // The device in use, B, is still listed, so A's second disappearance is not a loss and the
    // whole state must come back unchanged.
    const auto out = OutputFallback::pass({B}, 2, B, "usb:a", back);
    EXPECT_EQ(out.state, back);
    EXPECT_EQ(out.target, B);
}

TEST(OutputFallback, NoDefaultFallsBackToTheFirstDevice) {
    const AudioOutputDevice C{3, "alsa:C:0", "Card C", 2};
    // B is present too, but without a default id the order of the list decides, so C is taken for
    // standing first.
    const auto out = OutputFallback::pass({C, B}, std::nullopt, A, std::nullopt, State{});
    EXPECT_EQ(out.target, C);
    EXPECT_EQ(out.state.banner, OutputBanner::moved("Interface A", "Card C"));
    // A default id that is not listed counts as none.
    EXPECT_EQ(OutputFallback::pass({C, B}, 99, std::nullopt, std::nullopt, State{}).target, C);
}

} // namespace
