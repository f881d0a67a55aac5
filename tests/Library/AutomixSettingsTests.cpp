/*
 * Pins down the stored form of the automix settings and the style names inside it. The style test
 * fixes the raw texts, and the settings tests rely on them because the JSON holds a style by its
 * raw text. Settings are then written with toJson and read back with fromJson, first as defaults
 * and then with changed fields. A table of hand-written documents covers what the reader fills in,
 * ignores or refuses.
 */
#include "Library/AutomixSettings.h"

#include <gtest/gtest.h>

#include <limits>

using qf::AutomixSettings;
using qf::AutomixStyle;

TEST(AutomixStyle, CasesRawValuesAndTexts) {
    const std::vector<AutomixStyle> cases(AutomixStyle::allCases.begin(), AutomixStyle::allCases.end());
    EXPECT_EQ(cases, (std::vector<AutomixStyle>{AutomixStyle::automatic, AutomixStyle::fade, AutomixStyle::bassSwap,
                                                AutomixStyle::filter, AutomixStyle::cut, AutomixStyle::echoOut}));
    std::vector<std::string_view> raw, icons;
    for (AutomixStyle s : cases) {
        raw.push_back(s.rawValue());
        icons.push_back(s.icon());
        EXPECT_EQ(s.id(), s.rawValue());
        // Each raw text has to lead back to its own style, otherwise a saved setting would load as
        // another style or be refused.
        EXPECT_EQ(AutomixStyle::fromRawValue(s.rawValue()), s);
        EXPECT_FALSE(s.help().empty());
    }
    EXPECT_EQ(raw, (std::vector<std::string_view>{"Auto", "Smooth Fade", "Bass Swap", "Filter Sweep", "Power Cut",
                                                  "Echo Out"}));
    EXPECT_EQ(icons, (std::vector<std::string_view>{"automix-auto", "automix-fade", "automix-bass-swap",
                                                    "automix-filter", "automix-cut", "automix-echo-out"}));
    EXPECT_EQ(AutomixStyle(AutomixStyle::cut).help(),
              "Sweep the outgoing track away for a bar, then cut to the new track on the downbeat");
    EXPECT_EQ(AutomixStyle::fromRawValue("Power Cut"), AutomixStyle::cut);
    // Lookup is exact: neither other letter case nor the enumerator's own name "cut" stands for
    // "Power Cut".
    EXPECT_FALSE(AutomixStyle::fromRawValue("power cut"));
    EXPECT_FALSE(AutomixStyle::fromRawValue(""));
    EXPECT_FALSE(AutomixStyle::fromRawValue("cut"));
    EXPECT_EQ(AutomixSettings::barChoices, (std::array<std::int64_t, 4>{4, 8, 16, 32}));
}

TEST(AutomixSettings, DefaultsEncodeExactlyAndDecodeBack) {
    const AutomixSettings defaults;
    const auto text = defaults.toJson();
    ASSERT_TRUE(text);
    // Compared as a whole string, so key order counts too, and a whole maxSyncChange is written as
    // 8, not 8.0.
    EXPECT_EQ(*text, "{\"style\":\"Auto\",\"bars\":8,\"matchTempo\":true,\"glideBack\":true,\"useBridges\":true,"
                     "\"bridgeRampBars\":8,\"maxSyncChange\":8,\"matchLoudness\":true}");
    EXPECT_EQ(AutomixSettings::fromJson(*text), defaults);

    // Every field differs from its default here. A field lost in writing or reading would come
    // back as the default and break the comparison below.
    AutomixSettings changed;
    changed.style = AutomixStyle::echoOut;
    changed.bars = 32;
    changed.matchTempo = false;
    changed.glideBack = false;
    changed.useBridges = false;
    changed.bridgeRampBars = 16;
    changed.maxSyncChange = 7.5;
    changed.matchLoudness = false;
    const auto changedText = changed.toJson();
    ASSERT_TRUE(changedText);
    EXPECT_NE(changedText->find("\"maxSyncChange\":7.5"), std::string::npos);
    EXPECT_NE(changedText->find("\"style\":\"Echo Out\""), std::string::npos);
    EXPECT_EQ(AutomixSettings::fromJson(*changedText), changed);

    // JSON has no notation for NaN or infinity, so toJson gives no text at all.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        AutomixSettings s;
        s.maxSyncChange = bad;
        EXPECT_FALSE(s.toJson());
    }
}

TEST(AutomixSettings, DocumentsTable) {
    // Builds an expected value from the defaults plus one change, so a row names only what its
    // document alters.
    const auto with = [](auto change) {
        AutomixSettings s;
        change(s);
        return s;
    };
    struct Case {
        const char* text;
        // Empty means the whole document is refused, which differs from reading it as defaults.
        std::optional<AutomixSettings> read;
    };
    // Missing and null keys keep their defaults and unknown keys are skipped, but one value of a
    // wrong type refuses everything. Whole numbers may be written as 8.0, while 8.5 and 1e30 fail
    // for bars. Ranges are not checked: 3 bars is read although barChoices lacks it, and so is -2
    // for maxSyncChange.
    const Case cases[] = {
        {"{}", AutomixSettings()},
        {" { } ", AutomixSettings()},
        {"{\"style\":\"Power Cut\"}", with([](auto& s) { s.style = AutomixStyle::cut; })},
        {"{\"bars\":8.0}", AutomixSettings()},
        {"{\"bars\":3,\"maxSyncChange\":-2}", with([](auto& s) { s.bars = 3; s.maxSyncChange = -2; })},
        {"{\"glideBack\":null}", AutomixSettings()},
        {"{\"bars\":16,\"x\":1}", with([](auto& s) { s.bars = 16; })},
        {"{\"matchLoudness\":false,\"bridgeRampBars\":4}", with([](auto& s) { s.matchLoudness = false; s.bridgeRampBars = 4; })},
        {"{\"style\":null,\"maxSyncChange\":12}", with([](auto& s) { s.maxSyncChange = 12; })},
        {"{\"style\":\"power cut\"}", std::nullopt},
        {"{\"style\":\"\"}", std::nullopt},
        {"{\"style\":3}", std::nullopt},
        {"{\"bars\":\"8\"}", std::nullopt},
        {"{\"bars\":8.5}", std::nullopt},
        {"{\"bars\":1e30}", std::nullopt},
        {"{\"matchTempo\":1}", std::nullopt},
        {"{\"useBridges\":\"true\"}", std::nullopt},
        {"{\"maxSyncChange\":\"8\"}", std::nullopt},
        {"{\"maxSyncChange\":false}", std::nullopt},
        {"[]", std::nullopt},
        {"", std::nullopt},
        {"8", std::nullopt},
        {"{", std::nullopt},
        {"null", std::nullopt},
        {"{\"style\":\"Auto\"} x", std::nullopt},
        {"{\"style\":\"\xFF\"}", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(AutomixSettings::fromJson(c.text), c.read) << c.text;
}
