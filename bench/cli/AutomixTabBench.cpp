// quillfen-bench automix-tab [--queue N] [--analysing]: the library panel at 1512 × 944
// (offscreen) on the Automix tab, over a generated library of 100,000
// tracks, with the real controller holding N queued entries of varied
// tempos (every pill colour and label), a current item and a plan. Times,
// on the main thread (thread CPU), each assignment through the settle that
// handles and paints its coalesced change: 300 progress steps while mixing,
// 100 countdown steps while playing, and 20 queue edits (add one, move the
// head to the end, remove one, move one to the top). Prints the queue edits'
// 95th percentile, then last the ticks' as automix_tab_tick_ms_p95.
#include "BenchCommand.h"
#include "OffscreenApp.h"
#include "GeneratedLibrary.h"
#include "GeneratedReads.h"

#include "Core/MainQueue.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/Automix/AutomixController.h"
#include "ZentropeUI/Automix/AutomixView.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/FontSetup.h"


#include <algorithm>
#include <cstdio>

namespace {
namespace AutomixTabBench {

int automixTabBench(const std::vector<std::string>& args) {
    const long queued = qf::bench::option(args, "--queue", 200);
    if (queued < 1) {
        std::fprintf(stderr, "usage: automix-tab [--queue N] [--analysing]\n");
        return 2;
    }
    qf::bench::OffscreenApp offscreen("qf-bench-automix-tab");

    auto tracks = qf::bench::generatedLibrary(100000);
    // The generated files do not exist: with "--analysing" the library's
    // queue works through (and fails on) them during the run, and its
    // progress announcements repaint the rows; without it, every track is
    // taken as analysed and the figures are the tab's own.
    const bool analysing = std::find(args.begin(), args.end(), "--analysing") != args.end();
    if (!analysing) qf::bench::markAnalysed(tracks);
    auto defaults = qf::UserDefaults::inMemory();
    // Tempos that step by 0 %, ±3 %, ±5 % and ±12 %: every pill colour, and jumps past the sync limit.
    const double steps[] = {1.0, 1.03, 0.95, 1.12, 1.0, 0.97, 1.05, 0.89};
    qf::AutomixController::Items queue;
    double bpm = 124;
    for (long i = 0; i < queued; ++i) {
        qf::LibraryTrack t = tracks[std::size_t(i) % tracks.size()];
        bpm = std::clamp(bpm * steps[i % 8], 90.0, 160.0);
        t.bpm = bpm;
        queue.push_back(qf::AutomixController::Item::make(t, i % 17 == 5));
    }
    auto library = qf::bench::generatedLibraryModel(std::move(tracks), *defaults, "automix-tab");
    if (!library) return 1;
    qf::LibraryViewModel& model = *library;
    qf::AutomixController automix(*defaults);
    automix.queue = queue;
    automix.current = qf::AutomixController::Item::make(model.tracks().front());
    automix.currentDeck = std::optional<int>(0);
    qf::AutomixPlan plan;
    plan.style = qf::AutomixStyle::fade;
    plan.bars = 8;
    automix.plan = plan;
    automix.status = qf::AutomixController::Status::mixing;

    qf::BrowserTab tab = qf::BrowserTab::automix;
    qf::LibraryPanel panel(model, {[&] { return tab; }, [&](const qf::BrowserTab& t) { tab = t; }},
                           [](const qf::LibraryTrack&, std::optional<int>) {}, [] {});
    panel.setTabView(qf::BrowserTab::automix, [&]() -> QWidget* {
        return new qf::AutomixView(automix, model, std::vector<qf::DeckViewModel*>{});
    });
    panel.resize(1512, 944);
    panel.show();
    qf::bench::settle(3);
    if (!qobject_cast<qf::AutomixView*>(panel.content())) {
        std::fprintf(stderr, "automix-tab: the panel shows no Automix tab\n");
        return 1;
    }

    auto timed = [](std::vector<double>& into, auto&& change) {
        const double t0 = qf::bench::threadCpuSeconds();
        change();
        qf::bench::settle(3);
        into.push_back((qf::bench::threadCpuSeconds() - t0) * 1e3);
    };
    std::vector<double> ticks, edits;
    for (int i = 1; i <= 300; ++i) timed(ticks, [&] { automix.progress = i / 300.0; });
    automix.status = qf::AutomixController::Status::playing;
    qf::bench::settle(3);
    for (int i = 0; i < 100; ++i) timed(ticks, [&] { automix.secondsToMix = std::optional<double>(60.0 - i * 0.033); });
    for (int i = 0; i < 5; ++i) {
        timed(edits, [&] { automix.add({model.tracks()[std::size_t(1000 + i)]}); });
        timed(edits, [&] { automix.move({0}, int(automix.queue().size())); });
        timed(edits, [&] { automix.remove(qf::AutomixController::Positions{1}); });
        timed(edits, [&] { automix.moveToTop(automix.queue()[automix.queue().size() / 2].id); });
    }
    std::printf("queue=%ld library=%zu ticks=%zu edits=%zu\n", queued, model.tracks().size(), ticks.size(), edits.size());
    std::printf("automix_tab_queue_edit_ms_p95=%s\n", qf::bench::number(qf::bench::percentile(edits, 0.95), 3).c_str());
    std::printf("automix_tab_tick_ms_p95=%s\n", qf::bench::number(qf::bench::percentile(ticks, 0.95), 3).c_str());
    return 0;
}

} // namespace AutomixTabBench
} // namespace

QF_BENCH_COMMAND("automix-tab", "automix-tab [--queue N] [--analysing]", AutomixTabBench::automixTabBench);
