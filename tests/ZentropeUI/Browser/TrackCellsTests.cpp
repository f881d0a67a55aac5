// The cells' values (BPM cases, live tempo texts, key badge, energy bar,
// rating, play count, dates), the browser tabs and the thumbnail cache.
#include "../Library/PinnedLocale.h"

#include "Core/MainQueue.h"
#include "ZentropeUI/Browser/ArtworkCache.h"
#include "ZentropeUI/Browser/BrowserTab.h"
#include "ZentropeUI/Browser/TrackCells.h"
#include "ZentropeUI/Browser/TrackDates.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qf;
using Kind = BPMCellLook::Kind;

// A tempo together with a grid anchor is what makes a track count as analysed here: the live case
// further down sets a bpm without an anchor and gets another look. The edited flag changes the
// tooltip.
LibraryTrack analysed(double bpm, bool edited = false) {
    LibraryTrack t;
    t.bpm = bpm;
    t.gridAnchor = 0.2;
    t.gridEdited = edited;
    return t;
}

// The distance to the nearest whole number decides the format: 128.04 is 0.04 away and shows as
// "128", 128.06 is 0.06 away and keeps its decimal as "128.1". The rule works from below too, so
// 127.96 becomes "128".
TEST(BPMCell, RoundsToWholeNumbersOnlyWithinFiveHundredths) {
    struct Case {
        double bpm;
        const char* text;
    } cases[] = {{128.04, "128"}, {128.06, "128.1"}, {127.96, "128"}, {95.5, "95.5"}, {174.0, "174"}};
    for (const auto& c : cases) {
        auto look = TrackCells::bpm(analysed(c.bpm), false);
        EXPECT_EQ(look.kind, Kind::analysed);
        EXPECT_EQ(look.text, QString::fromUtf8(c.text)) << c.bpm;
        EXPECT_EQ(look.ink, CellInk::primary);
        EXPECT_EQ(look.tooltip, "Detected");
    }
    EXPECT_EQ(TrackCells::bpm(analysed(128, true), false).tooltip, "Edited by you");
}

TEST(BPMCell, ShowsEachSourceInItsOwnWay) {
    LibraryTrack tag;
    tag.tagBPM = 95;
    auto t = TrackCells::bpm(tag, true); // a tag tempo wins over the spinner
    EXPECT_EQ(t.kind, Kind::tag);
    EXPECT_EQ(t.text, "95");
    EXPECT_EQ(t.ink, CellInk::tertiary);
    EXPECT_EQ(t.tooltip, "From file tag (not yet analyzed)");

    // The track has a bpm and a grid as well, so this also pins the precedence: a tempo map wins
    // over the analysed look. The cell rounds both ends (119.6 to 120, 128.4 to 128), while the
    // tooltip keeps one decimal.
    LibraryTrack bridge = analysed(128);
    bridge.tempoMap = TempoMap(119.6, 128.4, 16, 32, 16, 4, 0.0);
    auto b = TrackCells::bpm(bridge, false);
    EXPECT_EQ(b.kind, Kind::bridge);
    EXPECT_EQ(b.text, QString::fromUtf8("120\u2192128"));
    EXPECT_EQ(b.ink, CellInk::bridge);
    EXPECT_EQ(b.tooltip, "Bridge track: ramps from 119.6 to 128.4 BPM");

    // No grid anchor is set, and that separates a live recording from an analysed track. The cell
    // rounds 121.3 to "~121", and the low and high values go into the tooltip.
    LibraryTrack live;
    live.bpm = 121.3;
    live.bpmLow = 118.0;
    live.bpmHigh = 124.5;
    auto l = TrackCells::bpm(live, false);
    EXPECT_EQ(l.kind, Kind::live);
    EXPECT_EQ(l.text, "~121");
    EXPECT_EQ(l.ink, CellInk::secondary);
    EXPECT_TRUE(l.tooltip.contains(QString::fromUtf8("drifts between 118.0\u2013124.5 BPM"))) << l.tooltip.toStdString();

    // With neither a measured nor a tag tempo, the second argument decides: true gives the
    // spinner, false the dash.
    LibraryTrack none;
    EXPECT_EQ(TrackCells::bpm(none, true).kind, Kind::analyzing);
    EXPECT_EQ(TrackCells::bpm(none, true).tooltip, QString::fromUtf8("Analyzing\u2026"));
    auto failed = TrackCells::bpm(none, false);
    EXPECT_EQ(failed.kind, Kind::none);
    EXPECT_EQ(failed.text, QString::fromUtf8("\u2014"));
    EXPECT_EQ(failed.ink, CellInk::tertiary);
}

