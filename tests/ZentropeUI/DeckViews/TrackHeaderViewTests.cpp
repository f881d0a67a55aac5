// The deck's track header on a deck model over the recording fake and the
// library stand-in: texts, inks and tooltips per track, the key notation, the
// notices and their spinner, the cover, bad tag input, and its height.
#include "DeckViewTestSupport.h"
#include "../support/Screenshot.h"

#include "Settings/UserDefaults.h"
#include "ZentropeUI/Browser/ArtworkCache.h"
#include "ZentropeUI/Browser/TrackCellViews.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/TrackHeaderView.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace track_header_tests {
namespace {

using namespace qf;
using test::settle;

// A library link that also answers covers by track id.
class CoverLibrary final : public LibraryLink {
public:
    std::set<std::int64_t> analyzing;
    std::map<std::int64_t, QString> covers;
    // Filling or clearing the sets above tells nobody; a test calls this to make the deck and its
    // view look again.
    void announce() { announceWillChange(); }
    bool isAnalyzing(std::int64_t id) const override { return analyzing.count(id) > 0; }
    std::optional<TrackStructure> structure(const LibraryTrack&) override { return std::nullopt; }
    void saveCue(const HotCue&, std::int64_t, const QString&) override {}
    void deleteCue(int, std::int64_t) override {}
    std::optional<LibraryTrack> track(std::int64_t) const override { return std::nullopt; }
    std::vector<HotCue> cues(std::int64_t) override { return {}; }
    void enqueueAnalysis(const std::vector<std::int64_t>&, bool) override {}
    std::optional<QString> artworkPath(const LibraryTrack& t) const override {
        auto it = covers.find(t.id);
        // No entry means no cover at all, which differs from an entry whose file is missing or
        // unreadable.
        if (it == covers.end()) return std::nullopt;
        return it->second;
    }
};

// A header view on its own deck, library link and in-memory settings. The display settings are
// built on the store, so the store is declared before them, and the view comes last so that it is
// destroyed before everything it was given.
struct Header {
    explicit Header(int index = 0) : h(index) {
        DeckViewModel& deck = h.build();
        deck.library = &library;
        view = std::make_unique<TrackHeaderView>(deck, nullptr, display);
        view->resize(610, int(TrackHeaderView::fullHeight()));
        view->show();
        settle();
    }
    DeckViewModel& deck() { return h.model(); }
    // The fake gets a 200 second track first, then the deck gets the record and the tempo; the one
    // settle() at the end lets the view take up all of it together.
    void load(const LibraryTrack& t, double percent = 0) {
        h.fake->loadTrack(200);
        deck().track = t;
        deck().tempoPercent = percent;
        settle();
    }

