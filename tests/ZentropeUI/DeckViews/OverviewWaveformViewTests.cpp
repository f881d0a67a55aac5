// The overview in pixels and input, its progress at half the frame rate, and
// the phrase countdown's texts, place and clicks, on the recording fake.
#include "DeckViewTestSupport.h"
#include "WidgetTestSupport.h"
#include "../support/Screenshot.h"

#include "Tasks/Clock.h"
#include "ZentropeUI/DeckViews/OverviewWaveformView.h"
#include "ZentropeUI/DeckViews/PhraseCountdown.h"
#include "ZentropeUI/DeckViews/WaveformViews.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QAccessible>
#include <QTest>
#include <QPainter>
#include <QPaintEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>

namespace overview_tests {

using namespace qf;
using test::settle;

using test::over;

// The card under the overview.
class Card : public QWidget {
public:
    // Gives the overview an opaque ground, so its translucent layers blend to colours that can be
    // worked out.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::panel()); }
};

// All four bands are silent, so marks can be probed without waveform columns in the way. The rate
// must fit the track: count / binsPerSecond is the time covered.
WaveformData bins(int count, double binsPerSecond) {
    std::vector<float> zero(std::size_t(count), 0.f);
    return WaveformData(binsPerSecond, zero, zero, zero, zero);
}

// With the defaults, 300 seconds lie across 600 points, so a time in seconds times 2 is its x;
// most of the numbers below rest on this. The card is the view's parent and deletes it, and as it
// is declared after the deck, the clock's harness and the layout, the view goes before them. The
// store comes before the layout that is built on it.
struct Overview {
    explicit Overview(double seconds = 300, int width = 600, bool withTrack = true) {
        DeckViewModel& d = withTrack ? test::deckWithTrack(h, seconds) : h.build();
        if (withTrack) d.overview = bins(1600, 1600 / seconds);
        view = new OverviewWaveformView(d, layout, &card, *h.clock);
        view->setGeometry(0, 0, width, 42);
        card.resize(width, 42);
        card.show();
        settle();
        // Drops what the setup itself sent to the deck, so the tests see their own seeks alone.
        h.fake->clearRecords();
    }
    DeckViewModel& deck() { return h.model(); }
    // Grabs the card and not the view, so that translucent pixels come out blended over the panel
    // colour.
    QImage shot() {
        settle();
        return card.grab().toImage();
    }
    QColor background() const { return over(Qt::black, 0.45, Theme::panel()); }
    void press(double x) { test::sendMouse(view, QEvent::MouseButtonPress, QPointF(x, 20)); }
    void move(double x) { test::sendMouse(view, QEvent::MouseMove, QPointF(x, 20)); }
    // Returns whether the view took the event. An event it leaves unaccepted is free to scroll
    // something else.
    bool wheel(QPoint pixels, QPoint angle) {
        QWheelEvent e(QPointF(300, 20), view->mapToGlobal(QPointF(300, 20)), pixels, angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &e);
        return e.isAccepted();
    }