TEST(LiveTempoText, ASpanBelowTwoTenthsDriftsALittle) {
    LibraryTrack t;
    t.bpm = 121;
    t.bpmLow = 121.0;
    t.bpmHigh = 121.1;
    // The span is 121.1 - 121.0 = 0.1, too small to print as a range, so the help text falls back
    // to wording without numbers.
    EXPECT_FALSE(LiveTempoText::range(t));
    EXPECT_EQ(LiveTempoText::help(t),
              QString::fromUtf8("Live recording: the band\u2019s tempo drifts a little, so there\u2019s no fixed beat "
                                "grid. SYNC isn\u2019t available; beatmatch it by ear with the tempo fader. "
                                "Right-click \u25B8 BPM to fix a wrong count."));
    // Widening the span to two tenths is enough to get a range, printed with one decimal on both
    // ends.
    t.bpmHigh = 121.2;
    EXPECT_EQ(LiveTempoText::range(t), QString::fromUtf8("121.0\u2013121.2"));
}

TEST(KeyBadge, HueFollowsTheCamelotNumberAndATagKeyIsHalfStrength) {
    // The hue is (number - 1) / 12 + 0.95, less 1 once it passes 1. Number 1 gives 0.95, number 2
    // wraps round to about 0.033, and number 8 gives about 0.533.
    EXPECT_NEAR(TrackCells::keyHue(1), 0.95, 1e-9);
    EXPECT_NEAR(TrackCells::keyHue(2), 0.95 + 1.0 / 12 - 1, 1e-9);
    EXPECT_NEAR(TrackCells::keyHue(8), 7.0 / 12 + 0.95 - 1, 1e-9);

    const MusicalKey cMajor(0, false);
    auto look = TrackCells::keyBadge(cMajor, false, KeyNotation::camelot);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->text, "8B");
    // C major is 8B, so this is the hue of number 8 from above. The tolerances leave room for the
    // rounding in QColor's stored components.
    EXPECT_NEAR(look->fill.hsvHueF(), 0.5333, 0.002);
    EXPECT_NEAR(look->fill.hsvSaturationF(), 0.62, 0.005);
    EXPECT_NEAR(look->fill.valueF(), 0.98, 0.005);
    EXPECT_FLOAT_EQ(look->fill.alphaF(), 1.0f);
    EXPECT_EQ(look->accessibility, "C major");
    EXPECT_EQ(look->tooltip, QString::fromUtf8("8B  \u00B7  C major"));

    // The second argument marks a key read from the file tag: the fill drops to half alpha and the
    // tooltip gains a suffix. The notation changes the badge text separately from that.
    auto musical = TrackCells::keyBadge(cMajor, true, KeyNotation::musical);
    EXPECT_EQ(musical->text, "C major");
    EXPECT_NEAR(musical->fill.alphaF(), 0.5, 0.01);
    EXPECT_TRUE(musical->tooltip.endsWith(" (from file tag)"));
    EXPECT_FALSE(TrackCells::keyBadge(std::nullopt, false, KeyNotation::camelot));
}

// The pair holds the key and whether it came from the tag. Pitch class 9 with the minor flag is A
// minor, so "Am" parses, while text that doesn't parse gives no key at all.
TEST(KeyBadge, TheTableTakesTheTagKeyOnlyWhenItParses) {
    LibraryTrack t;
    t.tagKey = "Am";
    auto [key, fromTag] = TrackCells::tableKey(t);
    EXPECT_EQ(key, MusicalKey(9, true));
    EXPECT_TRUE(fromTag);
    t.tagKey = "not a key";
    EXPECT_FALSE(TrackCells::tableKey(t).first);
    t.key = MusicalKey(0, false);
    // The unreadable tag text is still set here; the key now comes from the track's own field, so
    // the flag must be false.
    EXPECT_FALSE(TrackCells::tableKey(t).second);
}

