#include "FakeMainViewHost.h"
#include "../support/Screenshot.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/MainView.h"

#include <gtest/gtest.h>

namespace {

using namespace qf;

// The empty window at 1512 × 944: background in the header, the two deck
// slots either side of the 200-point mixer, 10 points apart inside 12-point
// paddings, and a library of at least 150 points.
TEST(Screens, EmptyMainView) {
    auto store = UserDefaults::inMemory();
    LayoutSettings layout(*store);
    test::FakeMainViewHost host;
    MainView view(host, layout);
    const auto shot = test::takeScreenshot(view, QSize(1512, 944), "main-view-empty");

    std::vector<std::pair<const char*, QImage>> images = {{"grab", shot.grab}};
    if (shot.screen) images.push_back({"screen", *shot.screen});
    const QColor background = Theme::background();
    const QColor panel = Theme::panel();
    EXPECT_EQ(background.name(), "#0c0d10"); // sRGB (0.047, 0.051, 0.063)
    for (const auto& [what, image] : images) {
        SCOPED_TRACE(what);
        ASSERT_GE(image.width(), 1512);
        ASSERT_GE(image.height(), 944);
        // Header slot: the background colour across it.
        for (int x : {2, 756, 1509}) EXPECT_TRUE(test::isColour(image, QPoint(x, 19), background));
        EXPECT_FALSE(test::hasInk(image, QRect(0, 0, 1512, 38), background));

        // The deck row from the view's geometry, probed on the picture.
        const auto mapped = [&](QWidget* w) { return QRect(w->mapTo(&view, QPoint(0, 0)), w->size()); };
        const QRect a = mapped(view.deckSlot(0)), m = mapped(view.mixerSlot()), b = mapped(view.deckSlot(1));
        EXPECT_EQ(a.left(), 12);
        EXPECT_EQ(b.right(), 1512 - 12 - 1);
        EXPECT_EQ(m.width(), 200);
        EXPECT_EQ(m.left(), a.right() + 11);
        EXPECT_EQ(b.left(), m.right() + 11);
        const int y = a.center().y();
        EXPECT_TRUE(test::isColour(image, QPoint(a.left() + 2, y), panel));
        EXPECT_TRUE(test::isColour(image, QPoint(a.right() - 2, y), panel));
        EXPECT_TRUE(test::isColour(image, QPoint(m.left() + 2, y), panel));
        EXPECT_TRUE(test::isColour(image, QPoint(m.right() - 2, y), panel));
        EXPECT_TRUE(test::isColour(image, QPoint(b.right() - 2, y), panel));
        // Gaps and paddings show the background.
        EXPECT_TRUE(test::isColour(image, QPoint(a.right() + 5, y), background));
        EXPECT_TRUE(test::isColour(image, QPoint(m.right() + 5, y), background));
        EXPECT_TRUE(test::isColour(image, QPoint(6, y), background));
        EXPECT_TRUE(test::isColour(image, QPoint(1512 - 6, y), background));
        EXPECT_TRUE(test::isColour(image, QPoint(m.center().x(), a.top() - 5), background));

        // The library: panel from its top to 150 points down at least.
        const QRect library = mapped(view.librarySlot());
        EXPECT_GE(library.height(), 150);
        EXPECT_TRUE(test::isColour(image, QPoint(library.left() + 2, library.top() + 1), panel));
        EXPECT_TRUE(test::isColour(image, QPoint(library.center().x(), library.top() + 149), panel));
        EXPECT_TRUE(test::isColour(image, QPoint(library.center().x(), 944 - 6), background));
    }
}

} // namespace
