// quillfen-bench library-tools [--tracks N]: the library panel at 1472 × 924
// (offscreen) over a generated library of N tracks (100,000 by default),
// first on the BPM Groups tab, then on Next Track following a deck that
// holds a track. Times, in main-thread CPU time, 30 band-width chip clicks each through
// the settle that regroups and paints, then 30 tempo changes of the
// followed deck each through the re-ranked list painted. Prints the medians,
// last next_track_update_ms.
#include "BenchCommand.h"
#include "OffscreenApp.h"
#include "GeneratedLibrary.h"
#include "GeneratedReads.h"

#include "Core/MainQueue.h"
#include "DeckTestSupport.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/FontSetup.h"
#include "ZentropeUI/LibraryTools/BPMGroupsView.h"
#include "ZentropeUI/LibraryTools/NextTrackView.h"


#include <algorithm>
#include <cstdio>

namespace {
namespace LibraryToolsBench {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The main thread's CPU time: on a shared machine wall time measures the neighbours.
template <class F>
double millis(F&& f) {
    const double t0 = qf::bench::threadCpuSeconds();
    f();
    qf::bench::settle(3);
    return (qf::bench::threadCpuSeconds() - t0) * 1e3;
}

int libraryToolsBench(const std::vector<std::string>& args) {
    const long count = qf::bench::option(args, "--tracks", 100000);
    if (count < 2) {
        std::fprintf(stderr, "usage: library-tools [--tracks N]\n");
        return 2;
    }
    qf::bench::OffscreenApp offscreen("qf-bench-library-tools");

    auto tracks = qf::bench::generatedLibrary(count);
    qf::bench::markAnalysed(tracks);
    auto defaults = qf::UserDefaults::inMemory();
    auto library = qf::bench::generatedLibraryModel(std::move(tracks), *defaults, "library-tools");
    if (!library) return 1;
    qf::LibraryViewModel& model = *library;
    qf::test::DeckHarness deckA(0), deckB(1);
    deckA.build();
    deckB.build();
    qf::LibraryTrack playing = model.tracks()[model.tracks().size() / 2];
    if (!playing.bpm) playing.bpm = 124;
    deckA.model().track = playing;
    qf::ObservableObject activeSource;

    qf::BrowserTab tab = qf::BrowserTab::groups;
    const auto noLoad = [](const qf::LibraryTrack&, std::optional<int>) {};
    qf::LibraryPanel panel(model, {[&] { return tab; }, [&](const qf::BrowserTab& t) { tab = t; }}, noLoad, [] {});
    panel.setTabView(qf::BrowserTab::groups, [&]() -> QWidget* { return new qf::BPMGroupsView(model, noLoad); });
    panel.setTabView(qf::BrowserTab::nextTrack, [&]() -> QWidget* {
        qf::NextTrackView::Decks decks{{&deckA.model(), &deckB.model()}, [] { return 0; }, &activeSource};
        return new qf::NextTrackView(decks, model, noLoad, qf::DisplaySettings::shared());
    });
    panel.resize(1472, 924);
    panel.show();
    qf::bench::settle(3);
    auto* groups = qobject_cast<qf::BPMGroupsView*>(panel.content());
    if (!groups) {
        std::fprintf(stderr, "library-tools: the panel shows no BPM Groups tab\n");
        return 1;
    }
    std::vector<double> regroups;
    for (int i = 1; i <= 30; ++i) regroups.push_back(millis([&] { groups->chips()[std::size_t(i % 3)]->click(); }));

    tab = qf::BrowserTab::nextTrack;
    panel.refresh();
    qf::bench::settle(3);
    auto* next = qobject_cast<qf::NextTrackView*>(panel.content());
    if (!next || !next->list()) {
        std::fprintf(stderr, "library-tools: the panel shows no suggestions\n");
        return 1;
    }
    std::vector<double> reranks;
    const int before = next->suggestions().rankCount();
    for (int i = 1; i <= 30; ++i)
        reranks.push_back(millis([&] { deckA.model().tempoPercent = (i % 2 ? 1.0 : -1.0) * (0.5 + i * 0.1); }));
    std::printf("library=%zu clicks=%zu suggestions=%d ranks=%d\n", model.tracks().size(), regroups.size(),
                next->suggestions().rowCount(), next->suggestions().rankCount() - before);
    std::printf("bpm_groups_update_ms=%s\n", qf::bench::number(median(regroups), 3).c_str());
    std::printf("next_track_update_ms=%s\n", qf::bench::number(median(reranks), 3).c_str());
    return 0;
}

} // namespace LibraryToolsBench
} // namespace

QF_BENCH_COMMAND("library-tools", "library-tools [--tracks N]", LibraryToolsBench::libraryToolsBench);
