/*
 * Checks the process-wide theme by applying palettes and reading colours back through static Theme
 * calls. A palette keeps its colours as text per role, and Theme turns that text into QColor, with
 * gray standing in for text it can't parse. The inks and deck accents are derived from the applied
 * palette, so a test must call apply before reading them. The last two tests look at fonts
 * instead, which no palette affects here.
 */
#include "ZentropeUI/Foundation/HexColor.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace {

using namespace qf;
using Role = ThemePalette::Role;

class ThemeTest : public ::testing::Test {
protected:
    // The applied palette outlives a test, so without this reset a later test could start on
    // leftover colours.
    void TearDown() override { Theme::apply(ThemePalette::standard()); }
};

// Uses setRaw because it stores text unchecked, which lets a test plant a panel value that set
// would refuse.
ThemePalette withPanel(const char16_t* hex) {
    ThemePalette p;
    p.setRaw(Role::panel, QString::fromUtf16(hex));
    return p;
}

TEST_F(ThemeTest, StartsOnTheStandardPalette) {
    // Indexed by int(role), so the entries must stay in the enum's order and a new role needs one
    // here too.
    const char16_t* standard[] = {u"#0C0D10", u"#16181D", u"#21242A", u"#2E9EFF", u"#FF5C9E",
                                  u"#FF9E1A", u"#38DB73", u"#EB1F29", u"#1FC73D", u"#2E6BFF"};
    for (auto role : ThemePalette::allRoles) {
        const QString hex = QString::fromUtf16(standard[int(role)]);
        EXPECT_EQ(ThemePalette::standard()[role], hex);
        EXPECT_EQ(Theme::color(role), *HexColor::color(hex)) << ThemePalette::rawValue(role).toStdString();
    }
    EXPECT_EQ(Theme::deckA(), *HexColor::color(u"#2E9EFF"));
    EXPECT_EQ(Theme::waveHigh(), *HexColor::color(u"#2E6BFF"));
    EXPECT_FALSE(Theme::panelIsLight());
    EXPECT_EQ(Theme::text(), QColor::fromRgbF(1, 1, 1, 0.92f));
}

TEST_F(ThemeTest, PanelBrightnessSwitchesTheInks) {
    // The switch lies between grey levels 170 (#AA) and 169 (#A9): the first gets black inks, the
    // second white ones.
    Theme::apply(withPanel(u"#AAAAAA"));
    EXPECT_TRUE(Theme::panelIsLight());
    EXPECT_EQ(Theme::text(), QColor::fromRgbF(0, 0, 0, 0.88f));
    EXPECT_EQ(Theme::labelText(), QColor::fromRgbF(0, 0, 0, 0.7f));
    EXPECT_EQ(Theme::dimText(), QColor::fromRgbF(0, 0, 0, 0.55f));
    Theme::apply(withPanel(u"#A9A9A9"));
    EXPECT_FALSE(Theme::panelIsLight());
    EXPECT_EQ(Theme::dimText(), QColor::fromRgbF(1, 1, 1, 0.5f));
    // Unparsable panel text falls back to gray and counts as dark, so the inks stay white.
    Theme::apply(withPanel(u"not a colour"));
    EXPECT_FALSE(Theme::panelIsLight());
    EXPECT_EQ(Theme::panel(), Theme::gray);
}

TEST_F(ThemeTest, AnUnreadableRoleIsGrayAndLeavesTheOthers) {
    ThemePalette p;
    p.setRaw(Role::cue, QStringLiteral("#GG0000"));
    Theme::apply(p);
    // The palette hands back the bad text as stored; only the resolved colour becomes gray.
    EXPECT_EQ(Theme::palette()[Role::cue], "#GG0000");
    for (auto role : ThemePalette::allRoles) {
        if (role == Role::cue) EXPECT_EQ(Theme::cue(), Theme::gray);
        else EXPECT_EQ(Theme::color(role), ThemePalette::standard().color(role));
    }
}

TEST_F(ThemeTest, PaletteWritesNormaliseAndIgnoreNonColours) {
    ThemePalette p;
    // Spaces are trimmed, the # is optional and three digits are doubled, so 0f0 becomes #00FF00.
    p.set(Role::deckA, u" 0f0 ");
    EXPECT_EQ(p[Role::deckA], "#00FF00");
    // Five digits fit neither form, so the earlier value stays.
    p.set(Role::deckA, u"#12345");
    EXPECT_EQ(p[Role::deckA], "#00FF00");
    EXPECT_EQ(ThemePalette::roleFromRaw(u"panelRaised"), Role::panelRaised);
    EXPECT_FALSE(ThemePalette::roleFromRaw(u"Panel"));
    EXPECT_EQ(ThemePalette::title(Role::panel), "Panels");
}

TEST_F(ThemeTest, DeckAccentsFollowThePalette) {
    ThemePalette p;
    p.set(Role::deckA, u"#123456");
    p.set(Role::deckB, u"#654321");
    Theme::apply(p);
    EXPECT_EQ(Theme::deckAccent(0), *HexColor::color(u"#123456"));
    // Decks 2 and 3 have fixed accents; from 4 the index wraps, so 4 reads as deck 0 and 5 as deck
    // 1.
    EXPECT_EQ(Theme::deckAccent(2), Theme::deckC);
    EXPECT_EQ(Theme::deckAccent(3), Theme::deckD);
    EXPECT_EQ(Theme::deckAccent(4), *HexColor::color(u"#123456"));
    EXPECT_EQ(Theme::deckAccent(5), *HexColor::color(u"#654321"));
}

TEST_F(ThemeTest, FontsResolveToThePinnedFamily) {
    struct Case {
        QFont font;
        int pixels;
        QFont::Weight weight;
    };
    const Case cases[] = {{Theme::labelFont(), 10, QFont::DemiBold},
                          {Theme::knobLabelFont(), 12, QFont::DemiBold},
                          {Theme::smallValueFont(), 10, QFont::Medium},
                          {Theme::font(24, Theme::Weight::semibold), 24, QFont::DemiBold},
                          {Theme::font(10, Theme::Weight::heavy), 10, QFont::ExtraBold}};
    for (const auto& c : cases) {
        // QFontInfo reports the font really matched, while QFont would only echo the request and
        // hide a missing family.
        const QFontInfo info(c.font);
        EXPECT_EQ(info.family(), Theme::fontFamily);
        EXPECT_EQ(info.pixelSize(), c.pixels);
        EXPECT_EQ(info.weight(), c.weight) << c.pixels;
    }
}

TEST_F(ThemeTest, ReadoutDigitsHaveEqualAdvances) {
    const QFontMetricsF m(Theme::font(24, Theme::Weight::semibold));
    const qreal zero = m.horizontalAdvance(QChar(u'0'));
    // Rules out metrics of zero, with which the comparisons below would pass without proving
    // anything.
    EXPECT_GT(zero, 0);
    for (char16_t d = u'1'; d <= u'9'; ++d) EXPECT_EQ(m.horizontalAdvance(QChar(d)), zero) << char(d);
}

} // namespace
