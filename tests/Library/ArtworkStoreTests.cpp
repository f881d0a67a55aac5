// Cover thumbnails: scaled, upright, JPEG, replaced whole.
#include "Library/ArtworkStore.h"
#include "Core/Log.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {
namespace {

namespace fs = std::filesystem;

// An image whose left half is red and right half blue, encoded.
Bytes encoded(int width, int height, const char* format = "png") {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // EXPECT, because gtest's ASSERT macros return void and can't be used in a helper that returns
    // bytes.
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    const QByteArray& b = buffer.data();
    return Bytes(b.begin(), b.end());
}

// The JPEG with an EXIF block right after its start marker that says
// "rotate 90° clockwise to show" (orientation 6).
Bytes withOrientation6(Bytes jpeg) {
    // The length 34 counts its own two bytes but not the marker: 2 + 6 + 8 + 2 + 12 + 4.
    const std::uint8_t exif[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,          // APP1, length 34
        'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,              // little-endian TIFF, IFD at 8
        0x01, 0x00,                                                // one entry
        0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, // Orientation = 6
        0x00, 0x00, 0x00, 0x00,                                    // no next IFD
    };
    // The start marker takes two bytes, so an input shorter than that would put the iterator out
    // of range.
    jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
    return jpeg;
}

struct Thumb {
    QByteArray format;
    QImage image;
};

// Reads the pixels as they lie in the file. With automatic turning off, a thumbnail that merely
// kept an orientation tag would show up unturned.
Thumb readBack(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(false);
    Thumb t{reader.format(), {}};
    t.image = reader.read();
    return t;
}

// The constructor makes the folder along with missing parents; url only builds a path from the id,
// negative ones included, and creates no file.
TEST(ArtworkStoreTests, FileIsNamedByTrackID) {
    test::TestFolder folder;
    ArtworkStore store(folder.file("Artwork/nested"));
    EXPECT_TRUE(fs::is_directory(folder.path() / "Artwork" / "nested"));
    EXPECT_EQ(store.url(42), folder.file("Artwork/nested/42.jpg"));
    EXPECT_EQ(store.url(-7), folder.file("Artwork/nested/-7.jpg"));
    EXPECT_FALSE(fs::exists(store.url(42)));
}

TEST(ArtworkStoreTests, ScalesDownToLongestSide160KeepingSmallOnes) {
    struct Row {
        int width, height, wantWidth, wantHeight;
        const char* format;
    };
    // The factor is 160 / longest side, applied only when that shrinks: 333 × 1000 gives 0.16, so
    // 53.28 becomes 53. A side that would round to nothing stays at 1, which is why 1000 × 1 ends
    // as 160 × 1.
    const Row rows[] = {
        {1000, 500, 160, 80, "png"}, {500, 1000, 80, 160, "png"}, {100, 50, 100, 50, "png"},
        {160, 160, 160, 160, "jpeg"}, {1200, 1200, 160, 160, "bmp"}, {1000, 500, 160, 80, "webp"},
        {1000, 500, 160, 80, "tiff"}, {1000, 1, 160, 1, "png"}, {3, 700, 1, 160, "png"},
        {333, 1000, 53, 160, "png"},
    };
    test::TestFolder folder;
    ArtworkStore store(folder.file("Artwork"));
    for (const Row& r : rows) {
        // A missing plugin fails the test by name but lets the other rows run.
        if (!QImageWriter::supportedImageFormats().contains(r.format)) {
            ADD_FAILURE() << "no image plugin for " << r.format << " (qt6-image-formats-plugins)";
            continue;
        }
        ASSERT_TRUE(store.save(encoded(r.width, r.height, r.format), 42)) << r.format << " " << r.width;
        const Thumb t = readBack(store.url(42));
        EXPECT_EQ(t.format, "jpeg");
        EXPECT_EQ(t.image.size(), QSize(r.wantWidth, r.wantHeight)) << r.format << " " << r.width << "x" << r.height;
    }
}

TEST(ArtworkStoreTests, OrientationIsApplied) {
    test::TestFolder folder;
    ArtworkStore store(folder.file("Artwork"));
    // Stored 200 × 100 red | blue; shown rotated clockwise: 100 × 200, red on top.
    ASSERT_TRUE(store.save(withOrientation6(encoded(200, 100, "jpeg")), 42));
    const Thumb t = readBack(store.url(42));
    // ASSERT, since the sample at y 140 needs the full height.
    ASSERT_EQ(t.image.size(), QSize(80, 160));
    // Both samples lie 60 pixels from the colour edge at y 80, out of reach of JPEG blur, and the
    // loose limits below allow for lossy colours.
    const QColor top = t.image.pixelColor(40, 20), bottom = t.image.pixelColor(40, 140);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 60);
    EXPECT_GT(bottom.blue(), 200);
    EXPECT_LT(bottom.red(), 60);
}

