// The pad block and its hot-cue page: beat labels and mode texts, the pad
// face's pixels, the mode chips, the header's fitting, the hot-cue pads
// (faces, texts, clicks, menus, loop switch, rename), and cue edits coming
// back from the real library with their undo steps.
#include "PadTestSupport.h"
#include "WidgetTestSupport.h"
#include "ZentropeUI/DeckViews/FXRow.h"
#include "AppTestSupport.h"
#include "../support/UndoSteps.h"

#include "Desktop/Modifiers.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <limits>

namespace performance_pads_tests {
namespace {

using namespace qf;
using test::settle;
using Mode = DeckViewModel::PadMode;

using test::over;
// Changes its own copy of the colour. The tests pass the result to over() to work out the opaque
// colour that a translucent layer should give on a known background.
QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

// From 1 beat up the fraction is cut off, so 1.5 reads "1". Below 1 the label is 1 over the whole
// part of the reciprocal: 1 / 0.3 = 3.33 gives "1/3" and 1 / 0.75 = 1.33 gives "1/1". Zero,
// negative and non-finite counts have no label and read as a dash.
TEST(PadTexts, BeatLabels) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        double beats;
        const char* text;
    } rows[] = {{1.0 / 32, "1/32"}, {1.0 / 16, "1/16"}, {0.125, "1/8"}, {0.5, "1/2"},  {1, "1"},   {1.5, "1"},
                {0.3, "1/3"},       {0.75, "1/1"},      {128, "128"},   {0, "\u2014"}, {-1, "\u2014"}, {nan, "\u2014"},
                {inf, "\u2014"}};
    for (const auto& row : rows) {
        EXPECT_EQ(PerformancePadsView::beatLabel(row.beats), QString::fromUtf8(row.text)) << row.beats;
    }
    // A huge count is printed whole, never through an integer.
    EXPECT_EQ(PerformancePadsView::beatLabel(1e20), "100000000000000000000");
}

// These are the literal texts. The chip tests compare their tooltips with modeHelp() itself, so a
// changed wording shows up here and not there.
TEST(PadTexts, ModeHelp) {
    EXPECT_EQ(PerformancePadsView::modeHelp(Mode::fx),
              "Effects: echo, echo out, reverb, flanger, phaser, crush, trans, ping pong, sweep, brake, noise");
    EXPECT_EQ(PerformancePadsView::modeHelp(Mode::hotCue),
              "Hot cues: click an empty pad to set one, a set pad to jump there. The loop switch on a pad makes it a "
              "saved loop.");
    EXPECT_EQ(PerformancePadsView::modeHelp(Mode::loop),
              "Loops of \u215b to 16 beats, plus loop in/out and the loop length selector (1/32 to 128 beats)");
    EXPECT_EQ(PerformancePadsView::modeHelp(Mode::roll),
              "Hold a pad to repeat a short piece; let go and the track is back where it would have been");
    EXPECT_EQ(PerformancePadsView::modeHelp(Mode::slicer),
              "The next beats cut into 8 slices: hold a pad to repeat that slice; let go and the track carries on in "
              "time");
    EXPECT_EQ(PerformancePadsView::modeHelp(Mode::jump),
              "Jump back or forward 1, 4, 8 or 16 beats, staying on the beat");
}

// ---- PadFace -----------------------------------------------------------------------

struct FaceImage {
    // m leaves a border of 10 px around the 60 by 36 face, room for the glow that is drawn outside
    // the pad's shape.
    static constexpr int w = 60, h = 36, m = 10;
    QImage image;
    QColor panel;
    explicit FaceImage(const PadFace& face, bool transparent = false) {
        panel = Theme::panel();
        image = QImage(w + 2 * m, h + 2 * m, QImage::Format_ARGB32_Premultiplied);
        // On the panel colour the translucent layers blend as they do on screen. On a transparent
        // background the alpha of a pixel shows whether anything was drawn there at all.
        image.fill(transparent ? QColor(Qt::transparent) : panel);
        QPainter p(&image);
        PadFace::paint(p, QRectF(m, m, w, h), face);
    }
    // Takes coordinates of the face itself and adds the border, so (0, 0) is the pad's own top
    // left corner.
    QColor at(int x, int y) const { return image.pixelColor(x + m, y + m); }
    // The pixel of the title furthest from the fill: the ink's full coverage.
    QColor inkIn(QRect r, QColor fill) const {
        // Smoothed glyph edges are mixes of ink and fill, so the pixel with the largest summed
        // channel difference comes closest to the pure ink. Starting from -1 takes the first pixel
        // in any case, and an empty rectangle returns the fill.
        QColor best = fill;
        int most = -1;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = at(x, y);
                const int d = std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                              std::abs(c.blue() - fill.blue());
                if (d > most) most = d, best = c;
            }
        return best;
    }
};

