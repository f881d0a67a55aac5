// The Automix tab in the real window on the app model (the hub on fakes):
// the strip's "Automix" button and "--tab automix" show it, "Add Selected"
// queues the Library tab's selection in table order, the lines rate the
// transitions, and the options write the controller's settings.
#include "../DeckViews/DeckViewTestSupport.h"
#include "../support/AppTestSupport.h"
#include "../support/Screenshot.h"

#include "Library/LibraryDate.h"
#include "ZentropeUI/Automix/AutomixControls.h"
#include "ZentropeUI/Automix/AutomixView.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/LibraryTools/TempoChangePill.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace qf;
using test::settle;

// One window runs through the whole test, so each stage needs the one before it: the tracks are
// stored and selected, the tab fills its queue from them, the options are set, and at last the
// view is dropped and made again.
TEST(AutomixTabApp, TheStripShowsTheTabAndAddSelectedQueuesInTableOrder) {
    test::AppHarness h;
    AppModel& app = h.build();
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    // The store and the layout are declared before the view built on them, so they are destroyed
    // after it.
    MainView view{app.mainViewHost(), layout};
    AppViews views = installAppViews(view, app, layout);
    view.resize(1512, 944);
    view.show();
    settle();

    std::map<std::string, std::int64_t> ids;
    for (auto [title, bpm] : {std::pair{"T128", 128.0}, std::pair{"T124", 124.0}}) {
        ImportedMetadata meta(title);
        meta.artist = "Generated";
        meta.genre = "House";
        meta.duration = 30;
        meta.tagBPM = bpm;
        auto t = app.library().repository().insert(std::string("/tmp/") + title + ".wav", meta, libraryNow());
        ASSERT_TRUE(t);
        ids[title] = t->id;
    }
    // The tracks went straight into the repository, so the model has to reload before they can be
    // sorted and selected by id.
    app.library().reload();
    app.library().sortOrder = {{TrackColumn::title, true}};
    app.library().selection = {ids["T128"]};
    // T128 is selected first and T124 joins it, while the title sort puts T124 above T128. The
    // order checked below can then come only from the table.
    app.library().selection = {ids["T128"], ids["T124"]};
    settle();

    LibraryPanel* panel = views.library;
    QTest::mouseClick(panel->toolbar()->button(BrowserTab::automix), Qt::LeftButton);
    settle();
    EXPECT_EQ(app.browserTab(), BrowserTab::automix);
    auto* tab = qobject_cast<AutomixView*>(panel->content());
    ASSERT_TRUE(tab);
    EXPECT_FALSE(panel->filterBar());
    ASSERT_TRUE(tab->addSelectedButton()->isEnabled());
    tab->addSelectedButton()->click();
    settle();
    const auto& queue = app.automix().queue();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].track.title, "T124");
    EXPECT_EQ(queue[1].track.title, "T128");
    ASSERT_TRUE(tab->list());
    // Nothing is playing, so list row 1 is queue entry 1, T128. Its line rates the step from 124
    // to 128 BPM: 124 / 128 - 1 = -0.03125, shown as -3.1%.
    const auto& line = tab->queueModel()->line(1);
    ASSERT_TRUE(line && line->rating);
    const auto pill = TempoChangePill::look(*line->rating);
    EXPECT_EQ(pill.text, QStringLiteral("-3.1%"));
    EXPECT_EQ(pill.fill, Theme::warning);

    AutomixControls& controls = *tab->controls();
    QTest::mouseClick(controls.lengthPicker(), Qt::LeftButton, {},
                      controls.lengthPicker()->segmentRect(0).center().toPoint());
    controls.styleChip(1)->click();
    settle();
    EXPECT_EQ(app.automix().settings().bars, 4);
    EXPECT_EQ(app.automix().settings().style, AutomixStyle(AutomixStyle::fade));
    test::takeScreenshot(view, QSize(1512, 944), "automix/window-queue");

    // Another tab drops the view; "--tab automix" makes a new one.
    QTest::mouseClick(panel->toolbar()->button(BrowserTab::library), Qt::LeftButton);
    settle();
    EXPECT_FALSE(qobject_cast<AutomixView*>(panel->content()));
    panel->selectTabNamed(u"automix");
    app.browserTab = BrowserTab::automix;
    settle();
    auto* again = qobject_cast<AutomixView*>(panel->content());
    ASSERT_TRUE(again);
    EXPECT_NE(again, tab);
    // The queue lives in the controller and not in the view, so the new view's model lists the
    // same two tracks.
    EXPECT_EQ(again->queueModel()->rowCount(), 2);
}

} // namespace
