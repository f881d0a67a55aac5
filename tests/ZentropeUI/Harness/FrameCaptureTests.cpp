// The window capture offscreen, on manual ticks and a manual uptime: the
// widget is rendered, not the screen, so frames take no real time.
#include "ZentropeUI/Harness/FrameCapture.h"

#include "Media/MovieProbe.h"
#include "Tasks/Clock.h"
#include "../../Platform/MovieDecode.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include <cmath>
#include <fstream>
#include <unistd.h>

namespace qf::tutorial {
namespace {

namespace fs = std::filesystem;
using media::MovieStream;

// White, a red block at (100, 100) 100 × 100, and the tick count as a bar
// of 9 slots whose first `count` are black (plain shapes decode exactly).
class Board : public QWidget {
public:
    // Read at paint time, so a frame shows the value the count had when the widget was rendered.
    int count = 0;
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(100, 100, 100, 100, Qt::red);
        for (int i = 0; i < count; ++i) p.fillRect(300 + i * 100, 400, 80, 80, Qt::black);
    }
};

// Gives a test its own folder, a visible 1280 × 720 board and a hand-driven clock. A test calls
// `make`, then `start`, which takes frame 0, then `step` for later frames, and `finish` before it
// reads the movie back.
struct Capture : ::testing::Test {
    fs::path dir;
    Board board;
    ManualUptime uptime{500.0};
    // Not owned: `make` hands the source to the capture, so this pointer is good only while that
    // capture lives.
    ManualTickSource* ticks = nullptr;
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("qf-capture-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left.
        fs::remove_all(dir);
        fs::create_directories(dir);
        board.resize(1280, 720);
        board.show();
    }
    void TearDown() override { fs::remove_all(dir); }
    std::unique_ptr<FrameCapture> make(const fs::path& path) {
        auto source = std::make_unique<ManualTickSource>();
        ticks = source.get();
        auto c = FrameCapture::create(&board, path, 1920, 1080, std::move(source));
        // A fatal assertion can't be used in a function that returns a value, so a failure is
        // recorded here and the caller gets null.
        EXPECT_TRUE(c) << (c ? "" : c.error().description());
        return c ? std::move(*c) : nullptr;
    }
    // The next tick 1/30 s later.
    void step(double seconds = 1.0 / 30) {
        // The clock and the count move before the tick, because the tick renders the board and
        // takes its time from the clock. Frame n therefore shows n black slots.
        uptime.set(Uptime::now() + seconds);
        ++board.count;
        ticks->tick();
    }
};

// `start` gives one frame and the nine steps give nine more. The last one lies 9 × 1/30 = 0.3 s
// after the start, which is the value `finish` returns.
TEST_F(Capture, TenTicksMakeTenFramesScaledToTheFrame) {
    const fs::path path = dir / "video.mov";
    auto capture = make(path);
    ASSERT_TRUE(capture);
    capture->start(Uptime::now());
    EXPECT_EQ(ticks->rate(), 30);
    for (int i = 1; i < 10; ++i) {
        capture->waitUntilIdleForTesting(); // the writer is always ready here
        step();
    }
    auto last = capture->finish();
    ASSERT_TRUE(last) << last.error().description();
    EXPECT_NEAR(*last, 0.3, 1e-9);
    EXPECT_EQ(capture->frames(), 10);
    EXPECT_EQ(capture->dropped(), 0);
    EXPECT_FALSE(ticks->isRunning());

    auto info = media::MovieProbe::read(path);
    ASSERT_TRUE(info) << info.error().message;
    const auto* v = info->first(MovieStream::Kind::video);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->profile, "High");
    EXPECT_EQ(v->width, 1920);
    EXPECT_EQ(v->height, 1080);
    EXPECT_EQ(v->timeBaseDen, 600);
    ASSERT_EQ(v->packets, 10);
    // In a time base of 600, one frame at 30 per second lasts 600 / 30 = 20 units.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(v->pts[std::size_t(i)], i * 20);

    // Red (Y 63) fills (150, 150)–(300, 300): 1.5 on both axes.
    auto first = test::decodeVideoFrame(path, 0);
    // The board is 1280 × 720 and the frame 1920 × 1080. The sample points lie three or four
    // pixels inside and outside the red edges, which leaves room for blur from scaling and
    // encoding.
    ASSERT_TRUE(first);
    for (auto [x, y] : {std::pair{153, 153}, {296, 153}, {153, 296}, {296, 296}})
        EXPECT_NEAR(first->lumaAt(x, y), 63, 6) << x << "," << y;
    for (auto [x, y] : {std::pair{146, 225}, {304, 225}, {225, 146}, {225, 304}})
        EXPECT_GT(first->lumaAt(x, y), 200) << x << "," << y;
    // Frame 9 shows nine black slots; frame 0 none.
    auto ninth = test::decodeVideoFrame(path, 9);
    ASSERT_TRUE(ninth);
    // Samples the middle of a slot: the first has its centre at (340, 440) on the board, which
    // becomes (510, 660) in the frame.
    for (int i = 0; i < 9; ++i) EXPECT_LT(ninth->lumaAt(int((300 + i * 100 + 40) * 1.5), 660), 40) << i;
    // The same point as slot 0 above, still white because the count was 0 when recording started.
    EXPECT_GT(first->lumaAt(int(340 * 1.5), 660), 200);
}

