// The automix render on the app model with fake engine decks in virtual
// time (the scenario's ticks and uptime, the manual main queue): its waits,
// the pair, the jump, the recorder (real into a temporary folder, or a
// failing writer), the status lines and each ending, recorded instead of
// ending the process.
#include "AutomixScenario.h"

#include "AudioEngine/DJEngine.h"
#include "Core/MainQueue.h"
#include "Core/Process.h"
#include "ZentropeUI/Harness/AutomixRenderRules.h"
#include "ZentropeUI/Harness/HarnessJobs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <fstream>

namespace qf {
namespace {

using Status = AutomixController::Status;

struct Ending {
    int status = -1;
    bool immediate = false;
};

struct RenderRig : test::AutomixScenario {
    TempDir dir{"qf-automix-render"};
    std::optional<Ending> ended;
    bool autoLoad = true;
    std::string out;
    bool capturing = false;

    RenderRig() {
        harness::setProcessEnd([this](int status, bool immediate) { ended = Ending{status, immediate}; });
        P.title = "Outgoing";
        X.title = "Incoming";
        P.analysisVersion = X.analysisVersion = 1;
    }
    ~RenderRig() {
        harness::setProcessEnd({});
        stopCapture();
    }
    void library(std::vector<LibraryTrack> tracks) { app().library().tracks = TrackList(std::move(tracks)); }
    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }

    void start(const QString& output) {
        ::testing::internal::CaptureStdout();
        capturing = true;
        harness::startAutomixRender(app(), output);
    }
    void stopCapture() {
        if (capturing) out += ::testing::internal::GetCapturedStdout();
        capturing = false;
    }
    // Ticks, decks and the render's waits together, 10 ms at a time. The
    // decks' loads of the pair finish at once, as P and X, before the main
    // queue could hand over the real decoder's answer (which give() drops).
    void advance(double seconds) {
        for (double t = 0; t < seconds - 1e-9 && !ended; t += 0.01) {
            finishLoads();
            run(0.01);
            finishLoads();
            MainQueue::advance(0.01);
        }
    }
    void finishLoads() {
        if (autoLoad)
            for (int i = 0; i < 2; ++i) {
                DeckViewModel& d = deck(i);
                if (!d.isLoading()) continue;
                const bool first = automix().currentDeck() != std::optional<int>(1 - i) && !deck(1 - i).hasTrack();
                if (first)
                    give(i, P, {0.4, 205.5}, -9.5);
                else
                    give(i, X, {10, 199}, -11.25);
            }
    }
    QStringList lines() {
        stopCapture();
        return QString::fromStdString(out).split(u'\n', Qt::SkipEmptyParts);
    }
};

const QRegularExpression kStatusLine(QStringLiteral(
    R"(^AUTOMIX-RENDER: t \d+\.\d  (off|starting|playing|mixing)  progress \d\.\d\d  xfader [+-]\d\.\d\d  phase [+-]\d+\.\d ms  trim [+-]\d+\.\d dB$)"));

TEST(AutomixRender, RecordsOneTransitionFromTwelveSecondsBeforeItToEightAfter) {
    RenderRig r;
    r.library({r.P, r.X});
    const QString output = r.path("out.m4a");
    r.start(output);
    r.advance(5);
    // Automix plays P and has planned the mix into X: the jump is done.
    ASSERT_TRUE(r.automix().plan());
    const double mixOut = r.automix().plan()->mixOut;
    ASSERT_FALSE(r.fake(0).seeks.empty());
    EXPECT_DOUBLE_EQ(r.fake(0).seeks.back(), std::max(0.0, mixOut - 12));
    r.advance(60);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.ended->status, 0);
    EXPECT_TRUE(r.ended->immediate);
    EXPECT_TRUE(QFileInfo(output).isFile());
    EXPECT_FALSE(r.app().engine().recorder().isRecording());

