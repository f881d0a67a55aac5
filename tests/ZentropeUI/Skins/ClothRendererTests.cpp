// The cloth renderer on OpenGL: stills, their sizes, determinism, the
// tint, the wind, pictures and their aspect, orientation, and failures.
// Skipped, saying why, where no GL 3.3 context can be made.
#include "SkinTestSupport.h"

#include "Core/Log.h"
#include "ZentropeUI/Skins/FlagArtwork.h"

#include <QColorSpace>
#include <cmath>
#include <limits>

namespace cloth_renderer_tests {

using namespace qf;

// The first three values are the panel colour in linear light and the last is how much the cloth
// covers it. At 1 nothing of the panel shows.
constexpr std::array<float, 4> opaqueCloth = {0, 0, 0, 1};

// Renders one picture with fixed defaults, so that each test names only the argument it varies. A
// null image pointer asks for the default picture.
QImage still(FlagRenderer& r, double time = 1.9, double wind = 1, const QImage* image = nullptr,
             std::array<float, 4> tint = opaqueCloth, QSizeF size = {600, 300}) {
    return r.renderImage(size, time, {0, wind}, image, tint);
}

// Decodes one sRGB channel to linear light, from 0 for 0 to 1 for 255. The luminance weights used
// below hold only for linear values.
double linear(int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

QImage solid(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

TEST(ClothRenderer, SizesBelowAPixelNotFiniteOrBeyondTheLimitGiveNothing) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One size for each way to fail: a width under one pixel, a width that is not a number, one
    // too large, and a height of zero.
    for (const QSizeF size : {QSizeF(0.5, 300), QSizeF(nan, 300), QSizeF(100000, 10), QSizeF(300, 0)})
        EXPECT_TRUE(still(*r, 1.9, 1, nullptr, opaqueCloth, size).isNull()) << size.width() << "x" << size.height();
    // Fractions are cut off, not rounded: 20.7 gives 20.
    EXPECT_EQ(still(*r, 1.9, 1, nullptr, opaqueCloth, {20.7, 10.2}).size(), QSize(20, 10));
}

TEST(ClothRenderer, AStillIsOpaqueAndCappedBelowTheLabels) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    const QImage image = still(*r);
    ASSERT_EQ(image.size(), QSize(600, 300));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    double brightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The format has 32 bits a pixel, so a row can be read as QRgb. With alpha at 255,
        // premultiplied values equal the plain colours.
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // An assertion, so that a see-through picture reports its first pixel and not all
            // 180,000.
            ASSERT_EQ(qAlpha(row[x]), 255) << x << "," << y;
            brightest = std::max(brightest, 0.2126 * linear(qRed(row[x])) + 0.7152 * linear(qGreen(row[x])) +
                                                0.0722 * linear(qBlue(row[x])));
        }
    }
    EXPECT_LE(brightest, 0.39);
    EXPECT_GE(brightest, 0.25); // the flag's white turned silver, not black
}

TEST(ClothRenderer, SameArgumentsSameBytesAndTimeMovesIt) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    const QImage a = still(*r, 1.9), b = still(*r, 1.9);
    // Two renders in a row must match exactly, so nothing may carry over from one call to the
    // next.
    EXPECT_EQ(a, b);
    const QImage t0 = still(*r, 0), t07 = still(*r, 0.7);
    EXPECT_NE(t0, t07);
    EXPECT_NE(t07, a);
    EXPECT_NE(t0, a);
    EXPECT_NE(still(*r, 1.9, 0), still(*r, 1.9, 2)); // calm and windy
}

TEST(ClothRenderer, NoClothShowsThePanelColourExactly) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    // Intensity 0 leaves only the panel colour. It goes to linear light and back to sRGB on the
    // way, hence the tolerance of 1 for rounding.
    const QImage image = still(*r, 1.9, 1, nullptr, clothTint(u"#16181D", 0));
    for (const QPoint at : {QPoint(0, 0), QPoint(300, 150), QPoint(599, 299), QPoint(10, 290)}) {
        const QColor c = image.pixelColor(at);
        EXPECT_NEAR(c.red(), 0x16, 1);
        EXPECT_NEAR(c.green(), 0x18, 1);
        EXPECT_NEAR(c.blue(), 0x1D, 1);
    }
}

