// The waveform strip drawn into images and probed pixel by pixel. Positions
// follow from x = w/2 + pps × (s − t), pps = view width ÷ seconds visible.
#include "../support/WidgetTestSupport.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/DeckViews/WaveStrip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace qf;
using test::near;
using test::plus;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Silent bins (no band drawn) for `seconds` at `rate` bins per second.
std::shared_ptr<WaveformData> silence(double seconds, double rate = 150) {
    const auto n = std::size_t(seconds * rate);
    return std::make_shared<WaveformData>(rate, std::vector<float>(n), std::vector<float>(n), std::vector<float>(n),
                                          std::vector<float>(n));
}

struct Canvas {
    QSize size{1000, 81};
    double scale = 1;    // painter scale, to measure widths below a pixel
    double margin = 0;   // points left of the area (drawing outside it shows there)
    double originX = 0;  // the first point of the area shown
};

QImage render(const WaveStrip& strip, double t, Canvas c = {}, std::optional<QSize> areaSize = std::nullopt,
              std::optional<double> viewWidth = std::nullopt) {
    QImage image(c.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(c.scale, c.scale);
    p.translate(c.margin - c.originX, 0);
    const QSize area = areaSize.value_or(c.size);
    strip.draw(p, QSizeF(area), t, viewWidth);
    return image;
}

QColor over(QColor below, QColor above) {
    const double a = above.alphaF();
    return QColor::fromRgbF(float(below.redF() * (1 - a) + above.redF() * a),
                            float(below.greenF() * (1 - a) + above.greenF() * a),
                            float(below.blueF() * (1 - a) + above.blueF() * a));
}

const QColor centreLine() { return over(Theme::background(), QColor::fromRgbF(1, 1, 1, 0.06f)); }

// Background everywhere but the centre row (h = 81: row 40).
void expectOnlyBackgroundAndCentreLine(const QImage& image) {
    const QColor bg = Theme::background(), line = centreLine();
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!near(image.pixelColor(x, y), y == 40 ? line : bg, 1)) ++wrong;
    EXPECT_EQ(wrong, 0);
}

WaveStrip decorated(std::shared_ptr<const WaveformData> wave, double secondsVisible) {
    WaveStrip s;
    s.waveform = std::move(wave);
    s.secondsVisible = secondsVisible;
    s.grid = BeatGrid(120, 0, 4);
    s.cues = {{5, Theme::cueColors()[0], 1}};
    s.cuePoint = 5;
    s.loop = ClosedRange<double>{4, 6};
    s.loopActive = true;
    s.sections = {{SectionKind::drop, 0, 8, 0, 16, 1}};
    return s;
}

TEST(WaveStrip, WithoutWaveformOrSecondsOnlyBackgroundAndCentreLine) {
    struct Case {
        const char* name;
        bool wave;
        double seconds;
        double time;
    };
    for (const Case& c : {Case{"no waveform", false, 10, 5}, Case{"zero seconds", true, 0, 5},
                          Case{"negative seconds", true, -3, 5}, Case{"NaN seconds", true, nan, 5}}) {
        SCOPED_TRACE(c.name);
        auto wave = silence(20);
        wave->low.assign(wave->low.size(), 1.f);
        const WaveStrip s = decorated(c.wave ? wave : nullptr, c.seconds);
        expectOnlyBackgroundAndCentreLine(render(s, c.time));
    }
}

TEST(WaveStrip, DegenerateInputDrawsWithoutFault) {
    auto wave = silence(20);
    wave->low.assign(wave->low.size(), 0.5f);
    WaveStrip s = decorated(wave, 10);
    // A NaN or infinite time is drawn as time 0: the same picture.
    const QImage atZero = render(s, 0);
    EXPECT_EQ(render(s, nan), atZero);
    EXPECT_EQ(render(s, inf), atZero);
    EXPECT_EQ(render(s, -inf), atZero);
    // A zero-size area, an empty waveform, a zero view width: no crash.
    (void)render(s, 1, {}, QSize(0, 0));
    (void)render(s, 1, {}, QSize(1000, 0));
    s.waveform = std::make_shared<WaveformData>(WaveformData::empty());
    (void)render(s, 1);
    s.waveform = wave;
    expectOnlyBackgroundAndCentreLine(render(WaveStrip{.waveform = wave, .secondsVisible = 10}, 1, {}, {}, 0.0));
    // Cue colours beyond 0-7 are masked by the view; a section ending before
    // it starts still draws a 1-point bar.
    s.sections = {{SectionKind::intro, 0, 4, 6, 2, 1}};
    const QImage backwards = render(s, 5);
    EXPECT_TRUE(near(backwards.pixelColor(600, 79), Theme::sectionColor(SectionKind::intro), 2));
}