    ManualUptime uptime{500};
    test::DeckHarness h;
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    Card card;
    OverviewWaveformView* view;
};

TEST(OverviewWaveform, DrawsTheMarksWhereTheTrackHasThem) {
    struct Row {
        const char* input;
        std::function<void(DeckViewModel&, test::FakeDeck&)> set;
        QRect inside;  // every pixel of it in the colour
        QPoint beside; // the background
        std::function<QColor(const QColor& background)> colour;
    };
    // At 2 points a second, a mark 2 wide is centred on its time: the cue at 30 s covers x 59 and
    // 60, the hot cue at 60 s covers 119 and 120. The loop from 90 to 96 s covers 180 up to 192. A
    // section 30 s long is 59 wide, which leaves one point of background before the next. Colour
    // 10 wraps round the eight cue colours to index 2.
    const std::vector<Row> rows = {
        {"cue point 30 s", [](DeckViewModel& d, test::FakeDeck&) { d.cuePoint = 30.0; }, QRect(59, 0, 2, 6), {61, 3},
         [](const QColor&) { return Theme::cue(); }},
        {"hot cue at 60 s, colour 10",
         [](DeckViewModel& d, test::FakeDeck&) { d.hotCues = DeckViewModel::HotCueMap{{0, HotCue(0, 60, 10)}}; },
         QRect(119, 35, 2, 7), {121, 38}, [](const QColor&) { return Theme::cueColors()[2]; }},
        {"loop 90-96 s, inactive",
         [](DeckViewModel& d, test::FakeDeck&) {
             d.loopRange = ClosedRange<double>{90, 96};
             d.loopActive = false;
         },
         QRect(180, 0, 12, 42), {192, 20}, [](const QColor& bg) { return over(Theme::loopColor, 0.3, bg); }},
        {"intro 0-30 s",
         [](DeckViewModel& d, test::FakeDeck&) {
             d.structure = TrackStructure{{{SectionKind::intro, 0, 8, 0, 30, 0.3}, {SectionKind::drop, 8, 8, 30, 60, 0.9}}, 3.75};
         },
         QRect(0, 39, 59, 3), {59, 40}, [](const QColor&) { return QColor::fromRgbF(0.36f, 0.55f, 0.94f); }},
        {"drop 30-60 s",
         [](DeckViewModel& d, test::FakeDeck&) {
             d.structure = TrackStructure{{{SectionKind::intro, 0, 8, 0, 30, 0.3}, {SectionKind::drop, 8, 8, 30, 60, 0.9}}, 3.75};
         },
         QRect(60, 39, 59, 3), {119, 40}, [](const QColor&) { return QColor::fromRgbF(0.94f, 0.28f, 0.44f); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        Overview o;
        // Keeps the played shade off the marks; the line itself stays in column 0.
        o.h.fake->playhead = 0;
        // The marks are set after the view has been shown, so they also have to trigger a redraw.
        row.set(o.deck(), *o.h.fake);
        const QImage image = o.shot();
        const QColor bg = o.background();
        const QColor colour = row.colour(bg);
        // The rounded corners are left out of the probe.
        for (int y = row.inside.top(); y <= row.inside.bottom(); ++y)
            for (int x = row.inside.left(); x <= row.inside.right(); ++x)
                if ((x > 6 && x < 593) || (y > 6 && y < 35)) EXPECT_TRUE(test::isColour(image, {x, y}, colour, 4)) << x << "," << y;
        EXPECT_TRUE(test::isColour(image, row.beside, bg, 4));
    }
}

// The line is 2 wide and centred on the playhead: 150 s is x 300, so it fills columns 299 and 300.
// The shade of half-strength black ends at 298, and 301 is untouched.
TEST(OverviewWaveform, ShadesThePlayedPartAndDrawsTheLine) {
    Overview o;
    const QColor accent = Theme::deckAccent(0);
    const QColor bg = o.background();
    QImage image = o.shot();
    EXPECT_TRUE(test::isColour(image, {0, 20}, accent, 4)); // (-1, 0, 2, 42): column 0
    EXPECT_TRUE(test::isColour(image, {1, 20}, bg, 4));
    EXPECT_TRUE(test::isColour(image, {300, 20}, bg, 4));

    o.h.fake->playhead = 150;
    // Moving the fake's playhead does not reach the view until the model polls the deck.
    o.deck().pollOnce();
    image = o.shot();
    EXPECT_DOUBLE_EQ(o.view->progress()->lineX(), 300);
    EXPECT_TRUE(test::isColour(image, {150, 20}, over(Qt::black, 0.5, bg), 4));
    EXPECT_TRUE(test::isColour(image, {298, 20}, over(Qt::black, 0.5, bg), 4));
    EXPECT_TRUE(test::isColour(image, {299, 20}, accent, 4));
    EXPECT_TRUE(test::isColour(image, {300, 20}, accent, 4));
    EXPECT_TRUE(test::isColour(image, {301, 20}, bg, 4));
    // The corners stay round under the shade and the cue point's mark.
    EXPECT_TRUE(test::isColour(image, {0, 0}, Theme::panel(), 12));
}

// Zero, negative and NaN durations give no scale for placing anything, so marks, line, clicks and
// wheel all have to drop out and not divide by them.
TEST(OverviewWaveform, WithoutADurationOnlyTheBackgroundShows) {
    for (double duration : {0.0, -5.0, test::kNaN}) {
        SCOPED_TRACE(duration);
        Overview o;
        o.deck().cuePoint = 30.0;
        o.h.fake->playhead = 150;
        o.deck().duration = duration;
        const QImage image = o.shot();
        EXPECT_FALSE(o.view->progress()->isShown());
        for (int x : {0, 59, 150, 300, 590}) EXPECT_TRUE(test::isColour(image, {x, 20}, o.background(), 4)) << x;
        // The cue point's mark would be here, at x 60 in the top six rows.
        EXPECT_TRUE(test::isColour(image, {60, 2}, o.background(), 4));
        o.press(150);
        EXPECT_TRUE(o.h.fake->seeks.empty());
        EXPECT_FALSE(o.wheel({}, {0, 120}));
    }
}

// 1600 bins across 400 points: 400 columns of 4 bins, each 1.4 wide.
TEST(OverviewWaveform, BandsFollowTheStripsColumns) {
    Overview o(300, 400);
    WaveformData wave = bins(1600, 1600 / 300.0);
    // Bins 800 to 803 are exactly column 200, as 800 / 4 = 200. At full level it fills rows 2 to
    // 39, and the columns on both sides stay background.
    for (int b = 800; b < 804; ++b) wave.low[std::size_t(b)] = 1;
    // Bin 10 falls in column 2 and bin 20 in column 5. A NaN or negative level draws nothing there
    // and must not spoil the other columns.
    wave.mid[10] = test::kNaN;
    wave.high[20] = -1;
    o.deck().overview = wave;
    const QImage image = o.shot();
    const QColor low = Theme::waveLow();
    EXPECT_TRUE(test::isColour(image, {200, 2}, low, 4));
    EXPECT_TRUE(test::isColour(image, {200, 21}, low, 4));
    EXPECT_TRUE(test::isColour(image, {200, 39}, low, 4));
    EXPECT_TRUE(test::isColour(image, {200, 1}, o.background(), 4));
    EXPECT_TRUE(test::isColour(image, {200, 40}, o.background(), 4));
    EXPECT_TRUE(test::isColour(image, {199, 20}, o.background(), 4));
    EXPECT_TRUE(test::isColour(image, {201, 20}, o.background(), 4));
    EXPECT_TRUE(test::isColour(image, {2, 20}, o.background(), 4));
    EXPECT_TRUE(test::isColour(image, {5, 20}, o.background(), 4));
}

// A NaN cue point and an infinite hot cue are left out, while the marks after them are still
// drawn.
TEST(OverviewWaveform, BadPositionsSkipTheirMarkAlone) {
    Overview o;
    o.deck().cuePoint = test::kNaN;
    // Colour numbers wrap into the eight colours from either side: -1 gives 7, 9 gives 1 and
    // 1000003 gives 3. A plain remainder would leave -1 negative and index outside the list.
    o.deck().hotCues = DeckViewModel::HotCueMap{{0, HotCue(0, test::kInf, 1)}, {1, HotCue(1, 60, -1)},
                                                {2, HotCue(2, 90, 9)}, {3, HotCue(3, 120, 1000003)}};
    // The reversed range is drawn from its lower bound at the least width: 150 s is x 300, so
    // columns 300 and 301 are tinted and 302 is not.
    o.deck().loopRange = ClosedRange<double>{150, 100}; // upper below lower: 2 wide
    const QImage image = o.shot();
    const auto& colors = Theme::cueColors();
    EXPECT_TRUE(test::isColour(image, {120, 38}, colors[7], 4));
    EXPECT_TRUE(test::isColour(image, {180, 38}, colors[1], 4));
    EXPECT_TRUE(test::isColour(image, {240, 38}, colors[3], 4));
    const QColor loop = over(Theme::loopColor, 0.3, o.background());
    EXPECT_TRUE(test::isColour(image, {300, 20}, loop, 4));
    EXPECT_TRUE(test::isColour(image, {301, 20}, loop, 4));
    EXPECT_TRUE(test::isColour(image, {302, 20}, o.background(), 4));
}

TEST(OverviewWaveform, ClicksAndDragsSeek) {
    Overview o;
    // 150 of 600 points is a quarter of the track, so 75 of 300 seconds.
    o.press(150);
    EXPECT_EQ(o.h.fake->seeks, (std::vector<double>{75}));
    // A drag goes on outside the view, but its seeks are held to the track: x -40 gives 0 and x
    // 700 gives 300.
    o.move(-40);
    o.move(700);
    EXPECT_EQ(o.h.fake->seeks, (std::vector<double>{75, 0, 300}));
    // The release adds no seek of its own; the last move has already set the position.
    test::sendMouse(o.view, QEvent::MouseButtonRelease, QPointF(700, 20), Qt::NoButton);
    EXPECT_EQ(o.h.fake->seeks.size(), 3u);

    // The fake and the model are both set, so the two agree that the deck is playing when the
    // press comes.
    o.h.fake->playing = true;
    o.deck().isPlaying = true;
    o.press(300);
    EXPECT_EQ(o.h.fake->seeks.back(), 150);

    Overview stopped;
    stopped.press(150);
    // After a click on a stopped deck, one poll is enough to bring the line to the new place.
    stopped.deck().pollOnce();
    stopped.shot();
    EXPECT_DOUBLE_EQ(stopped.view->progress()->lineX(), 150);
    EXPECT_TRUE(test::isColour(stopped.shot(), {149, 20}, Theme::deckAccent(0), 4));
}

TEST(OverviewWaveform, TheWheelMovesAStoppedPlayhead) {
    Overview o;
    o.h.fake->playhead = 100;
    o.deck().pollOnce();
    // 12 points are 6 seconds at this scale, and up goes back: 100 - 6 = 94.
    EXPECT_TRUE(o.wheel({}, {0, 120})); // one notch up: 12 points
    EXPECT_NEAR(o.h.fake->playhead, 94, 1e-9);
    // Time is moved by hand, so the second notch comes a tenth of a second after the first.
    o.uptime.advance(0.1);
    EXPECT_TRUE(o.wheel({}, {0, 120}));
    EXPECT_NEAR(o.h.fake->playhead, 88, 1e-9);

    Overview pad;
    pad.h.fake->playhead = 100;
    pad.deck().pollOnce();
    // A trackpad sends pixels, taken one to one along the stronger axis: 30 points to the left are
    // 15 seconds forward, and the 4 vertical pixels add nothing.
    EXPECT_TRUE(pad.wheel({-30, 4}, {}));
    EXPECT_NEAR(pad.h.fake->playhead, 115, 1e-9);

    Overview playing;
    playing.h.fake->playing = true;
    playing.deck().isPlaying = true;
    // While the deck plays, the wheel is refused and not swallowed, as it is for a deck without a
    // track.
    EXPECT_FALSE(playing.wheel({}, {0, 120}));
    Overview empty(300, 600, false);
    EXPECT_FALSE(empty.wheel({}, {0, 120}));
}

TEST(OverviewWaveform, IsOneAdjustableElementForAssistiveTechnology) {
    Overview o;
    EXPECT_EQ(o.view->toolTip(), "Click or drag to jump to any point in the track");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o.view);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), "Track overview");
    // The progress line is a separate layer on screen but must not turn up as an element of its
    // own.
    EXPECT_EQ(a->childCount(), 0);
    ASSERT_TRUE(a->actionInterface());
    o.h.fake->playhead = 100;
    // A step is 10 seconds. It starts from the deck's own position, since the playhead was set
    // here without a poll.
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(o.h.fake->playhead, 110);
    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(o.h.fake->playhead, 100);
    o.h.fake->playhead = 295;
    // 295 + 10 would pass the end, so the step stops at 300.
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(o.h.fake->playhead, 300);
    // Pressing has no meaning for this slider and must leave the position alone.
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(o.h.fake->playhead, 300);
}

