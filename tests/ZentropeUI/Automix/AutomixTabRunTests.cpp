// The Automix tab driving a real run in the window: the app model on the
// real engine and decoder (the sound harness: the null output pumped on one
// manual clock, Automix's driver fired with the pump), the window built over
// it, and every step a click as a DJ makes it.
#include "AutomixSoundHarness.h"
#include "../support/Screenshot.h"

#include "ZentropeUI/Automix/AutomixControls.h"
#include "ZentropeUI/Automix/AutomixController.h"
#include "ZentropeUI/Automix/AutomixView.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/LibraryTools/TempoChangePill.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include "Core/MainQueue.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace qf;
using namespace qf::test;
using namespace qf::test::sound;

// The main queue and the event loop, until both are idle.
void settleWindow() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        if (MainQueue::drain() == 0) break;
    }
    QCoreApplication::processEvents();
}

TEST(AutomixTabRun, PlayMixNowHandOverAndStopFromTheTab) {
    SoundRun r(SoundRun::Options{.separateStems = false, .beforeSketch = {}, .waitForSketch = true});
    AppModel& app = r.app();
    const LibraryTrack t128 = r.import(kT128, "T128.wav");
    const LibraryTrack t124 = r.import(kT124, "T124.wav");
    ASSERT_TRUE(t124.bpm && t128.bpm);
    ASSERT_TRUE(pumpUntil([&] {
        return !app.library().analysisProgress() && !app.library().isAnalyzing(t124.id) &&
               !app.library().isAnalyzing(t128.id);
    }));

    const auto runFor = [&r](double seconds) {
        const double until = r.now() + seconds;
        return r.runWhile([&] { return r.now() < until; }, until + 1);
    };

    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    MainView view{app.mainViewHost(), layout};
    AppViews views = installAppViews(view, app, layout);
    view.resize(1512, 944);
    view.show();
    // The window follows the run as the event loop would let it: the
    // models' change signals (posted to the main queue) and Qt's events.
    r.afterTick = [] { settleWindow(); };
    settleWindow();

    // 1. The Library tab's selection, T128 then T124, queued in the table's order.
    app.library().sortOrder = {{TrackColumn::title, true}};
    app.library().selection = {t128.id};
    app.library().selection = {t128.id, t124.id};
    settleWindow();
    LibraryPanel* panel = views.library;
    QTest::mouseClick(panel->toolbar()->button(BrowserTab::automix), Qt::LeftButton);
    settleWindow();
    auto* tab = qobject_cast<AutomixView*>(panel->content());
    ASSERT_TRUE(tab);
    tab->addSelectedButton()->click();
    settleWindow();
    AutomixController& automix = app.automix();
    ASSERT_EQ(automix.queue().size(), 2u);
    EXPECT_EQ(automix.queue()[0].track.id, t124.id);
    EXPECT_EQ(automix.queue()[1].track.id, t128.id);
    const auto& line = tab->queueModel()->line(1);
    ASSERT_TRUE(line && line->rating);
    EXPECT_EQ(TempoChangePill::look(*line->rating).text, QStringLiteral("-3.1%"));
    EXPECT_EQ(TempoChangePill::look(*line->rating).fill, Theme::warning);

    // 2. Four bars of Smooth Fade.
    AutomixControls& controls = *tab->controls();
    QTest::mouseClick(controls.lengthPicker(), Qt::LeftButton, {},
                      controls.lengthPicker()->segmentRect(0).center().toPoint());
    controls.styleChip(1)->click();
    EXPECT_EQ(automix.settings().bars, 4);
    EXPECT_EQ(automix.settings().style, AutomixStyle(AutomixStyle::fade));

    // 3. Play: "Stop Automix" at once; then T124 plays on deck A and the head
    // shows its plan.
    app.activeDeckIndex = 0;
    controls.playButton()->click();
    settleWindow();
    EXPECT_TRUE(controls.playButton()->isRunning());
    AutomixQueueModel& rows = *tab->queueModel();
    ASSERT_TRUE(r.runWhile(
        [&] {
            const auto& head = rows.hasCurrent() ? rows.line(1) : std::optional<TransitionLine>();
            return !(rows.hasCurrent() && head && head->label == TransitionLine::Label::plan);
        },
        20))
        << r.report();
    ASSERT_TRUE(r.automix().currentDeck());
    EXPECT_EQ(rows.current()->track.id, t124.id);
    EXPECT_EQ(*automix.currentDeck(), 0);
    auto* delegate = tab->list()->queueDelegate();
    EXPECT_EQ(delegate->deckTag(), QStringLiteral("DECK A"));
    EXPECT_EQ(rows.line(1)->labelText, QStringLiteral("Smooth Fade · 4 bars"));

    // 4. Mix Now: mixing from the next downbeat, said on the status line; the bar rises.
    ASSERT_TRUE(controls.mixNowButton()->isEnabled());
    controls.mixNowButton()->click();
    ASSERT_TRUE(r.runWhile([&] { return automix.status() != AutomixController::Status::mixing; }, r.now() + 5))
        << r.report();
    settleWindow();
    EXPECT_EQ(controls.statusLine()->text(), QStringLiteral("Smooth Fade · 4 bars · synced"));
    std::vector<double> bar;
    for (int probe = 0; probe < 3; ++probe) {
        ASSERT_TRUE(runFor(1.5));
        settleWindow();
        bar.push_back(controls.progressBar()->fraction());
    }
    EXPECT_LT(bar[0], bar[1]);
    EXPECT_LT(bar[1], bar[2]);
    {
        // Halfway through the transition.
        test::takeScreenshot(view, QSize(1512, 944), "automix/window-mixing");
    }

    // 5. The hand-over: T128 on deck B, nothing left queued, one track in the history.
    ASSERT_TRUE(r.runWhile([&] { return r.transitions.empty() || r.transitions[0].handOverFrame == 0; }, r.now() + 15))
        << r.report();
    settleWindow();
    ASSERT_TRUE(rows.hasCurrent());
    EXPECT_EQ(rows.current()->track.id, t128.id);
    EXPECT_EQ(delegate->deckTag(), QStringLiteral("DECK B"));
    EXPECT_TRUE(tab->summaryLabel()->isHidden() || tab->summaryLabel()->text().isEmpty());
    EXPECT_TRUE(tab->clearButton()->isHidden());
    ASSERT_EQ(automix.history().size(), 1u);
    EXPECT_EQ(automix.history()[0].id, t124.id);
    test::takeScreenshot(view, QSize(1100, 640), "automix/window-1100x640");

    // 6. Stop: "Play Automix", and deck B plays on.
    controls.playButton()->click();
    ASSERT_TRUE(runFor(0.5));
    settleWindow();
    EXPECT_FALSE(controls.playButton()->isRunning());
    EXPECT_FALSE(automix.isOn());
    EXPECT_TRUE(app.deck(1).isPlaying());
    EXPECT_TRUE(app.deck(1).deck->isPlaying());
}

} // namespace