// From 500.0 the clock goes to 499.5 and then to about 499.53, both before the first frame. The
// step of 1.0 s reaches about 500.53 and is accepted, so two frames remain, and the discarded
// ticks don't count as dropped.
TEST_F(Capture, StaleTimesAreDiscardedUncounted) {
    auto capture = make(dir / "video.mov");
    capture->start(Uptime::now());
    ticks->tick(); // same uptime
    step(-0.5);    // uptime went back
    step();        // still before the first
    EXPECT_EQ(capture->frames() + capture->dropped(), 0); // the thread may not have run yet
    step(1.0);
    auto last = capture->finish();
    ASSERT_TRUE(last);
    EXPECT_EQ(capture->frames(), 2);
    EXPECT_EQ(capture->dropped(), 0);
}

TEST_F(Capture, AHeldWriterDropsTicksPastThree) {
    const fs::path path = dir / "video.mov";
    auto capture = make(path);
    // Held before `start`, so that frame 0 also waits and takes one of the three places.
    capture->holdWriterForTesting(true);
    capture->start(Uptime::now());
    for (int i = 1; i < 8; ++i) step();
    EXPECT_EQ(capture->dropped(), 5); // 8 ticks, 3 waiting
    capture->holdWriterForTesting(false);
    for (int i = 0; i < 2; ++i) step();
    ASSERT_TRUE(capture->finish());
    // After the release it depends on the writer thread whether the last two ticks find a free
    // place, so the counts are bounded instead of exact. The three waiting frames must be written
    // in either case.
    EXPECT_LE(capture->frames() + capture->dropped(), 10);
    EXPECT_GE(capture->frames(), 3);
    auto info = media::MovieProbe::read(path);
    ASSERT_TRUE(info);
    const auto& pts = info->first(MovieStream::Kind::video)->pts;
    EXPECT_EQ(std::int64_t(pts.size()), capture->frames());
    // A dropped tick leaves a gap in time; the times that remain must still rise strictly.
    for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_LT(pts[i - 1], pts[i]);
}

TEST_F(Capture, ADeletedOrResizedWindowKeepsTheMovieValid) {
    const fs::path path = dir / "video.mov";
    // On the heap because the test deletes it while the capture still refers to it.
    auto* other = new Board;
    other->resize(640, 480);
    other->show();
    auto source = std::make_unique<ManualTickSource>();
    ticks = source.get();
    auto capture = FrameCapture::create(other, path, 320, 180, std::move(source));
    ASSERT_TRUE(capture);
    (*capture)->start(Uptime::now());
    // 300 × 700 now has to fill 320 × 180, so x is stretched slightly and y shrinks to about a
    // quarter; the movie keeps the size given at creation.
    other->resize(300, 700); // each axis scales on its own
    step();
    delete other;
    step();
    step();
    ASSERT_TRUE((*capture)->finish());
    // The frame from `start` and the one after the resize are kept. The two ticks after the delete
    // find no widget and count as dropped.
    EXPECT_EQ((*capture)->frames(), 2);
    EXPECT_EQ((*capture)->dropped(), 2);
    auto info = media::MovieProbe::read(path);
    ASSERT_TRUE(info);
    const auto* v = info->first(MovieStream::Kind::video);
    EXPECT_EQ(v->packets, 2);
    EXPECT_EQ(v->width, 320);
    EXPECT_EQ(v->height, 180);
}

TEST_F(Capture, NoTickGivesMinusInfinityAndAnEmptyMovie) {
    const fs::path path = dir / "video.mov";
    // `start` is not called, so not even frame 0 exists, yet `finish` must still close a readable
    // movie.
    auto capture = make(path);
    auto last = capture->finish();
    ASSERT_TRUE(last);
    EXPECT_TRUE(std::isinf(*last) && *last < 0);
    auto info = media::MovieProbe::read(path);
    ASSERT_TRUE(info) << info.error().message;
    const auto* v = info->first(MovieStream::Kind::video);
    // A reader may list a video stream without packets or no video stream at all; both count as
    // empty.
    EXPECT_TRUE(!v || v->packets == 0);
}

TEST_F(Capture, CreationFailures) {
    auto null = FrameCapture::create(nullptr, dir / "a.mov", 1920, 1080);
    ASSERT_FALSE(null);
    EXPECT_EQ(null.error().description(), "No app window to record.");
    // Not shown, which gets the same answer as no widget. The check comes before the file is
    // opened, so b.mov must not appear.
    Board hidden;
    hidden.resize(100, 100);
    auto h = FrameCapture::create(&hidden, dir / "b.mov", 1920, 1080);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().description(), "No app window to record.");
    EXPECT_FALSE(fs::exists(dir / "b.mov"));

    auto missing = FrameCapture::create(&board, dir / "none" / "c.mov", 1920, 1080);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().description().find("No such file or directory"), std::string::npos)
        << missing.error().description();
    // An odd width is refused: H.264 High video is 4:2:0, whose colour planes have half the width
    // and height.
    auto odd = FrameCapture::create(&board, dir / "d.mov", 1921, 1080);
    ASSERT_FALSE(odd);

    // An existing file is replaced.
    std::ofstream(dir / "e.mov") << "old";
    auto capture = make(dir / "e.mov");
    ASSERT_TRUE(capture);
    capture->start(Uptime::now());
    ASSERT_TRUE(capture->finish());
    // More than the three bytes of "old", so the earlier content is gone even though the new movie
    // holds a single frame.
    EXPECT_GT(fs::file_size(dir / "e.mov"), 3u);
}

} // namespace
} // namespace qf::tutorial