// At 150 bins per second, width 1000: 10 s is 1.5 bins per point, each bin a
// column 1/1.5 + 0.4 points wide; 60 s is 9 bins per point, columns of 9
// bins 1.4 points wide. Drawn ten times larger to measure the widths.
TEST(WaveStrip, ColumnWidthsAndBinsPerColumn) {
    const QColor bg = Theme::background(), low = plus(bg, Theme::waveLow());
    const Canvas big{QSize(400, 200), 10, 0, 490}; // points 490…530 of the area, h = 20
    const QSize area(1000, 20);
    const auto lowRun = [&](const QImage& image, int y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) run += near(image.pixelColor(x, y), low, 2) ? 1 : 0;
        return run;
    };

    {
        auto wave = silence(20);
        const int j = 1500; // t = 10 s puts bin 1500 at x = 500
        wave->low[std::size_t(j)] = 1.0f;
        wave->low[std::size_t(j + 1)] = 0.5f;
        WaveStrip s{.waveform = wave, .secondsVisible = 10};
        const QImage image = render(s, 10, big, area);
        // ×10: bin j spans x 500…501.067 (pixels 100…110), from row 6 to 193
        // (a = 10 × 0.94 = 9.4); bin j+1 from 500.667, rows 53…146.
        EXPECT_EQ(lowRun(image, 10), 11); // bin j alone: 1/1.5 + 0.4 points
        // Both, 500 … 501.733: one band, so where the two overlap
        // (500.667 … 501.067) the colour is not added twice.
        EXPECT_EQ(lowRun(image, 80), 17);
        EXPECT_TRUE(near(image.pixelColor(115, 80), low, 2));
        EXPECT_TRUE(near(image.pixelColor(115, 50), bg, 2));
        EXPECT_TRUE(near(image.pixelColor(99, 80), bg, 2));
    }
    {
        auto wave = silence(60);
        // Column 100: bins 900…908; t = 6 s puts bin 900 at x = 500.
        for (int b = 900; b < 909; ++b) wave->low[std::size_t(b)] = 0.2f;
        wave->low[908] = 1.0f; // the column takes the loudest of its nine bins
        WaveStrip s{.waveform = wave, .secondsVisible = 60};
        const QImage image = render(s, 6, big, area);
        EXPECT_EQ(lowRun(image, 10), 14); // 1.4 points at full height
        EXPECT_TRUE(near(image.pixelColor(101, 10), low, 2));
        EXPECT_EQ(lowRun(image, 80), 14);
        EXPECT_TRUE(near(image.pixelColor(116, 80), bg, 2)); // the next column is silent
    }
}

TEST(WaveStrip, OverlappingBandsAddTheirColours) {
    auto wave = silence(20);
    for (std::size_t b = 0; b < wave->low.size(); ++b) {
        wave->low[b] = 0.9f;
        wave->mid[b] = 0.5f;
        wave->high[b] = 0.2f;
    }
    const WaveStrip s{.waveform = wave, .secondsVisible = 10};
    const QImage image = render(s, 10);
    const QColor bg = Theme::background();
    // a = 40.5 × 0.94 = 38.07: low reaches 34.3, mid 19.0, high 7.6 from the centre 40.5.
    EXPECT_TRUE(near(image.pixelColor(700, 10), plus(bg, Theme::waveLow()), 2));
    EXPECT_TRUE(near(image.pixelColor(700, 25), plus(plus(bg, Theme::waveLow()), Theme::waveMid()), 2));
    EXPECT_TRUE(near(image.pixelColor(700, 36),
                     plus(plus(plus(bg, Theme::waveLow()), Theme::waveMid()), Theme::waveHigh()), 2));
    EXPECT_TRUE(near(image.pixelColor(700, 2), bg, 1));
}

