// The output banner in the main view on the fake host: its texts (names as
// typed, bold, never markup), its buttons and Return, where it stands and
// its motion in and out.
#include "FakeMainViewHost.h"
#include "../support/Screenshot.h"

#include "Settings/UserDefaults.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Shell/MainView.h"
#include "ZentropeUI/Shell/OutputBannerView.h"

#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace output_banner_tests {
namespace {

using namespace qf;

// A shown window, since these tests ask isVisible(), which is false for children of an unshown
// parent. The constructor body runs after all members are built, although it is written above
// them.
struct BannerWindow {
    BannerWindow() {
        view.resize(1440, 900);
        view.show();
        QCoreApplication::processEvents();
    }
    // The duration is static and shared by all views, so it is put back here, even when a failed
    // ASSERT leaves the test early.
    ~BannerWindow() { MainView::bannerMotionMs = 200; }
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    test::FakeMainViewHost host;
    MainView view{host, layout};
    OutputBannerView& banner() { return *view.outputBanner(); }
};

TEST(OutputBannerView, NamesShowAsTypedInBoldWithoutLinks) {
    // With no duration the banner appears and disappears at once, so its visibility can be checked
    // right after each step.
    MainView::bannerMotionMs = 0;
    BannerWindow w;
    const std::string odd = "*Studio* [x](http://e.com) <b>";
    w.host.setOutputBanner(OutputBanner::moved(odd, "Speakers & More"));
    ASSERT_TRUE(w.banner().isVisible());
    EXPECT_EQ(w.banner().plainText(), QString::fromStdString(odd) +
                                          QStringLiteral(" was disconnected. The music kept playing through Speakers & More."));
    // Parsing the label's markup again shows what a reader would see: an unescaped name would come
    // out as a link, as lost characters or as extra formatting.
    QTextDocument doc;
    doc.setHtml(w.banner().textLabel()->text());
    int boldRuns = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            EXPECT_FALSE(f.charFormat().isAnchor()) << f.text().toStdString();
            if (f.charFormat().fontWeight() >= QFont::Bold) {
                ++boldRuns;
                EXPECT_TRUE(f.text() == QString::fromStdString(odd) || f.text() == QStringLiteral("Speakers & More"))
                    << f.text().toStdString();
            }
        }
    // Exactly the two names, each in one unbroken run; a tag inside a name that took effect would
    // split it or change its text.
    EXPECT_EQ(boldRuns, 2);
    EXPECT_EQ(w.banner().textLabel()->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_FALSE(w.banner().textLabel()->openExternalLinks());
    EXPECT_TRUE(w.banner().okButton()->isVisible());
    EXPECT_FALSE(w.banner().switchBackButton()->isVisible());
    EXPECT_FALSE(w.view.switchBackShortcut()->isEnabled()) << "Return is for the back banner only";
    QTest::mouseClick(w.banner().okButton(), Qt::LeftButton);
    EXPECT_EQ(w.host.dismissals, 1);
    EXPECT_FALSE(w.banner().isVisible());
}

TEST(OutputBannerView, BackOffersSwitchBackOnReturnAndStayOnThisOutput) {
    MainView::bannerMotionMs = 0;
    BannerWindow w;
    w.host.setOutputBanner(OutputBanner::back("Interface A"));
    ASSERT_TRUE(w.banner().isVisible());
    EXPECT_EQ(w.banner().stayButton()->text(), QStringLiteral("Stay on This Output"));
    EXPECT_EQ(w.banner().plainText(), QStringLiteral("Interface A is connected again."));
    for (QAbstractButton* b : {w.banner().okButton(), w.banner().switchBackButton(), w.banner().stayButton()})
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(w.view.switchBackShortcut()->isEnabled());
    // The shape is given in the banner's own coordinates, so it is moved by the banner's position
    // before being compared with the window. Half of 1440 is 720, with one point allowed for
    // rounding.
    const QRect shape = w.banner().shapeRect().translated(w.banner().pos());
    EXPECT_EQ(shape.top(), MainView::bannerTop);
    EXPECT_NEAR(shape.center().x(), 720, 1);
    // The signal is emitted directly because a real key press would need the window to be active.
    emit w.view.switchBackShortcut()->activated();
    EXPECT_EQ(w.host.switchBacks, 1);
    EXPECT_FALSE(w.banner().isVisible());

    // Set before the banner, so the name is there when the button's text is made.
    w.host.current = QStringLiteral("Desk Speakers");
    w.host.setOutputBanner(OutputBanner::back("Interface A"));
    EXPECT_EQ(w.banner().stayButton()->text(), QStringLiteral("Stay on Desk Speakers"));
    QTest::mouseClick(w.banner().stayButton(), Qt::LeftButton);
    // One in total: switching back earlier did not count as a dismissal.
    EXPECT_EQ(w.host.dismissals, 1);
    EXPECT_FALSE(w.view.switchBackShortcut()->isEnabled());
}

TEST(OutputBannerView, EntersFromTheTopWithAFadeAndLeavesForGood) {
    MainView::bannerMotionMs = 200;
    BannerWindow w;
    w.host.setOutputBanner(OutputBanner::moved("Interface A", "System default"));
    QVariantAnimation& motion = w.view.bannerMotion();
    ASSERT_EQ(motion.state(), QAbstractAnimation::Running);
    // Paused and set to half of the 200 ms, so the checks see a fixed moment whatever the speed of
    // the machine.
    motion.pause();
    motion.setCurrentTime(100);
    QWidget* ghost = w.view.bannerGhost();
    ASSERT_TRUE(ghost->isVisible());
    EXPECT_FALSE(w.banner().isVisible());
    // The widget has a shadow margin around the visible shape, so the shape's top lies that far
    // below the widget's. Halfway in, it is between fully above the window and its resting place.
    const int shapeTop = ghost->y() + OutputBannerView::shadowRadius;
    EXPECT_GT(shapeTop, -ghost->height());
    EXPECT_LT(shapeTop, MainView::bannerTop);
    EXPECT_GT(w.view.bannerProgress(), 0.5) << "ease-out runs ahead of time";
    EXPECT_LT(w.view.bannerProgress(), 1.0) << "partly transparent";
    motion.setCurrentTime(200);
    motion.stop();
    // Emitted by hand so that the closing step has run before the next checks.
    emit motion.finished();
    EXPECT_TRUE(w.banner().isVisible());
    EXPECT_FALSE(ghost->isVisible());

    // Cleared: it leaves, and does not come back.
    w.host.setOutputBanner(std::nullopt);
    ASSERT_EQ(motion.state(), QAbstractAnimation::Running);
    EXPECT_TRUE(ghost->isVisible());
    // The real banner is hidden as soon as leaving starts, so it cannot be clicked on the way out.
    EXPECT_FALSE(w.banner().isVisible());
    motion.setCurrentTime(200);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ghost->isVisible());
    EXPECT_FALSE(w.banner().isVisible());
    // A host change with no banner set must neither show the old one nor start another motion.
    w.host.announce();
    EXPECT_FALSE(w.banner().isVisible());
    EXPECT_NE(motion.state(), QAbstractAnimation::Running);
}

} // namespace
} // namespace output_banner_tests