// Playing moves only the line's strip: the base is never drawn again.
TEST(OverviewWaveform, PlayingRepaintsOnlyTheLinesStrip) {
    Overview o;
    o.h.fake->playhead = 20;
    o.deck().pollOnce();
    o.shot();
    const int renders = o.view->baseRenders();
    // Notes the widest area painted on the progress layer. Returning false lets each event go on,
    // so painting happens as usual.
    struct Widest : QObject {
        int widest = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) widest = std::max(widest, static_cast<QPaintEvent*>(e)->rect().width());
            return false;
        }
    } widest;
    // Runs the setup's pending paints before the filter goes on; one full-width paint from them
    // would break the limit of 4 below.
    QApplication::processEvents(); // the updates of the setup
    o.view->progress()->installEventFilter(&widest);
    o.h.fake->playing = true;
    o.deck().isPlaying = true;
    settle();
    o.h.clock->setRunning(true);
    const int ticks = o.view->progress()->ticks();
    // 600 frames at 60 a second are 10 seconds of play. The line ticks on half of them, hence 300,
    // and the model is polled on alternate frames.
    for (int frame = 0; frame < 600; ++frame) {
        o.h.fake->advance(1.0 / 60);
        o.h.clock->step();
        if (frame % 2 == 1) o.deck().pollOnce();
        QApplication::processEvents();
    }
    EXPECT_EQ(o.view->progress()->ticks() - ticks, 300);
    EXPECT_EQ(o.view->baseRenders(), renders);
    // Without this, a line that was never painted would pass the limit below.
    EXPECT_GT(widest.widest, 0);
    // The line moves about 0.07 points a tick, so its 2 points and a small margin are all that
    // needs painting.
    EXPECT_LE(widest.widest, 4);
    // The counter is shown to work: a new hot cue changes the base and draws it exactly once more.
    o.deck().hotCues = DeckViewModel::HotCueMap{{0, HotCue(0, 60, 1)}};
    o.shot();
    EXPECT_EQ(o.view->baseRenders(), renders + 1);
}