TEST(PadFacePixels, FillBorderAndInkByState) {
    const QColor tint = Theme::cueColors()[0];
    const QColor panel = Theme::panel();
    // Expected colours are built up in drawing order: black at 0.4 over the panel gives the fill,
    // and border and ink are then blended over that fill and not over the panel.
    const QColor dark = over(withAlpha(Qt::black, 0.4), panel);
    const struct {
        const char* what;
        bool lit, dim, empty, white;
        QColor fill, border, ink;
    } rows[] = {
        {"lit", true, false, false, false, tint, tint, Qt::black},
        {"plain", false, false, false, false, dark, over(withAlpha(tint, 0.35), dark), over(withAlpha(Qt::white, 0.7), dark)},
        {"dim", false, true, false, false, dark, over(withAlpha(tint, 0.12), dark), over(withAlpha(Qt::white, 0.5), dark)},
        {"empty", false, false, true, true, panel, over(withAlpha(Qt::white, 0.12), panel),
         over(withAlpha(Qt::white, 0.5), panel)},
    };
    for (const auto& row : rows) {
        PadFace face;
        // No colour stands for a pad without a tint. Its border is then made of white instead,
        // which the row for the empty pad expects.
        face.color = row.white ? std::nullopt : std::optional<QColor>(tint);
        face.lit = row.lit;
        face.dim = row.dim;
        face.empty = row.empty;
        // The face is first drawn without a title, so that the pixel in the middle shows the fill
        // and not part of a letter. The second probe sits on the leftmost column, where the border
        // runs.
        FaceImage blank(face);
        EXPECT_TRUE(test::isColour(blank.image, QPoint(FaceImage::m + 30, FaceImage::m + 18), row.fill, 3)) << row.what;
        EXPECT_TRUE(test::isColour(blank.image, QPoint(FaceImage::m, FaceImage::m + 18), row.border, 4)) << row.what;
        face.title = QStringLiteral("HH");
        FaceImage titled(face);
        const QColor ink = titled.inkIn(QRect(20, 12, 20, 12), row.fill);
        // The three channel differences are summed and may reach 24, which leaves room for letters
        // whose strokes do not cover a whole pixel.
        EXPECT_LE(std::abs(ink.red() - row.ink.red()) + std::abs(ink.green() - row.ink.green()) +
                      std::abs(ink.blue() - row.ink.blue()),
                  24)
            << row.what << " ink " << ink.name().toStdString() << " want " << row.ink.name().toStdString();
    }
}

TEST(PadFacePixels, RingGlowAndLightInk) {
    const QColor tint = Theme::cueColors()[0];
    PadFace face;
    face.color = tint;
    face.ring = true;
    FaceImage ringed(face);
    // The 2-point ring of white at 0.95 inside the edge, over the border.
    EXPECT_TRUE(test::isColour(ringed.image, QPoint(FaceImage::m + 1, FaceImage::m + 18),
                               over(withAlpha(Qt::white, 0.95), over(withAlpha(Qt::black, 0.4), Theme::panel())), 6));

    // Lit, the tint glows outside the shape; not lit, nothing is drawn there.
    face.ring = false;
    face.lit = true;
    FaceImage lit(face, true);
    // Two pixels left of the face lies outside its shape, so on the transparent background an
    // alpha above 20 can come from the glow alone.
    const QColor outside = lit.image.pixelColor(FaceImage::m - 2, FaceImage::m + 18);
    EXPECT_GT(outside.alpha(), 20);
    EXPECT_TRUE(test::isColour(lit.image, QPoint(FaceImage::m - 2, FaceImage::m + 18), tint, 8));
    face.lit = false;
    FaceImage unlit(face, true);
    // Probes on the left, above and on the right of the shape. Without light there must be no
    // trace of glow on any of the three sides.
    for (QPoint at : {QPoint(FaceImage::m - 2, FaceImage::m + 18), QPoint(FaceImage::m + 30, FaceImage::m - 2),
                      QPoint(FaceImage::m + FaceImage::w + 1, FaceImage::m + 18)})
        EXPECT_EQ(unlit.image.pixelColor(at).alpha(), 0);

    // On a light panel the ink turns from white to black at the same strength of 0.7, while the
    // fill is still black at 0.4 over the panel.
    ThemePalette light = ThemePalette::standard();
    light[ThemePalette::Role::panel] = QStringLiteral("#E8E8E8");
    Theme::apply(light);
    ASSERT_TRUE(Theme::panelIsLight());
    face.title = QStringLiteral("HH");
    FaceImage onLight(face);
    // The expected colours have to be worked out before the standard palette is put back, because
    // Theme::panel() reads the palette in force. The palette is shared by the whole process, so
    // later tests depend on its return.
    const QColor fill = over(withAlpha(Qt::black, 0.4), Theme::panel());
    const QColor ink = onLight.inkIn(QRect(20, 12, 20, 12), fill);
    const QColor want = over(withAlpha(Qt::black, 0.7), fill);
    Theme::apply(ThemePalette::standard());
    EXPECT_LE(std::abs(ink.red() - want.red()) + std::abs(ink.green() - want.green()) + std::abs(ink.blue() - want.blue()),
              24);
}

// ---- chips and the header ------------------------------------------------------------

