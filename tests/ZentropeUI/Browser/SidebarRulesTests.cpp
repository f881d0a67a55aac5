// The sidebar's and the smart crate editor's rules as plain values: crate
// tooltips, the analysis line and bar, the count line, the number fields in
// two locales, the drafts, a field change and the confirm button's rule.
#include "ZentropeUI/Browser/SidebarTexts.h"
#include "ZentropeUI/Browser/SmartCrateDraft.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qf;
using Field = SmartRule::Field;
using Op = SmartRule::Op;

// One text rule and one range rule, the range's ends in the rule's two numbers and its text left
// empty. Only the match varies, so a difference between two results comes from the match alone.
Crate smart(SmartRules::Match match) {
    return {1, "Peak", 0,
            SmartRules{match, {SmartRule(Field::genre, Op::contains, "House"), SmartRule(Field::bpm, Op::between, {}, 120, 128)}}};
}

// The match picks the joining word: any gives "or", all gives "and". A crate without rules gets
// the drop and rename hint in place of the rule list.
TEST(SidebarTexts, CrateHelpJoinsTheRulesByTheMatch) {
    EXPECT_EQ(SidebarTexts::crateHelp(smart(SmartRules::Match::any)).toStdString(),
              "Smart crate: Genre contains \u201CHouse\u201D, or BPM is between 120 and 128. Double-click to edit the rules.");
    EXPECT_EQ(SidebarTexts::crateHelp(smart(SmartRules::Match::all)).toStdString(),
              "Smart crate: Genre contains \u201CHouse\u201D, and BPM is between 120 and 128. Double-click to edit the rules.");
    EXPECT_EQ(SidebarTexts::crateHelp(Crate{2, "Warm-up", 0, std::nullopt}).toStdString(),
              "Drop tracks here to add them to \u201CWarm-up\u201D. Double-click to rename.");
    // Names are text, never markup.
    EXPECT_EQ(SidebarTexts::crateHelp(Crate{3, "<b>A & B</b>", 0, std::nullopt}).toStdString(),
              "Drop tracks here to add them to \u201C<b>A & B</b>\u201D. Double-click to rename.");
}

// The text shows the item being worked on, done + 1, but never more than the total: 3 of 10 reads
// as 4, while 12 of 10 gives min(13, 10) = 10. The bar uses done itself, 3 / 10 = 0.3, held at 1
// when done passes the total. A total of zero or less gives a bar of 0, so there is no division by
// zero.
TEST(SidebarTexts, AnalysisNumbersCountFromOneAndClampTheBar) {
    struct Case {
        std::int64_t done, total;
        const char* text;
        double fraction;
    };
    const Case cases[] = {
        {3, 10, "Analyzing 4 of 10", 0.3}, {0, 1, "Analyzing 1 of 1", 0}, {0, 0, "Analyzing 0 of 0", 0},
        {12, 10, "Analyzing 10 of 10", 1}, {10, 10, "Analyzing 10 of 10", 1}, {5, -1, "Analyzing -1 of -1", 0},
    };
    for (const Case& c : cases) {
        const auto n = SidebarTexts::analysisNumbers(c.done, c.total);
        EXPECT_EQ(n.text().toStdString(), c.text) << c.done << "/" << c.total;
        EXPECT_DOUBLE_EQ(n.fraction, c.fraction) << c.done << "/" << c.total;
    }
}

TEST(SidebarTexts, TheFolderNameIsTheLastComponentOrThePath) {
    EXPECT_EQ(SidebarTexts::folderName("/home/dj/Downloads"), "Downloads");
    // The root has no last component, so the whole path stands in and the name isn't empty.
    EXPECT_EQ(SidebarTexts::folderName("/"), "/");
    EXPECT_EQ(SidebarTexts::folderName("/music/<b>x"), "<b>x");
    EXPECT_EQ(SidebarTexts::watchTooltip("/home/dj/Downloads").toStdString(),
              "Watching /home/dj/Downloads: new music is added and analysed automatically");
}