// ---- the phrase countdown ------------------------------------------------------------

TrackStructure phrases() {
    // Each section has 8 bars in 16 seconds, so a bar lasts 2 seconds. The first starts at 4 s,
    // which leaves two bars with no section, and nothing follows 52 s.
    return TrackStructure{{{SectionKind::intro, 2, 8, 4, 20, 0.3},
                           {SectionKind::verse, 10, 8, 20, 36, 0.5},
                           {SectionKind::drop, 18, 8, 36, 52, 0.9}},
                          2};
}

// The ink of a text run: the colour of its most covered pixel.
QColor inkOf(const QImage& image, double x0, double x1) {
    QColor best(Qt::black);
    int bestLevel = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = int(std::ceil(x0)); x < int(x1); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The text is blended onto black, so coverage scales its colour up from nothing: the
            // pixel with the brightest channel is nearest to the true ink. On another background
            // this would not hold.
            const int level = std::max({c.red(), c.green(), c.blue()});
            if (level > bestLevel) {
                bestLevel = level;
                best = c;
            }
        }
    return best;
}

TEST(PhraseCountdown, ShowsTheSectionAndTheBarsToTheNext) {
    const TrackStructure s = phrases();
    const QFont font = Theme::font(10, Theme::Weight::semibold);
    const QFontMetricsF m(font);
    const QColor sep = QColor::fromRgbF(0.7f, 0.7f, 0.7f);
    struct Row {
        double t;
        std::vector<std::pair<QString, QColor>> drawn;
        QString spoken;
    };
    const QColor intro = QColor::fromRgbF(0.36f, 0.55f, 0.94f), verse = QColor::fromRgbF(0.18f, 0.77f, 0.71f),
                 drop = QColor::fromRgbF(0.94f, 0.28f, 0.44f);
    const QColor label = over(Theme::labelText(), Theme::labelText().alphaF(), Qt::black);
    // The count is the time to the next section divided by the 2 seconds of a bar: at 28 s, (36 -
    // 28) / 2 = 4, and at 30 s it is 3. The last section has nothing to count to and shows its
    // name alone; after it comes END.
    const std::vector<Row> rows = {
        {0, {{"START", label}, {" \u00b7 2 \u2192 ", sep}, {"INTRO", intro}}, "No section, 2 bars to Intro"},
        {28, {{"VERSE", verse}, {" \u00b7 4 \u2192 ", sep}, {"DROP", drop}}, "Verse, 4 bars to Drop"},
        {30, {{"VERSE", verse}, {" \u00b7 3 \u2192 ", sep}, {"DROP", drop}}, "Verse, 3 bars to Drop"},
        {40, {{"DROP", drop}}, "Drop"},
        {60, {{"END", label}}, "No section"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.t);
        EXPECT_EQ(PhraseCountdown::spoken(s, row.t), row.spoken);
        QImage image(150, 19, QImage::Format_RGB32);
        image.fill(Qt::black);
        {
            QPainter p(&image);
            PhraseCountdown::draw(p, QSizeF(150, 19), s, row.t);
        }
        double x = 7;
        for (const auto& [text, colour] : row.drawn) {
            const double w = m.horizontalAdvance(text);
            // The separator run begins with a space, so its probe starts near the end of the dot
            // and keeps clear of the coloured letters before it.
            const double inkFrom = text.startsWith(' ') ? x + m.horizontalAdvance(" \u00b7") - 2 : x;
            EXPECT_TRUE(test::near(inkOf(image, inkFrom, x + w), colour, 40))
                << text.toStdString() << " " << inkOf(image, inkFrom, x + w).name().toStdString();
            x += w;
        }
        // Nothing may follow the last run, such as an arrow left over after DROP or END.
        EXPECT_FALSE(test::hasInk(image, QRect(int(x) + 2, 0, 150 - int(x) - 12, 19), Qt::black, 8));
    }
    // NaN is taken as the start of the track, giving the same text as 0 s.
    EXPECT_EQ(PhraseCountdown::spoken(s, test::kNaN), "No section, 2 bars to Intro");
}