TEST(PadBlock, SixChipsSwitchThePageAndTheFXDot) {
    // The labels are indexed by the value of the mode, so their order has to follow the enum. The
    // chips' x positions are collected in the order of allPadModes and must come out sorted from
    // left to right.
    test::PadRig r;
    const char* labels[] = {"HOT CUE", "LOOP", "ROLL", "SLICER", "JUMP", "FX"};
    std::vector<int> lefts;
    for (Mode m : DeckViewModel::allPadModes) {
        ModeChip* chip = r.view->modeChip(m);
        EXPECT_EQ(chip->text(), labels[int(m)]);
        EXPECT_EQ(chip->toolTip(), PerformancePadsView::modeHelp(m));
        lefts.push_back(chip->x());
    }
    EXPECT_TRUE(std::is_sorted(lefts.begin(), lefts.end()));
    EXPECT_TRUE(r.view->modeChip(Mode::hotCue)->isOn());
    // The click goes through the model: the chip sets padMode, and after settling the chips show
    // what the model says.
    test::click(r.view->modeChip(Mode::slicer));
    settle();
    EXPECT_EQ(r.deck.padMode(), Mode::slicer);
    EXPECT_TRUE(r.view->modeChip(Mode::slicer)->isOn());
    EXPECT_FALSE(r.view->modeChip(Mode::hotCue)->isOn());

    ModeChip* fx = r.view->modeChip(Mode::fx);
    // The dot tells that an effect is running while another page is open, so with all effects off
    // there is none.
    EXPECT_FALSE(fx->dot().has_value());
    r.deck.setFX(0, true);
    settle();
    ASSERT_TRUE(fx->dot().has_value());
    EXPECT_EQ(*fx->dot(), Theme::deckAccent(0));
    r.mode(Mode::fx);
    ASSERT_TRUE(fx->dot().has_value());
    // On its own page the FX chip is lit, and the dot changes from the deck's accent to black to
    // stay visible on it.
    EXPECT_EQ(*fx->dot(), QColor(Qt::black));
    // The FX page: no pad row, its own 36-point row, no header controls.
    EXPECT_FALSE(r.view->padRow()->isVisible());
    EXPECT_TRUE(r.view->fxRow()->isVisible());
    // The FX row reaches the glow margin past its 36-point pads, as the pad row does.
    EXPECT_EQ(r.view->fxRow()->pad(0)->height(), 36);
    EXPECT_EQ(r.view->fxRow()->height(), 36 + 2 * int(PerformancePadsView::margin));
    EXPECT_TRUE(r.view->modeControls(0).empty());
    // Its pixels: a black dot inside the lit chip.
    const QImage chip = fx->grab().toImage();
    const QSize s = fx->size();
    // The dot is probed 8 px in from the chip's right edge at half its height. The wide tolerance
    // allows for the smoothed edge of such a small circle.
    EXPECT_TRUE(test::isColour(chip, QPoint(s.width() - 8, s.height() / 2), Qt::black, 30));
    r.mode(Mode::hotCue);
    const QImage off = fx->grab().toImage();
    EXPECT_TRUE(test::isColour(off, QPoint(s.width() - 8, s.height() / 2), Theme::deckAccent(0), 30));
}

// The second argument leaves the deck without a track. Pads then have nothing to act on, but pages
// can still be changed and the loop and slicer controls still be used.
TEST(PadBlock, WithoutATrackOnlyThePadsAreDisabled) {
    test::PadRig r(true, false);
    for (int i = 1; i <= 8; ++i) EXPECT_FALSE(r.pad(i)->isEnabled()) << i;
    for (Mode m : DeckViewModel::allPadModes) EXPECT_TRUE(r.view->modeChip(m)->isEnabled());
    r.mode(Mode::loop);
    EXPECT_TRUE(r.view->loopInChip()->isEnabled());
    EXPECT_TRUE(r.view->loopOutChip()->isEnabled());
    r.mode(Mode::slicer);
    EXPECT_TRUE(r.view->slicerControl()->isEnabled());
}

