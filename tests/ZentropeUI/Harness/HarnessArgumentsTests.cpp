// The snapshot harness's argument rules: the job a start asks for, the
// still's size, the seek, the tab, the tour step and the pad pages.
#include "ZentropeUI/Harness/HarnessArguments.h"

#include <gtest/gtest.h>

#include <limits>

namespace qf::harness {
namespace {

using Job = HarnessPlan::Job;

// Puts a program name first, as a real command line has, so that the rows list just the switches.
LaunchArguments args(QStringList list) {
    list.prepend(QStringLiteral("quillfen"));
    return LaunchArguments::parse(list);
}

TEST(HarnessArguments, TheJobInTheDispatchOrder) {
    struct Row {
        QStringList arguments;
        Job job;
        QString path;
        std::optional<QStringList> padModes;
    };
    // An empty list that is present. In a row, {} stands for no list, and ",,," must give the
    // former: the switch was there but named no mode.
    const QStringList none;
    // Order on the command line does not pick the job. A flag preview beats a theme snapshot, and
    // a bench run beats a snapshot. A path switch without a value is passed over, so the next
    // candidate gets its turn. The automix render also needs --bench, and without its path the
    // plain bench run is what remains.
    const std::vector<Row> rows = {
        {{}, Job::none, {}, {}},
        {{"--snapshot"}, Job::none, {}, {}},
        {{"--snapshot", "o.png"}, Job::snapshotRun, "o.png", {}},
        {{"--snapshot", "o.png", "--bench"}, Job::benchRun, {}, {}},
        {{"--flag-preview", "a", "--theme-snapshot", "t.png"}, Job::flagPreview, "a", {}},
        {{"--theme-snapshot", "t.png", "--flag-preview"}, Job::themeSnapshot, "t.png", {}},
        {{"--pad-modes", "loop,fx", "--snapshot", "o.png"}, Job::snapshotRun, "o.png", QStringList{"loop", "fx"}},
        {{"--pad-modes", ",,,"}, Job::none, {}, none},
        {{"--pad-modes", "loop", "--flag-preview", "p"}, Job::flagPreview, "p", {}},
        {{"--bench", "--automix-render"}, Job::benchRun, {}, {}},
        {{"--bench", "--automix-render", "out.m4a"}, Job::automixRender, "out.m4a", {}},
        {{"--automix-render", "out.m4a"}, Job::none, {}, {}},
        // Values are literal: the next flag is the path.
        {{"--snapshot", "--size"}, Job::snapshotRun, "--size", {}},
        {{"--snapshot", "a b.png"}, Job::snapshotRun, "a b.png", {}},
        // The first occurrence decides, even when it is last.
        {{"--snapshot", "x.png", "--snapshot", "y.png"}, Job::snapshotRun, "x.png", {}},
        {{"--snapshot", "o.png", "--flag-preview"}, Job::snapshotRun, "o.png", {}},
        {{"--SNAPSHOT", "o.png"}, Job::none, {}, {}},
    };
    for (const Row& r : rows) {
        const HarnessPlan plan = planHarness(args(r.arguments));
        const std::string what = r.arguments.join(' ').toStdString();
        // The pad modes are compared along with the job because they can come without one (",,,")
        // and are left out for a flag preview.
        EXPECT_EQ(plan.job, r.job) << what;
        EXPECT_EQ(plan.path, r.path) << what;
        EXPECT_EQ(plan.padModes, r.padModes) << what;
    }
}

TEST(HarnessArguments, SizeOnlyFromTwoSoundNumbers) {
    struct Row {
        std::optional<QString> value;
        StillSize size;
    };
    const StillSize d = defaultStillSize;
    // The text is split at a lower-case x, and pieces that are empty or not numbers fall away.
    // "1280xabcx800" thus keeps 1280 and 800, whereas "1280x800x600" keeps three and falls back to
    // the default. Both numbers must be finite, above 0 and no larger than 4096.
    const std::vector<Row> rows = {
        {"1280x800", {1280, 800}},   {"1280X800", d},         {"1280x", d},          {std::nullopt, d},
        {"1280xabcx800", {1280, 800}}, {"800x600", {800, 600}}, {"x800xx600x", {800, 600}},
        {"1e9x5", d},                {"0x600", d},            {"-5x600", d},         {"infxnan", d},
        {"1280x800x600", d},         {"4096x4096", {4096, 4096}}, {"4097x600", d},   {"640.5x480", {640.5, 480}},
        {"1,280x800", d},
    };
    for (const Row& r : rows) EXPECT_EQ(stillSize(r.value), r.size) << r.value.value_or("(none)").toStdString();
}

TEST(HarnessArguments, SeekConvertsWholeAndFinite) {
    EXPECT_EQ(seekTime(QStringLiteral("12.5")), 12.5);
    EXPECT_EQ(seekTime(QStringLiteral("1e12")), 1e12); // the engine clamps it into the track
    // A negative time passes too, since this step checks the form of the number and not its range.
    EXPECT_EQ(seekTime(QStringLiteral("-3")), -3.0);
    // Trailing text spoils the whole value, so "12.5s" is not read as 12.5. The words for infinity
    // and not-a-number are refused as well, because the result must be finite.
    for (const char* bad : {"abc", "nan", "inf", "-inf", "12.5s", "", "1,5"})
        EXPECT_EQ(seekTime(QString::fromLatin1(bad)), std::nullopt) << bad;
    EXPECT_EQ(seekTime(std::nullopt), std::nullopt);
}

TEST(HarnessArguments, TourStepsAreSignedDecimalIntegers) {
    EXPECT_EQ(tourStep("2"), 2);
    EXPECT_EQ(tourStep("+2"), 2);
    EXPECT_EQ(tourStep("-1"), -1);
    // The number of steps in the tour plays no part here, so a large step is returned as it
    // stands.
    EXPECT_EQ(tourStep("99"), 99);
    EXPECT_EQ(tourStep("2147483647"), std::numeric_limits<int>::max());
    // 2147483648 is one past the largest int and must be refused, not wrapped to a negative step.
    // Blanks around the digits, a second sign and a hex prefix are refused too.
    for (const char* bad : {"two", "2.0", "99999999999", "2147483648", "+", "-", "", " 2", "2 ", "0x2", "+-2"})
        EXPECT_EQ(tourStep(QString::fromLatin1(bad)), std::nullopt) << bad;
}

TEST(HarnessArguments, TabsMatchTheirTitleInAnyCaseWithTheBlanks) {
    EXPECT_EQ(snapshotTab("next track"), BrowserTab::nextTrack);
    // The match is against the title shown on the tab, not the enumerator: "BPM Groups" leads to
    // `groups`.
    EXPECT_EQ(snapshotTab("bpm GROUPS"), BrowserTab::groups);
    EXPECT_EQ(snapshotTab("Sampler"), BrowserTab::sampler);
    EXPECT_EQ(snapshotTab("nexttrack"), std::nullopt);
    // Blanks count exactly, so two between the words are as wrong as none.
    EXPECT_EQ(snapshotTab("next  track"), std::nullopt);
    EXPECT_EQ(snapshotTab(""), std::nullopt);
}

TEST(HarnessArguments, PadModesByCaseNameElseHotCue) {
    using M = DeckViewModel::PadMode;
    // Splitting drops empty pieces but keeps unknown names such as "x"; these turn into the hot
    // cue page later, in `padModeOrHotCue`.
    EXPECT_EQ(padModeNames("loop,fx,roll,x"), (QStringList{"loop", "fx", "roll", "x"}));
    EXPECT_TRUE(padModeNames(",,,").isEmpty());
    EXPECT_EQ(padModeOrHotCue("loop"), M::loop);
    EXPECT_EQ(padModeOrHotCue("slicer"), M::slicer);
    // Case matters here, unlike for the tabs, so "LOOP" is an unknown name and falls back.
    EXPECT_EQ(padModeOrHotCue("LOOP"), M::hotCue);
    EXPECT_EQ(padModeOrHotCue("HOT CUE"), M::hotCue);
    EXPECT_EQ(padModeOrHotCue("x"), M::hotCue);
}

TEST(HarnessArguments, DeveloperRunsByFlag) {
    // The switch alone is enough. "--snapshot" comes last here without a path and still marks a
    // developer run, although `planHarness` gives no job for it.
    for (const char* flag : {"--snapshot", "--bench", "--tutorial", "--flag-preview", "--theme-snapshot"})
        EXPECT_TRUE(isDeveloperRun({"quillfen", "--library", "l", flag})) << flag;
    EXPECT_FALSE(isDeveloperRun({"quillfen", "--library", "l", "--window-shot", "w.png"}));
    EXPECT_FALSE(isDeveloperRun({"quillfen", "--load", "--Snapshot"}));
}

} // namespace
} // namespace qf::harness
