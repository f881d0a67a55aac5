// The theme window's rules without widgets: skin rows, readouts, summaries,
// the template buttons over a real store, the contrast warning, the colour
// editor's state and the wheel and bar geometry.
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Skins/ThemeEditorRules.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace theme_rules_tests {

using namespace qf;
using Role = ThemePalette::Role;
using Kind = DeckSkin::Kind;
using Look = DeckSkin::Look;

// Checks the theme window's decisions as plain functions and values. Tables pair an input with its
// expected result for rows, readouts, warnings and geometry. The template button tests work on a
// real store in a temporary folder, where a step builds on the state left by the one before. The
// colour editor tests take one state object from its stored text through typing or dragging to a
// commit, and then tell it what the store holds.
DeckSkin skinOf(Kind kind, Look look = Look::photo) {
    DeckSkin s;
    s.kind = kind;
    s.look = look;
    return s;
}

TEST(ThemeRules, SkinRowsFollowTheKindAndLook) {
    struct Case {
        DeckSkin skin;
        std::vector<int> rows;
    };
    // The flag gives the same rows whatever its look. An image swaps some with the look: 4 and 6
    // belong to the photo, 7 and 8 to the cloth, while 3 and 9 appear for both.
    const Case cases[] = {
        {skinOf(Kind::none), {1, 2}},
        {skinOf(Kind::puertoRico), {1, 2, 5, 7, 8}},
        {skinOf(Kind::puertoRico, Look::cloth), {1, 2, 5, 7, 8}},
        {skinOf(Kind::image, Look::photo), {1, 2, 3, 4, 5, 6, 9}},
        {skinOf(Kind::image, Look::cloth), {1, 2, 3, 5, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        const auto rows = ThemeRules::skinRows(c.skin);
        std::vector<int> shown;
        // Reads row 0 and row 10 as well, which no case expects, so a row switched on at either
        // end fails.
        for (int r = 0; r <= 10; ++r)
            if (rows[r]) shown.push_back(r);
        EXPECT_EQ(shown, c.rows) << DeckSkin::rawValue(c.skin.kind).toStdString();
    }
}

TEST(ThemeRules, StrengthReadoutIsCutNotRounded) {
    // In a double, 0.29 × 100 comes out just under 29, and cutting it gives 28. Values beyond the
    // slider's range are shown as they are, so −3 reads −300%.
    const std::pair<double, const char*> cases[] = {
        {0.5, "50%"}, {0.15, "15%"}, {0.29, "28%"}, {0.85, "85%"}, {-3, "-300%"}, {9, "900%"}};
    for (auto [v, text] : cases) EXPECT_EQ(ThemeRules::strengthReadout(v), QString::fromUtf8(text)) << v;
}

TEST(ThemeRules, SliderMapsOntoTheStrengthRangeAndOutsideValuesSitAtItsEnds) {
    // Positions 0 to 700 map to 0.15 + position / 1000, so 350 gives 0.15 + 0.35 = 0.5.
    EXPECT_DOUBLE_EQ(ThemeRules::intensityForSlider(0), 0.15);
    EXPECT_DOUBLE_EQ(ThemeRules::intensityForSlider(700), 0.85);
    EXPECT_DOUBLE_EQ(ThemeRules::intensityForSlider(350), 0.5);
    EXPECT_EQ(ThemeRules::sliderForIntensity(0.5), 350);
    EXPECT_EQ(ThemeRules::sliderForIntensity(0.9), 700);
    EXPECT_EQ(ThemeRules::sliderForIntensity(9), 700);
    EXPECT_EQ(ThemeRules::sliderForIntensity(-3), 0);
    // Going to a strength and back must return the same position in spite of floating-point error,
    // or the slider would shift when its own value is read back.
    for (int p : {0, 1, 123, 699, 700}) EXPECT_EQ(ThemeRules::sliderForIntensity(ThemeRules::intensityForSlider(p)), p);
}

TEST(ThemeRules, OnlyWholeWindsSelectASegment) {
    EXPECT_EQ(ThemeRules::windSegment(0), 0);
    EXPECT_EQ(ThemeRules::windSegment(1), 1);
    EXPECT_EQ(ThemeRules::windSegment(2), 2);
    // −1 means that no segment is selected, for a fraction as well as for a whole number out of
    // range.
    EXPECT_EQ(ThemeRules::windSegment(0.5), -1);
    EXPECT_EQ(ThemeRules::windSegment(7), -1);
}

TEST(ThemeRules, SkinSummariesAndSubtitles) {
    ThemeTemplate t;
    // A fresh id keeps this template from being taken for the built-in one, whose subtitle is
    // fixed.
    t.id = QUuid::createUuid();
    t.skins = {skinOf(Kind::puertoRico), skinOf(Kind::image, Look::photo)};
    EXPECT_EQ(ThemeRules::skinSummary(t), QStringLiteral("A: PR flag \u00B7 B: photo"));
    t.skins = {skinOf(Kind::none), skinOf(Kind::image, Look::cloth)};
    EXPECT_EQ(ThemeRules::templateSubtitle(t), QStringLiteral("B: image"));
    t.skins = {skinOf(Kind::none), skinOf(Kind::none)};
    EXPECT_EQ(ThemeRules::templateSubtitle(t), QString());
    // The fifth skin, at index 4, is labelled A again, so the letters repeat. The four default
    // skins before it are left out of the text.
    t.skins = {{}, {}, {}, {}, skinOf(Kind::puertoRico)};
    EXPECT_EQ(ThemeRules::skinSummary(t), QStringLiteral("A: PR flag"));
    ThemeTemplate builtIn = ThemeTemplate::quillfenDefault();
    // Even with a skin set, the built-in template keeps its fixed subtitle.
    builtIn.skins = {skinOf(Kind::puertoRico)};
    EXPECT_EQ(ThemeRules::templateSubtitle(builtIn), QStringLiteral("Built-in \u00B7 always available"));
}

TEST(ThemeRules, ContrastWarnings) {
    struct Case {
        const char* panel;
        const char* background;
        std::optional<QString> warning;
    };
    const QString label = QStringLiteral("Panel text contrast is %1:1 \u2014 labels may be hard to read (4.5:1 or more is best).");
    const QString blend = QStringLiteral("Panels and background are almost the same color, so sections blend together.");
    // From #777777 to #A8A8A8 the contrast falls from 3.8 to 2.0, yet the slightly lighter #B0B0B0
    // gives no warning, so contrast does not simply fall as the panel gets lighter. In the last
    // case neither text is a readable colour, and the two count as blending.
    const Case cases[] = {
        {"#16181D", "#0C0D10", std::nullopt},
        {"#777777", "#0C0D10", label.arg("3.8")},
        {"#A8A8A8", "#0C0D10", label.arg("2.0")},
        {"#B0B0B0", "#0C0D10", std::nullopt},
        {"#16181D", "#14161B", blend},
        {"blue", "#12", blend},
    };
    for (const Case& c : cases) {
        ThemePalette p;
        p.setRaw(Role::panel, QString::fromLatin1(c.panel));
        p.setRaw(Role::background, QString::fromLatin1(c.background));
        EXPECT_EQ(ThemeRules::contrastWarning(p), c.warning) << c.panel;
    }
}

class TemplateButtonsTest : public ::testing::Test {
protected:
    // The theme belongs to the whole process, so the standard palette is put back for the tests
    // that follow.
    void TearDown() override { Theme::apply(ThemePalette::standard()); }
    QTemporaryDir dir;
    ThemeStore store{dir.path() + "/Themes"};
    // Worked out afresh from the store on each call, so a check sees the state at that moment.
    ThemeRules::TemplateButtons b() const { return ThemeRules::templateButtons(store); }
};

TEST_F(TemplateButtonsTest, FollowTheLookInUse) {
    // First run: the built-in look.
    EXPECT_EQ(b().currentRow, ThemeTemplate::defaultID);
    // The built-in look cannot be updated, whether changed or not, although the label still names
    // it.
    EXPECT_FALSE(b().updateEnabled);
    EXPECT_EQ(b().updateLabel, QStringLiteral("Update \u201CQuillfen Default\u201D"));
    EXPECT_FALSE(b().backToDefaultEnabled);
    // A colour changed on the built-in look.
    store.setColor(Role::deckB, u"#112233");
    // The changed colours match no row, so none is marked, and going back to the default becomes
    // possible.
    EXPECT_EQ(b().currentRow, std::nullopt);
    EXPECT_FALSE(b().updateEnabled);
    EXPECT_TRUE(b().backToDefaultEnabled);
    // Saved, so applied from S and unchanged.
    const ThemeTemplate s = store.saveCurrent(QStringLiteral("S"));
    // Saving makes the new template the one in use. Nothing has changed since, so there is nothing
    // to update.
    EXPECT_EQ(b().currentRow, s.id);
    EXPECT_FALSE(b().updateEnabled);
    EXPECT_TRUE(b().backToDefaultEnabled);
    // From S, deck A changed.
    store.setColor(Role::deckA, u"#445566");
    EXPECT_EQ(b().currentRow, std::nullopt);
    // No row matches, but the store still knows that the look came from S, which enables the
    // button and names it.
    EXPECT_TRUE(b().updateEnabled);
    EXPECT_EQ(b().updateLabel, QStringLiteral("Update \u201CS\u201D"));
    // S deleted.
    store.remove(s.id);
    // Deleting S does not bring the default back: the changed colours stay in use, with no
    // template left to update.
    EXPECT_EQ(b().currentRow, std::nullopt);
    EXPECT_FALSE(b().updateEnabled);
    EXPECT_TRUE(b().backToDefaultEnabled);
}

TEST_F(TemplateButtonsTest, ASavedCopyOfTheBuiltInLookNeverTakesTheCheckmark) {
    const ThemeTemplate s = store.saveCurrent(QStringLiteral("Twin"));
    // Two rows now hold the same look, and the mark goes to the built-in one. The store still
    // counts Twin as the template in use, so Update is enabled although no colour differs.
    EXPECT_EQ(b().currentRow, ThemeTemplate::defaultID);
    EXPECT_TRUE(b().updateEnabled);
    EXPECT_FALSE(b().backToDefaultEnabled);
    EXPECT_EQ(store.current().id, s.id);
}

TEST(ColorEditorState, LoadsTheStoredTextAndAnUnreadableOneAsBlack) {
    ColorEditorState e(QStringLiteral("#2E9EFF"), QStringLiteral("#2E9EFF"));
    EXPECT_EQ(e.working(), QStringLiteral("#2E9EFF"));
    EXPECT_EQ(e.hexText, QStringLiteral("#2E9EFF"));
    EXPECT_FALSE(e.resetEnabled());
    ColorEditorState bad(QStringLiteral("blue"), QStringLiteral("#0C0D10"));
    // Black stands in for the colour the controls need, while the text field keeps the stored text
    // as it was.
    EXPECT_EQ(bad.hsb(), (HexColor::HSB{0, 0, 0}));
    EXPECT_EQ(bad.working(), QStringLiteral("#000000"));
    EXPECT_EQ(bad.hexText, QStringLiteral("blue"));
    EXPECT_TRUE(bad.resetEnabled());
    ColorEditorState lower(QStringLiteral("#0c0d10"), QStringLiteral("#0C0D10"));
    // Reset compares the text and not the colour, so a lower-case spelling of the default counts
    // as a difference.
    EXPECT_TRUE(lower.resetEnabled());
    EXPECT_EQ(lower.choose(lower.defaultHex()), QStringLiteral("#0C0D10"));
}

TEST(ColorEditorState, HexSubmits) {
    // A leading space and a missing # are accepted, and three digits are doubled: f0a becomes
    // FF00AA. Five digits, a second # and a letter past F are refused.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {" f0a", QStringLiteral("#FF00AA")}, {"12AB34", QStringLiteral("#12AB34")},
        {"12AB3", std::nullopt},             {"##12AB34", std::nullopt},
        {"12AB3G", std::nullopt},            {"#2E9EFF", QStringLiteral("#2E9EFF")},
    };
    for (auto [typed, commit] : cases) {
        ColorEditorState e(QStringLiteral("#2E9EFF"), QStringLiteral("#2E9EFF"));
        e.hexText = QString::fromLatin1(typed);
        EXPECT_EQ(e.commitHex(), commit) << typed;
        EXPECT_EQ(e.hexInvalid(), !commit) << typed;
        // A refused text leaves the working colour at its last value.
        EXPECT_EQ(e.working(), commit.value_or(QStringLiteral("#2E9EFF"))) << typed;
    }
}

TEST(ColorEditorState, ACommitDoesNotReloadSoTheMarkerStaysWhereReleased) {
    ColorEditorState e(QStringLiteral("#2E9EFF"), QStringLiteral("#2E9EFF"));
    // Starts from a refused entry, so the drag can be seen to replace the text and clear the
    // error.
    e.hexText = QStringLiteral("zz");
    ASSERT_FALSE(e.commitHex());
    e.setHue(0.3, 0.61);
    const QString w = e.commitDrag();
    EXPECT_EQ(e.hexText, w);
    EXPECT_FALSE(e.hexInvalid());
    // Hex text holds 8 bits a channel, so reading w back could shift the hue and saturation
    // slightly. The state recognises its own commit and keeps the exact 0.3 and 0.61.
    e.hexChanged(w); // the store now holds it
    EXPECT_DOUBLE_EQ(e.hsb().h, 0.3);
    EXPECT_DOUBLE_EQ(e.hsb().s, 0.61);
    e.hexChanged(QStringLiteral("#FF0000")); // applied from outside
    EXPECT_EQ(e.working(), QStringLiteral("#FF0000"));
}

TEST(ThemeRules, WheelReadsHueClockwiseFromTheRight) {
    // In a square of 190 the centre is (95, 95) and the radius 95.
    const ThemeRules::Wheel w{{190, 190}};
    EXPECT_DOUBLE_EQ(w.radius(), 95);
    struct Case {
        QPointF p;
        double h, s;
    };
    // Hue is the angle as a share of a full turn. As y grows downwards, (95, 180) is a quarter
    // turn clockwise, 0.25, and its saturation is the distance 85 over 95. At the centre both are
    // 0, and a point outside, such as (400, 95), is held at saturation 1.
    const Case cases[] = {{{180, 95}, 0, 85.0 / 95}, {{95, 180}, 0.25, 85.0 / 95}, {{10, 95}, 0.5, 85.0 / 95},
                          {{95, 10}, 0.75, 85.0 / 95}, {{95, 95}, 0, 0},            {{400, 95}, 0, 1}};
    for (const Case& c : cases) {
        const HexColor::HSB hsb = w.at(c.p, 1);
        EXPECT_NEAR(hsb.h, c.h, 1e-12) << c.p.x() << "," << c.p.y();
        EXPECT_NEAR(hsb.s, c.s, 1e-12);
    }
    EXPECT_NEAR(85.0 / 95, 0.8947, 1e-4);
    // (3, 3) is 92 from the centre on both axes, about 130 in a straight line, beyond the radius
    // of 95.
    EXPECT_FALSE(w.insideDisc({3, 3}));
    EXPECT_TRUE(w.insideDisc({95, 95}));
    // The way back from a colour to a point: a quarter turn at full saturation lands on the bottom
    // edge.
    const QPointF m = w.marker(0.25, 1);
    EXPECT_NEAR(m.x(), 95, 1e-9);
    EXPECT_NEAR(m.y(), 190, 1e-9);
    EXPECT_EQ(HexColor::hex(w.at({95, 95}, 1)), QStringLiteral("#FFFFFF"));
}

TEST(ThemeRules, BrightnessBar) {
    // The handle's left edge travels over 316 of the 320 pixels, so that it stays inside the bar
    // at full brightness: 0.5 × 316 = 158.
    EXPECT_EQ(ThemeRules::barHandleX(0, 320), 0);
    EXPECT_EQ(ThemeRules::barHandleX(0.5, 320), 158);
    EXPECT_EQ(ThemeRules::barHandleX(1, 320), 316);
    // Reading a value uses the full width instead, 160 / 320 = 0.5, and a pointer dragged past
    // either end is held at 0 or 1.
    EXPECT_EQ(ThemeRules::barValue(160, 320), 0.5);
    EXPECT_EQ(ThemeRules::barValue(-20, 320), 0);
    EXPECT_EQ(ThemeRules::barValue(999, 320), 1);
    // At brightness 0 the hue and saturation no longer show, so the hex text alone could not bring
    // them back.
    EXPECT_EQ(HexColor::hex(HexColor::HSB{0.3, 0.8, 0}), QStringLiteral("#000000"));
}

} // namespace theme_rules_tests