// The header picks the richest set of controls that fits beside the chips with a gap of 12. Detail
// 0 shows them all, 1 drops some and 2 keeps the length selector alone. If even that does not fit,
// the controls get a second line and return to detail 0, since there is room for all of them
// there.
TEST(PadBlock, TheHeaderFitsFromWidthsAlone) {
    test::PadRig r;
    const double chips = r.view->chipsWidth();
    r.mode(Mode::loop);
    const double c0 = r.view->controlsWidth(0);
    const double c1 = r.view->controlsWidth(1);
    EXPECT_EQ(r.view->controlsWidth(2), LoopLengthSelector::selectorWidth);
    EXPECT_LT(c1, c0);
    using A = PerformancePadsView::Arrangement;
    // The widths come in pairs around a limit: at the exact sum the set still fits, and one less
    // moves on to the next. 74 is the width of the selector. Roll and jump have no header
    // controls, so even 100 keeps one line.
    const struct {
        Mode mode;
        double width;
        A want;
    } rows[] = {
        {Mode::loop, chips + 12 + c0, {0, false}},
        {Mode::loop, chips + 12 + c0 - 1, {1, false}},
        {Mode::loop, chips + 12 + c1 - 1, {2, false}},
        {Mode::loop, chips + 12 + 74, {2, false}},
        {Mode::loop, chips + 12 + 74 - 1, {0, true}},
        {Mode::hotCue, chips + 12 + 74, {0, false}},
        {Mode::hotCue, chips + 12 + 74 - 1, {0, true}},
        {Mode::roll, 100, {0, false}},
        {Mode::jump, 100, {0, false}},
    };
    for (const auto& row : rows) {
        // arrangementFor() depends on the page as well as on the width, so the mode has to be set
        // before it is asked.
        r.mode(row.mode);
        EXPECT_EQ(r.view->arrangementFor(row.width), row.want) << int(row.mode) << " at " << row.width;
    }

    // On screen: loop at the fullest width shows the arrows on one line.
    r.mode(Mode::loop);
    r.setWidth(chips + 12 + c0);
    settle();
    EXPECT_EQ(r.view->arrangement(), (A{0, false}));
    EXPECT_TRUE(r.view->moveBackChip()->isVisible());
    EXPECT_EQ(r.view->moveForwardChip()->y(), r.view->modeChip(Mode::hotCue)->y());
    // One pixel short of the full set hides the arrows that move the loop, while the reloop chip
    // stays.
    r.setWidth(chips + 12 + c0 - 1);
    settle();
    EXPECT_FALSE(r.view->moveBackChip()->isVisible());
    EXPECT_TRUE(r.view->reloopChip()->isVisible());
    // Two lines: the fullest controls under the chips, aligned right; 98 high.
    int told = 0;
    // The callback is set after the earlier width changes, which all stayed on one line. It
    // therefore counts two events: the switch to two lines and, further down, the return to one.
    r.view->onHeightChange = [&] { ++told; };
    r.setWidth(chips + 12 + 74 - 1);
    settle();
    EXPECT_EQ(r.view->arrangement(), (A{0, true}));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(r.view->sizeHint().height(), 98 + 2 * int(PerformancePadsView::margin));
    EXPECT_TRUE(r.view->moveForwardChip()->isVisible());
    const QRect right = r.view->moveForwardChip()->geometry();
    // QRect::right() and bottom() name the last pixel inside, so 1 is added to get the edge. The
    // last control ends at the margin, and the second line starts 4 px below the chips.
    EXPECT_EQ(right.right() + 1, r.view->width() - int(PerformancePadsView::margin));
    EXPECT_EQ(right.top(), r.view->modeChip(Mode::hotCue)->geometry().bottom() + 1 + 4);
    // The pads are 36 high and stand at the bottom of the block, so with 98 in all they begin 62
    // below the margin.
    EXPECT_EQ(r.view->pad(0)->mapTo(r.view.get(), QPoint()).y(), int(PerformancePadsView::margin) + 98 - 36);
    // Roll has no controls: one line whatever the width.
    r.mode(Mode::roll);
    // The width is still the narrow one that gave the loop page two lines. Only the page has
    // changed, and the height falls back from 98 to 68.
    EXPECT_EQ(r.view->arrangement(), (A{0, false}));
    EXPECT_EQ(told, 2);
    EXPECT_EQ(r.view->sizeHint().height(), 68 + 2 * int(PerformancePadsView::margin));
}

// ---- hot cues ----------------------------------------------------------------------

struct CueRig : test::PadRig {
    // Fills four slots and leaves slot 4, which is pad 5, empty. Slot 2 is a saved loop of 4
    // beats, the others are plain cues. The colour indexes 9 and -1 lie outside the eight cue
    // colours on purpose.
    CueRig(bool grid = true) : PadRig(grid) {
        store(HotCue(0, 83, 0));
        store(HotCue(1, 45.8, 9, "Drop"));
        store(HotCue(2, 83, 2, "Outro", 4.0));
        store(HotCue(3, 12, -1));
    }
};

// A pad shows its label, or its number when there is none, above the time. 83 s reads 1:23 and
// 45.8 s is rounded to 0:46. A saved loop adds its length in beats. Rows with a null tooltip or
// name leave that text unchecked.
TEST(HotCuePads, FacesTooltipsAndNames) {
    CueRig r;
    const auto& colours = Theme::cueColors();
    const struct {
        int pad;
        const char* title;
        std::optional<const char*> subtitle;
        std::optional<QColor> colour;
        const char* tooltip;
        const char* name;
    } rows[] = {
        {1, "1", "1:23", colours[0],
         "Jump to hot cue 1. The \u21bb switch makes it a saved loop of the loop length. Alt-click or right-click to "
         "delete.",
         "Hot cue 1"},
        {2, "Drop", "0:46", colours[1], nullptr, "Hot cue 2 Drop"},
        {3, "Outro", "1:23  \u21bb4", colours[2],
         "Saved loop: 4 beats from 1:23. Click to loop it, again to leave the loop. The \u21bb switch makes it a plain "
         "cue. Alt-click or right-click to delete.",
         "Saved loop 3 Outro"},
        {4, "4", "0:12", colours[7], nullptr, nullptr},
        {5, "5", std::nullopt, std::nullopt, "Set hot cue 5 at the playhead", "Empty hot cue 5"},
    };
    for (const auto& row : rows) {
        const PadFace& f = r.pad(row.pad)->face;
        EXPECT_EQ(f.title, row.title) << row.pad;
        EXPECT_EQ(f.subtitle.has_value(), row.subtitle.has_value()) << row.pad;
        // A row that expects a subtitle the pad does not have has already failed above. The check
        // keeps that failure from becoming a read of an empty value.
        if (row.subtitle && f.subtitle) {
            EXPECT_EQ(*f.subtitle, QString::fromUtf8(*row.subtitle)) << row.pad;
        }
        EXPECT_EQ(f.color, row.colour) << row.pad;
        EXPECT_EQ(f.lit, row.colour.has_value()) << row.pad;
        EXPECT_EQ(f.empty, !row.colour.has_value()) << row.pad;
        if (row.tooltip) {
            EXPECT_EQ(r.pad(row.pad)->toolTip(), QString::fromUtf8(row.tooltip)) << row.pad;
        }
        if (row.name) {
            EXPECT_EQ(r.pad(row.pad)->accessibleName(), QString::fromUtf8(row.name)) << row.pad;
        }
        // The switch is offered on set pads alone, since an empty pad has no cue to turn into a
        // loop.
        EXPECT_EQ(r.view->loopSwitch(row.pad - 1)->isVisible(), row.colour.has_value()) << row.pad;
    }
    // While a loop runs, an empty pad offers to store that loop instead of a cue at the playhead.
    r.looping(10, 12);
    EXPECT_EQ(r.pad(5)->toolTip(), "Save the running loop on pad 5");

    // On screen: pad 1 filled with its colour, pad 5 clear (the panel shows).
    const QImage shot = r.view->grab().toImage();
    // The probe sits near the pad's lower left corner, away from the texts in the middle, so it
    // meets the plain fill.
    const QPoint p1 = r.pad(1)->mapTo(r.view.get(), QPoint(6, r.pad(1)->height() - 4));
    EXPECT_TRUE(test::isColour(shot, p1, colours[0], 6));
    // Pad 4 has colour index -1, which wraps to the last of the eight colours.
    EXPECT_TRUE(test::isColour(shot, r.pad(4)->mapTo(r.view.get(), QPoint(6, r.pad(4)->height() - 4)), colours[7], 6));
}

