// The main window with both decks' scrolling waveforms, offscreen and on an
// X screen: band colours, the centre playhead, the played-half shade, the
// deck chips, and the picture moving with the playhead.
#include "DeckTestSupport.h"
#include "../Shell/FakeMainViewHost.h"
#include "../support/Screenshot.h"
#include "../support/WidgetTestSupport.h"
#include "Core/MainQueue.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/MainView.h"
#include "ZentropeUI/DeckViews/WaveformViews.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qf;
using test::plus;

constexpr double rate = 150;     // bins per second
constexpr double spikeAt = 31.25; // three bins of full highs, between beats

// Steady lows, mids and a little high everywhere, and one spike of highs.
WaveformData bands() {
    const auto n = std::size_t(120 * rate);
    std::vector<float> low(n, 0.8f), mid(n, 0.4f), high(n, 0.1f), peak(n, 0.8f);
    const auto first = std::size_t(std::ceil(spikeAt * rate));
    for (std::size_t b = first; b < first + 3; ++b) high[b] = 1.0f;
    return WaveformData(rate, low, mid, high, peak);
}

QColor shaded(QColor c) { return QColor::fromRgbF(c.redF() * 0.62f, c.greenF() * 0.62f, c.blueF() * 0.62f); }

struct LoadedDeck {
    explicit LoadedDeck(int index) : harness(index), deck(harness.build()) {
        harness.fake->loadTrack(120.0);
        deck.track = test::trackRecord(index + 1, 120.0, std::nullopt, 0.0);
        deck.duration = 120.0;
        deck.waveform = bands();
        deck.hotCues = DeckViewModel::HotCueMap{{0, HotCue(0, 33.0)}, {3, HotCue(3, 35.0)}};
        deck.structure = TrackStructure{{{SectionKind::intro, 0, 12, 0, 24, 0.3},
                                         {SectionKind::build, 12, 2, 24, 28, 0.6},
                                         {SectionKind::drop, 14, 16, 28, 60, 1}},
                                        2.0};
        harness.fake->playhead = 30.0;
    }
    test::DeckHarness harness;
    DeckViewModel& deck;
};

struct Window {
    Window() : view(host, layout) {
        for (int i = 0; i < 2; ++i) {
            auto* w = new ScrollingWaveformView(decks[i]->deck, layout, view.waveformZoom(), nullptr, clock);
            waves[std::size_t(i)] = w;
            view.setWaveform(i, w);
        }
        waves[0]->setActive(true);
        clock.setRunning(true);
        for (int i = 0; i < 5 && MainQueue::drain() > 0; ++i) {
        }
    }
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    test::FakeMainViewHost host;
    std::array<std::unique_ptr<LoadedDeck>, 2> decks{std::make_unique<LoadedDeck>(0), std::make_unique<LoadedDeck>(1)};
    ManualTickSource* ticks = nullptr;
    FrameClock clock{[this] {
        auto source = std::make_unique<ManualTickSource>();
        ticks = source.get();
        return source;
    }()};
    MainView view;
    std::array<ScrollingWaveformView*, 2> waves{};

    QRect rectOf(QWidget* w) const { return QRect(w->mapTo(&view, QPoint(0, 0)), w->size()); }
};

std::vector<std::pair<const char*, QImage>> imagesOf(const test::Screenshot& shot) {
    std::vector<std::pair<const char*, QImage>> images = {{"grab", shot.grab}};
    if (shot.screen) images.push_back({"screen", *shot.screen});
    return images;
}

// The leftmost pixel of the spike (lows plus full highs) in a row, or −1.
int spikeX(const QImage& image, const QRect& wave, int row) {
    const QColor spike = plus(plus(Theme::background(), Theme::waveLow()), Theme::waveHigh());
    for (int x = wave.left() + wave.width() / 2 + 4; x < wave.right(); ++x)
        if (test::near(image.pixelColor(x, row), spike, 10)) return x;
    return -1;
}

