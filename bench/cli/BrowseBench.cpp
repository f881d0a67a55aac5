// quillfen-bench browse [--tracks N]: the library panel at 1512 × 944
// (offscreen) with its tab strip and filter bar, over the generated library
// (GeneratedLibrary.h) sorted by title, beside two decks: A holding a 128 BPM
// track at +2 %, B a 124 BPM track in 8A. Times, on the main thread (thread
// CPU time), each step from the key or click to the end of the settle in
// which the coalesced change is handled and the panel painted:
// - 60 keystrokes typed into the search field, words of the titles, artists
//   and genres, each erased again with Backspace;
// - 40 filter changes made through the bar's own controls (a menu's step
//   includes its opening, which fills it).
// Prints the 95th percentile of each kind and the largest step, then, last,
// the 95th percentile of all steps as browse_step_ms_p95 (target: 50 ms).
#include "BenchCommand.h"
#include "GeneratedLibrary.h"
#include "GeneratedReads.h"
#include "OffscreenApp.h"

#include "DeckTestSupport.h"
#include "Analysis/TrackAnalysis.h"
#include "Core/MainQueue.h"
#include "ZentropeUI/Browser/LibraryPanel.h"

#include <QMenu>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {
namespace BrowseBench {

// The posted change notices, then the layout and paint they cause.
// The menu's items as a click on the button shows them (filled on opening).
QList<QAction*> opened(QToolButton* button) {
    emit button->menu()->aboutToShow();
    QList<QAction*> items;
    for (QAction* a : button->menu()->actions())
        if (!a->isSeparator()) items.push_back(a);
    return items;
}

// The item whose title starts with `title` (a chosen item carries a check mark).
QAction* itemStarting(const QList<QAction*>& items, const QString& title) {
    for (QAction* a : items)
        if (a->text().startsWith(title)) return a;
    return nullptr;
}

int browseBench(const std::vector<std::string>& args) {
    const long count = qf::bench::trackCount(args, "browse");
    if (count < 1) return 2;
    qf::bench::OffscreenApp app("qf-bench-browse");

    // Every track analysed, so no analysis runs while the steps are timed.
    auto tracks = qf::bench::generatedLibrary(count);
    qf::bench::markAnalysed(tracks);
    auto defaults = qf::UserDefaults::inMemory();
    auto library = qf::bench::generatedLibraryModel(std::move(tracks), *defaults, "browse");
    if (!library) return 1;
    qf::LibraryViewModel& model = *library;
    model.sortOrder = {{qf::TrackColumn::title, true}};
    qf::DisplaySettings display(*defaults);

    qf::test::DeckHarness deckA(0), deckB(1);
    deckA.build();
    deckB.build();
    qf::LibraryTrack a{.id = count + 1, .path = "/music/a.mp3", .title = "Deck A"};
    a.bpm = 128;
    a.gridAnchor = 0.1;
    deckA.model().track = a;
    deckA.model().tempoPercent = 2;
    qf::LibraryTrack b{.id = count + 2, .path = "/music/b.mp3", .title = "Deck B"};
    b.bpm = 124;
    b.gridAnchor = 0.1;
    b.key = qf::MusicalKey::fromCamelot(8, true);
    deckB.model().track = b;

    qf::BrowserTab tab = qf::BrowserTab::library;
    qf::LibraryPanel panel(model, {[&] { return tab; }, [&](const qf::BrowserTab& t) { tab = t; }},
                           [](const qf::LibraryTrack&, std::optional<int>) {}, [] {},
                           qf::LibraryPanelContext{{&deckA.model(), &deckB.model()}, &display});
    panel.resize(1512, 944);
    panel.show();
    qf::bench::settle();
    QLineEdit* search = panel.toolbar() ? panel.toolbar()->searchField() : nullptr;
    qf::FilterBar* bar = panel.filterBar();
    if (!search || !bar) {
        std::fprintf(stderr, "browse: the panel shows no search field or filter bar\n");
        return 1;
    }

    double largest = 0;
    auto step = [&](std::vector<double>& into, auto&& act) {
        const double start = qf::bench::threadCpuSeconds();
        act();
        qf::bench::settle();
        const double ms = (qf::bench::threadCpuSeconds() - start) * 1e3;
        into.push_back(ms);
        largest = std::max(largest, ms);
    };

    // Keystrokes: 30 letters and 30 Backspaces.
    std::vector<double> keys;
    for (const char* word : {"night", "velvet", "neon", "luna", "techno", "disco"}) {
        for (const char* c = word; *c; ++c) step(keys, [&] { QTest::keyClick(search, *c); });
        for (const char* c = word; *c; ++c) step(keys, [&] { QTest::keyClick(search, Qt::Key_Backspace); });
    }

    // Filter changes.
    std::vector<double> filters;
    bool missing = false;
    auto choose = [&](QToolButton* button, const QString& title) {
        step(filters, [&] {
            if (QAction* a = itemStarting(opened(button), title)) a->trigger();
            else missing = true;
        });
    };
    // Every ENERGY item, "Any energy" last (each opening makes the items anew).
    QStringList energies;
    for (QAction* item : opened(bar->energyMenu())) energies.push_back(item->text());
    std::rotate(energies.begin(), energies.begin() + 1, energies.end());
    for (const QString& item : energies) choose(bar->energyMenu(), item);
    // Five genres on, then off.
    const QStringList genres = {"House", "Techno", "Disco", "Trance", "Funk"};
    for (const QString& g : genres) choose(bar->genreMenu(), g);
    for (const QString& g : genres) choose(bar->genreMenu(), g);
    // BPM texts, each applied with Return in its field.
    const std::pair<const char*, const char*> ranges[] = {{"120", "130"}, {"100", "140"}, {"125.5", "126"}};
    for (const auto& [min, max] : ranges) {
        bar->minField()->clear();
        QTest::keyClicks(bar->minField(), min);
        step(filters, [&] { QTest::keyClick(bar->minField(), Qt::Key_Return); });
        bar->maxField()->clear();
        QTest::keyClicks(bar->maxField(), max);
        step(filters, [&] { QTest::keyClick(bar->maxField(), Qt::Key_Return); });
    }
    bar->minField()->clear();
    step(filters, [&] { QTest::keyClick(bar->minField(), Qt::Key_Return); });
    // ½×2 off and on, ≈A, then the KEY submenu's 8A and "Any key".
    for (int i = 0; i < 2; ++i) step(filters, [&] { QTest::mouseClick(bar->halfDoubleChip(), Qt::LeftButton); });
    step(filters, [&] { QTest::mouseClick(bar->deckChips().at(0), Qt::LeftButton); });
    step(filters, [&] {
        QAction* all = itemStarting(opened(bar->keyMenu()), QString::fromUtf8("Compatible with\u2026"));
        QAction* key = all && all->menu() ? itemStarting(all->menu()->actions(), QStringLiteral("8A")) : nullptr;
        if (key) key->trigger();
        else missing = true;
    });
    choose(bar->keyMenu(), QStringLiteral("Any key"));
    // Each scope with a search text set.
    QTest::keyClicks(search, "night");
    qf::bench::settle();
    for (qf::TrackFilter::Field field : qf::TrackFilter::allFields)
        choose(bar->scopeMenu(), QString::fromUtf8(qf::TrackFilter::rawValue(field).data(),
                                                   qsizetype(qf::TrackFilter::rawValue(field).size())));
    step(filters, [&] { QTest::mouseClick(bar->clearButton(), Qt::LeftButton); });
    if (missing) {
        std::fprintf(stderr, "browse: a menu item was not found\n");
        return 1;
    }
    if (!search->text().isEmpty() || model.effectiveFilter().isActive()) {
        std::fprintf(stderr, "browse: Clear Filters left a search or a filter\n");
        return 1;
    }

    std::vector<double> all = keys;
    all.insert(all.end(), filters.begin(), filters.end());
    std::printf("tracks=%ld keystrokes=%zu filter_changes=%zu\n", count, keys.size(), filters.size());
    std::printf("search_keystroke_ms_p95=%s\n", qf::bench::number(qf::bench::percentile(keys, 0.95), 2).c_str());
    std::printf("filter_change_ms_p95=%s\n", qf::bench::number(qf::bench::percentile(filters, 0.95), 2).c_str());
    std::printf("browse_step_max_ms=%s\n", qf::bench::number(largest, 2).c_str());
    std::printf("browse_step_ms_p95=%s\n", qf::bench::number(qf::bench::percentile(all, 0.95), 2).c_str());
    return 0;
}

} // namespace BrowseBench
} // namespace

QF_BENCH_COMMAND("browse", "browse [--tracks N]", BrowseBench::browseBench);