// An index outside the list wraps around the eight colours: 9 gives 1, -1 gives 7 and 1000003
// gives 3. The remainder of a negative number is negative in C++, so it needs a correction. The
// smallest int is a multiple of 8 and gives 0, and it has no positive counterpart, so a sign flip
// would overflow.
TEST(HotCuePads, BadColoursAndLabels) {
    test::PadRig r;
    const auto& colours = Theme::cueColors();
    const struct {
        int index;
        int want;
    } rows[] = {{9, 1}, {-1, 7}, {1000003, 3}, {std::numeric_limits<int>::min(), 0}};
    for (const auto& row : rows) {
        // The rig replaces the cue in slot 0 on each pass, so pad 1 shows one index after the
        // other.
        r.store(HotCue(0, 10, row.index));
        EXPECT_EQ(r.pad(1)->face.color, colours[std::size_t(row.want)]) << row.index;
    }
    // Marks and line breaks are plain text: the title keeps them as typed.
    r.store(HotCue(1, 10, 0, "<b>x</b>\nline"));
    EXPECT_EQ(r.pad(2)->face.title, "<b>x</b>\nline");
    PadFace face;
    face.title = r.pad(2)->face.title;
    face.empty = true;
    QImage image(160, 36, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    PadFace::paint(p, QRectF(0, 0, 160, 36), face);
    // The painter is ended before the pixels are read, so that all drawing has reached the image.
    p.end();
    // One line in the middle: the text drawn, and nothing in the top and bottom bands.
    EXPECT_TRUE(test::hasInk(image, QRect(10, 12, 140, 12), Qt::transparent, 20));
    const auto inkIn = [&](QRect band) {
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (image.pixelColor(x, y).alpha() > 40) return true;
        return false;
    };
    // The bands cover rows 3 to 7 and 28 to 32. A line break that took effect would spread the
    // title over two lines and could put ink there.
    EXPECT_FALSE(inkIn(QRect(4, 3, 152, 5)));
    EXPECT_FALSE(inkIn(QRect(4, 28, 152, 5)));
    // A label of nothing but spaces counts as none, so the pad shows its number.
    r.store(HotCue(2, 10, 0, "   "));
    EXPECT_EQ(r.pad(3)->face.title, "3");
}

// The saved loop on pad 3 starts at 83 s and lasts 4 beats, so it ends at 85 s. A running loop
// that is 1 ms off still counts as the same one, while a start 3 ms off does not.
TEST(HotCuePads, RingFollowsTheRunningSavedLoop) {
    CueRig r;
    const struct {
        double from, to;
        bool ring;
    } rows[] = {{83.001, 85.001, true}, {83.003, 85.0, false}, {83, 85, true}, {82.9, 85, false}};
    for (const auto& row : rows) {
        r.looping(row.from, row.to);
        EXPECT_EQ(r.pad(3)->face.ring, row.ring) << row.from;
    }
    r.deck.loopActive = false;
    settle();
    EXPECT_FALSE(r.pad(3)->face.ring);
    // Without a grid 4 beats have no length in seconds, so the running loop cannot be matched with
    // the saved one even at the same start.
    CueRig noGrid(false);
    noGrid.looping(83, 85);
    EXPECT_FALSE(noGrid.pad(3)->face.ring);
}

TEST(HotCuePads, ClicksSetJumpAndDelete) {
    {
        CueRig r;
        r.play(30.2);
        test::click(r.pad(5));
        ASSERT_EQ(r.library.saves.size(), 1u);
        const auto& s = r.library.saves.back();
        EXPECT_EQ(s.cue.slot, 4);
        // Quantize moves 30.2 s to the nearest beat at 30.0 s. A new cue takes the colour with the
        // number of its slot and has no label.
        EXPECT_NEAR(s.cue.position, 30.0, 1e-9);
        EXPECT_EQ(s.cue.colorIndex, 4);
        EXPECT_EQ(s.cue.label, "");
        EXPECT_EQ(s.actionName, "Set Hot Cue");
    }
    {
        CueRig r;
        r.play(11);
        r.looping(10, 12);
        test::click(r.pad(5));
        ASSERT_EQ(r.library.saves.size(), 1u);
        // With a loop running the pad stores the loop's start and not the playhead at 11 s. Its 2
        // s are saved as 4 beats.
        EXPECT_NEAR(r.library.saves.back().cue.position, 10, 1e-9);
        EXPECT_EQ(r.library.saves.back().cue.loopBeats, 4.0);
        EXPECT_EQ(r.library.saves.back().actionName, "Save Loop");
    }
    {
        CueRig r;
        r.stopAt(100);
        test::click(r.pad(2));
        ASSERT_EQ(r.h.fake->seeks.size(), 1u);
        // 45.8 s lies between two beats, and the jump goes to the stored position unchanged. On a
        // stopped deck the click also starts playback.
        EXPECT_NEAR(r.h.fake->seeks[0], 45.8, 1e-9);
        EXPECT_EQ(r.h.fake->plays, 1);
    }
    {
        CueRig r;
        bool alt = true;
        // The test answers the question whether Alt is held instead of the keyboard. The hook is
        // shared by the process, so it is cleared right after the clicks and later clicks count as
        // plain ones.
        desktop::setAltQueryForTesting([&] { return alt; });
        test::click(r.pad(2));
        test::click(r.pad(5));
        desktop::setAltQueryForTesting({});
        // One delete for the two Alt-clicks: the set pad loses its cue, while the empty pad
        // neither deletes nor sets one.
        ASSERT_EQ(r.library.deletes.size(), 1u);
        EXPECT_EQ(r.library.deletes[0].slot, 1);
        EXPECT_TRUE(r.library.saves.empty());
        EXPECT_EQ(r.h.fake->seeks.size() + r.h.fake->jumps.size(), 0u);
        // A right click opens the menu and runs no pad action.
        test::mouse(r.pad(2), QEvent::MouseButtonPress, r.centre(r.pad(2)), Qt::RightButton, Qt::RightButton);
        test::mouse(r.pad(2), QEvent::MouseButtonRelease, r.centre(r.pad(2)), Qt::RightButton, Qt::NoButton);
        EXPECT_EQ(r.h.fake->seeks.size() + r.h.fake->jumps.size() + std::size_t(r.h.fake->plays), 0u);
    }
}

// The items of a menu as texts ("-" a divider), "(off)" after a disabled one.
QStringList items(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)")));
    return out;
}
// Compares the whole text, ellipsis and beat count included, and returns null if no item has it.
// Most callers here use the result at once, so their texts must match the menu exactly.
QAction* item(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

TEST(HotCuePads, ContextMenus) {
    // The menu depends on the cue and on the current loop length. A saved loop of 4 beats gets no
    // item for changing its length while the length is 4, and gets one at 8. An empty pad has a
    // single item, whose text follows whether a loop is running.
    CueRig r;
    r.deck.loopLength = 4;
    settle();
    const QStringList plain{"Make Saved Loop (4 Beats)", "-", "Rename\u2026", "Color", "-", "Delete Hot Cue"};
    EXPECT_EQ(items(r.view->hotCueMenu(0)), plain);
    QMenu* colours = item(r.view->hotCueMenu(0), "Color")->menu();
    ASSERT_TRUE(colours);
    EXPECT_EQ(items(colours), (QStringList{"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Purple", "Pink"}));
    EXPECT_TRUE(item(r.view->hotCueMenu(0), "Delete Hot Cue")->property("destructive").toBool());
    EXPECT_EQ(items(r.view->hotCueMenu(2)),
              (QStringList{"Make Plain Cue", "-", "Rename\u2026", "Color", "-", "Delete Hot Cue"}));
    r.deck.loopLength = 8;
    settle();
    EXPECT_EQ(items(r.view->hotCueMenu(2)),
              (QStringList{"Change Loop to 8 Beats", "Make Plain Cue", "-", "Rename\u2026", "Color", "-",
                           "Delete Hot Cue"}));
    EXPECT_EQ(items(r.view->hotCueMenu(4)), QStringList{"Set Hot Cue Here"});
    r.looping(10, 12);
    EXPECT_EQ(items(r.view->hotCueMenu(4)), QStringList{"Save the Running Loop Here"});

    // Choosing items.
    r.deck.loopActive = false;
    r.deck.loopLength = 4;
    settle();
    // Each trigger uses the loop length of that moment: slot 0 becomes a loop of 4 beats, then
    // slot 2 is changed to 8. Making slot 2 plain stores no beats at all.
    item(r.view->hotCueMenu(0), "Make Saved Loop (4 Beats)")->trigger();
    r.deck.loopLength = 8;
    settle();
    item(r.view->hotCueMenu(2), "Change Loop to 8 Beats")->trigger();
    item(r.view->hotCueMenu(2), "Make Plain Cue")->trigger();
    item(item(r.view->hotCueMenu(1), "Color")->menu(), "Blue")->trigger();
    item(r.view->hotCueMenu(3), "Delete Hot Cue")->trigger();
    ASSERT_EQ(r.library.saves.size(), 4u);
    const struct {
        const char* name;
        int slot;
        std::optional<double> beats;
        int colour;
    } want[] = {{"Make Saved Loop", 0, 4.0, 0}, {"Change Loop Length", 2, 8.0, 2}, {"Make Plain Cue", 2, std::nullopt, 2},
                {"Change Cue Color", 1, std::nullopt, 5}};
    // The saves arrive in the order of the triggers. "Blue" is the sixth colour, index 5, and the
    // edits of the loop length leave the colour as it was.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.library.saves[i].actionName, want[i].name);
        EXPECT_EQ(r.library.saves[i].cue.slot, want[i].slot) << i;
        EXPECT_EQ(r.library.saves[i].cue.loopBeats, want[i].beats) << i;
        EXPECT_EQ(r.library.saves[i].cue.colorIndex, want[i].colour) << i;
    }
    ASSERT_EQ(r.library.deletes.size(), 1u);
    EXPECT_EQ(r.library.deletes[0].slot, 3);

    CueRig noGrid(false);
    // A new saved loop needs beats, so without a grid the item stays in the menu but is disabled.
    EXPECT_EQ(items(noGrid.view->hotCueMenu(0)).first(), "Make Saved Loop (4 Beats) (off)");
}

