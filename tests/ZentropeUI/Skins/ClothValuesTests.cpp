// The cloth's pure values, the built-in flag picture, the scrim, the
// developer photo override and the skin pictures' cache.
#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Skins/ClothValues.h"
#include "ZentropeUI/Skins/FlagArtwork.h"
#include "ZentropeUI/Skins/SkinImages.h"

#include <QColorSpace>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace cloth_values_tests {

using namespace qf;

// Both are straight lines in the wind: 0.045 + 0.055 × wind and 0.55 + 0.6 × wind. Wind 2 gives
// 0.155 and 1.75. Neither is clamped, so 7 runs on upwards and −3 gives negative values.
TEST(ClothValues, WindGivesAmplitudeAndSpeed) {
    struct Case { double wind, amplitude, speed; };
    for (const Case c : {Case{0, 0.045, 0.55}, Case{1, 0.1, 1.15}, Case{2, 0.155, 1.75}, Case{7, 0.43, 4.75},
                         Case{-3, -0.12, -1.25}}) {
        EXPECT_NEAR(clothAmplitude(c.wind), c.amplitude, 1e-12) << c.wind;
        EXPECT_NEAR(clothSpeed(c.wind), c.speed, 1e-12) << c.wind;
    }
}

TEST(ClothValues, TintIsTheLinearPanelColourAndTheClampedIntensity) {
    // 0x16 is 22 / 255 = 0.0863, which decodes to about 0.008023 in linear light. The intensity of
    // 1.7 is cut to 1.
    const auto tint = clothTint(u"#16181D", 1.7);
    EXPECT_NEAR(tint[0], 0.008023, 1e-6);
    EXPECT_NEAR(tint[1], 0.009134, 1e-6);
    EXPECT_NEAR(tint[2], 0.012286, 1e-6);
    EXPECT_EQ(tint[3], 1.0f);
    // A colour that cannot be parsed turns black, but the intensity beside it is kept.
    EXPECT_EQ(clothTint(u"zz", 0.5), (std::array<float, 4>{0, 0, 0, 0.5f}));
    EXPECT_EQ(clothTint(u"#FFFFFF", -2)[3], 0.0f);
    // 0.04 sits between the two thresholds: linear here (0.04 / 12.92), where
    // the WCAG formula would already use the power curve. #0A0A0A is 10/255.
    EXPECT_NEAR(clothTint(u"#0A0A0A", 1)[0], 10.0 / 255 / 12.92, 1e-7);
}