TEST(ArtworkStoreTests, NotAnImageGivesFalseAndNoFile) {
    test::TestFolder folder;
    ArtworkStore store(folder.file("Artwork"));
    log::TestSink sink;
    Bytes truncated = encoded(300, 300);
    // A PNG signature and header take 33 bytes, so 40 leave a readable header with the pixel data
    // cut off.
    truncated.resize(40);
    for (const Bytes& bad : {Bytes{}, Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, truncated}) {
        EXPECT_FALSE(store.save(bad, 42));
        EXPECT_FALSE(fs::exists(store.url(42)));
    }
    // An undecodable picture isn't logged, whereas a failed write is. The folder check below also
    // rules out leftover temporary files.
    EXPECT_TRUE(sink.lines().empty());
    EXPECT_TRUE(fs::is_empty(folder.path() / "Artwork"));
}

// The checksum that PNG chunks carry, worked out bit by bit. The inner mask is all ones when the
// low bit is set and zero otherwise, which applies the polynomial without a branch.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

TEST(ArtworkStoreTests, ImageTooLargeToDecodeGivesFalse) {
    // A small PNG whose header claims 40000 × 40000 pixels (6.4 GB decoded).
    Bytes png = encoded(8, 8);
    // PNG numbers are big-endian: 40000 is written as 00 00 9C 40.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    put(16, 40000); // IHDR width
    put(20, 40000); // IHDR height
    // The sum covers the 4 type bytes and 13 header bytes from offset 12 and is stored right after
    // them, at 29. It must follow both size changes, or the file could be turned down for its
    // checksum and not for its size.
    put(29, crc32(png.data() + 12, 17));
    test::TestFolder folder;
    ArtworkStore store(folder.file("Artwork"));
    log::TestSink sink;
    EXPECT_FALSE(store.save(png, 42));
    EXPECT_FALSE(fs::exists(store.url(42)));
    EXPECT_TRUE(sink.lines().empty());
}

TEST(ArtworkStoreTests, SecondSaveReplacesTheFirst) {
    test::TestFolder folder;
    ArtworkStore store(folder.file("Artwork"));
    ASSERT_TRUE(store.save(encoded(1000, 500), 42));
    ASSERT_TRUE(store.save(encoded(500, 1000), 42));
    EXPECT_EQ(readBack(store.url(42)).image.size(), QSize(80, 160));
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder.path() / "Artwork")) files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{"42.jpg"});
}

TEST(ArtworkStoreTests, ReadOnlyFolderFailsAndLogs) {
    // Root writes into read-only folders; the test runs where it can.
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions (the unwritable-folder test covers it)";
    test::TestFolder folder;
    ArtworkStore store(folder.file("Artwork"));
    // 100 × 100 isn't scaled, so its size tells the old thumbnail from the 160 × 80 of the refused
    // save.
    ASSERT_TRUE(store.save(encoded(100, 100), 42));
    ::chmod(folder.file("Artwork").c_str(), 0555);
    log::TestSink sink;
    // Not ASSERT: leaving here would skip the chmod back and hinder clearing the folder.
    EXPECT_FALSE(store.save(encoded(1000, 500), 42));
    ::chmod(folder.file("Artwork").c_str(), 0755);
    EXPECT_TRUE(sink.contains("Artwork", "Couldn\u2019t write artwork for track 42"));
    // The old thumbnail is untouched.
    EXPECT_EQ(readBack(store.url(42)).image.size(), QSize(100, 100));
}

TEST(ArtworkStoreTests, UnwritableFolderFailsAndLogs) {
    test::TestFolder folder;
    // A file where the folder should be: it cannot be made, so saves fail.
    { std::ofstream(folder.file("Artwork")) << "in the way"; }
    // Construction goes through without a usable folder; the trouble comes out at save.
    ArtworkStore store(folder.file("Artwork"));
    log::TestSink sink;
    EXPECT_FALSE(store.save(encoded(1000, 500), 42));
    EXPECT_TRUE(sink.contains("Artwork", "Couldn\u2019t write artwork for track 42"));
    EXPECT_TRUE(fs::is_regular_file(folder.file("Artwork")));
}

} // namespace
} // namespace qf