// The switch is a small widget of its own on top of the pad. It turns a cue into a saved loop of
// the current length and back, and its click must not reach the pad underneath.
TEST(HotCuePads, TheLoopSwitch) {
    CueRig r;
    LoopSwitch* s1 = r.view->loopSwitch(0);
    EXPECT_TRUE(s1->isEnabled());
    EXPECT_EQ(s1->toolTip(), "Make this cue a saved loop of 4 beats (the loop length)");
    EXPECT_EQ(s1->accessibleName(), "Make saved loop");
    EXPECT_EQ(s1->size(), QSize(15, 13));
    // topRight() names the last pixel inside the switch, so the pad's width less 1 less 2 leaves a
    // gap of 2 px on the right, the same as at the top.
    EXPECT_EQ(s1->geometry().topRight(), QPoint(r.pad(1)->width() - 1 - 2, 2));
    test::click(s1);
    ASSERT_EQ(r.library.saves.size(), 1u);
    EXPECT_EQ(r.library.saves[0].cue.slot, 0);
    EXPECT_EQ(r.library.saves[0].cue.loopBeats, 4.0);
    EXPECT_EQ(r.h.fake->seeks.size() + r.h.fake->jumps.size() + std::size_t(r.h.fake->plays), 0u); // not the pad

    LoopSwitch* s3 = r.view->loopSwitch(2);
    EXPECT_EQ(s3->toolTip(), "Saved loop: click to make it a plain cue");
    EXPECT_EQ(s3->accessibleName(), "Make plain cue");
    // White on black at 0.55 over the pad's tint: probed on the row's picture.
    const QImage img = r.view->padRow()->grab().toImage();
    // One pixel in from the switch's left edge at half its height shows the backing without the
    // symbol. The rectangle checked for ink next covers the middle, where the symbol is drawn.
    const QPoint corner = s3->mapTo(r.view->padRow(), QPoint(1, 6));
    EXPECT_TRUE(test::isColour(img, corner, over(withAlpha(Qt::black, 0.55), Theme::cueColors()[2]), 10));
    EXPECT_TRUE(test::hasInk(img, QRect(corner + QPoint(3, -3), QSize(8, 6)),
                             over(withAlpha(Qt::black, 0.55), Theme::cueColors()[2]), 40));

    CueRig noGrid(false);
    EXPECT_FALSE(noGrid.view->loopSwitch(0)->isEnabled());
    EXPECT_EQ(noGrid.view->loopSwitch(0)->toolTip(), "Saved loops need a beat grid");
    // Turning a saved loop into a plain cue needs no beat length, so this direction still works
    // without a grid.
    EXPECT_TRUE(noGrid.view->loopSwitch(2)->isEnabled());
}

