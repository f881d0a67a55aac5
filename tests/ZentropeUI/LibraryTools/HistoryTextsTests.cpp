// The play history view's texts and rules.
#include "ZentropeUI/LibraryTools/HistoryTexts.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

using namespace qf;
using HistoryTexts::Column;

// Pins locale and time zone, because the played times are shown in local time and in the locale's
// clock format. tzset makes the C library read the changed TZ.
class HistoryTextsTest : public ::testing::Test {
protected:
    HistoryTextsTest() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

// 2024-03-09 23:15:00 UTC.
constexpr double kNight = 1710026100;

// A play with just a time, a deck and a title. The other fields keep their defaults, and the deck
// counts from zero.
PlayRecord playAt(double seconds, std::int64_t deck = 0) {
    return PlayRecord{.playedAt = dateFromSecondsSince1970(seconds), .deck = deck, .title = "T"};
}

TEST_F(HistoryTextsTest, CellsOfAPlay) {
    // The first two decks are letters; any other index is shown plus one, so 2 reads "3" and -3
    // reads "-2".
    const std::pair<std::int64_t, const char*> decks[] = {{0, "A"}, {1, "B"}, {2, "3"}, {7, "8"}, {-1, "0"}, {-3, "-2"}};
    for (auto [deck, text] : decks) EXPECT_EQ(HistoryTexts::deckText(deck), text) << deck;

    // 127.25 lies exactly between two tenths and comes out as 127.2, the even one. A missing or
    // non-finite tempo leaves the cell empty.
    const std::pair<std::optional<double>, const char*> bpms[] = {
        {127.25, "127.2"}, {120.5, "120.5"}, {128, "128.0"}, {std::nullopt, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""}, {std::numeric_limits<double>::infinity(), ""}};
    for (auto [bpm, text] : bpms) EXPECT_EQ(HistoryTexts::bpmText(bpm), text) << bpm.value_or(-1);
    // No locale reaches the tempo.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(HistoryTexts::bpmText(120.5), "120.5");
    // The time does follow the locale: the same play reads 23:15 here and 11:15 PM once English is
    // set again.
    EXPECT_EQ(HistoryTexts::playedText(playAt(kNight)), "23:15");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    EXPECT_EQ(HistoryTexts::playedText(playAt(kNight)), "11:15 PM");
    // 3723 seconds are 1 h 2 min 3 s, which carries 23:15 past midnight to 00:17.
    EXPECT_EQ(HistoryTexts::playedText(playAt(kNight + 3723)), "12:17 AM");
    // Times that are not finite, or far too large for a date, give an empty cell.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_EQ(HistoryTexts::playedText(playAt(bad)), "") << bad;

    const auto am = MusicalKey::parse("Am"), g = MusicalKey::parse("G");
    ASSERT_TRUE(am && g);
    EXPECT_EQ(HistoryTexts::keyText(am, KeyNotation::camelot), "8A");
    EXPECT_EQ(HistoryTexts::keyText(g, KeyNotation::camelot), "9B");
    EXPECT_EQ(HistoryTexts::keyText(am, KeyNotation::musical), "A minor");
    EXPECT_EQ(HistoryTexts::keyText(g, KeyNotation::musical), "G major");
    EXPECT_EQ(HistoryTexts::keyText(std::nullopt, KeyNotation::musical), "");
}

TEST_F(HistoryTextsTest, CountsAndPickerItemsArePluralForOneToo) {
    EXPECT_EQ(HistoryTexts::trackCount(0), "0 tracks");
    EXPECT_EQ(HistoryTexts::trackCount(1), "1 tracks");
    EXPECT_EQ(HistoryTexts::trackCount(3), "3 tracks");
    const PlaySession night{{playAt(kNight), playAt(kNight + 125, 1), playAt(kNight + 3723, 2)}};
    // The item takes its date and time from the first play, although the last one falls on the
    // next day.
    EXPECT_EQ(HistoryTexts::pickerItem(night), QString::fromUtf8("Sat, Mar 9, 2024 11:15 PM  \u00B7  3 tracks"));
}

TEST_F(HistoryTextsTest, ColumnsInOrderWithTheirBounds) {
    QStringList titles;
    for (Column c : HistoryTexts::allColumns) titles << HistoryTexts::columnTitle(c);
    EXPECT_EQ(titles, (QStringList{"Time", "Played", "Title", "Artist", "BPM", "Key", "Deck"}));
    struct Case {
        Column column;
        int min, ideal, max;
    };
    for (const Case& c : {Case{Column::time, 50, 60, 80}, Case{Column::played, 50, 64, 80}, Case{Column::bpm, 40, 50, 60},
                          Case{Column::key, 30, 56, 90}, Case{Column::deck, 30, 40, 50}}) {
        const auto w = HistoryTexts::widths(c.column);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->min, c.min);
        EXPECT_EQ(w->ideal, c.ideal);
        EXPECT_EQ(w->max, c.max);
    }
    // Title and Artist have no bounds, which is why a width of 900 passes through clampedWidth
    // unchanged below.
    EXPECT_FALSE(HistoryTexts::widths(Column::title));
    EXPECT_FALSE(HistoryTexts::widths(Column::artist));
    // Time is held between 50 and 80: 120 is cut to 80, 20 is raised to 50, and 70 stays.
    EXPECT_EQ(HistoryTexts::clampedWidth(Column::time, 120), 80);
    EXPECT_EQ(HistoryTexts::clampedWidth(Column::time, 20), 50);
    EXPECT_EQ(HistoryTexts::clampedWidth(Column::time, 70), 70);
    EXPECT_EQ(HistoryTexts::clampedWidth(Column::title, 900), 900);
}

TEST_F(HistoryTextsTest, TheShownNightIsThePickedOneWhileItLastsElseTheNewest) {
    // The newest night comes first, the other is a week older; the fallback to the newest is
    // checked against the first entry.
    const std::vector<PlaySession> nights{PlaySession{{playAt(kNight)}}, PlaySession{{playAt(kNight - 7 * 86400)}}};
    EXPECT_EQ(HistoryTexts::shownNight({}, std::nullopt), nullptr);
    EXPECT_EQ(HistoryTexts::shownNight(nights, std::nullopt), &nights[0]);
    // A night is picked by its start time. The result points into the vector passed in, so it is
    // valid only while that vector is unchanged.
    EXPECT_EQ(HistoryTexts::shownNight(nights, nights[1].start()), &nights[1]);
    // A picked night that is gone: the newest.
    EXPECT_EQ(HistoryTexts::shownNight(nights, dateFromSecondsSince1970(5)), &nights[0]);
}

} // namespace
