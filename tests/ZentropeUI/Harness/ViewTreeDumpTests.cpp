// The view-tree dump over a window of the listed views (the real classes)
// on the offscreen platform, on the app model with fake engine decks: which
// views make files, their numbers, sizes and backgrounds, and the "time"
// line. Then the bench run that calls it, in virtual time.
#include "AppTestSupport.h"

#include "Core/MainQueue.h"
#include "Core/Process.h"
#include "ZentropeUI/DeckViews/WaveformViews.h"
#include "ZentropeUI/Foundation/FrameCanvas.h"
#include "ZentropeUI/Foundation/LevelMeterView.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Harness/HarnessJobs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <fstream>

namespace qf {
namespace {

// Lays out waveforms, a meter and canvases in a window, dumps them through the harness and
// compares the PNG files and the printed line. DumpRig holds the app, the window and a temporary
// folder, and its dump() captures standard output around the call. The first fake deck supplies
// the playhead that the line reports. The bench case uses the same rig but steps startBenchRun
// forward with MainQueue::advance and captures the output itself.
struct DumpRig {
    explicit DumpRig(QStringList more = {}) : h(options(more)) { layOut(); }
    static test::AppHarness::Options options(const QStringList& more) {
        test::AppHarness::Options o;
        // Arguments begin with the program name, so it goes before the extra ones; without extras
        // the default options stay.
        if (!more.isEmpty()) o.arguments = QStringList{"quillfen"} + more;
        return o;
    }

    // Member order matters: build() and the views' clock need h first, and destruction in reverse
    // takes the window, with the child views it owns, before the app and clock.
    test::AppHarness h;
    AppModel& app = h.build();
    TempDir dir{"qf-view-dump"};
    QWidget window;
    QWidget* container = new QWidget(&window); // of no listed class
    // Children are walked in creation order, which sets the file numbers: waveform 0, meter 1,
    // canvas 2. The hidden and thin views use up no number.
    TiledWaveformView* waveform = new TiledWaveformView(container, *h.clock);
    LevelMeterView* meter = new LevelMeterView(nullptr, container);
    TiledWaveformView* hidden = new TiledWaveformView(container, *h.clock);
    FrameCanvas* thin = new FrameCanvas(FrameClock::Rate::halfRate, {}, {}, container, *h.clock);
    // Red on its left half, nothing on the right.
    FrameCanvas* canvas = new FrameCanvas(
        FrameClock::Rate::halfRate,
        [](QPainter& p, QSizeF size) { p.fillRect(QRectF(0, 0, size.width() / 2, size.height()), Qt::red); }, {},
        container, *h.clock);