TEST(HotCuePads, RenameStoresTrimmedAndDismissalsStoreNothing) {
    CueRig r;
    item(r.view->hotCueMenu(1), "Rename\u2026")->trigger();
    Popover* pop = r.view->renamePopover();
    ASSERT_TRUE(pop && pop->isOpen());
    QLineEdit* field = r.view->renameField();
    EXPECT_EQ(field->text(), "Drop");
    EXPECT_EQ(field->placeholderText(), "e.g. Drop, Vocal, Break");
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(r.view->renamingSlot(), 1);
    // The old label is selected so that the typed text replaces it instead of being added to
    // "Drop".
    field->selectAll();
    QTest::keyClicks(field, "  Vocal ");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(r.library.saves.size(), 1u);
    EXPECT_EQ(r.library.saves[0].cue.label, "Vocal");
    EXPECT_EQ(r.library.saves[0].actionName, "Rename Hot Cue");
    EXPECT_FALSE(pop->isOpen());
    EXPECT_FALSE(r.view->renamingSlot().has_value());
    // Trimming applies to the stored label. The text kept by the view still has the spaces as they
    // were typed.
    EXPECT_EQ(r.view->renameText(), "  Vocal ");

    // Escape, Cancel and a click outside: nothing stored, closed.
    for (int way = 0; way < 3; ++way) {
        item(r.view->hotCueMenu(1), "Rename\u2026")->trigger();
        // The popover is asked for again after each opening, so the test does not rely on the view
        // keeping the same object.
        pop = r.view->renamePopover();
        ASSERT_TRUE(pop && pop->isOpen()) << way;
        // A second rename shows the cue's label, not the text left over.
        EXPECT_EQ(r.view->renameField()->text(), "Drop") << way;
        QTest::keyClicks(r.view->renameField(), "zzz");
        if (way == 0) QTest::keyClick(pop, Qt::Key_Escape);
        if (way == 1) pop->findChild<QPushButton*>("renameCancel")->click();
        if (way == 2) pop->close(); // what a press outside a popup does
        settle();
        EXPECT_FALSE(pop->isOpen()) << way;
        EXPECT_FALSE(r.view->renamingSlot().has_value()) << way;
    }
    // Still the one save from the Return key: three openings with text typed into the field have
    // stored nothing.
    EXPECT_EQ(r.library.saves.size(), 1u);

    // "Save" stores what the field holds.
    item(r.view->hotCueMenu(0), "Rename\u2026")->trigger();
    r.view->renameField()->setText("Intro");
    r.view->renamePopover()->findChild<QPushButton*>("renameSave")->click();
    ASSERT_EQ(r.library.saves.size(), 2u);
    EXPECT_EQ(r.library.saves[1].cue.label, "Intro");
    EXPECT_EQ(r.library.saves[1].cue.slot, 0);
}