    const QStringList lines = r.lines();
    ASSERT_GE(lines.size(), 5) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], "AUTOMIX-RENDER: Outgoing (120.0) \u2192 Incoming (120.0)");
    EXPECT_TRUE(lines[1].startsWith("AUTOMIX-RENDER: style ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(", mix at " + QString::fromStdString(harness::shortestText(mixOut))));
    EXPECT_EQ(lines[2], "AUTOMIX-RENDER: loudness out -9.5 dB, in -11.25 dB");
    EXPECT_EQ(lines.back(), "AUTOMIX-RENDER: done \u2192 " + output);
    int status = 0, mixing = 0;
    for (int i = 3; i < lines.size() - 1; ++i) {
        EXPECT_TRUE(kStatusLine.match(lines[i]).hasMatch()) << lines[i].toStdString();
        ++status;
        if (lines[i].contains("  mixing  ")) ++mixing;
    }
    // Lines only while both decks play: from the incoming start on.
    EXPECT_GE(mixing, 5);
    EXPECT_GE(status, mixing);
}

TEST(AutomixRender, TheRecorderStepReplacesAFileAndFailsTheRenderOtherwise) {
    struct Case {
        const char* name;
        std::function<QString(RenderRig&)> output;
        bool failing = false; // a writer that can't make its file
        std::optional<QString> failure; // none: recording
    };
    const std::vector<Case> cases = {
        {"an existing file",
         [](RenderRig& r) {
             std::ofstream(r.dir / "old.m4a") << "not a recording";
             return r.path("old.m4a");
         }},
        {"a folder", [](RenderRig& r) { return QString::fromStdString(r.dir.path().string()); }, false, QString()},
        {"a missing folder", [](RenderRig& r) { return r.path("missing/out.m4a"); }, false, QString()},
        {"a writer that fails", [](RenderRig& r) { return r.path("out.m4a"); }, true,
         QStringLiteral("Permission denied")},
    };
    for (const auto& c : cases) {
        RenderRig r;
        r.library({r.P, r.X});
        if (c.failing)
            r.app().engine().recorder().setWriterFactory(
                [](const std::filesystem::path&, double) -> Result<std::unique_ptr<media::AudioWriter>> {
                    return makeError(13, "Permission denied");
                });
        const QString output = c.output(r);
        r.start(output);
        r.advance(6);
        const QStringList lines = r.lines();
        if (!c.failure) {
            EXPECT_FALSE(r.ended) << c.name;
            EXPECT_TRUE(r.app().engine().recorder().isRecording()) << c.name;
            EXPECT_GT(QFileInfo(output).size(), 0) << c.name;
            EXPECT_NE(QFileInfo(output).size(), qint64(std::string("not a recording").size())) << c.name;
            // To its end, so no job is left waiting.
            r.advance(60);
            EXPECT_TRUE(r.ended && r.ended->status == 0) << c.name;
            continue;
        }
        ASSERT_TRUE(r.ended) << c.name;
        EXPECT_EQ(r.ended->status, 1) << c.name;
        EXPECT_TRUE(r.ended->immediate) << c.name;
        ASSERT_EQ(lines.size(), 2) << c.name << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines[1].startsWith("AUTOMIX-RENDER: recorder failed: ")) << c.name << lines[1].toStdString();
        if (c.failing) EXPECT_EQ(lines[1], "AUTOMIX-RENDER: recorder failed: Permission denied");
        // Nothing else is stopped, and nothing says done.
        EXPECT_TRUE(r.automix().isOn()) << c.name;
        EXPECT_FALSE(r.app().engine().recorder().isRecording()) << c.name;
    }
}

TEST(AutomixRender, WithoutAMixMonitoringRunsTheFullTwoMinutesThenTheTail) {
    RenderRig r;
    r.library({r.P, r.X});
    r.start(r.path("long.m4a"));
    for (int i = 0; i < 500 && !r.app().engine().recorder().isRecording(); ++i) r.advance(0.01);
    ASSERT_TRUE(r.app().engine().recorder().isRecording());
    const double started = r.now;
    // Deck A stopped by hand: Automix stops, the transition never comes.
    r.pause(0);
    r.fake(0).playing = false;
    r.advance(127);
    const bool early = bool(r.ended);
    r.advance(2);
    const double took = r.now - started;
    const QStringList lines = r.lines();
    EXPECT_FALSE(early);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.ended->status, 0);
    EXPECT_NEAR(took, 128, 1.0);
    EXPECT_EQ(lines.back(), "AUTOMIX-RENDER: done \u2192 " + r.path("long.m4a"));
    for (const QString& l : lines) EXPECT_FALSE(kStatusLine.match(l).hasMatch()) << l.toStdString();
}

// Still running half a second before `limit`, ended with status 1 by half a second after.
void expectFailureAt(RenderRig& r, double limit) {
    r.advance(limit - 0.5);
    EXPECT_FALSE(r.ended);
    r.advance(1);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.ended->status, 1);
}

TEST(AutomixRender, EachEarlyFailureHasItsLineAndStatusOne) {
    {
        // One track: the library never settles; two minutes of polls.
        RenderRig r;
        r.library({r.P});
        r.start(r.path("a.m4a"));
        expectFailureAt(r, 120);
        EXPECT_EQ(r.lines(), QStringList{"AUTOMIX-RENDER: library not ready"});
    }
    {
        // Damaged and missing tempos don't count.
        RenderRig r;
        LibraryTrack nan = r.X, zero = r.X;
        nan.id = 3;
        nan.bpm = std::nan("");
        zero.id = 4;
        zero.bpm = 0.0;
        r.library({r.P, nan, zero});
        r.start(r.path("a.m4a"));
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.ended->status, 1);
        EXPECT_EQ(r.lines(), QStringList{"AUTOMIX-RENDER: need two analysed tracks"});
    }
    {
        // The decks never get their tracks: no plan after a minute.
        RenderRig r;
        r.autoLoad = false;
        r.library({r.P, r.X});
        r.start(r.path("a.m4a"));
        expectFailureAt(r, 60);
        const QStringList lines = r.lines();
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[1], QString::fromStdString(harness::render::noPlanLine(r.automix().message())));
    }
}

} // namespace
} // namespace qf