TEST(SmartCrateEditing, CountLine) {
    EXPECT_EQ(SmartCrateEditing::countText(1), "1 track matches right now");
    EXPECT_EQ(SmartCrateEditing::countText(0), "0 tracks match right now");
    EXPECT_EQ(SmartCrateEditing::countText(2), "2 tracks match right now");
}

TEST(SmartCrateEditing, NumberFieldsFollowTheLocale) {
    // A default-constructed QLocale takes the default in force now. The default is shared by the
    // whole process, so it is kept here to be put back at the end; otherwise later tests would run
    // with German number formats.
    const QLocale before;
    struct Case {
        const char* locale;
        const char16_t* typed;
        std::optional<double> read;
    };
    // The same number is typed with each locale's own decimal sign. "nan" and "inf" must read as
    // no number, just like letters or an empty field, so that a rule never holds a value that
    // can't be compared or shown.
    const Case cases[] = {
        {"en_US", u"12.5", 12.5}, {"de_DE", u"12,5", 12.5}, {"en_US", u"abc", {}}, {"en_US", u"nan", {}},
        {"en_US", u"inf", {}},    {"en_US", u"", {}},       {"de_DE", u"128", 128},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(SmartCrateEditing::readNumber(QStringView(c.typed)), c.read) << c.locale;
    }
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(SmartCrateEditing::numberText(128), "128");
    EXPECT_EQ(SmartCrateEditing::numberText(12.5), "12.5");
    // At most one decimal is shown, so 12.34 becomes 12.3, and a whole number such as 128 gets no
    // decimal part at all.
    EXPECT_EQ(SmartCrateEditing::numberText(12.34), "12.3");
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(SmartCrateEditing::numberText(12.5), "12,5");
    EXPECT_EQ(SmartCrateEditing::numberText(90), "90");
    QLocale::setDefault(before);
}

TEST(SmartCrateEditing, PickersKnowTheirEntriesOnly) {
    // The keys run 1A, 1B, 2A and so on, two to each number. The index is therefore (number - 1) *
    // 2, plus one for B: 8A is 7 * 2 = 14 and 12B is 11 * 2 + 1 = 23.
    const auto& keys = SmartCrateEditing::keys();
    EXPECT_EQ(keys[0].camelot(), "1A");
    EXPECT_EQ(keys[1].camelot(), "1B");
    EXPECT_EQ(keys[23].camelot(), "12B");
    EXPECT_EQ(SmartCrateEditing::keyIndex("8A"), 14);
    EXPECT_EQ(SmartCrateEditing::keyIndex("13C"), std::nullopt);
    // The fraction is cut off before the range check, and 0 to 7 are the valid entries: 2.5 picks
    // 2, but 8.7 becomes 8 and is outside. NaN has no whole part and picks nothing.
    EXPECT_EQ(SmartCrateEditing::colorIndex(2.5), 2);
    EXPECT_EQ(SmartCrateEditing::colorIndex(7), 7);
    EXPECT_EQ(SmartCrateEditing::colorIndex(8.7), std::nullopt);
    EXPECT_EQ(SmartCrateEditing::colorIndex(9), std::nullopt);
    EXPECT_EQ(SmartCrateEditing::colorIndex(-0.5), 0); // the whole part of −0.5 is 0
    EXPECT_EQ(SmartCrateEditing::colorIndex(NAN), std::nullopt);
}