TEST(WaveformScreens, TwoLoadedDecksAndThePictureMovingWithThePlayhead) {
    Window win;
    auto first = test::takeScreenshot(win.view, QSize(1512, 944), "waveforms-loaded");
    const QColor bg = Theme::background();
    const QColor lows = plus(bg, Theme::waveLow());
    const QColor lowsAndMids = plus(lows, Theme::waveMid());

    std::array<int, 2> spikes{};
    for (const auto& [what, image] : imagesOf(first)) {
        SCOPED_TRACE(what);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const QRect r = win.rectOf(win.waves[std::size_t(i)]);
            ASSERT_EQ(r.height(), 80);
            const int cx = r.left() + r.width() / 2;
            const double pps = r.width() / 10.0;
            const int quarterBeat = int(std::lround(pps * 0.25)); // between the beats either side of 30 s
            // Bands in the spectrum colours right of the playhead, added where they overlap.
            EXPECT_TRUE(test::isColour(image, QPoint(cx + quarterBeat, r.top() + 15), lows, 4));
            EXPECT_TRUE(test::isColour(image, QPoint(cx + quarterBeat, r.top() + 30), lowsAndMids, 4));
            // The played half: the same bands under a 38 % black shade.
            EXPECT_TRUE(test::isColour(image, QPoint(cx - quarterBeat, r.top() + 15), shaded(lows), 4));
            EXPECT_TRUE(test::isColour(image, QPoint(cx - quarterBeat, r.top() + 30), shaded(lowsAndMids), 4));
            // The playhead: white down the centre, the accent caps top and bottom.
            const QColor accent = Theme::deckAccent(i);
            EXPECT_TRUE(test::isColour(image, QPoint(cx, r.top() + 20), Qt::white, 2));
            EXPECT_TRUE(test::isColour(image, QPoint(cx - 1, r.top() + 60), Qt::white, 2));
            EXPECT_TRUE(test::isColour(image, QPoint(cx - 5, r.top()), accent, 3));
            EXPECT_TRUE(test::isColour(image, QPoint(cx + 4, r.bottom()), accent, 3));
            // The deck chips: A active (filled with its accent), B with its
            // letters in its accent.
            const QRectF chip = win.waves[std::size_t(i)]->deckChipRect().translated(r.topLeft());
            if (i == 0) {
                EXPECT_TRUE(test::isColour(image, QPoint(int(chip.left()) + 3, int(chip.center().y())), accent, 3));
            } else {
                int lettersInAccent = 0;
                for (int y = int(chip.top()); y < int(chip.bottom()); ++y)
                    for (int x = int(chip.left()); x < int(chip.right()); ++x)
                        lettersInAccent += test::near(image.pixelColor(x, y), accent, 40) ? 1 : 0;
                EXPECT_GE(lettersInAccent, 10);
            }
            spikes[std::size_t(i)] = spikeX(image, r, r.top() + 20);
            EXPECT_NEAR(spikes[std::size_t(i)], cx + pps * (std::ceil(spikeAt * rate) / rate - 30), 1.5);
        }
    }

    // 30 frames of play at 60 per second: the picture moves left by pps × 0.5 s.
    for (auto& d : win.decks) {
        d->harness.fake->playing = true;
        d->deck.pollOnce();
    }
    for (int i = 0; i < 5 && MainQueue::drain() > 0; ++i) {
    }
    for (int frame = 1; frame <= 30; ++frame) {
        for (auto& d : win.decks) d->harness.fake->playhead = 30.0 + frame / 60.0;
        win.ticks->tick();
    }
    auto later = test::takeScreenshot(win.view, QSize(1512, 944), "waveforms-30-frames");
    for (const auto& [what, image] : imagesOf(later)) {
        SCOPED_TRACE(what);
        for (int i = 0; i < 2; ++i) {
            const QRect r = win.rectOf(win.waves[std::size_t(i)]);
            const double pps = r.width() / 10.0;
            EXPECT_NEAR(spikeX(image, r, r.top() + 20), spikes[std::size_t(i)] - pps * 0.5, 1.0);
        }
    }
}