TEST(ClothRenderer, APicturesAspectShapesTheCloth) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    const QImage dot = solid({1, 1}, QColor(40, 120, 200)), square = solid({64, 64}, QColor(40, 120, 200));
    const QImage wide = solid({96, 64}, QColor(40, 120, 200));
    const QImage fromDot = still(*r, 1.9, 1, &dot), fromSquare = still(*r, 1.9, 1, &square);
    const QImage fromWide = still(*r, 1.9, 1, &wide);
    // One colour at aspect 1 either way; 1.5 folds the threads and waves differently.
    int differing = 0;
    // Samples every seventh pixel both ways. A green difference of up to 2 is let through, so the
    // two textures need not filter to identical bytes.
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 600; x += 7)
            if (std::abs(qGreen(fromDot.pixel(x, y)) - qGreen(fromSquare.pixel(x, y))) > 2) ++differing;
    EXPECT_EQ(differing, 0);
    EXPECT_NE(fromSquare, fromWide);
}

TEST(ClothRenderer, ANullImageIsTheDefaultPicture) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    const QImage none;
    // A pointer to a null QImage is not a null pointer, so this is a second way in that must lead
    // to the same default.
    EXPECT_EQ(still(*r, 1.9, 1, &none), still(*r));
    EXPECT_FLOAT_EQ(r->imageAspect(), 1.5f);
}

TEST(ClothRenderer, TheTopRowOfThePictureIsTheClothsTop) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    // Row 0 of a QImage is its top, while OpenGL puts the texture origin at the bottom. A missing
    // flip would show blue above red.
    QImage halves = solid({64, 64}, Qt::red);
    for (int y = 32; y < 64; ++y)
        for (int x = 0; x < 64; ++x) halves.setPixelColor(x, y, Qt::blue);
    // Wind 0 keeps the waves small, and both probes lie 110 pixels from the middle, so the border
    // between the colours stays clear of them. Comparing channels instead of exact colours leaves
    // room for the shading.
    const QImage image = still(*r, 1.9, 0, &halves, opaqueCloth, {300, 300});
    const QColor top = image.pixelColor(150, 40), bottom = image.pixelColor(150, 260);
    EXPECT_GT(top.red(), top.blue());
    EXPECT_GT(bottom.blue(), bottom.red());
}

TEST(ClothRenderer, APictureBeyondTheTextureLimitIsScaledDown) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    const int limit = r->maxTextureSize();
    ASSERT_GT(limit, 0);
    const QImage strip = solid({limit + 200, 4}, Qt::green);
    const auto texture = r->makeTexture(strip);
    ASSERT_TRUE(texture);
    EXPECT_LE(texture->size().width(), limit);
    // The aspect comes from the picture as given, not from the reduced texture, whose few rows
    // round badly. With a limit of 16384 it is 16584 / 4 = 4146, where the reduced width over 4
    // rows would give 4096.
    EXPECT_FLOAT_EQ(texture->aspect(), float(limit + 200) / 4);
    EXPECT_FALSE(r->makeTexture(QImage()));
}

TEST(ClothRenderer, ABrokenShaderGivesNoRendererAndOneLogLine) {
    // Without a working context, creation would fail before it reached the shader, and the test
    // would prove nothing about it.
    if (!FlagRenderer::shared()) GTEST_SKIP() << test::noClothReason();
    log::TestSink sink;
    EXPECT_FALSE(FlagRenderer::create(QStringLiteral("void main() { this is not GLSL }")));
    int lines = 0;
    for (const log::Line& line : sink.lines())
        if (line.category == "Skins" && line.message.starts_with("Cloth shader failed: ")) ++lines;
    EXPECT_EQ(lines, 1);
    // The count above covers only matching lines. This one shows that nothing else was logged
    // beside it.
    EXPECT_EQ(sink.lines().size(), 1u);
}

TEST(ClothRenderer, EncodeDrawsTheDefaultPictureWithoutATexture) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    auto target = r->makeTarget({40, 20});
    ASSERT_TRUE(target);
    r->setImage(QImage()); // does nothing
    EXPECT_TRUE(r->hasDefaultPicture());
    // The values must be those renderImage derives for this size, or the comparison below fails:
    // the default picture's aspect of 1.5, and 40 / 20 = 2 for the target. Drawing comes first,
    // then the read back, then the image.
    r->encode(*target, clothUniforms(1.9, 1.5f, 2, 1, opaqueCloth), nullptr);
    r->readBack(*target);
    EXPECT_EQ(target->image(), still(*r, 1.9, 1, nullptr, opaqueCloth, {40, 20}));
    // Two blank pictures would also be equal, so the middle pixel must not be black.
    EXPECT_NE(target->image().pixel(20, 10), qRgb(0, 0, 0));
}

TEST(ClothRendererPlatform, OffscreenWithoutADisplayHasNone) {
    // With a DISPLAY set a context might be made after all, so the expectation holds only without
    // one.
    if (QGuiApplication::platformName() != u"offscreen" || qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "only on the offscreen platform without a DISPLAY";
    EXPECT_EQ(FlagRenderer::shared(), nullptr);
}

} // namespace cloth_renderer_tests