TEST(WaveStrip, BarsOfAtMostAThirdOfAPointAreLeftOut) {
    // a = 38.07: 0.0075 gives 0.29 points (absent), 0.01 gives 0.38 (drawn).
    for (auto [value, drawn] : {std::pair{0.0075f, false}, std::pair{0.01f, true}}) {
        SCOPED_TRACE(value);
        auto wave = silence(20);
        wave->low.assign(wave->low.size(), value);
        const QImage image = render(WaveStrip{.waveform = wave, .secondsVisible = 10}, 10);
        const QColor expected = drawn ? plus(centreLine(), Theme::waveLow()) : centreLine();
        EXPECT_TRUE(near(image.pixelColor(700, 40), expected, 2));
    }
}

TEST(WaveStrip, BeforeTheTrackStartNoBars) {
    auto wave = silence(20);
    wave->low.assign(wave->low.size(), 1.f);
    const QImage image = render(WaveStrip{.waveform = wave, .secondsVisible = 10}, 0);
    EXPECT_TRUE(near(image.pixelColor(400, 20), Theme::background(), 1));
    EXPECT_TRUE(near(image.pixelColor(600, 20), plus(Theme::background(), Theme::waveLow()), 2));
}

// Width 1024 at 8 s: 128 points per second, so 1280 BPM is a beat of exactly
// 6 points. t = anchor puts beat 0 (a downbeat, bar 1) at x = 512.
TEST(WaveStrip, GridNumbersAndTicksVanishWhenDense) {
    struct Case {
        double beatPx;
        std::int64_t beatsPerBar;
        bool numbers, ticks;
    };
    const QColor bg = Theme::background();
    for (const Case& c : {Case{9.5, 4, true, true}, Case{6.5, 6, true, true}, Case{6, 6, false, false},
                          Case{5, 8, true, false}, Case{1.5, 4, false, false}}) {
        SCOPED_TRACE(c.beatPx);
        WaveStrip s{.waveform = silence(60), .secondsVisible = 8};
        s.grid = BeatGrid(7680 / c.beatPx, 0, c.beatsPerBar);
        s.cuePoint = 100;
        const QImage image = render(s, 0, {QSize(1024, 200)});
        // Bar line: always, full height.
        EXPECT_FALSE(near(image.pixelColor(512, 60), bg, 4));
        // Beat 1's tick at the top (rows 0…28), never in the middle.
        const int tickX = int(std::floor(512 + c.beatPx));
        EXPECT_EQ(!near(image.pixelColor(tickX, 3), bg, 4), c.ticks);
        EXPECT_TRUE(near(image.pixelColor(tickX, 60), bg, 4));
        // The bar number "1" right of the bar line, centred on h − 8, between
        // the bar line and the next tick.
        bool ink = false;
        const int nextLine = c.ticks ? tickX : int(std::floor(512 + c.beatPx * double(c.beatsPerBar) - 0.5));
        for (int x = 514; x < std::min(nextLine - 1, 521); ++x)
            for (int y = 186; y <= 198; ++y) ink = ink || !near(image.pixelColor(x, y), bg, 30);
        EXPECT_EQ(ink, c.numbers);
    }
}

TEST(WaveStrip, GridWithABadTempoIsNotDrawn) {
    for (double bpm : {0.0, -120.0, nan, inf}) {
        SCOPED_TRACE(bpm);
        WaveStrip s{.waveform = silence(20), .secondsVisible = 10};
        s.grid = BeatGrid::unnormalized(bpm, 0, 4);
        s.cuePoint = 100;
        expectOnlyBackgroundAndCentreLine(render(s, 0));
    }
    // A bar count below 1 counts as 1 (every beat a downbeat), never a fault.
    WaveStrip s{.waveform = silence(20), .secondsVisible = 10};
    s.grid = BeatGrid::unnormalized(120, 0, 0);
    s.cuePoint = 100;
    EXPECT_FALSE(near(render(s, 0).pixelColor(550, 60), Theme::background(), 4)); // beat 1 at 550: a bar line
}

