// quillfen-bench duplicates-sheet [--tracks N]: the duplicates sheet opened
// over the library panel (offscreen) on the generated library, which holds
// copies of many songs. Each run sets showDuplicates and waits for the
// sheet's first paint with its first cards built (wall clock), then closes
// it. Prints the median as duplicates_sheet_open_ms.
#include "BenchCommand.h"
#include "OffscreenApp.h"
#include "GeneratedLibrary.h"
#include "GeneratedReads.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/FontSetup.h"
#include "ZentropeUI/LibraryTools/DuplicatesView.h"


#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {
namespace DuplicatesSheetBench {

// Notes the first paint of the sheet.
class PaintWatch : public QObject {
public:
    // Stays true once set; each run makes a new watch to start again from false.
    bool painted = false;
    // Returning false lets every event go on to its widget, so watching does not change what is
    // painted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

int duplicatesSheetBench(const std::vector<std::string>& args) {
    const long count = qf::bench::trackCount(args, "duplicates-sheet");
    // A count below 1 ends the command with status 2 before any application or library is made.
    if (count < 1) return 2;
    qf::bench::OffscreenApp offscreen("qf-bench-duplicates-sheet");

    auto defaults = qf::UserDefaults::inMemory();
    auto library = qf::bench::generatedLibraryModel(qf::bench::generatedLibrary(count), *defaults, "duplicates-sheet");
    if (!library) return 1;
    qf::LibraryViewModel& model = *library;
    // The panel's callbacks capture this local by reference, so it is declared before the panel
    // and outlives it.
    qf::BrowserTab tab = qf::BrowserTab::library;
    qf::LibraryPanel panel(model, {[&] { return tab; }, [&](const qf::BrowserTab& t) { tab = t; }},
                           [](const qf::LibraryTrack&, std::optional<int>) {}, [] {});
    panel.resize(1512, 944);
    panel.show();
    // Lets the panel settle after being shown, before the first timer starts.
    qf::bench::settle();

    // The finding alone, which the sheet does once when shown.
    const auto f0 = std::chrono::steady_clock::now();
    const std::size_t found = model.findDuplicates().size();
    const double findMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f0).count();

    std::vector<double> ms;
    std::size_t groups = 0, cards = 0;
    for (int run = 0; run < 7; ++run) {
        // Declared inside the loop, ahead of the sheet pointer, and taken off the widgets again
        // before the iteration ends.
        PaintWatch watch;
        const auto t0 = std::chrono::steady_clock::now();
        // Setting the flag is all that asks for the sheet; the panel presents it in response, so
        // the clock starts just before.
        model.showDuplicates = true;
        qf::DuplicatesView* sheet = nullptr;
        // Ends once the sheet exists, a paint was seen and at least one card is built. The cap on
        // passes keeps the loop from hanging if no sheet appears, which the check after it
        // reports.
        for (int spins = 0; spins < 100000 && !(sheet && watch.painted && !sheet->cards().empty()); ++spins) {
            QCoreApplication::sendPostedEvents();
            // Looks the sheet up on each pass until it is found, so the filters go on only once.
            // That happens before this pass calls processEvents, so a paint delivered there is
            // seen. Child widgets are watched as well as the sheet, because each widget gets its
            // own paint event; children made later are not watched.
            if (!sheet && (sheet = panel.duplicatesSheet())) {
                sheet->installEventFilter(&watch);
                for (QWidget* w : sheet->findChildren<QWidget*>()) w->installEventFilter(&watch);
            }
            QCoreApplication::processEvents();
        }
        // Taken before the counts are read and the sheet is closed, so neither adds to the opening
        // time.
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (!sheet) {
            std::fprintf(stderr, "duplicates-sheet: no sheet was presented\n");
            return 1;
        }
        // Overwritten on each run, so the printed counts are those of the last one.
        groups = sheet->model().groups.size();
        cards = sheet->cards().size();
        sheet->removeEventFilter(&watch);
        for (QWidget* w : sheet->findChildren<QWidget*>()) w->removeEventFilter(&watch);
        // Closes the sheet and lets the panel settle outside the timed stretch, so that the next
        // run opens it afresh instead of finding this one.
        model.showDuplicates = false;
        qf::bench::settle();
        qf::bench::settle();
    }
    std::printf("tracks=%ld groups=%zu cards_built=%zu runs=%zu\n", count, groups, cards, ms.size());
    std::printf("find_duplicates_ms=%s (%zu groups)\n", qf::bench::number(findMs, 1).c_str(), found);
    // The slowest of the seven runs shows the spread; the median follows as the last line.
    std::printf("duplicates_sheet_open_max_ms=%s\n", qf::bench::number(*std::max_element(ms.begin(), ms.end()), 1).c_str());
    std::printf("duplicates_sheet_open_ms=%s\n", qf::bench::number(qf::bench::percentile(ms, 0.5), 1).c_str());
    return 0;
}

} // namespace DuplicatesSheetBench
} // namespace

QF_BENCH_COMMAND("duplicates-sheet", "duplicates-sheet [--tracks N]", DuplicatesSheetBench::duplicatesSheetBench);