    test::DeckHarness h;
    CoverLibrary library;
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    DisplaySettings display{*store};
    std::unique_ptr<TrackHeaderView> view;
};

// "Intro" by "DJ X", House, 8A, energy 7, on a 128 BPM grid.
LibraryTrack intro() {
    // The id is 1, the key that the cover and analysis tests use in the library link.
    LibraryTrack t = test::trackRecord(1, 128.0, std::nullopt, 0.0);
    t.title = "Intro";
    t.artist = "DJ X";
    t.genre = "House";
    t.key = MusicalKey::parse("8A");
    t.energy = 7;
    return t;
}

enum class Ink { primary, dim, accent };
QColor inkOf(Ink ink, int deck) {
    switch (ink) {
    case Ink::primary: return Theme::text();
    case Ink::dim: return Theme::dimText();
    case Ink::accent: return Theme::deckAccent(deck);
    }
    // Reached only by a value outside the enum; the result is an invalid colour.
    return {};
}

const QString detected = "Detected BPM. Shows the tempo after the fader; the small number is the original.";

TEST(TrackHeader, ShowsTheDeckAndItsTrackRowByRow) {
    struct Row {
        const char* what;
        // A factory and not a record, because an empty optional stands for a deck on which nothing
        // is loaded.
        std::function<std::optional<LibraryTrack>()> track;
        double percent;
        QString title;
        Ink titleInk;
        QString subtitle;
        QString bpm;
        Ink bpmInk;
        QString original;
        QString help;
        QString key;
        double keyAlpha; // 0: no badge
        QString energy;  // empty: absent
    };
    // Turns a change into a factory that applies it to a fresh intro(), so a row states only how
    // its track differs and no change leaks into the next.
    const auto with = [](auto change) {
        return [change] {
            LibraryTrack t = intro();
            change(t);
            return std::optional<LibraryTrack>(t);
        };
    };
    const auto same = with([](LibraryTrack&) {});
    // A tempo range without a grid anchor is what makes a track live here: the BPM gets a tilde
    // and one decimal, and the help names the range.
    const auto live = with([](LibraryTrack& t) {
        t.bpm = 98.4;
        t.gridAnchor = std::nullopt;
        t.bpmLow = 96.1;
        t.bpmHigh = 101.3;
    });
    const QString liveHelp =
        "Live recording: the band\u2019s tempo drifts between 96.1\u2013101.3 BPM, so there\u2019s no fixed beat "
        "grid. SYNC isn\u2019t available; beatmatch it by ear with the tempo fader. Right-click \u25B8 BPM to fix a "
        "wrong count.";
    // The heard BPM is the track's times 1 + percent / 100. At 0.004 % that is 128.005 and at
    // 0.006 % it is 128.008; both read 128.01, yet only the second takes the accent and shows the
    // original. So the change counts from a limit on the percentage, not from a difference in the
    // text. Live at +1 % is 98.4 × 1.01 = 99.384, shown as ~99.4 over an original with two
    // decimals.
    const std::vector<Row> rows = {
        {"empty", [] { return std::optional<LibraryTrack>(); }, 0, "No track loaded", Ink::dim,
         "Drag a track here from the library", "\u2014", Ink::primary, "", "BPM", "\u2014", 0, ""},
        {"loaded at 0 %", same, 0, "Intro", Ink::primary, "DJ X \u00B7 House", "128.00", Ink::primary, "", detected,
         "8A", 1, "7"},
        {"+2.5 %", same, 2.5, "Intro", Ink::primary, "DJ X \u00B7 House", "131.20", Ink::accent, "128.00", detected,
         "8A", 1, "7"},
        {"+0.004 %", same, 0.004, "Intro", Ink::primary, "DJ X \u00B7 House", "128.01", Ink::primary, "", detected,
         "8A", 1, "7"},
        {"+0.006 %", same, 0.006, "Intro", Ink::primary, "DJ X \u00B7 House", "128.01", Ink::accent, "128.00",
         detected, "8A", 1, "7"},
        {"tag BPM only", with([](LibraryTrack& t) {
             // With no analysed BPM the file tag's value stands in, and the help says so. Missing
             // energy hides its box.
             t.bpm = std::nullopt;
             t.gridAnchor = std::nullopt;
             t.tagBPM = 126;
             t.energy = std::nullopt;
         }),
         0, "Intro", Ink::primary, "DJ X \u00B7 House", "126.00", Ink::primary, "",
         "BPM from the file tag \u2014 analysis pending", "8A", 1, ""},
        {"live at 0 %", live, 0, "Intro", Ink::primary, "DJ X \u00B7 House", "~98.4", Ink::primary, "", liveHelp, "8A",
         1, "7"},
        {"live at +1 %", live, 1, "Intro", Ink::primary, "DJ X \u00B7 House", "~99.4", Ink::accent, "98.40", liveHelp,
         "8A", 1, "7"},
        {"edited grid", with([](LibraryTrack& t) { t.gridEdited = true; }), 0, "Intro", Ink::primary,
         "DJ X \u00B7 House", "128.00", Ink::primary, "", "BPM (edited by you). Shows the tempo after the fader.", "8A",
         1, "7"},
        {"no artist", with([](LibraryTrack& t) { t.artist = ""; }), 0, "Intro", Ink::primary, "House", "128.00",
         Ink::primary, "", detected, "8A", 1, "7"},
        {"no genre", with([](LibraryTrack& t) { t.genre = ""; }), 0, "Intro", Ink::primary, "DJ X", "128.00",
         Ink::primary, "", detected, "8A", 1, "7"},
        {"neither", with([](LibraryTrack& t) { t.artist = t.genre = ""; }), 0, "Intro", Ink::primary,
         "Unknown artist", "128.00", Ink::primary, "", detected, "8A", 1, "7"},
        {"tag key only", with([](LibraryTrack& t) {
             // A key taken from the tag gets the same text as an analysed one but a badge at half
             // alpha.
             t.key = std::nullopt;
             t.tagKey = "8A";
         }),
         0, "Intro", Ink::primary, "DJ X \u00B7 House", "128.00", Ink::primary, "", detected, "8A", 0.5, "7"},
        {"tag key unreadable", with([](LibraryTrack& t) {
             // A tag that parses to no key gives the dash and no badge, the same as having no key.
             t.key = std::nullopt;
             t.tagKey = "xyz";
         }),
         0, "Intro", Ink::primary, "DJ X \u00B7 House", "128.00", Ink::primary, "", detected, "\u2014", 0, "7"},
        {"tags with markup and breaks", with([](LibraryTrack& t) {
             // Tags are plain text: markup and entities stay as typed, and the line break turns
             // into a space so that the title keeps to one line. Energy 12 is shown as it is, not
             // clamped.
             t.title = "<b>Bold</b>\nNext";
             t.artist = "A &amp; B";
             t.energy = 12;
         }),
         0, "<b>Bold</b> Next", Ink::primary, "A &amp; B \u00B7 House", "128.00", Ink::primary, "", detected, "8A", 1,
         "12"},
        {"energy 0, no number", with([](LibraryTrack& t) {
             // Zero is a real energy, so the box stays; only an absent value hides it. A NaN BPM
             // must end as the dash and not as printed text.
             t.energy = 0;
             t.bpm = std::numeric_limits<double>::quiet_NaN();
         }),
         0, "Intro", Ink::primary, "DJ X \u00B7 House", "\u2014", Ink::primary, "", detected, "8A", 1, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new header for each row, so nothing shown for one track can satisfy the checks of the
        // next.
        Header x;
        if (auto t = row.track()) x.load(*t, row.percent);
        TrackHeaderView& v = *x.view;
        EXPECT_EQ(v.titleView()->title(), row.title);
        EXPECT_EQ(v.titleView()->titleColor(), inkOf(row.titleInk, 0));
        EXPECT_EQ(v.titleView()->subtitle(), row.subtitle);
        EXPECT_EQ(v.bpmBox()->value(), row.bpm);
        EXPECT_EQ(v.bpmBox()->valueColor(), inkOf(row.bpmInk, 0));
        EXPECT_EQ(v.bpmBox()->original(), row.original);
        EXPECT_EQ(v.bpmBox()->toolTip(), row.help);
        EXPECT_EQ(v.keyBadge()->text(), row.key);
        const auto look = v.keyBadge()->look();
        // look() is empty when there is no badge, which the rows write as alpha 0.
        EXPECT_EQ(look.has_value(), row.keyAlpha > 0);
        if (look) {
            EXPECT_NEAR(look->fill.alphaF(), row.keyAlpha, 0.01);
        }
        EXPECT_EQ(v.energyBox()->isVisible(), !row.energy.isEmpty());
        if (!row.energy.isEmpty()) {
            EXPECT_EQ(v.energyBox()->value(), row.energy);
        }
        // The cover's place depends on a loaded track and not on artwork: these records name no
        // cover, yet it is visible.
        EXPECT_EQ(v.cover()->isVisible(), x.deck().hasTrack());
        EXPECT_EQ(v.letterBadge()->accessibleName(), "Deck A");
    }
}

TEST(TrackHeader, ATagKeyBadgeSaysWhereItCameFrom) {
    Header x;
    LibraryTrack t = intro();
    t.key = std::nullopt;
    t.tagKey = "8A";
    x.load(t);
    // The tooltip gives both notations and the source, while the accessible name is just the key
    // in words.
    EXPECT_EQ(x.view->keyBadge()->toolTip(), "8A  \u00B7  A minor (from file tag)");
    EXPECT_EQ(x.view->keyBadge()->accessibleName(), "A minor");
}

TEST(TrackHeader, SwitchingToMusicalNotationRedrawsOnlyTheBadge) {
    Header x;
    x.load(intro());
    // Copies taken before the switch; the track is not loaded again, so the badge has to react to
    // the setting alone.
    const QString bpm = x.view->bpmBox()->value(), title = x.view->titleView()->title();
    x.display.keyNotation = KeyNotation::musical;
    settle();
    EXPECT_EQ(x.view->keyBadge()->text(), "A minor");
    EXPECT_EQ(x.view->bpmBox()->value(), bpm);
    EXPECT_EQ(x.view->titleView()->title(), title);
    // The wider badge still fits inside its box.
    const QRect badge(x.view->keyBadge()->mapTo(x.view.get(), QPoint()), x.view->keyBadge()->size());
    // The badge sits inside the box, so its position is mapped up to the header; the box's own
    // pos() is already in those coordinates.
    const QRect box(x.view->keyBox()->pos(), x.view->keyBox()->size());
    EXPECT_TRUE(box.contains(badge));
}

TEST(TrackHeader, ATempoMapTrackFollowsThePlayhead) {
    Header x;
    LibraryTrack t = intro();
    // The tempo climbs from 120 to 128, and the middle of its 0 to 100 span is 124. The record's
    // own BPM stays 128, so a header that ignored the map would show 128.00.
    const TempoMap map(120, 128, 0, 100, 0, 4, 0);
    t.tempoMap = map;
    x.load(t);
    x.h.fake->playhead = map.time(50); // halfway up the ramp
    // Checks the premise on the map itself first, so that a failure further down points at the
    // deck or the view.
    ASSERT_NEAR(map.bpm(x.h.fake->playhead), 124, 1e-9);
    // Setting the fake's playhead notifies nobody; the deck takes it up on a poll, and the ramp's
    // BPM comes from that.
    x.deck().pollOnce();
    settle();
    ASSERT_TRUE(x.deck().rampBPM().has_value());
    EXPECT_EQ(x.view->bpmBox()->value(), "124.00");
}

TEST(TrackHeader, PixelsOfTheLetterTheBPMLineAndTheKey) {
    Header x;
    x.load(intro(), 2.5);
    const QImage shot = x.view->grab().toImage();
    const QRect letter(x.view->letterBadge()->pos(), x.view->letterBadge()->size());
    // Two pixels in from the left edge at mid height is the badge's fill, clear of the letter.
    EXPECT_TRUE(test::isColour(shot, QPoint(letter.left() + 2, letter.center().y()), Theme::deckAccent(0)));
    EXPECT_TRUE(test::hasInk(shot, letter.adjusted(8, 8, -8, -8), Theme::deckAccent(0), 60)) << "the letter in black";
    // One pixel close to black is enough, since smoothed edges make an exact count depend on the
    // font.
    bool black = false;
    for (int y = letter.top() + 8; y < letter.bottom() - 8; ++y)
        for (int px = letter.left() + 8; px < letter.right() - 8; ++px) black |= test::near(shot.pixelColor(px, y), Qt::black, 30);
    EXPECT_TRUE(black) << "the letter in black ink";

    // The heard tempo's line holds accent ink off zero, none at zero.
    const auto accentIn = [&](const QImage& image) {
        // The band from 16 to 38 pixels below the top of the box holds the BPM value; the rest is
        // left out so that other accent ink cannot count.
        const QRect box(x.view->bpmBox()->pos(), x.view->bpmBox()->size());
        const QColor accent = Theme::deckAccent(0);
        for (int y = box.top() + 16; y < box.top() + 38; ++y)
            for (int px = box.left(); px <= box.right(); ++px)
                if (test::near(image.pixelColor(px, y), accent, 24)) return true;
        return false;
    };
    EXPECT_TRUE(accentIn(shot));
    x.deck().tempoPercent = 0;
    settle();
    // The same probe that found the accent at +2.5 % must now find none, which shows that the
    // search itself works.
    EXPECT_FALSE(accentIn(x.view->grab().toImage()));

    // 8A: hue fract(7/12 + 0.95), saturation 0.62, brightness 0.98; half alpha from a tag.
    const auto look = x.view->keyBadge()->look();
    ASSERT_TRUE(look.has_value());
    // 7/12 + 0.95 is 1.5333, and its fraction is 0.5333.
    EXPECT_NEAR(look->fill.hsvHueF(), 0.5333, 0.003);
    EXPECT_NEAR(look->fill.hsvSaturationF(), 0.62, 0.005);
    EXPECT_NEAR(look->fill.valueF(), 0.98, 0.005);
    const QImage badge = renderControl(*x.view->keyBadge());
    EXPECT_TRUE(test::isColour(badge, QPoint(3, badge.height() / 2), look->fill, 3));
}

TEST(TrackHeader, KeepsItsHeightAndGivesTheTitleOnlyWhatIsLeft) {
    Header x;
    LibraryTrack t = intro();
    // Two hundred of the widest letter cannot fit at any size, so the title has to shrink and then
    // be cut.
    t.title = std::string(200, 'W');
    x.load(t);
    const double tallest = TrackHeaderView::fullHeight();
    EXPECT_GE(tallest, x.view->bpmBox()->naturalHeight());
    // The header's height comes from the tallest form of the BPM box, rounded up to whole pixels,
    // so the box can grow without moving the layout.
    EXPECT_DOUBLE_EQ(tallest, std::ceil(BPMBox::tallestHeight()));
    const QRect title(x.view->titleView()->pos(), x.view->titleView()->size());
    const QRect bpm(x.view->bpmBox()->pos(), x.view->bpmBox()->size());
    EXPECT_LE(title.right(), bpm.left() - 12);
    EXPECT_GE(bpm.width(), 72);
    EXPECT_EQ(x.view->energyBox()->width(), 44);
    EXPECT_EQ(x.view->titleView()->titleFont(title.width()).pixelSize(), 16) << "shrunk to its least, then cut";
    x.load(intro());
    // A short title gets the full 19 pixels back, so the earlier shrinking must not stick.
    EXPECT_EQ(x.view->titleView()->titleFont(x.view->titleView()->width()).pixelSize(), 19);
    x.load(t);
    // right() is the last pixel inside, so the header's last column is width - 1.
    EXPECT_LE(x.view->energyBox()->geometry().right(), x.view->width() - 1);
    // Off zero the box grows a line inside the same header.
    x.deck().tempoPercent = 3;
    settle();
    EXPECT_LE(x.view->bpmBox()->height(), x.view->height());
    EXPECT_GE(x.view->bpmBox()->y(), 0);
}

TEST(TrackHeader, LoadingWinsThenAnalyzingThenNeitherWithTheSpinnerStopped) {
    Header x;
    x.load(intro());
    // Set before the loading flag, so both reasons hold at once and the notice has to choose.
    x.library.analyzing.insert(1);
    x.deck().isLoading = true;
    settle();
    EXPECT_EQ(x.view->notice()->text(), "Loading\u2026");
    EXPECT_TRUE(x.view->notice()->isVisible());
    EXPECT_TRUE(x.view->notice()->isSpinning());
    x.deck().isLoading = false;
    settle();
    EXPECT_EQ(x.view->notice()->text(), "Analyzing\u2026");
    EXPECT_TRUE(x.view->notice()->isSpinning());
    // The queue lets the track go and says so on the link alone.
    x.library.analyzing.clear();
    // The track left the set before this call, and nothing on the deck changed; the announcement
    // is the one signal that makes the view look again.
    x.library.announce();
    settle();
    EXPECT_FALSE(x.view->notice()->isVisible());
    // Checked apart from visibility: a hidden notice with a running spinner would keep asking for
    // redraws.
    EXPECT_FALSE(x.view->notice()->isSpinning());
}

QString writeRedCover(const QTemporaryDir& dir) {
    // Much larger than the 34 pixel thumbnail, so decoding has to scale it down.
    QImage red(400, 400, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const QString path = dir.filePath("cover.jpg");
    // JPEG is lossy, so the red comes back slightly off; the test allows for that with a tolerance
    // of 12.
    EXPECT_TRUE(red.save(path, "JPEG", 95));
    return path;
}

TEST(TrackHeader, TheCoverShowsOnceDecodedAndThePlaceholderWithoutOne) {
    QTemporaryDir dir;
    struct Row {
        const char* what;
        std::function<QString()> file; // empty: no cover member answer
        bool red;
    };
    const std::vector<Row> rows = {
        {"a red cover", [&] { return writeRedCover(dir); }, true},
        {"missing", [&] { return dir.filePath("gone.jpg"); }, false},
        {"empty", [&] {
             // Opening for writing creates the file with no bytes in it; the QFile closes it on
             // leaving the lambda, and the name is returned by value.
             QFile f(dir.filePath("empty.jpg"));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             return f.fileName();
         },
         false},
        {"not an image", [&] {
             QFile f(dir.filePath("text.jpg"));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("not a picture");
             return f.fileName();
         },
         false},
        {"no answer", nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The cache is shared by the whole process, so an image from an earlier row or test could
        // otherwise show up here.
        ArtworkCache::shared().clear();
        Header x;
        if (row.file) x.library.covers[1] = row.file();
        LibraryTrack t = intro();
        // Set in every row, even where no cover exists, so the placeholder has to come from the
        // failed lookup or decoding and not from this flag.
        t.hasArtwork = true;
        x.load(t);
        ArtworkThumbnail* cover = x.view->cover();
        if (row.red) {
            // The cover is decoded after the load returns, so events are pumped and the thumbnail
            // repainted until its centre turns red or the wait runs out.
            ASSERT_TRUE(test::pumpUntil([&] {
                cover->repaint();
                return test::isColour(cover->grab().toImage(), QPoint(17, 17), QColor(255, 0, 0), 12);
            }, 10));
            // Gone from disk and cache: the placeholder again.
            QFile::remove(*cover->path());
            ArtworkCache::shared().clear();
        } else if (row.file) {
            // Decoding directly shows that the file gives no image at all, so the placeholder
            // below is final and not just a cover still on its way.
            EXPECT_FALSE(ArtworkCache::decode(x.library.covers[1], 34).has_value());
        }
        // Sampled near the left edge at mid height, where the placeholder shows its plain
        // background; all rows end here, the red one too.
        EXPECT_TRUE(test::isColour(cover->grab().toImage(), QPoint(3, 17), Theme::panelRaised(), 3));
    }
}

} // namespace
} // namespace track_header_tests