TEST(WaveStrip, BarNumbersCountFromTheAnchor) {
    // Bars of 200 points: bar 1 at the anchor (x 500), bar 0 before it (x 300),
    // bar −1 before that (x 100), bar 2 after it (x 700).
    WaveStrip s{.waveform = silence(60), .secondsVisible = 10};
    s.grid = BeatGrid::unnormalized(120, 10, 4);
    const QImage one = render(s, 10, {QSize(1000, 200)});
    const auto inkAt = [&](const QImage& image, int x0) {
        int n = 0;
        for (int x = x0 + 2; x <= x0 + 16; ++x)
            for (int y = 186; y <= 198; ++y) n += !near(image.pixelColor(x, y), Theme::background(), 30);
        return n;
    };
    // "−1" is wider than "0": more ink; every bar has its number.
    for (int x : {100, 300, 500, 700, 900}) EXPECT_GT(inkAt(one, x), 0) << x;
    EXPECT_GT(inkAt(one, 100), inkAt(one, 500));
}

// Drawn with 200 points of room left of the area: what the strip draws just
// outside it shows there.
TEST(WaveStrip, MarksJustOutsideTheAreaAreStillDrawn) {
    const Canvas room{QSize(1200, 81), 1, 200, 0};
    const auto ink = [](const QImage& image, QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        return n;
    };
    const QRect leftRoom(0, 0, 200, 81);
    // Time 5 at the centre: x = 500 + 100 × (s − 5).
    const auto at = [](double x) { return 5 + (x - 500) / 100; };
    struct Case {
        const char* name;
        std::function<void(WaveStrip&)> set;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"cue flag at -19", [&](WaveStrip& s) { s.cues = {{at(-19), Theme::cueColors()[2], 1}}; }, true},
        {"cue flag at -21", [&](WaveStrip& s) { s.cues = {{at(-21), Theme::cueColors()[2], 1}}; }, false},
        {"cue point at -10", [&](WaveStrip& s) { s.cuePoint = at(-10); }, true},
        {"cue point at -10.5", [&](WaveStrip& s) { s.cuePoint = at(-10.5); }, false},
        {"section ended at -79",
         [&](WaveStrip& s) { s.sections = {{SectionKind::verse, 0, 8, at(-300), at(-79), 1}}; }, true},
        {"section ended at -81",
         [&](WaveStrip& s) { s.sections = {{SectionKind::verse, 0, 8, at(-300), at(-81), 1}}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveStrip s{.waveform = silence(20), .secondsVisible = 10};
        s.cuePoint = 100; // far right, out of the way
        c.set(s);
        EXPECT_EQ(ink(render(s, 5, room, QSize(1000, 81)), leftRoom) > 0, c.drawn);
    }
}

TEST(WaveStrip, CueFlagsAndCuePointInPlace) {
    WaveStrip s{.waveform = silence(20), .secondsVisible = 10};
    s.cues = {{6.0075, Theme::cueColors()[5], 3}}; // x = 600.75: its line covers pixel 600
    s.cuePoint = 7.005;                           // x = 700.5: its line covers pixel 700
    const QImage image = render(s, 5);
    const QColor flag = Theme::cueColors()[5];
    EXPECT_TRUE(near(image.pixelColor(600, 60), flag, 2));   // the line
    EXPECT_TRUE(near(image.pixelColor(611, 10), flag, 2));   // the flag, right of the line
    EXPECT_TRUE(near(image.pixelColor(615, 10), Theme::background(), 2));
    bool black = false; // the pad number in black inside the flag
    for (int x = 602; x < 612; ++x)
        for (int y = 1; y < 11; ++y) black = black || image.pixelColor(x, y).value() < 60;
    EXPECT_TRUE(black);
    EXPECT_TRUE(near(image.pixelColor(700, 2), Theme::cue(), 2)); // the triangle
    EXPECT_TRUE(near(image.pixelColor(700, 60), over(Theme::background(), [] {
        QColor c = Theme::cue();
        c.setAlphaF(0.8f);
        return c;
    }()), 3));
}

TEST(WaveStrip, LoopShadeAndEdges) {
    WaveStrip s{.waveform = silence(20), .secondsVisible = 10};
    s.loop = ClosedRange<double>{6, 8}; // x 600…800
    s.cuePoint = 100;
    for (bool active : {true, false}) {
        SCOPED_TRACE(active);
        s.loopActive = active;
        const QImage image = render(s, 5);
        QColor inside = Theme::loopColor, edge = Theme::loopColor;
        inside.setAlphaF(active ? 0.18f : 0.07f);
        edge.setAlphaF(active ? 0.9f : 0.4f);
        EXPECT_TRUE(near(image.pixelColor(700, 20), over(Theme::background(), inside), 2));
        EXPECT_TRUE(near(image.pixelColor(600, 20), over(over(Theme::background(), inside), edge), 3));
    }
}

TEST(WaveStrip, MonoLookIsTheSameOnBothDecksDeckLookIsNot) {
    auto wave = silence(20);
    for (std::size_t b = 0; b < wave->low.size(); ++b) {
        wave->low[b] = float(b % 7) / 7;
        wave->mid[b] = float(b % 5) / 6;
        wave->high[b] = float(b % 3) / 4;
    }
    WaveStrip s{.waveform = wave, .secondsVisible = 10};
    const auto picture = [&](WaveformColors colors, int deck) {
        s.look = {colors, deck};
        return render(s, 8);
    };
    EXPECT_EQ(picture(WaveformColors::mono, 0), picture(WaveformColors::mono, 1));
    EXPECT_NE(picture(WaveformColors::deck, 0), picture(WaveformColors::deck, 1));
    EXPECT_NE(picture(WaveformColors::spectrum, 0), picture(WaveformColors::mono, 0));

    const auto deckBands = WaveLook{WaveformColors::deck, 1}.bandColors();
    EXPECT_EQ(deckBands.low.rgb(), Theme::deckAccent(1).rgb());
    EXPECT_NEAR(deckBands.low.alphaF(), 0.62, 0.01);
    EXPECT_NEAR(deckBands.mid.alphaF(), 0.42, 0.01);
    EXPECT_EQ(deckBands.high.rgb(), QColor(Qt::white).rgb());
    const auto mono = WaveLook{WaveformColors::mono, 0}.bandColors();
    EXPECT_NEAR(mono.low.redF(), 0.42, 0.005);
    EXPECT_NEAR(mono.mid.greenF(), 0.30, 0.005);
    EXPECT_NEAR(mono.high.blueF(), 0.28, 0.005);
}

TEST(WaveStrip, EqualityCoversEveryField) {
    auto wave = silence(5);
    WaveStrip base = decorated(wave, 10);
    // The same bins in another copy: equal.
    WaveStrip copy = base;
    copy.waveform = std::make_shared<WaveformData>(*wave);
    EXPECT_TRUE(copy == base);
    const std::vector<std::pair<const char*, std::function<void(WaveStrip&)>>> changes = {
        {"bins", [](WaveStrip& s) { auto w = std::make_shared<WaveformData>(*s.waveform); w->peak[0] = 1; s.waveform = w; }},
        {"no waveform", [](WaveStrip& s) { s.waveform = nullptr; }},
        {"seconds", [](WaveStrip& s) { s.secondsVisible = 15; }},
        {"grid", [](WaveStrip& s) { s.grid = BeatGrid(121, 0, 4); }},
        {"no grid", [](WaveStrip& s) { s.grid.reset(); }},
        {"cue colour", [](WaveStrip& s) { s.cues[0].color = Theme::cueColors()[1]; }},
        {"cue position", [](WaveStrip& s) { s.cues[0].position = 5.5; }},
        {"cue point", [](WaveStrip& s) { s.cuePoint = 1; }},
        {"loop", [](WaveStrip& s) { s.loop = ClosedRange<double>{4, 7}; }},
        {"loop active", [](WaveStrip& s) { s.loopActive = false; }},
        {"sections", [](WaveStrip& s) { s.sections.clear(); }},
        {"look", [](WaveStrip& s) { s.look.colors = WaveformColors::mono; }},
        {"look deck", [](WaveStrip& s) { s.look.deck = 1; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        WaveStrip changed = base;
        change(changed);
        EXPECT_FALSE(changed == base);
    }
}

} // namespace