TEST(EnergyBar, LightsBarsInTheEnergyHue) {
    auto seven = TrackCells::energyBar(7);
    EXPECT_EQ(seven->lit, 7);
    EXPECT_NEAR(seven->barColor.hsvHueF(), 0.2, 0.003);
    EXPECT_EQ(seven->accessibility, "Energy 7 of 10");
    // Above ten the bars and the hue stop at the top of the scale, but the number still shows the
    // stored value, so 12 lights 10 bars and reads "12".
    auto twelve = TrackCells::energyBar(12);
    EXPECT_EQ(twelve->lit, 10);
    // QColor reports a hue of -1 for greys, so a hue near 0 also proves that the bar has a colour.
    EXPECT_NEAR(twelve->barColor.hsvHueF(), 0.0, 0.003);
    EXPECT_EQ(twelve->number, "12");
    // Zero is a real energy value and yields a bar with nothing lit. A missing value yields no
    // bar, as the last check shows.
    auto zero = TrackCells::energyBar(0);
    EXPECT_EQ(zero->lit, 0);
    EXPECT_EQ(zero->number, "0");
    EXPECT_FALSE(TrackCells::energyBar(std::nullopt));
}

TEST(RatingCell, ClickingTheCurrentStarClears) {
    // A click on the star that equals the current rating clears it to 0; another star sets that
    // rating, as 3 to 5 shows.
    EXPECT_EQ(TrackCells::ratingAfterClick(3, 3), 0);
    EXPECT_EQ(TrackCells::ratingAfterClick(3, 5), 5);
    EXPECT_EQ(TrackCells::ratingAfterClick(0, 1), 1);
    EXPECT_EQ(TrackCells::ratingAccessibility(1), "1 stars");
    EXPECT_EQ(TrackCells::ratingAccessibility(0), "Not rated");
    // Stepping stops at both ends of the scale instead of wrapping: 5 stays 5 and 0 stays 0.
    EXPECT_EQ(TrackCells::ratingIncrement(5), 5);
    EXPECT_EQ(TrackCells::ratingDecrement(0), 0);
    // No plays show an en dash, a different character from the em dash of an empty BPM cell.
    EXPECT_EQ(TrackCells::playsText(0), QString::fromUtf8("\u2013"));
    EXPECT_EQ(TrackCells::playsText(12), "12");
}

class Dates : public ::testing::Test {
protected:
    // The expected texts depend on the default locale and the time zone. GoogleTest builds a new
    // fixture for each test, so both are pinned before a test body runs.
    Dates() { test::pinLocaleAndZone(); }
};

TEST_F(Dates, AddedIsTwoDigitDayMonthYearInTheLocalesOrder) {
    // 2025-01-24 21:41 in New York (EST, UTC−5).
    const LibraryDate d = dateFromSecondsSince1970(1737772860);
    EXPECT_EQ(TrackDates::added(d), "01/24/25");
    // A locale passed in takes the place of the pinned default: the order becomes day, month, year
    // with dots, and the year keeps two digits.
    EXPECT_EQ(TrackDates::added(d, QLocale(QLocale::German, QLocale::Germany)), "24.01.25");
    // The character before PM is a narrow no-break space (U+202F), so a plain space here would
    // fail the comparison.
    EXPECT_EQ(TrackDates::playsTooltip(d), QString::fromUtf8("Last played Jan 24, 2025 at 9:41\u202FPM"));
    EXPECT_EQ(TrackDates::playsTooltip(std::nullopt), "Not played yet");
}

TEST_F(Dates, LastPlayedIsANamedRelativePhrase) {
    const LibraryDate now = dateFromSecondsSince1970(1737772860);
    // Both moments are passed in, so the phrases don't depend on the clock of the machine running
    // the test.
    auto ago = [&](double seconds) { return TrackDates::lastPlayed(now - std::chrono::duration<double>(seconds), now); };
    // Exactly one day gives the named form "yesterday" rather than a count, and 400 days likewise
    // give "last year". In between the largest fitting unit is counted: 21 days are 3 weeks.
    EXPECT_EQ(ago(86400), "yesterday");
    EXPECT_EQ(ago(21 * 86400), "3 weeks ago");
    EXPECT_EQ(ago(2 * 3600), "2 hours ago");
    EXPECT_EQ(ago(400 * 86400), "last year");
    EXPECT_EQ(TrackDates::lastPlayed(std::nullopt, now), "Never");
}