// The real library: edits come back into hotCues from the store, one undo step each.
TEST(HotCuePads, EditsComeBackFromTheRealLibraryWithUndo) {
    // Declared before the harness and so destroyed after it, because the app model is given a
    // pointer to the undo manager in here.
    test::UndoSteps steps;
    test::AppHarness h;
    AppModel& app = h.build();
    app.setUndoManager(&steps.undo);
    // The track is inserted into the store so that the cue edits have a record to belong to. Tempo
    // and anchor are then set on the copy that goes to the deck.
    LibraryTrack t = test::insertTrack(app.library(), "/music/pads.mp3", 200);
    t.bpm = 120;
    t.gridAnchor = 0;
    DeckViewModel& deck = app.deck(0);
    h.fakes[0]->loadTrack(200);
    deck.track = t;
    deck.duration = 200;
    settle();
    PerformancePadsView view(deck);
    view.resize(650, 110);
    view.show();
    settle();

    h.fakes[0]->playhead = 30.0;
    test::click(view.pad(4));
    // Ends the event after each edit so that its changes close as an undo step of their own.
    // Without this, several edits could fall into one step and the three undos below would not
    // match them.
    steps.endEvent();
    settle();
    // The cue is read from the deck after settling, because it comes back from the store and is
    // not put there by the click itself. This view counts from 0, so pad(4) is slot 4.
    ASSERT_EQ(deck.hotCues->count(4), 1u);
    EXPECT_NEAR(deck.hotCues->at(4).position, 30.0, 1e-6);
    EXPECT_EQ(view.pad(4)->face.subtitle, QStringLiteral("0:30"));
    EXPECT_EQ(steps.undo.undoActionName(), "Set Hot Cue");

    // The rename is driven through the view's own calls instead of the menu and the keyboard,
    // which the popover test covers.
    view.beginRename(4);
    view.renameField()->setText("Break");
    view.commitRename();
    steps.endEvent();
    settle();
    EXPECT_EQ(deck.hotCues->at(4).label, "Break");
    EXPECT_EQ(view.pad(4)->face.title, "Break");
    EXPECT_EQ(steps.undo.undoActionName(), "Rename Hot Cue");

    // Alt is reported as held for this one click, which makes it a delete. The query is put back
    // before anything else is clicked.
    desktop::setAltQueryForTesting([] { return true; });
    test::click(view.pad(4));
    desktop::setAltQueryForTesting({});
    steps.endEvent();
    settle();
    EXPECT_EQ(deck.hotCues->count(4), 0u);
    EXPECT_TRUE(view.pad(4)->face.empty);
    EXPECT_EQ(steps.undo.undoActionName(), "Delete Hot Cue");

    // One step each.
    steps.undoStep();
    settle();
    // Undo runs backwards through the edits. The first step brings back the deleted cue with its
    // label, the next takes the label away and the last removes the cue.
    EXPECT_EQ(deck.hotCues->at(4).label, "Break");
    steps.undoStep();
    settle();
    EXPECT_EQ(deck.hotCues->at(4).label, "");
    steps.undoStep();
    settle();
    // The slot is empty again, as it was before the first click, so the three edits made exactly
    // the three steps undone here.
    EXPECT_EQ(deck.hotCues->count(4), 0u);
}

} // namespace
} // namespace performance_pads_tests