    void layOut() {
        window.resize(400, 200);
        container->setGeometry(0, 0, 400, 200);
        waveform->setGeometry(0, 0, 300, 40);
        meter->setGeometry(310, 0, 8, 60);
        hidden->setGeometry(0, 50, 300, 40);
        // Hidden explicitly, so showing the window below does not bring it back.
        hidden->hide();
        // Visible but one point wide, so it must get no file.
        thin->setGeometry(0, 100, 1, 40);
        canvas->setGeometry(0, 150, 100, 20);
        window.show();
        QApplication::processEvents();
    }
    QString folder(const char* name = "dump") const { return QString::fromStdString((dir / name).string()); }
    std::string dump(const QString& into) {
        ::testing::internal::CaptureStdout();
        harness::dumpViewTree(app, into);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST(ViewTreeDump, ListedVisibleViewsWiderThanAPointInWalkOrderThenTheTime) {
    DumpRig r;
    r.h.fakes[0]->loadTrack(200000, 100); // a long track, cheaply
    r.h.fakes[0]->playhead = 12.5;
    EXPECT_EQ(r.dump(r.folder()), "time 12.5\n");

    const QDir out(r.folder());
    EXPECT_EQ(out.entryList(QDir::Files, QDir::Name),
              (QStringList{"0-TiledWaveformView.png", "1-LevelMeterView.png", "2-FrameCanvas.png"}));
    const QImage wave(out.filePath("0-TiledWaveformView.png"));
    // Images have two pixels per point: 300 by 40 becomes 600 by 80.
    EXPECT_EQ(wave.size(), QSize(600, 80));
    EXPECT_EQ(wave.pixelColor(300, 40), Theme::background());
    EXPECT_EQ(QImage(out.filePath("1-LevelMeterView.png")).size(), QSize(16, 120));
    const QImage canvas(out.filePath("2-FrameCanvas.png"));
    ASSERT_EQ(canvas.size(), QSize(200, 40));
    // Pixel (50, 20) is point (25, 10), inside the red half, which ends at pixel 100; x = 150 lies
    // beyond it.
    EXPECT_EQ(canvas.pixelColor(50, 20), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(150, 20), Theme::panel()); // where the view draws nothing

    // A later dump replaces the files; the playhead prints with a fraction.
    r.h.fakes[0]->playhead = 100000;
    // A large whole playhead keeps its ".0" and is not printed with an exponent.
    EXPECT_EQ(r.dump(r.folder()), "time 100000.0\n");
    EXPECT_EQ(out.entryList(QDir::Files).size(), 3);
}

TEST(ViewTreeDump, NoVisibleWindowWritesAndPrintsNothing) {
    DumpRig r;
    r.window.hide();
    EXPECT_EQ(r.dump(r.folder()), "");
    // A folder that does not exist also lists as empty, so this holds whether or not the dump
    // created it.
    EXPECT_TRUE(QDir(r.folder()).entryList(QDir::Files).isEmpty());
}

TEST(ViewTreeDump, AFolderThatIsAFileGetsNothingAndTheTimeStillPrints) {
    DumpRig r;
    std::ofstream(r.dir / "taken") << "a file";
    EXPECT_EQ(r.dump(r.folder("taken")), "time 0.0\n");
    // Lists the parent folder, to show that no image landed beside the file either.
    EXPECT_EQ(QDir(QString::fromStdString(r.dir.path().string())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"taken"});
}

TEST(BenchRun, SilentThenDeckAPlaysOnceItsWaveformIsThereAndTheDumpFollowsSixSecondsLater) {
    TempDir library{"qf-bench-library"}, watched{"qf-bench-watched"};
    TempDir dumps{"qf-bench-dump"};
    const QString dump = QString::fromStdString((dumps / "d").string());
    DumpRig r({"--library", QString::fromStdString(library.path().string()), "--bench", "--bench-play",
               "--dump-layers", dump, "--watch-folder", QString::fromStdString(watched.path().string())});
    AppModel& app = r.app;
    test::FakeDeck& fake = *r.h.fakes[0];
    fake.loadTrack(60, 100);
    ::testing::internal::CaptureStdout();
    harness::startBenchRun(app, app.arguments());
    EXPECT_EQ(app.masterVolume(), 0.0);
    EXPECT_EQ(app.library().watchedFolder(), QString::fromStdString(watched.path().string()));

    // No waveform yet: polled, nothing played.
    app.masterVolume = 0.5;
    MainQueue::advance(5);
    EXPECT_FALSE(app.deckA().isPlaying());
    app.deckA().waveform = WaveformData(150, {0.5f}, {0.5f}, {0.5f}, {0.5f});
    MainQueue::advance(0.1);
    // The volume was raised to 0.5 above, so 0 here shows that starting the deck mutes it again.
    EXPECT_EQ(app.masterVolume(), 0.0);
    EXPECT_TRUE(app.deckA().isPlaying());
    EXPECT_TRUE(fake.playing);

    // Moved after playback began: the line must report the playhead at the time of the dump.
    fake.playhead = 6.25;
    // Deck A started somewhere within the last 0.1 s step, so 5.8 s more makes at most 5.9 s,
    // still short of six. The next 0.2 s makes at least 6.0 s.
    MainQueue::advance(5.8);
    EXPECT_FALSE(QDir(dump).exists());
    MainQueue::advance(0.2);
    // Compares all output since before the run started, so the line must appear once and nothing
    // else may be printed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "time 6.25\n");
    EXPECT_EQ(QDir(dump).entryList(QDir::Files).size(), 3);
}

} // namespace
} // namespace qf
