// The library panel with 1,000 tracks at 1512 × 944: the header row and the
// first rows with titles, BPM and key badges, probed at the table's own row
// rectangles (offscreen, and on an X screen under Xvfb).
#include "LibraryTableSupport.h"
#include "../support/Screenshot.h"

#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Browser/TrackCells.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QHeaderView>

#include <gtest/gtest.h>

namespace {

using namespace qf;

TEST(Screens, LibraryPanelWithAThousandTracks) {
    test::ListLibrary lib(test::generatedTracks(1000));
    lib->sortOrder = {{TrackColumn::title, true}};
    BrowserTab tab = BrowserTab::library;
    LibraryPanel panel(*lib, {[&] { return tab; }, [&](const BrowserTab& t) { tab = t; }},
                       [](const LibraryTrack&, std::optional<int>) {}, [] {});
    const auto shot = test::takeScreenshot(panel, QSize(1512, 944), "library-panel-1000");
    TrackTable* table = panel.trackTable();
    ASSERT_TRUE(table);

    std::vector<std::pair<const char*, QImage>> images = {{"grab", shot.grab}};
    if (shot.screen) images.push_back({"screen", *shot.screen});
    const QColor panelColour = Theme::panel();
    const auto inPanel = [&](QWidget* w, QRect r) { return QRect(w->mapTo(&panel, r.topLeft()), r.size()); };
    for (const auto& [what, image] : images) {
        SCOPED_TRACE(what);
        // The panel fill shows through the header where a section has no
        // text (the columns fill the width: the end of the Album section).
        QHeaderView* h = table->horizontalHeader();
        const int albumEnd = h->sectionViewportPosition(int(TrackColumn::album)) + h->sectionSize(int(TrackColumn::album));
        EXPECT_TRUE(test::isColour(image, h->viewport()->mapTo(&panel, QPoint(albumEnd - 12, 12)), panelColour, 8));
        // The header row's titles.
        for (TrackColumn c : {TrackColumn::title, TrackColumn::bpm, TrackColumn::key}) {
            const QRect section(h->sectionViewportPosition(int(c)), 0, h->sectionSize(int(c)), h->height());
            EXPECT_TRUE(test::hasInk(image, inPanel(h->viewport(), section).adjusted(2, 4, -2, -4), panelColour, 40));
        }
        int rows = 0;
        for (int r = 0; r < 40; ++r) {
            const QRect title = table->cellRect(r, TrackColumn::title);
            if (title.bottom() > table->viewport()->height()) break;
            ++rows;
            const QRect textPart = inPanel(table->viewport(), title.adjusted(6 + 22 + 8, 4, 0, -4));
            EXPECT_TRUE(test::hasInk(image, textPart, panelColour, 60)) << "title of row " << r;
            const QRect bpm = inPanel(table->viewport(), table->cellRect(r, TrackColumn::bpm).adjusted(6, 4, -4, -4));
            EXPECT_TRUE(test::hasInk(image, bpm, panelColour, 60)) << "BPM of row " << r;
            // The badge's fill just inside its left edge, in the key's hue.
            const LibraryTrack& t = lib->visibleTracks()[std::size_t(r)];
            const auto look = TrackCells::keyBadge(t.key, false, KeyNotation::camelot);
            const QRect key = inPanel(table->viewport(), table->cellRect(r, TrackColumn::key));
            EXPECT_TRUE(test::isColour(image, QPoint(key.left() + 6 + 2, key.center().y()), look->fill, 10))
                << "key badge of row " << r;
        }
        EXPECT_GE(rows, 15);
    }
}

} // namespace