// A track that looks like music (a kick in the lows on every beat, a swell
// in the mids, noisy highs), zoomed out to 22.5 s, in the deck colours: for
// the eye. Bands show on both sides of the playhead, tinted per deck.
TEST(WaveformScreens, MusicInTheDeckColours) {
    Window win;
    const auto n = std::size_t(120 * rate);
    std::vector<float> low(n), mid(n), high(n), peak(n);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        seed = seed * 1664525u + 1013904223u;
        low[i] = float(0.85 * std::exp(-std::fmod(t * 2, 1.0) * 7) + 0.08); // 120 BPM, beats on the grid
        mid[i] = float(0.3 + 0.2 * std::sin(t * 0.9) * std::sin(t * 11.0));
        high[i] = float(0.08 + 0.22 * double(seed >> 8) / double(1u << 24));
        peak[i] = std::max({low[i], mid[i], high[i]});
    }
    for (auto& d : win.decks) d->deck.waveform = WaveformData(rate, low, mid, high, peak);
    win.decks[1]->deck.loopRange = ClosedRange<double>{32, 34};
    win.decks[1]->deck.loopActive = true;
    win.layout.waveformColors = WaveformColors::deck;
    win.view.waveformZoom().zoom(WaveformZoom::zoomOutFactor);
    win.view.waveformZoom().zoom(WaveformZoom::zoomOutFactor);
    for (int i = 0; i < 5 && MainQueue::drain() > 0; ++i) {
    }
    const auto shot = test::takeScreenshot(win.view, QSize(1512, 944), "waveforms-music-deck-colours");
    for (const auto& [what, image] : imagesOf(shot)) {
        SCOPED_TRACE(what);
        for (int i = 0; i < 2; ++i) {
            const QRect r = win.rectOf(win.waves[std::size_t(i)]);
            const int cx = r.left() + r.width() / 2;
            const double pps = r.width() / 22.5;
            // Just after the kick on the beat at 31 s: the low band in the deck's tint.
            const QPoint kick(cx + int(std::lround(pps * 1.02)), r.top() + 14);
            const QColor c = image.pixelColor(kick);
            const QColor accent = Theme::deckAccent(i);
            EXPECT_GT(c.red() * accent.red() + c.green() * accent.green() + c.blue() * accent.blue(),
                      c.red() * accent.blue() + c.green() * accent.red() + c.blue() * accent.green())
                << c.name().toStdString();
            EXPECT_TRUE(test::hasInk(image, QRect(r.left() + 20, r.top() + 30, 200, 20), Theme::background(), 20));
        }
    }
}

// The views take the slots' places and follow the layout settings.
TEST(WaveformScreens, TheMainViewPlacesBothWaveforms) {
    Window win;
    win.view.resize(1512, 944);
    win.view.relayout();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(win.view.waveformStrip(i), win.waves[std::size_t(i)]);
    const QRect a = win.rectOf(win.waves[0]), b = win.rectOf(win.waves[1]);
    EXPECT_EQ(a.size(), QSize(1512, 80));
    EXPECT_EQ(b.top(), a.bottom() + 2); // one point between them
    win.layout.waveformHeight = 120.0;
    win.layout.waveformPosition = WaveformPosition::belowDecks;
    for (int i = 0; i < 5 && MainQueue::drain() > 0; ++i) {
    }
    const QRect below = win.rectOf(win.waves[0]);
    EXPECT_EQ(below.height(), 120);
    EXPECT_GT(below.top(), win.rectOf(win.view.deckRow()).bottom());
}

TEST(WaveformScreens, EmptyAndBusyDecksShowTheirPlaceholders) {
    Window win;
    win.decks[0]->deck.track = std::nullopt;
    win.decks[0]->deck.waveform = std::nullopt;
    win.decks[1]->deck.waveform = std::nullopt;
    win.decks[1]->deck.isAnalyzingWaveform = true;
    for (int i = 0; i < 5 && MainQueue::drain() > 0; ++i) {
    }
    const auto shot = test::takeScreenshot(win.view, QSize(1512, 944), "waveforms-placeholders");
    EXPECT_EQ(win.waves[0]->placeholderText(), "Load a track to see its waveform");
    EXPECT_EQ(win.waves[1]->placeholderText(), "Drawing waveform…");
    for (const auto& [what, image] : imagesOf(shot)) {
        SCOPED_TRACE(what);
        for (int i = 0; i < 2; ++i) {
            const QRect r = win.rectOf(win.waves[std::size_t(i)]);
            const int cx = r.left() + r.width() / 2;
            // No shade without a waveform: the left half is the plain background
            // (below the header, where deck B's phrase countdown stands).
            EXPECT_TRUE(test::isColour(image, QPoint(r.left() + 200, r.top() + 60), Theme::background(), 2));
            // Text around the centre, either side of the playhead.
            EXPECT_TRUE(test::hasInk(image, QRect(cx - 120, r.top() + 30, 110, 20), Theme::background(), 30));
        }
    }
}

} // namespace
