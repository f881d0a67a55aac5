/*
 * Writes small movies with H264MovieWriter and checks them in two ways: MovieProbe reads back the
 * stream's properties and timestamps, and decodeVideoFrame gives the pixels. The other tests cover
 * calls that must fail, from bad sizes to damaged files. Each test works in a temporary folder
 * named after the process id and the test, so parallel runs don't collide.
 */
#include "Media/H264MovieWriter.h"
#include "Media/MovieProbe.h"
#include "MovieDecode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace qf::media;
namespace fs = std::filesystem;

namespace {

struct MovieDir : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qf-movie-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id could hold a video.mov, and the
        // writer refuses a taken path.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

// A solid BGRA picture with a block of another colour.
std::vector<std::uint8_t> picture(int w, int h, std::uint32_t bg, int bx, int by, int bw, int bh, std::uint32_t fg) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The block is half-open on both axes: at 40 with a size of 80 it covers 40 to 119,
            // and a size of 0 matches no pixel.
            const bool in = x >= bx && x < bx + bw && y >= by && y < by + bh;
            const std::uint32_t c = in ? fg : bg;
            auto* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            p[0] = std::uint8_t(c);       // B
            p[1] = std::uint8_t(c >> 8);  // G
            p[2] = std::uint8_t(c >> 16); // R
            p[3] = 255;
        }
    return px;
}

} // namespace

TEST_F(MovieDir, WriterMakesHighProfileH264AtTimeScale600) {
    const fs::path path = dir / "video.mov";
    auto writer = H264MovieWriter::create(path, {320, 240});
    ASSERT_TRUE(writer) << writer.error().message;
    const auto px = picture(320, 240, 0xffffff, 40, 40, 80, 80, 0xff0000);
    // Times count in 1/600 s, so a step of 20 is 1/30 s.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE((*writer)->append(px.data(), 320 * 4, i * 20));
    ASSERT_TRUE((*writer)->finish());

    auto info = MovieProbe::read(path);
    ASSERT_TRUE(info) << info.error().message;
    const MovieStream* v = info->first(MovieStream::Kind::video);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->profile, "High");
    EXPECT_EQ(v->width, 320);
    EXPECT_EQ(v->height, 240);
    EXPECT_EQ(v->timeBaseNum, 1);
    EXPECT_EQ(v->timeBaseDen, 600);
    ASSERT_EQ(v->packets, 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(v->pts[std::size_t(i)], i * 20);
    EXPECT_NEAR(v->duration, 12.0 / 30.0, 1e-9); // the last frame lasts 1/30 s

    // BT.709 limited range: red is Y 63, Cr 240; white is Y 235, Cr 128.
    auto frame = qf::test::decodeVideoFrame(path, 0);
    ASSERT_TRUE(frame);
    // (80, 80) lies well inside the red block and (200, 200) on plain white, away from the edges
    // where compression and halved chroma blend the colours.
    EXPECT_NEAR(frame->lumaAt(80, 80), 63, 3);
    EXPECT_NEAR(frame->crAt(80, 80), 240, 3);
    EXPECT_NEAR(frame->lumaAt(200, 200), 235, 3);
    EXPECT_NEAR(frame->crAt(200, 200), 128, 3);
}

TEST_F(MovieDir, WriterRefusesBadSizesTakenPathsAndStaleTimes) {
    struct Case {
        int w, h;
    };
    // Each case breaks one dimension only, by zero, an odd number or a negative one, so a check
    // missing on either axis shows up.
    for (Case c : {Case{0, 240}, Case{320, 0}, Case{321, 240}, Case{320, 241}, Case{-2, 240}}) {
        auto w = H264MovieWriter::create(dir / "odd.mov", {c.w, c.h});
        ASSERT_FALSE(w) << c.w << "x" << c.h;
        EXPECT_EQ(w.error().code, H264MovieWriter::errorSize);
    }
    EXPECT_FALSE(fs::exists(dir / "odd.mov"));

    auto missing = H264MovieWriter::create(dir / "nowhere" / "video.mov", {64, 64});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos)
        << missing.error().message;

    std::ofstream(dir / "taken.mov") << "keep";
    EXPECT_FALSE(H264MovieWriter::create(dir / "taken.mov", {64, 64}));
    // The four bytes of "keep" must still be there: the refusal has to come before anything
    // truncates the file.
    EXPECT_EQ(fs::file_size(dir / "taken.mov"), 4u);

    auto writer = H264MovieWriter::create(dir / "v.mov", {64, 64});
    ASSERT_TRUE(writer);
    const auto px = picture(64, 64, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE((*writer)->append(px.data(), 64 * 4, 40));
    // Times must rise strictly, so a second 40 is refused. The writer stays usable: finish still
    // succeeds and the file holds the one good frame.
    auto stale = (*writer)->append(px.data(), 64 * 4, 40);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, H264MovieWriter::errorTimestamp);
    ASSERT_TRUE((*writer)->finish());
    EXPECT_FALSE((*writer)->append(px.data(), 64 * 4, 60));
    auto info = MovieProbe::read(dir / "v.mov");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->first(MovieStream::Kind::video)->packets, 1);
}

TEST_F(MovieDir, ProbeRefusesMissingAndDamagedFiles) {
    EXPECT_FALSE(MovieProbe::read(dir / "none.mov"));
    std::ofstream(dir / "junk.mov") << std::string(4000, 'x');
    EXPECT_FALSE(MovieProbe::read(dir / "junk.mov"));
    EXPECT_FALSE(MovieProbe::read(dir));
}