TEST(SmartCrateDraft, DraftsFieldChangesAndTheConfirmRule) {
    const SmartCrateDraft fresh = SmartCrateDraft::newCrate();
    EXPECT_FALSE(fresh.id.isNull());
    // Each new draft has an id of its own, even though the contents start out equal.
    EXPECT_NE(SmartCrateDraft::newCrate().id, fresh.id);
    EXPECT_EQ(fresh.name, "New Smart Crate");
    EXPECT_EQ(fresh.title(), "New Smart Crate");
    EXPECT_EQ(fresh.confirmTitle(), "Create");
    EXPECT_EQ(fresh.rules.match, SmartRules::Match::all);
    ASSERT_EQ(fresh.rules.rules.size(), 2u);
    EXPECT_EQ(fresh.rules.rules[0].field, Field::genre);
    EXPECT_EQ(fresh.rules.rules[0].op, Op::contains);
    EXPECT_EQ(fresh.rules.rules[1].op, Op::between);
    EXPECT_EQ(fresh.rules.rules[1].number, 90);
    EXPECT_EQ(fresh.rules.rules[1].number2, 100);

    // Editing carries over the crate's id, name and rules, where a new draft starts from its own
    // defaults.
    const Crate peakCrate = smart(SmartRules::Match::any);
    const SmartCrateDraft edit = SmartCrateDraft::editing(peakCrate);
    EXPECT_EQ(edit.crateID, 1);
    EXPECT_EQ(edit.name, "Peak");
    EXPECT_EQ(edit.title(), "Edit Smart Crate");
    EXPECT_EQ(edit.confirmTitle(), "Save");
    EXPECT_EQ(edit.rules, *peakCrate.rules);
    // A crate without rules can still be opened: the draft gets an empty list that matches all.
    const SmartCrateDraft bare = SmartCrateDraft::editing(Crate{4, "Bare", 0, std::nullopt});
    EXPECT_EQ(bare.rules.match, SmartRules::Match::all);
    EXPECT_TRUE(bare.rules.rules.empty());

    SmartCrateDraft d = fresh;
    // Rules are addressed by id and not by position, so the id must survive a change of field.
    const QUuid bpm = d.rules.rules[1].id;
    // Moved away from the default 90 so that a reset to the defaults would show in the next check.
    d.rules.rules[1].number = 120;
    d.changeField(bpm, Field::bpm); // the same field: nothing
    EXPECT_EQ(d.rules.rules[1].number, 120);
    // Another field brings its own operator and value, since a BPM range means nothing for a key.
    // Only the rule's id stays.
    d.changeField(bpm, Field::key);
    EXPECT_EQ(d.rules.rules[1].id, bpm);
    EXPECT_EQ(d.rules.rules[1].op, Op::compatibleWith);
    EXPECT_EQ(d.rules.rules[1].text, "8A");
    // With a rating rule last, the added rule is on rating too, with that field's default of at
    // least 4. The two starting rules plus these two make four, and the new one needs its own id
    // or changing and removing by id could not tell them apart.
    d.rules.rules.push_back(SmartRule::defaultRule(Field::rating));
    d.addRule();
    ASSERT_EQ(d.rules.rules.size(), 4u);
    EXPECT_EQ(d.rules.rules[3].field, Field::rating);
    EXPECT_EQ(d.rules.rules[3].op, Op::atLeast);
    EXPECT_EQ(d.rules.rules[3].number, 4);
    EXPECT_NE(d.rules.rules[3].id, d.rules.rules[2].id);

    struct Case {
        const char16_t* name;
        bool withRules;
        bool enabled;
    };
    // Confirming needs both a name with something other than whitespace and at least one rule.
    // Spaces around a real name don't block it.
    const Case cases[] = {{u"Peak", true, true}, {u"   ", true, false}, {u"\t \t", true, false},
                          {u"", true, false},    {u"Peak", false, false}, {u" P ", true, true}};
    for (const Case& c : cases) {
        SmartCrateDraft x = fresh;
        x.name = QString::fromUtf16(c.name);
        if (!c.withRules) x.rules.rules.clear();
        EXPECT_EQ(x.canConfirm(), c.enabled) << x.name.toStdString();
    }
    SmartCrateDraft peak = fresh;
    // Trimming happens on reading: the name keeps what was typed, and trimmedName gives it without
    // the outer spaces and tabs.
    peak.name = QStringLiteral("  Peak\t");
    EXPECT_EQ(peak.trimmedName(), "Peak");
    peak.removeRule(peak.rules.rules[0].id);
    EXPECT_EQ(peak.rules.rules.size(), 1u);
}

} // namespace
