/*
 * Checks the colour helpers, from tidying typed text through components and hue to luminance and
 * contrast. Text that is no colour gives an empty result where the return type allows it, and
 * otherwise zeros, so later calculations still get usable numbers.
 */
#include "ZentropeUI/Foundation/HexColor.h"

#include <gtest/gtest.h>

namespace {

using namespace qf;

TEST(HexColor, NormalizedTable) {
    struct Case {
        const char16_t* in;
        const char16_t* out; // nullptr: no colour
    };
    // Spaces and tabs around the text are dropped, a missing # is added, and three digits are
    // doubled: a1c becomes AA11CC. Line breaks are not trimmed, and other lengths, including eight
    // digits, are refused.
    const Case cases[] = {
        {u" a1c ", u"#AA11CC"}, {u"\t a1c\t", u"#AA11CC"}, {u"abcdef", u"#ABCDEF"}, {u"#ABCDEF", u"#ABCDEF"},
        {u"##ABC", nullptr},    {u"#12345", nullptr},      {u"#1234567", nullptr},  {u"#ABCDEF12", nullptr},
        {u"#GGGGGG", nullptr},  {u"#", nullptr},           {u"", nullptr},          {u"ABC\n", nullptr},
        {u"\nABC", nullptr},    {u"\uFB00\uFB00\uFB00", nullptr}, // "ﬀ" upper-cases to "FF" in full Unicode
    };
    for (const auto& c : cases) {
        const auto got = HexColor::normalized(QStringView(c.in));
        if (c.out) {
            ASSERT_TRUE(got.has_value()) << QString::fromUtf16(c.in).toStdString();
            EXPECT_EQ(*got, QString::fromUtf16(c.out));
        } else {
            EXPECT_FALSE(got.has_value()) << QString::fromUtf16(c.in).toStdString();
        }
    }
}

TEST(HexColor, ComponentsAndText) {
    const auto c = HexColor::rgb(u"#FF8000");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->r, 1.0);
    EXPECT_EQ(c->g, 128.0 / 255.0);
    EXPECT_EQ(c->b, 0.0);
    // Values are held to 0 to 1 and then rounded: 0.5 × 255 = 127.5 becomes 128, which is 80 in
    // hex.
    EXPECT_EQ(HexColor::hex(0.5, 1.2, -0.1), "#80FF00");
    EXPECT_FALSE(HexColor::rgb(u"nope"));
    EXPECT_FALSE(HexColor::color(u"nope"));
    EXPECT_EQ(HexColor::color(u"#FF8000")->rgb(), QColor(255, 128, 0).rgb());
    // Every byte survives a trip through the components.
    for (int k = 0; k < 256; ++k) {
        const double x = k / 255.0;
        const QString text = HexColor::hex(x, x, x);
        // Exact equality is meant: reading a byte must give the same k / 255, or colours would
        // drift when saved again and again.
        EXPECT_EQ(HexColor::rgb(text)->r, x) << k;
    }
}

TEST(HexColor, HueSaturationBrightness) {
    EXPECT_EQ(HexColor::hex(HexColor::HSB{0, 1, 1}), "#FF0000");
    EXPECT_EQ(HexColor::hex(HexColor::HSB{1.0 / 3, 1, 1}), "#00FF00");
    // Hue is a circle, so 1 is red again, like 0.
    EXPECT_EQ(HexColor::hex(HexColor::HSB{1, 1, 1}), "#FF0000");
    EXPECT_EQ(HexColor::hsb(u"#FF0000"), (HexColor::HSB{0, 1, 1}));
    EXPECT_EQ(HexColor::hsb(u"junk"), (HexColor::HSB{0, 0, 0}));
    // Rounding on the way through hue, saturation and brightness must not shift a byte of these
    // colours.
    for (const char16_t* s : {u"#0C0D10", u"#16181D", u"#21242A", u"#2E9EFF", u"#FF5C9E", u"#FF9E1A", u"#38DB73",
                              u"#EB1F29", u"#1FC73D", u"#2E6BFF"})
        EXPECT_EQ(HexColor::hex(HexColor::hsb(QStringView(s))), QString::fromUtf16(s));
}

TEST(HexColor, LuminanceAndContrast) {
    EXPECT_DOUBLE_EQ(HexColor::luminance(u"#FFFFFF"), 1.0);
    EXPECT_EQ(HexColor::luminance(u"#000000"), 0.0);
    EXPECT_NEAR(HexColor::luminance(u"#808080"), 0.21586, 1e-5);
    EXPECT_EQ(HexColor::luminance(u"junk"), 0.0);
    // The lighter luminance plus 0.05 is divided by the darker plus 0.05: 1.05 / 0.05 = 21. The
    // order of the arguments does not matter.
    EXPECT_DOUBLE_EQ(HexColor::contrast(u"#FFFFFF", u"#000000"), 21.0);
    EXPECT_DOUBLE_EQ(HexColor::contrast(u"#000000", u"#FFFFFF"), 21.0);
    EXPECT_DOUBLE_EQ(HexColor::contrast(u"#2E9EFF", u"#2E9EFF"), 1.0);
    // Unreadable text has luminance 0, the same as black, so the ratio is 1.
    EXPECT_DOUBLE_EQ(HexColor::contrast(u"junk", u"#000000"), 1.0);
    EXPECT_NEAR(HexColor::contrast(u"#EBEBEB", u"#16181D"), 14.90, 0.01);
    EXPECT_NEAR(HexColor::contrast(u"#16181D", u"#0C0D10"), 1.094, 0.01);
}

} // namespace
