// The Automix tab's rules: the tempo pill, the transition line, the
// summary, the caption and the transport's looks.
#include "ZentropeUI/Automix/AutomixForecast.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/LibraryTools/TempoChangePill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qf {
namespace {

using Label = TransitionLine::Label;
using Status = AutomixController::Status;

// The level is derived from the same change and the key relation stays unknown, so the looks
// checked below depend on tempo alone.
TransitionRating ratingOf(double change) {
    return TransitionRating(change, KeyRelation::of(KeyRelation::Kind::unknown), TransitionRating::level(change));
}

TEST(TempoChangePill, TextFillAndTooltipFollowTheRating) {
    const QString easy = QStringLiteral("Tempo change needed to beatmatch");
    const QString hard = QStringLiteral("Too far to mix cleanly \u2014 use a Mix Transition (Bridge) track");
    struct Case {
        double change;
        const char* text;
        QColor fill;
        QString tooltip;
    };
    // The text is rounded to a tenth, but the fill follows the unrounded change: 2.04 prints as
    // +2.0% and is already a warning, and -6.05 prints as -6.0% and is already red, while -6.0
    // itself is not. The double nearest 6.05 lies just below it and so rounds down; 6.25 is an
    // exact tie and goes to the even digit. The sign survives rounding.
    const Case cases[] = {
        {1.94, "+1.9%", Theme::play(), easy},      {2.04, "+2.0%", Theme::warning, easy},
        {-6.0, "-6.0%", Theme::warning, easy},     {-6.05, "-6.0%", Theme::systemRed, hard},
        {6.25, "+6.2%", Theme::systemRed, hard},   {0.001, "+0.0%", Theme::play(), easy},
        {-0.001, "-0.0%", Theme::play(), easy},    {0.0, "+0.0%", Theme::play(), easy},
    };
    for (const Case& c : cases) {
        const auto look = TempoChangePill::look(ratingOf(c.change));
        EXPECT_EQ(look.text, QString::fromLatin1(c.text)) << c.change;
        EXPECT_EQ(look.fill, c.fill) << c.change;
        EXPECT_EQ(look.tooltip, c.tooltip) << c.change;
    }
}

// The id is ten times the tempo cut to a whole number, so tempos less than a tenth apart can share
// one.
LibraryTrack tempo(double bpm) {
    LibraryTrack t;
    t.id = std::int64_t(bpm * 10);
    t.title = "T" + std::to_string(bpm);
    t.bpm = bpm;
    t.gridAnchor = 0;
    return t;
}

// The bpm stays at the opening tempo and only the map holds the closing one. Leaving
// bridgeTrack(100, 108.1) for 100 BPM must show +8.1%, which proves the closing tempo is read; the
// bpm alone would give 0.
LibraryTrack bridgeTrack(double from, double to) {
    LibraryTrack t = tempo(from);
    t.tempoMap = TempoMap{from, to, 16, 32, 16, 4, 0};
    return t;
}

TEST(AutomixForecast, TransitionLines) {
    AutomixSettings defaults;
    AutomixSettings off = defaults;
    off.useBridges = false;
    AutomixSettings wide = defaults;
    // 136 / 128 is 1.0625, which binary holds exactly, so that case lands right on this limit and
    // shows that a change equal to it still counts as within.
    wide.maxSyncChange = 6.25;
    AutomixPlan cut;
    cut.style = AutomixStyle::cut;
    cut.bars = 1;
    AutomixPlan fade;
    fade.style = AutomixStyle::fade;
    fade.bars = 8;
    struct Case {
        const char* name;
        LibraryTrack previous, track;
        bool isNext = false;
        std::optional<AutomixPlan> plan;
        AutomixSettings settings;
        bool bridges = true;
        const char* pill;
        Label label;
        const char* labelText = "";
    };
    // The pill shows the change the incoming track needs to meet the outgoing one, previous /
    // track - 1: 128 / 124 gives +3.2%, 124 / 128 gives -3.1%. Half time is folded first, so 128
    // to 64 needs nothing. By default -8.0% passes and +8.1% does not. A plan replaces the
    // forecast label, even at -16.7%, but only when isNext is set.
    const Case cases[] = {
        {"128 to 124", tempo(128), tempo(124), false, {}, defaults, true, "+3.2%", Label::none},
        {"124 to 128", tempo(124), tempo(128), false, {}, defaults, true, "-3.1%", Label::none},
        {"92 to 100", tempo(92), tempo(100), false, {}, defaults, true, "-8.0%", Label::none},
        {"108.1 to 100", tempo(108.1), tempo(100), false, {}, defaults, true, "+8.1%", Label::bridge,
         "BRIDGE WILL BE ADDED"},
        {"bridges off", tempo(108.1), tempo(100), false, {}, off, false, "+8.1%", Label::powerCut, "POWER CUT"},
        {"no maker", tempo(108.1), tempo(100), false, {}, defaults, false, "+8.1%", Label::powerCut, "POWER CUT"},
        {"into a bridge", tempo(108.1), bridgeTrack(100, 108.1), false, {}, defaults, true, "+8.1%", Label::none},
        {"out of a bridge", bridgeTrack(100, 108.1), tempo(100), false, {}, defaults, true, "+8.1%", Label::none},
        {"at a wide limit", tempo(136), tempo(128), false, {}, wide, true, "+6.2%", Label::none},
        {"beyond a wide limit", tempo(137), tempo(128), false, {}, wide, true, "+7.0%", Label::bridge,
         "BRIDGE WILL BE ADDED"},
        {"half time", tempo(128), tempo(64), false, {}, defaults, true, "+0.0%", Label::none},
        {"plan power cut", tempo(100), tempo(120), true, cut, defaults, true, "-16.7%", Label::plan,
         "Power Cut \u00b7 1 bar"},
        {"plan smooth fade", tempo(124), tempo(128), true, fade, defaults, true, "-3.1%", Label::plan,
         "Smooth Fade \u00b7 8 bars"},
        {"plan but not next", tempo(124), tempo(128), false, fade, defaults, true, "-3.1%", Label::none},
    };
    for (const Case& c : cases) {
        const auto line = AutomixForecast::line(c.previous, c.track, c.isNext, c.plan, c.settings, c.bridges);
        // Both must hold before the rating is dereferenced; a failed ASSERT leaves the whole test,
        // so later cases do not run.
        ASSERT_TRUE(line) << c.name;
        ASSERT_TRUE(line->rating) << c.name;
        EXPECT_EQ(TempoChangePill::look(*line->rating).text, QString::fromLatin1(c.pill)) << c.name;
        EXPECT_EQ(line->label, c.label) << c.name;
        // Plan labels hold a middle dot, two bytes in UTF-8, so they cannot be read as Latin-1
        // like the ASCII pill text.
        EXPECT_EQ(line->labelText, QString::fromUtf8(c.labelText)) << c.name;
    }
    const auto plan = AutomixForecast::line(tempo(100), tempo(120), true, cut, defaults, true);
    EXPECT_EQ(plan->planIcon, "automix-cut");
    EXPECT_EQ(AutomixForecast::labelColor(Label::plan), Theme::automix);
    EXPECT_EQ(AutomixForecast::labelColor(Label::bridge), Theme::bridge);
    EXPECT_EQ(AutomixForecast::labelColor(Label::powerCut), Theme::systemRed);
    // Fill and label are decided apart: -8.0% is within the sync limit and has no label, yet the
    // pill is red because it is past 6%.
    EXPECT_EQ(TempoChangePill::look(*AutomixForecast::line(tempo(92), tempo(100), false, {}, defaults, true)->rating).fill,
              Theme::systemRed);
}

TEST(AutomixForecast, NoPreviousTrackMeansNoLineAndUnknownTempoTheArrowAlone) {
    EXPECT_FALSE(AutomixForecast::line(std::nullopt, tempo(120), true, {}, AutomixSettings(), true));
    LibraryTrack unknown;
    unknown.title = "No tempo";
    const auto line = AutomixForecast::line(unknown, tempo(120), false, {}, AutomixSettings(), true);
    ASSERT_TRUE(line);
    // A line without a rating is a valid result, so rating has to be checked before it is
    // dereferenced.
    EXPECT_FALSE(line->rating);
    EXPECT_EQ(line->label, Label::none);
}

TEST(AutomixForecast, ANegativeSyncLimitLabelsEveryKnownJump) {
    AutomixSettings s;
    s.maxSyncChange = -3;
    // The change is about -0.4%. Its size is compared with the limit as it stands, and any size is
    // above -3.
    EXPECT_EQ(AutomixForecast::line(tempo(124), tempo(124.5), false, {}, s, true)->label, Label::bridge);
    EXPECT_EQ(AutomixForecast::caption(-3).left(15), QStringLiteral("Jumps over \u00b1-3%"));
}

TEST(AutomixForecast, SummaryCountsTheQueueAndRoundsTheMinutes) {
    AutomixController::Items queue;
    for (double d : {300.0, 240.0, 214.0}) {
        LibraryTrack t;
        t.duration = d;
        queue.push_back(AutomixController::Item::make(t));
    }
    EXPECT_EQ(AutomixForecast::summary(queue), QStringLiteral("3 up next \u00b7 12:34"));
    LibraryTrack shortOne;
    // Rounding to 60 whole seconds comes before the split into minutes, which gives 1:00 and not
    // 0:60.
    shortOne.duration = 59.6;
    EXPECT_EQ(AutomixForecast::summary({AutomixController::Item::make(shortOne)}), QStringLiteral("1 up next \u00b7 1:00"));
    EXPECT_EQ(AutomixForecast::summary({}), QString());
}

TEST(AutomixForecast, CaptionRoundsHalfToEvenAndPrintsEveryDigit) {
    EXPECT_EQ(AutomixForecast::caption(8),
              QStringLiteral("Jumps over \u00b18% get a Bridge built from your selected clip \u2014 or a Power Cut when "
                             "bridges are off or there\u2019s no clip."));
    // The character escape takes exactly four hex digits, so the 12 or 13 after it is ordinary
    // text. The tie at 12.5 goes down to the even 12.
    for (auto [value, text] : {std::pair{12.4, "\u00b112%"}, {12.6, "\u00b113%"}, {12.5, "\u00b112%"}})
        EXPECT_TRUE(AutomixForecast::caption(value).contains(QString::fromUtf8(text))) << value;
    // A value beyond the range of the built-in integer types must still be written out in full,
    // 301 digits. The double nearest 1e300 is not an exact power of ten, so only the first ten
    // zeros are compared.
    const QString huge = AutomixForecast::caption(1e300);
    EXPECT_TRUE(huge.contains(QStringLiteral("\u00b11") + QString(300, u'0').left(10))) << huge.toStdString();
    EXPECT_GT(huge.size(), 300);
}

TEST(AutomixForecast, TransportLooks) {
    EXPECT_EQ(AutomixForecast::playLook(Status::off).title, QStringLiteral("Play Automix"));
    for (Status s : {Status::starting, Status::playing, Status::mixing}) {
        EXPECT_EQ(AutomixForecast::playLook(s).title, QStringLiteral("Stop Automix"));
        EXPECT_TRUE(AutomixForecast::playLook(s).running);
    }
    struct MixNow {
        Status status;
        std::size_t count;
        bool enabled;
    };
    // Being enabled takes both the playing state and a queued track; while starting or already
    // mixing, a waiting track is not enough.
    for (const MixNow& c : {MixNow{Status::off, 1, false}, MixNow{Status::starting, 1, false},
                            MixNow{Status::playing, 0, false}, MixNow{Status::playing, 1, true},
                            MixNow{Status::mixing, 1, false}})
        EXPECT_EQ(AutomixForecast::mixNowEnabled(c.status, c.count), c.enabled);
    using P = AutomixForecast::ProgressLook;
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces. The first value follows the progress only while mixing, held between 0 and 1, with
    // NaN giving 0.
    EXPECT_EQ(AutomixForecast::progressLook(Status::mixing, 0.4), (P{0.4, 1}));
    EXPECT_EQ(AutomixForecast::progressLook(Status::playing, 0.4), (P{0, 0.25}));
    EXPECT_EQ(AutomixForecast::progressLook(Status::mixing, std::nan("")), (P{0, 1}));
    EXPECT_EQ(AutomixForecast::progressLook(Status::mixing, 1.7), (P{1, 1}));
}

} // namespace
} // namespace qf