// A 60 second track with 600 bins at 10 a second. Without a tempo the deck has no tempo chip,
// which changes where the countdown stands.
struct Waveform {
    explicit Waveform(std::optional<double> bpm = 128.0) {
        DeckViewModel& d = test::deckWithTrack(h, 60, bpm);
        d.waveform = bins(600, 10);
        d.structure = phrases();
        view = std::make_unique<ScrollingWaveformView>(d, layout, zoom, nullptr, *h.clock);
        // Seeks are collected here, so a test can compare the times a drag asked for.
        view->actions.seek = [this](double s) { seeks.push_back(s); };
        view->resize(1000, 80);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }
    test::DeckHarness h;
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    WaveformZoom zoom;
    std::unique_ptr<ScrollingWaveformView> view;
    std::vector<double> seeks;
};

TEST(PhraseCountdown, StandsAfterTheTempoChip) {
    for (bool withBPM : {true, false}) {
        SCOPED_TRACE(withBPM);
        Waveform w(withBPM ? std::optional(128.0) : std::nullopt);
        // Without a tempo the countdown moves up to the deck chip, with the same gap of 8.
        const QRectF chip = withBPM ? *w.view->tempoChipRect() : w.view->deckChipRect();
        ASSERT_TRUE(w.view->countdown()->isVisible());
        const QRect place = w.view->countdown()->geometry();
        EXPECT_NEAR(place.x(), chip.right() + 8, 0.5);
        EXPECT_EQ(place.y(), 8);
        EXPECT_EQ(place.size(), QSize(150, 19));
        EXPECT_EQ(w.view->childAt(place.center()), w.view->countdown());
        EXPECT_EQ(w.view->countdown()->toolTip(), "The section playing, and how many bars until the next one");
        EXPECT_EQ(w.view->countdown()->accessibleValue(), "No section, 2 bars to Intro");
    }
    Waveform w;
    // A structure without sections hides the countdown just as a missing structure does.
    w.h.model().structure = TrackStructure{{}, 2};
    settle();
    EXPECT_FALSE(w.view->countdown()->isVisible());
    w.h.model().structure = std::nullopt;
    settle();
    EXPECT_FALSE(w.view->countdown()->isVisible());
}