// The block is handed to the shader as raw bytes, so size and offsets are part of the contract. A
// field out of place would compile and merely draw wrongly.
TEST(ClothValues, UniformBlockIsTheShadersLayout) {
    static_assert(sizeof(ClothUniforms) == 48);
    ClothUniforms u = clothUniforms(1.9, 1.5f, 2.0f, 2, {0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_FLOAT_EQ(u.time, 1.9f);
    EXPECT_FLOAT_EQ(u.amplitude, 0.155f);
    EXPECT_FLOAT_EQ(u.speed, 1.75f);
    EXPECT_FLOAT_EQ(u.overscan, 1.1f);
    // A vec4 in a std140 block starts on a multiple of 16. The tint takes bytes 32 to 47, which
    // fills the 48.
    EXPECT_EQ(reinterpret_cast<const char*>(&u.tint) - reinterpret_cast<const char*>(&u), 32);
}

// The grid has 160 by 100 cells, so 161 × 101 = 16261 points with two coordinates each, and 160 ×
// 100 × 6 = 96000 indices for two triangles a cell.
TEST(ClothValues, MeshIsTheGridRowByRow) {
    const ClothMesh mesh = ClothMesh::build();
    ASSERT_EQ(mesh.vertices.size(), 16261u * 2);
    ASSERT_EQ(mesh.indices.size(), 96000u);
    // Points are numbered along each row, so row r and column c give 161 × r + c. The last is
    // 16260, and row 50, column 80 is the exact centre.
    const std::size_t last = 161 * 100 + 160;
    EXPECT_EQ(mesh.vertices[last * 2], 1.0f);
    EXPECT_EQ(mesh.vertices[last * 2 + 1], 1.0f);
    EXPECT_EQ(mesh.vertices[(161 * 50 + 80) * 2], 0.5f);
    EXPECT_EQ(mesh.vertices[(161 * 50 + 80) * 2 + 1], 0.5f);
    // The first cell: 161 lies directly below 0 and 162 below 1, and the two triangles share the
    // edge from 1 to 161.
    EXPECT_EQ((std::vector<std::uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 6)),
              (std::vector<std::uint32_t>{0, 1, 161, 1, 162, 161}));
    // The largest index is the last point, so no triangle reads past the vertices and the final
    // corner is used.
    EXPECT_EQ(*std::max_element(mesh.indices.begin(), mesh.indices.end()), last);
}

// The top is 0.85 − 0.6 × intensity and the bottom is 0.15 more, after the intensity is clamped to
// 0 to 1. For 0.15 that is 0.85 − 0.09 = 0.76 and 0.91. A fainter cloth gets a denser scrim.
TEST(ClothValues, ScrimOpacitiesFollowTheIntensity) {
    struct Case { double intensity, top, bottom; };
    for (const Case c : {Case{0.5, 0.55, 0.70}, Case{1, 0.25, 0.40}, Case{0, 0.85, 1.0}, Case{-1, 0.85, 1.0},
                         Case{0.15, 0.76, 0.91}, Case{3, 0.25, 0.40}}) {
        const ScrimOpacities s = ScrimOpacities::forIntensity(c.intensity);
        EXPECT_NEAR(s.top, c.top, 1e-12) << c.intensity;
        EXPECT_NEAR(s.bottom, c.bottom, 1e-12) << c.intensity;
    }
}

TEST(ClothValues, DeveloperPhotoOverride) {
    const QStringList full{"exe", "--snapshot", "s.png", "--skin-photo", "a.jpg", "--skin-fit"};
    const std::optional<DeckSkin> skin = developerPhotoSkin(full);
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->kind, DeckSkin::Kind::image);
    EXPECT_EQ(skin->imageFile, QStringLiteral("a.jpg"));
    EXPECT_EQ(skin->look, DeckSkin::Look::photo);
    EXPECT_EQ(skin->fit, DeckSkin::Fit::fit);
    EXPECT_EQ(skin->intensity, 0.5);
    EXPECT_EQ(skin->wind, 1.0);
    EXPECT_TRUE(skin->animate);
    EXPECT_FALSE(skin->drift);
    // Without the fit switch the picture fills the deck, and an absolute path is taken as it
    // stands.
    EXPECT_EQ(developerPhotoSkin({"exe", "--snapshot", "--skin-photo", "/x/b.png"})->fit, DeckSkin::Fit::fill);
    // The override needs the snapshot switch, and the photo switch needs a value after it. Either
    // one missing gives no skin.
    EXPECT_FALSE(developerPhotoSkin({"exe", "--skin-photo", "a.jpg"}));
    EXPECT_FALSE(developerPhotoSkin({"exe", "--snapshot", "--skin-photo"}));
}

