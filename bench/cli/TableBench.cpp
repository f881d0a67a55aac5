// quillfen-bench table [--tracks N]: the library panel at 1512 × 944
// (offscreen) over the generated library (GeneratedLibrary.h) sorted by
// title, one track in ten with a cover thumbnail. Times search keystrokes
// (the lists' rebuild and the table's reset), select-all, and the scroll
// from top to bottom by one wheel notch per step, then by one page per step,
// each step's event, layout and paint on the main thread (thread CPU time).
// The sidebar beside it lists 20 crates, 5 of them smart, and redraws with
// every step. Then 30 letters typed into a Genre rule of an open smart crate
// editor, each recounting the whole library (smart_editor_count_ms_p95).
// Prints the 99th percentile of all steps last, as table_scroll_ms_p99.
#include "BenchCommand.h"
#include "OffscreenApp.h"
#include "GeneratedLibrary.h"
#include "GeneratedReads.h"

#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Browser/LibrarySidebar.h"
#include "ZentropeUI/Browser/SmartCrateEditor.h"
#include "ZentropeUI/Foundation/FontSetup.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {
namespace TableBench {

int tableBench(const std::vector<std::string>& args) {
    const long count = qf::bench::trackCount(args, "table");
    if (count < 1) return 2;
    qf::bench::OffscreenApp offscreen("qf-bench-table");

    QTemporaryDir covers;
    auto tracks = qf::bench::generatedLibrary(count);
    {
        // One small cover, written under every tenth track's id.
        QImage cover(160, 160, QImage::Format_RGB32);
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 160; ++x) cover.setPixel(x, y, qRgb(x, y, (x * y) & 0xFF));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        cover.save(&buffer, "JPG", 85);
        qf::ArtworkStore store(covers.path().toStdString());
        for (auto& t : tracks) {
            if (t.id % 10) continue;
            t.hasArtwork = true;
            std::ofstream(store.url(t.id), std::ios::binary).write(bytes.constData(), bytes.size());
        }
    }

    auto repository = qf::LibraryRepository::open(std::nullopt);
    if (!repository) {
        std::fprintf(stderr, "table: %s\n", repository.error().description().c_str());
        return 1;
    }
    auto defaults = qf::UserDefaults::inMemory();
    auto reads = std::make_unique<qf::bench::GeneratedReads>(std::move(tracks));
    for (int i = 0; i < 20; ++i) {
        using Field = qf::SmartRule::Field;
        using Op = qf::SmartRule::Op;
        std::optional<qf::SmartRules> rules;
        if (i % 4 == 0)
            rules = qf::SmartRules{qf::SmartRules::Match::all,
                                   {qf::SmartRule(Field::genre, Op::contains, "house"),
                                    qf::SmartRule(Field::bpm, Op::between, {}, 118 + i, 128 + i)}};
        reads->crates.push_back({i + 1, "Crate " + std::to_string(i + 1), i, rules});
    }
    qf::LibraryViewModel model(std::move(*repository), *defaults, std::move(reads), nullptr,
                               std::make_unique<qf::ArtworkStore>(covers.path().toStdString()));
    model.sortOrder = {{qf::TrackColumn::title, true}};

    qf::BrowserTab tab = qf::BrowserTab::library;
    qf::LibraryPanel panel(model, {[&] { return tab; }, [&](const qf::BrowserTab& t) { tab = t; }},
                           [](const qf::LibraryTrack&, std::optional<int>) {}, [] {});
    panel.resize(1512, 944);
    panel.show();
    qf::bench::settle();
    qf::TrackTable* table = panel.trackTable();
    if (!table) {
        std::fprintf(stderr, "table: the panel shows no table\n");
        return 1;
    }

    // Search keystrokes: each rebuilds the lists and resets the table.
    const char* const typed[] = {"n", "ni", "nig", "nigh", "night", "nigh", "nig", "ni", "n", "",
                                 "d", "de", "dee", "deep", "deep ", "deep h", "deep ho", "deep hou", "", "t",
                                 "te", "tec", "tech", "techn", "techno", ""};
    std::vector<double> search;
    for (const char* text : typed) {
        const double start = qf::bench::threadCpuSeconds();
        model.searchText = QString::fromUtf8(text);
        search.push_back((qf::bench::threadCpuSeconds() - start) * 1e3);
        qf::bench::settle();
    }
    table = panel.trackTable();
    if (!table) return 1;

    double start = qf::bench::threadCpuSeconds();
    table->selectAll();
    const double selectAllMs = (qf::bench::threadCpuSeconds() - start) * 1e3;
    const std::size_t selected = model.selection().size();
    table->clearSelection();
    qf::bench::settle();

    QScrollBar* bar = table->verticalScrollBar();
    QWidget* viewport = table->viewport();
    std::vector<double> wheel, page;
    auto step = [&](std::vector<double>& into, auto&& scroll) {
        const double t0 = qf::bench::threadCpuSeconds();
        scroll();
        qf::bench::settle();
        into.push_back((qf::bench::threadCpuSeconds() - t0) * 1e3);
    };
    bar->setValue(0);
    qf::bench::settle();
    while (bar->value() < bar->maximum()) {
        step(wheel, [&] {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &e);
        });
    }
    bar->setValue(0);
    qf::bench::settle();
    while (bar->value() < bar->maximum())
        step(page, [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); });

    // Letters typed into the Genre rule's text of an open editor.
    qf::LibrarySidebar* sidebar = panel.sidebar();
    if (!sidebar) return 1;
    sidebar->newSmartCrate();
    qf::SmartCrateEditor* editor = sidebar->smartEditor();
    if (!editor || editor->rows().empty()) return 1;
    qf::bench::settle();
    QLineEdit* genre = editor->rows()[0]->textField;
    std::vector<double> recount;
    const QString letters = QStringLiteral("deephousetechnodiscofunkysoulx");
    for (QChar letter : letters) {
        const double t0 = qf::bench::threadCpuSeconds();
        QTest::keyClick(genre, letter.toLatin1());
        qf::bench::settle();
        recount.push_back((qf::bench::threadCpuSeconds() - t0) * 1e3);
    }
    const QString counted = editor->countText();
    editor->reject();
    qf::bench::settle();

    std::vector<double> all = wheel;
    all.insert(all.end(), page.begin(), page.end());
    std::printf("tracks=%ld wheel_steps=%zu page_steps=%zu selected=%zu\n", count, wheel.size(), page.size(), selected);
    std::printf("search_rebuild_reset_ms=%s\n", qf::bench::number(qf::bench::percentile(search, 0.5), 2).c_str());
    std::printf("search_rebuild_reset_max_ms=%s\n",
                qf::bench::number(*std::max_element(search.begin(), search.end()), 2).c_str());
    std::printf("select_all_ms=%s\n", qf::bench::number(selectAllMs, 2).c_str());
    std::printf("wheel_step_ms_p99=%s\n", qf::bench::number(qf::bench::percentile(wheel, 0.99), 3).c_str());
    std::printf("page_step_ms_p99=%s\n", qf::bench::number(qf::bench::percentile(page, 0.99), 3).c_str());
    std::printf("smart_editor_letters=%zu (%s)\n", recount.size(), counted.toUtf8().constData());
    std::printf("smart_editor_count_ms_p95=%s\n", qf::bench::number(qf::bench::percentile(recount, 0.95), 3).c_str());
    std::printf("table_scroll_ms_p99=%s\n", qf::bench::number(qf::bench::percentile(all, 0.99), 3).c_str());
    return 0;
}

} // namespace TableBench
} // namespace

QF_BENCH_COMMAND("table", "table [--tracks N]", TableBench::tableBench);