TEST(BrowserTabs, TitlesAndTheLaunchArgumentRule) {
    ASSERT_EQ(BrowserTabs::allCases().size(), 8u);
    EXPECT_EQ(BrowserTabs::title(BrowserTab::groups), "BPM Groups");
    // The raw value must match exactly, including case and the space, so the lower-case spelling
    // below finds nothing.
    EXPECT_EQ(BrowserTabs::fromRawValue(u"Next Track"), BrowserTab::nextTrack);
    EXPECT_FALSE(BrowserTabs::fromRawValue(u"next track"));
    struct Case {
        const char16_t* arg;
        std::optional<BrowserTab> tab;
    } cases[] = {{u"NEXTTRACK", BrowserTab::nextTrack}, {u"bpmgroups", BrowserTab::groups},
                 {u"BRIDGES", BrowserTab::bridges},     {u"Bridge", std::nullopt},
                 {u"bpm-groups", std::nullopt},         {u"setplanner", BrowserTab::setPlanner}};
    // Arguments match the whole title with its spaces left out and case ignored: "bpmgroups" finds
    // "BPM Groups". A hyphen is not dropped, and a partial name such as "Bridge" is no match.
    for (const auto& c : cases) EXPECT_EQ(BrowserTabs::matchingArgument(c.arg), c.tab) << QString::fromUtf16(c.arg).toStdString();
    int browsing = 0;
    // Each bool adds 0 or 1, so the sum counts the tabs that browse tracks.
    for (auto t : BrowserTabs::allCases()) browsing += BrowserTabs::isTrackBrowsing(t);
    EXPECT_EQ(browsing, 3);
}

// ---- the thumbnail cache

std::optional<QImage> waitForImage(ArtworkCache& cache, const QString& path, int pixels, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    // A miss returns at once with nothing, so the loop keeps asking. Draining the main queue lets
    // a finished decode be delivered on this thread; without it the loop could run to its timeout.
    // The short sleep leaves time to the decoding thread.
    while (t.elapsed() < ms) {
        if (auto img = cache.image(path, pixels)) return img;
        MainQueue::drain();
        QThread::msleep(2);
    }
    return std::nullopt;
}

// The default size is not square, so a square thumbnail has to come from the cache. JPEG is lossy,
// which is why the tests compare colours with thresholds. A failed ASSERT here leaves this helper,
// not the calling test.
void writeSolid(const QString& path, QColor colour, QSize size = {40, 20}) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(path, "JPG", 95));
}

TEST(ArtworkCache, DecodesOffTheMainThreadAndFillsTheSquare) {
    QTemporaryDir dir;
    const QString path = dir.filePath("7.jpg");
    writeSolid(path, Qt::red);
    ArtworkCache cache;
    EXPECT_FALSE(cache.image(path, 44)); // the first display starts the decode
    auto img = waitForImage(cache, path, 44);
    ASSERT_TRUE(img);
    // The source is 40 by 20, so a thumbnail that merely kept its proportions would not be 44 by
    // 44.
    EXPECT_EQ(img->size(), QSize(44, 44));
    EXPECT_GT(QColor(img->pixel(22, 22)).red(), 200);
}

TEST(ArtworkCache, ARewrittenCoverShowsItsNewImage) {
    QTemporaryDir dir;
    const QString path = dir.filePath("7.jpg");
    writeSolid(path, Qt::red);
    ArtworkCache cache;
    // The red image has to be in the cache before the file changes, or the test would not exercise
    // replacement.
    ASSERT_TRUE(waitForImage(cache, path, 22));
    // The same name, another picture (and another size on disk).
    QFile::remove(path);
    writeSolid(path, Qt::blue, {64, 64});
    // The wait returns the first image the cache hands out, so a stale red thumbnail would end it
    // and fail the colour checks below.
    auto img = waitForImage(cache, path, 22);
    ASSERT_TRUE(img);
    EXPECT_GT(QColor(img->pixel(11, 11)).blue(), 200);
    EXPECT_LT(QColor(img->pixel(11, 11)).red(), 60);
}

TEST(ArtworkCache, AFailedReadIsTriedAgainAndTheLimitHolds) {
    QTemporaryDir dir;
    const QString path = dir.filePath("9.jpg");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image");
    }
    ArtworkCache cache;
    // This wait is meant to run out, so it gets 300 ms instead of the default five seconds.
    EXPECT_FALSE(waitForImage(cache, path, 22, 300));
    EXPECT_FALSE(cache.image(dir.filePath("missing.jpg"), 22));
    QFile::remove(path);
    writeSolid(path, Qt::green);
    EXPECT_TRUE(waitForImage(cache, path, 22)); // the failure was not remembered

    // Each image is waited for before the next is requested, so more than countLimit decodes
    // really complete and the count at the end shows that older entries were dropped.
    for (int i = 0; i < ArtworkCache::countLimit + 20; ++i) {
        const QString p = dir.filePath(QString::number(1000 + i) + ".png");
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::white);
        img.save(p);
        ASSERT_TRUE(waitForImage(cache, p, 4));
    }
    EXPECT_EQ(cache.count(), ArtworkCache::countLimit);
}

} // namespace