TEST(FlagArtwork, PuertoRicoAt1200) {
    const QImage flag = FlagArtwork::puertoRico(1200);
    // The width is one and a half times the height.
    ASSERT_EQ(flag.size(), QSize(1800, 1200));
    EXPECT_EQ(flag.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(flag.colorSpace(), QColorSpace(QColorSpace::SRgb));
    struct Probe { QPoint at; QRgb colour; };
    // Five stripes of 240 rows each put y = 120 and 600 in red ones and 360 in a white one. The
    // last three probes test the star around (346, 600): 150 above its centre is white and 150
    // below is blue, so a star drawn upside down fails.
    for (const Probe p : {Probe{{1700, 120}, 0xFFED0000}, Probe{{1700, 600}, 0xFFED0000},
                          Probe{{1700, 360}, 0xFFFFFFFF}, Probe{{100, 600}, 0xFF0050F0},
                          Probe{{346, 600}, 0xFFFFFFFF}, Probe{{346, 450}, 0xFFFFFFFF},
                          Probe{{346, 750}, 0xFF0050F0}})
        EXPECT_EQ(flag.pixel(p.at), p.colour) << p.at.x() << "," << p.at.y();
    EXPECT_EQ(FlagArtwork::puertoRico(3).width(), 5); // qRound(4.5)
    EXPECT_TRUE(FlagArtwork::puertoRico(0).isNull());
}

// ---- pictures ------------------------------------------------------------------------

struct Pictures : ::testing::Test {
    // The folder is declared before the store that lives in it, so it is removed only after the
    // store is gone.
    QTemporaryDir dir;
    ThemeStore store{dir.path() + "/Themes"};
    Pictures() {
        ThemeStore::setShared(&store);
        // The picture cache is shared by the whole process, so entries from an earlier test must
        // go before this one starts.
        SkinImages::clearForTesting();
    }
    ~Pictures() override {
        // Runs before the members are destroyed, so the shared pointer is cleared while the store
        // still exists.
        SkinImages::clearForTesting();
        ThemeStore::setShared(nullptr);
    }
    // Writes a single-colour PNG into the store's image folder and returns its full path. The
    // skins refer to it by name alone.
    QString write(const QString& name, QSize size, QColor colour = Qt::red) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = store.imagesFolder() + "/" + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    static DeckSkin image(const QString& name, DeckSkin::Look look = DeckSkin::Look::photo) {
        DeckSkin s;
        s.kind = DeckSkin::Kind::image;
        s.imageFile = name;
        s.look = look;
        return s;
    }
};

TEST_F(Pictures, TwoDecksWithOnePictureDecodeItOnce) {
    write("p.png", {40, 20});
    const QImage first = SkinImages::photo(image("p.png")), second = SkinImages::photo(image("p.png"));
    ASSERT_FALSE(first.isNull());
    // Copies of a QImage keep the same cache key only while they share pixel data, so equal keys
    // show that the second call did not decode again.
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    const QImage cloth = SkinImages::cloth(image("p.png", DeckSkin::Look::cloth));
    // The look differs between these two skins but the cloth picture is the same, so the look must
    // not split the cache.
    EXPECT_EQ(cloth.cacheKey(), SkinImages::cloth(image("p.png")).cacheKey());
    DeckSkin flag;
    flag.kind = DeckSkin::Kind::puertoRico;
    EXPECT_EQ(SkinImages::cloth(flag).cacheKey(), SkinImages::cloth(flag).cacheKey());
    EXPECT_EQ(SkinImages::cloth(flag).size(), QSize(1800, 1200));
}

TEST_F(Pictures, AMissingFileIsNotCachedAndAppearsOnceWritten) {
    // Both lookups fail first on purpose. A remembered failure would still answer null after the
    // file is written.
    EXPECT_TRUE(SkinImages::photo(image("later.png")).isNull());
    EXPECT_TRUE(SkinImages::cloth(image("later.png")).isNull());
    write("later.png", {10, 10});
    EXPECT_EQ(SkinImages::photo(image("later.png")).size(), QSize(10, 10));
    EXPECT_EQ(SkinImages::cloth(image("later.png")).size(), QSize(10, 10));
}

TEST_F(Pictures, BadFilesAndNamesGiveNothing) {
    QFile empty(store.imagesFolder() + "/empty.png");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile text(store.imagesFolder() + "/text.png");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    const QString whole = write("whole.png", {64, 64});
    QFile::copy(whole, store.imagesFolder() + "/cut.png");
    QFile cut(store.imagesFolder() + "/cut.png");
    // Forty bytes keep the PNG signature and its header chunk, 33 bytes together, but no pixels.
    // The size can be read and decoding must still fail.
    cut.resize(40);
    // A perfectly good picture outside the image folder, so only its name can be the reason it is
    // refused.
    write("../outside.png", {8, 8});
    for (const QString name : {"empty.png", "text.png", "cut.png", "../outside.png", "/etc/passwd", "absent.png"}) {
        EXPECT_TRUE(SkinImages::photo(image(name)).isNull()) << name.toStdString();
        EXPECT_TRUE(SkinImages::cloth(image(name)).isNull()) << name.toStdString();
    }
    // A skin left at its defaults names no picture.
    DeckSkin none;
    EXPECT_TRUE(SkinImages::cloth(none).isNull());
    EXPECT_TRUE(SkinImages::photo(none).isNull());
}

TEST_F(Pictures, PhotoIsAtMost2560OnItsLargestSide) {
    write("wide.png", {3000, 1000});
    // The larger side becomes 2560 and the other follows: 1000 × 2560 / 3000 = 853.3, so 853. The
    // cloth picture keeps its full size.
    EXPECT_EQ(SkinImages::photo(image("wide.png")).size(), QSize(2560, 853));
    EXPECT_EQ(SkinImages::cloth(image("wide.png")).size(), QSize(3000, 1000));
    write("small.png", {300, 100});
    EXPECT_EQ(SkinImages::photo(image("small.png")).size(), QSize(300, 100)); // never enlarged
}

TEST_F(Pictures, PhotoIsOrientedBeforeItIsSized) {
    // A JPEG whose EXIF orientation turns it a quarter: 3000 × 1000 stored, 1000 × 3000 shown.
    QImage image(3000, 1000, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = store.imagesFolder() + "/turned.jpg";
    QImageWriter writer(path, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image));
    // The limit applies to the picture as shown, 1000 by 3000. A target of 2560 by 853 worked out
    // from the stored size would squash it once turned. The helper needs its class name here
    // because the local image hides it.
    EXPECT_EQ(SkinImages::photo(Pictures::image("turned.jpg")).size(), QSize(853, 2560));
}

TEST_F(Pictures, OnlyTheOverrideReadsAnAbsolutePath) {
    const QString path = write("abs.png", {12, 6});
    // The file lies inside the image folder, so it is the absolute form of the path alone that is
    // refused. The second argument lifts that rule.
    EXPECT_TRUE(SkinImages::photo(image(path)).isNull());
    EXPECT_EQ(SkinImages::photo(image(path), true).size(), QSize(12, 6));
}

} // namespace cloth_values_tests