TEST(PhraseCountdown, RedrawsEveryFourthFrame) {
    Waveform w;
    const int before = w.view->countdown()->redrawRequests();
    // The clock is stepped by hand, so 8 frames are exactly 8 and give 8 / 4 = 2 redraws.
    for (int i = 0; i < 8; ++i) w.h.clock->step();
    EXPECT_EQ(w.view->countdown()->redrawRequests() - before, 2);
}

// A drag that starts on the countdown scrubs as one beside it does.
TEST(PhraseCountdown, LetsPressesThroughToTheWaveform) {
    std::vector<double> results;
    for (bool onCountdown : {true, false}) {
        // A new waveform for each pass, so both drags start from the same 30 seconds.
        Waveform w;
        w.h.fake->playhead = 30;
        w.h.model().pollOnce();
        QWidget* target = onCountdown ? static_cast<QWidget*>(w.view->countdown()) : w.view.get();
        // The second start is 30 points below the countdown at the same x, on bare waveform. An
        // equal x matters in case the seek depends on it.
        const QPoint start = w.view->countdown()->geometry().center() + (onCountdown ? QPoint() : QPoint(0, 30));
        // The point is in the view's coordinates, while the drag needs it in those of the widget
        // that gets the press.
        const QPointF at = target->mapFrom(w.view.get(), start);
        test::drag(target, at, {QPointF(10, 0), QPointF(50, 0)});
        ASSERT_FALSE(w.seeks.empty()) << onCountdown;
        results.push_back(w.seeks.back());
    }
    EXPECT_DOUBLE_EQ(results[0], results[1]);
}

} // namespace
