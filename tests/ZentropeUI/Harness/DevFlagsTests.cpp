// The developer mode flags read from the launch arguments, and the PNG writer.
#include "ZentropeUI/Harness/DevSnapshot.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace dev_flags_tests {

using namespace qf;

// Checks that the developer flags are read by exact match of whole argument elements, that a
// scoped override changes what both accessor classes report only while it lives, and that the PNG
// writer reports success or failure by its result alone. The flag rows run on plain lists, while
// the override test also relies on the arguments the test binary was started with. The PNG tests
// share a fixture that gives each test its own temporary folder and a small picture to write.
TEST(DevFlags, AFlagIsAWholeCaseSensitiveElement) {
    struct Case {
        QStringList arguments;
        DevFlags::Values expected;
    };
    const Case cases[] = {
        {{"exe", "--library", "/music"}, {false, false, false}},
        {{"exe", "--skin-photo", "a.jpg", "--snapshot"}, {true, false, false}},
        {{"exe", "--Snapshot", "--snapshot=x"}, {false, false, false}},
        {{"exe", "--snapshot", "--bench"}, {true, true, false}},
        {{"exe", "--tutorial"}, {false, false, true}},
        {{"--bench"}, {false, true, false}}, // element 0 counts too
    };
    for (const Case& c : cases)
        EXPECT_EQ(DevFlags::fromArguments(c.arguments), c.expected) << c.arguments.join(' ').toStdString();
}

TEST(DevFlags, TheRunsOwnArgumentsSetNoneAndAnOverrideSetsThem) {
    // The test binary is started without any of the three.
    EXPECT_FALSE(DevFlags::snapshot());
    EXPECT_FALSE(DevSnapshot::isBench());
    {
        // The inner block bounds the override: leaving it must bring back the values read before,
        // as the checks after the block confirm.
        DevFlags::ScopedOverride flags({.snapshot = true, .bench = false, .tutorial = true});
        EXPECT_TRUE(DevSnapshot::isActive());
        EXPECT_FALSE(DevSnapshot::isBench());
        EXPECT_TRUE(DevFlags::tutorial());
    }
    EXPECT_FALSE(DevSnapshot::isActive());
    EXPECT_FALSE(DevFlags::tutorial());
}

struct WritePNG : ::testing::Test {
    QTemporaryDir dir;
    // One white pixel off the centre of a plain fill makes a mirrored or shifted picture compare
    // unequal to the original.
    static QImage picture(QColor colour) {
        QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        image.setPixelColor(3, 4, Qt::white);
        return image;
    }
};

TEST_F(WritePNG, IntoAMissingFolderOrOntoAFolderIsFalseAndLeavesNothing) {
    // Stderr is captured around both failures because a failed write must also be silent; false is
    // the only report.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DevSnapshot::writePNG(picture(Qt::red), dir.path() + "/missing/s.png"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/missing/s.png"));
    QDir(dir.path()).mkdir("folder");
    EXPECT_FALSE(DevSnapshot::writePNG(picture(Qt::red), dir.path() + "/folder"));
    EXPECT_TRUE(QFileInfo(dir.path() + "/folder").isDir());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(WritePNG, ReplacesAnExistingFileWithTheSamePixels) {
    const QString path = dir.path() + "/s.png";
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x')); // longer than the PNG: truncated, not overlaid
    }
    const QImage image = picture(QColor(10, 200, 30));
    ASSERT_TRUE(DevSnapshot::writePNG(image, path));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    EXPECT_TRUE(reader.textKeys().isEmpty());
    // QImage equality includes the pixel format, and the reader chooses its own, so the picture is
    // converted back before comparing.
    const QImage back = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(back, image);
}

} // namespace dev_flags_tests
