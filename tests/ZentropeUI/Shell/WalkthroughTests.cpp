// A DJ's first session, end to end, on the real window: the app model with
// the real engine on the scripted output (pumped by hand, so time, positions
// and meters are deterministic), the real library, importer and analyser,
// and the real views, driven only through their widgets. Every step leaves a
// screenshot in build/screens/walkthrough/ for a person to look at; the
// checks read the models and probe the pixels of those screenshots.
#include "AppTestSupport.h"
#include "../DeckViews/DeckViewTestSupport.h"
#include "../support/Screenshot.h"
#include "../Library/TagFixtures.h"

#include "Audio/MixerNode.h"
#include "Core/HostClock.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/MixerView.h"
#include "ZentropeUI/DeckViews/WaveformViews.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace qf;
using test::settle;
using OptionalText = std::optional<QString>;
using OptionalProgress = LibraryViewModel::OptionalProgress;

constexpr double kOutputRate = 48000;
constexpr double kTrackSeconds = 60;
constexpr double kFirstBeat = 0.1;

// ---- the music ------------------------------------------------------------------

struct TrackSpec {
    const char* file;
    const char* title;
    double bpm;
    bool clickLeft;          // the click on one channel, so the master output tells the decks apart
    std::array<double, 3> chord; // a sustained triad, for the key
    bool cover;
};

// 120 BPM over A minor (8A) with the click on the left, 126 BPM over D minor
// (7A) with the click on the right.
const TrackSpec kTracks[] = {
    {"Harbour Lights.wav", "Harbour Lights", 120, true, {220.0, 261.63, 329.63}, false},
    {"Night Ferry.mp3", "Night Ferry", 120, true, {220.0, 261.63, 329.63}, true},
    {"Copper Sky.wav", "Copper Sky", 126, false, {293.66, 349.23, 440.0}, false},
    {"Static Bloom.mp3", "Static Bloom", 126, false, {293.66, 349.23, 440.0}, false},
};

// A click on every beat from kFirstBeat (10 ms of 1.5 kHz starting at full
// height, so its onset is one sample) over the chord on both channels.
test::PcmData clickAndChord(const TrackSpec& spec) {
    const int rate = 44100;
    const auto frames = std::int64_t(kTrackSeconds * rate);
    test::PcmData d{2, rate, 16, {}};
    d.samples.resize(std::size_t(frames * 2));
    const double period = 60 / spec.bpm;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double chord = 0;
        for (double hz : spec.chord) chord += 0.06 * std::sin(2 * std::numbers::pi * hz * t);
        chord += 0.08 * std::sin(std::numbers::pi * spec.chord[0] * t); // the root an octave down
        double click = 0;
        if (t >= kFirstBeat) {
            const double since = std::fmod(t - kFirstBeat, period);
            if (since < 0.01) click = 0.6 * std::cos(2 * std::numbers::pi * 1500 * since) * std::exp(-since * 200);
        }
        const double left = chord + (spec.clickLeft ? click : 0), right = chord + (spec.clickLeft ? 0 : click);
        d.samples[std::size_t(2 * i)] = std::int32_t(std::lround(std::clamp(left, -1.0, 1.0) * 32000));
        d.samples[std::size_t(2 * i + 1)] = std::int32_t(std::lround(std::clamp(right, -1.0, 1.0) * 32000));
    }
    return d;
}

// The import folder: the four tracks (WAV, and MP3 through ffmpeg, one with
// a cover) and one damaged file.
bool writeMusicFolder(const std::filesystem::path& dir) {
    for (const TrackSpec& spec : kTracks) {
        const auto path = dir / spec.file;
        if (path.extension() == ".wav") {
            test::writeWav(path, clickAndChord(spec));
            continue;
        }
        const auto source = dir / (std::string(spec.title) + ".source.wav");
        test::writeWav(source, clickAndChord(spec));
        const int status = test::encodeFile(source, path, {"-c:a", "libmp3lame", "-b:a", "192k", "-write_id3v2", "0"});
        std::filesystem::remove(source);
        if (status != 0) return false;
        std::vector<test::Id3Frame> frames = {{"TIT2", spec.title}, {"TPE1", "Mira Sol"}, {"TCON", "House"}};
        if (spec.cover) frames.push_back({"APIC", "", test::pngBytes(64, 64, qRgb(40, 120, 200))});
        if (!test::tagMp3(path, frames)) return false;
    }
    QFile damaged(QString::fromStdString((dir / "Broken Promise.mp3").string()));
    if (!damaged.open(QIODevice::WriteOnly)) return false;
    damaged.write("ID3 this download stopped half way\n");
    return true;
}

// ---- reading the output -----------------------------------------------------------

// Click onsets in seconds: the first sample whose step from the one before
// passes the threshold after 50 ms without one (the chords move far less).
std::vector<double> onsets(const float* samples, std::size_t count) {
    std::vector<double> out;
    std::size_t last = 0;
    bool any = false;
    for (std::size_t i = 1; i < count; ++i) {
        if (std::abs(samples[i] - samples[i - 1]) < 0.1f) continue;
        if (!any || i - last > std::size_t(0.05 * kOutputRate)) out.push_back(double(i) / kOutputRate);
        any = true;
        last = i;
    }
    return out;
}

// ---- pixels ---------------------------------------------------------------------------

// Background work (reads, analyses, decodes) until `done`: the bound only
// ends a hung run, and is wide for a loaded two-core machine under ASan.
bool waitFor(const std::function<bool()>& done) { return test::pumpUntil(done, 300); }

QRect placeOf(const QWidget* w, const QWidget* in) { return QRect(w->mapTo(in, QPoint(0, 0)), w->size()); }

// The brightest channel value in a rectangle: a dimmed control stays darker.
int brightest(const QImage& image, const QRect& rect) {
    int most = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            most = std::max({most, c.red(), c.green(), c.blue()});
        }
    return most;
}

// Pixels in `rect` near `colour` (anti-aliased text keeps its core).
int pixelsNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 40) {
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += test::isColour(image, QPoint(x, y), colour, tolerance);
    return n;
}

int differingPixels(const QImage& a, const QImage& b, const QRect& rect) {
    int n = 0;
    const QRect r = rect.intersected(a.rect()).intersected(b.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

QByteArray checksum(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// ---- the window -------------------------------------------------------------------

// The app as the delegate builds it, on a library folder of its own, the
// scripted output and manual clocks.
struct Session {
    explicit Session(const QString& libraryFolder)
        : h(test::AppHarness::Options{2, false, QStringList{"quillfen", "--library", libraryFolder}}) {
        // The engine's own master meter, not the harness's scripted one.
        h.extraServices = [](AppModel::Services& s) {
            s.takeMasterPeak = nullptr;
            s.takeMasterClip = nullptr;
        };
        h.build();
        view = std::make_unique<MainView>(app().mainViewHost(), layout);
        views = installAppViews(*view, app(), layout);
        view->resize(1472, 924);
    }
    ~Session() {
        view.reset();
    }

    AppModel& app() { return h.app(); }
    DeckViewModel& deck(int i) { return app().deck(i); }
    LibraryViewModel& library() { return app().library(); }
    audio::FakeOutputBackend& output() { return *h.output; }

    void show() {
        view->setGeometry(QRect(QGuiApplication::primaryScreen()->geometry().topLeft(), QSize(1472, 924)));
        view->show();
        (void)QTest::qWaitForWindowExposed(view.get(), 10000);
        settleViews();
    }
    // Published changes, then the layouts and paints they post.
    void settleViews() {
        for (int i = 0; i < 3; ++i) {
            settle();
            QCoreApplication::processEvents();
        }
    }
    // One pass of the 33 ms tick on the output's clock: the device renders
    // 33 ms, the clocks move on as far, then the tick, the deck polls and two
    // frames of the frame clock.
    void tick() {
        const auto frames = std::uint32_t(std::lround(0.033 * kOutputRate));
        output().pump(frames, HostClock::now());
        uptime.advance(double(frames) / kOutputRate);
        app().tickOnce();
        for (const auto& d : app().decks()) d->pollOnce();
        h.ticks->tick();
        h.ticks->tick();
        settle();
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    float gain(int i) { return h.app().engine().decks()[std::size_t(i)]->channelMixer()->outputVolume(); }

    ManualUptime uptime{1000};
    ManualWallClock wall{ // the play history's dates
        QDateTime(QDate(2026, 3, 14), QTime(21, 30), Qt::UTC)};
    test::AppHarness h;
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    std::unique_ptr<MainView> view;
    AppViews views;
};

// Numbered screenshots of the window (and, under X, of the screen).
class Screens {
public:
    explicit Screens(Session& s) : s_(s) { QDir().mkpath(dir()); }
    static QString dir() { return QStringLiteral(QF_SCREENS_DIR "/walkthrough"); }

    QImage shoot(const QString& step, QWidget* widget = nullptr) {
        s_.settleViews();
        QWidget* w = widget ? widget : s_.view.get();
        const QImage grab = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString stem = dir() + u'/' + QString::number(++count_).rightJustified(2, u'0') + u'-' + step;
        // The offscreen run writes the grabs, the X run the screens, so the
        // two runs never write one file.
        if (test::onX())
            QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(stem + QStringLiteral("-screen.png"));
        else
            grab.save(stem + QStringLiteral(".png"));
        return grab;
    }
    // A picture of one window outside the numbered steps.
    static void keep(QWidget* w, const QString& name) {
        QDir().mkpath(dir());
        w->grab().toImage().save(dir() + u'/' + name + (test::onX() ? QStringLiteral("-xcb.png") : QStringLiteral(".png")));
    }

private:
    Session& s_;
    int count_ = 0;
};

// Every value a property of the library model held, in order (sampled just
// before each change of the model, and once at the end).
template <class T>
class History {
public:
    History(LibraryViewModel& library, std::function<T()> read) : read_(std::move(read)) {
        connection_ = QObject::connect(&library, &ObservableObject::willChange, [this] { sample(); });
    }
    ~History() { QObject::disconnect(connection_); }
    const std::vector<T>& values() {
        sample();
        return values_;
    }

private:
    void sample() {
        T v = read_();
        if (values_.empty() || !(values_.back() == v)) values_.push_back(std::move(v));
    }
    std::function<T()> read_;
    std::vector<T> values_;
    QMetaObject::Connection connection_;
};

void clickButton(QAbstractButton* b) {
    ASSERT_TRUE(b);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

// A press, moves in steps and a release, as a hand drags a control.
void dragBy(QWidget* w, QPointF from, QPointF by, int steps = 8) {
    test::sendMouse(w, QEvent::MouseButtonPress, from);
    for (int i = 1; i <= steps; ++i) test::sendMouse(w, QEvent::MouseMove, from + by * (double(i) / steps));
    test::sendMouse(w, QEvent::MouseButtonRelease, from + by, Qt::NoButton);
}

void doubleClickRow(TrackTable* table, int row) {
    const QRect cell = table->cellRect(row, TrackColumn::title);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

// The table's row showing `title`, or -1.
int rowOf(LibraryViewModel& library, const QString& title) {
    const auto& rows = library.visibleTracks();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (QString::fromStdString(rows[i].title) == title) return int(i);
    return -1;
}

QString cellText(TrackTable* table, int row, TrackColumn column) {
    return table->model()->index(row, int(column)).data().toString();
}

bool dropFiles(QWidget* target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// ---- the walkthrough ------------------------------------------------------------

TEST(Walkthrough, ImportLoadPlaySyncAndMixInTheRealWindow) {
    QTemporaryDir libraryFolder, musicFolder;
    ASSERT_TRUE(writeMusicFolder(musicFolder.path().toStdString()));
    Session s(libraryFolder.path());
    Screens screens(s);
    s.show();
    const auto& v = s.views;
    ASSERT_TRUE(v.panels[0] && v.panels[1] && v.mixer && v.library);

    // 1. The empty library and two empty decks, CUE and PLAY disabled.
    auto* empty = qobject_cast<EmptyLibraryView*>(v.library->content());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->title().contains(QStringLiteral("Your library is empty"))) << empty->title().toStdString();
    const QImage first = screens.shoot("empty-library");
    const QRect placeholderTitle(empty->mapTo(s.view.get(), empty->titleRect().topLeft()), empty->titleRect().size());
    EXPECT_TRUE(test::hasInk(first, placeholderTitle, Theme::panel(), 24));
    for (DeckPanelView* panel : v.panels) {
        EXPECT_FALSE(panel->deck().hasTrack());
        EXPECT_FALSE(panel->cueButton()->isEnabled());
        EXPECT_FALSE(panel->playButton()->isEnabled());
    }

    // 2. "Import Folder…" opens our chooser; the folder is typed and opened.
    ASSERT_FALSE(empty->actions().isEmpty());
    PillButton* importFolder = empty->actions().first();
    EXPECT_EQ(importFolder->text(), QStringLiteral("Import Folder…"));
    History<OptionalText> importLines(s.library(), [&] { return s.library().importStatus(); });
    History<OptionalProgress> analysisSteps(s.library(), [&] { return s.library().analysisProgress(); });
    History<OptionalText> messages(s.library(), [&] { return s.library().message(); });
    clickButton(importFolder);
    s.settleViews();
    FileChooser* chooser = s.view->chooser();
    ASSERT_TRUE(chooser);
    auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setFocus();
    QTest::keyClicks(name, musicFolder.path());
    screens.shoot("chooser", chooser);
    auto* buttons = chooser->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    ASSERT_TRUE(open && open->isEnabled());
    clickButton(open);
    s.settleViews();
    EXPECT_FALSE(s.view->chooser());

    // 3. Progress, the four rows, and the analysis to its end.
    ASSERT_TRUE(waitFor([&] { return s.library().visibleTracks().size() == 4; }));
    TrackTable* table = nullptr;
    ASSERT_TRUE(waitFor([&] {
        s.settleViews();
        return (table = v.library->trackTable()) != nullptr;
    }));
    screens.shoot("imported-analysing");
    ASSERT_TRUE(waitFor([&] {
        if (s.library().analysisProgress()) return false;
        for (const auto& t : s.library().visibleTracks())
            if (!t.bpm) return false;
        return true;
    }));
    {
        const auto& lines = importLines.values();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], OptionalText(QStringLiteral("Importing 0 of 5…")));
        EXPECT_EQ(lines[lines.size() - 2], OptionalText(QStringLiteral("Importing 5 of 5…")));
        EXPECT_EQ(lines.back(), std::nullopt);
        const auto& steps = analysisSteps.values();
        ASSERT_GE(steps.size(), 3u);
        ASSERT_TRUE(steps[1].has_value());
        EXPECT_EQ(steps[1]->total, 4);
        EXPECT_EQ(steps.back(), std::nullopt);
    }
    // The damaged file, reported once in the library's alert.
    const QString skipped = QStringLiteral("1 file couldn’t be read and was skipped.");
    s.settleViews();
    ASSERT_TRUE(v.library->alert());
    EXPECT_EQ(v.library->alert()->text(), skipped);
    screens.shoot("damaged-file", v.library->alert());
    clickButton(v.library->alert()->buttons().value(0));
    s.settleViews();
    EXPECT_FALSE(v.library->alert());
    EXPECT_FALSE(s.library().message());
    {
        const auto& seen = messages.values();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), OptionalText(skipped)), 1);
    }
    const QImage analysed = screens.shoot("analysed");
    ASSERT_EQ(table, v.library->trackTable());
    for (const TrackSpec& spec : kTracks) {
        const int row = rowOf(s.library(), spec.title);
        ASSERT_GE(row, 0) << spec.title;
        EXPECT_EQ(cellText(table, row, TrackColumn::bpm), QString::number(spec.bpm)) << spec.title;
        EXPECT_EQ(cellText(table, row, TrackColumn::key), spec.bpm == 120 ? QStringLiteral("8A") : QStringLiteral("7A"))
            << spec.title;
        const QRect badge = table->cellRect(row, TrackColumn::key).translated(table->viewport()->mapTo(s.view.get(), QPoint()));
        EXPECT_TRUE(test::hasInk(analysed, badge.adjusted(4, 6, -4, -6), Theme::panel(), 40)) << spec.title;
        EXPECT_EQ(s.library().visibleTracks()[std::size_t(row)].hasArtwork, spec.cover) << spec.title;
    }

    // 4. A 120 BPM row onto deck A: "Decoding audio…", then the bands.
    doubleClickRow(table, rowOf(s.library(), "Harbour Lights"));
    EXPECT_TRUE(s.deck(0).isLoading());
    EXPECT_EQ(v.waveforms[0]->placeholderText(), QStringLiteral("Decoding audio…"));
    screens.shoot("deck-a-decoding");
    ASSERT_TRUE(waitFor([&] { return !s.deck(0).isLoading() && s.deck(0).waveform().has_value(); }));
    ASSERT_TRUE(s.deck(0).hasTrack());
    EXPECT_EQ(s.app().activeDeckIndex(), 0);

    // 5. A 126 BPM row onto deck B: a click on B's card makes it the active
    // deck, where the next loaded row goes.
    test::click(v.panels[1]->timeReadout());
    EXPECT_EQ(s.app().activeDeckIndex(), 1);
    doubleClickRow(table, rowOf(s.library(), "Copper Sky"));
    ASSERT_TRUE(waitFor([&] { return !s.deck(1).isLoading() && s.deck(1).waveform().has_value(); }));
    ASSERT_TRUE(s.deck(1).hasTrack());
    EXPECT_EQ(s.deck(0).track()->title, "Harbour Lights");
    EXPECT_EQ(s.deck(1).track()->title, "Copper Sky");
    const QImage loaded = screens.shoot("decks-loaded");
    for (int i : {0, 1}) {
        DeckPanelView* panel = v.panels[std::size_t(i)];
        EXPECT_TRUE(panel->playButton()->isEnabled()) << i;
        EXPECT_EQ(panel->timeReadout()->elapsedText(), QStringLiteral("0:00.0")) << i;
        EXPECT_EQ(panel->timeReadout()->remainingText(), QStringLiteral("−1:00.0")) << i;
        EXPECT_EQ(panel->tempoSection()->bpmLabel()->text(), i == 0 ? QStringLiteral("120.0") : QStringLiteral("126.0"));
        // Bands right of the playhead (the track ahead), clear of the chips.
        const QRect wave = placeOf(v.waveforms[std::size_t(i)], s.view.get());
        // (Right of the empty deck's centred placeholder text, left of the zoom buttons.)
        const QRect ahead(wave.center().x() + wave.width() / 6, wave.top() + 30, wave.width() / 4, wave.height() - 40);
        EXPECT_TRUE(test::hasInk(loaded, ahead, Theme::background(), 40)) << i;
        EXPECT_FALSE(test::hasInk(first, ahead, Theme::background(), 40)) << i;
        // CUE and PLAY: dim while the deck was empty, lit now.
        for (QWidget* button : {static_cast<QWidget*>(panel->cueButton()), static_cast<QWidget*>(panel->playButton())}) {
            const QRect r = placeOf(button, s.view.get());
            EXPECT_LT(brightest(first, r), brightest(loaded, r) * 3 / 4) << i;
        }
    }
    const QRect remainingA = placeOf(v.panels[0]->timeReadout()->remainingCanvas(), s.view.get());
    EXPECT_EQ(pixelsNear(loaded, remainingA, Theme::systemRed), 0);

    // 6. PLAY on A.
    clickButton(v.panels[0]->playButton());
    EXPECT_TRUE(s.deck(0).isPlaying());
    s.ticks(15);
    screens.shoot("play-a");
    EXPECT_GT(s.deck(0).currentTime(), 0.4);

    // 7. SYNC on B: 126 BPM follows A's 120.
    clickButton(v.panels[1]->tempoSection()->syncButton());
    s.tick();
    screens.shoot("sync-b");
    EXPECT_TRUE(s.deck(1).syncEnabled());
    EXPECT_EQ(s.app().masterDeckIndex(), std::optional<int>(0));
    EXPECT_EQ(v.panels[1]->tempoSection()->bpmLabel()->text(), QStringLiteral("120.0"));
    EXPECT_EQ(v.panels[1]->tempoSection()->readout()->text(), QStringLiteral("-4.8 %"));

    // 8. PLAY on B: on A's beat in the master output, meters up, bands moving.
    clickButton(v.panels[1]->playButton());
    EXPECT_TRUE(s.deck(1).isPlaying());
    s.ticks(60); // the phase correction settles
    s.output().setCaptureCapacity(std::uint32_t(8 * kOutputRate));
    s.output().clearCapture();
    const QImage playingOne = screens.shoot("both-playing");
    for (int i = 0; i < 400 && s.output().capturedFrames() < std::uint32_t(8 * kOutputRate); ++i) s.tick();
    const QImage playingTwo = screens.shoot("both-playing-later");
    {
        const std::size_t n = s.output().capturedFrames();
        const auto a = onsets(s.output().captured(0), n), b = onsets(s.output().captured(1), n);
        ASSERT_GE(a.size(), 15u);
        ASSERT_GE(b.size(), 15u);
        double worst = 0;
        for (double t : b) {
            double nearest = 1e9;
            for (double u : a) nearest = std::abs(u - t) < std::abs(nearest) ? u - t : nearest;
            worst = std::max(worst, std::abs(nearest));
        }
        EXPECT_LE(worst, 0.002 + 1 / kOutputRate);
        RecordProperty("worst_ms", std::to_string(worst * 1000));
    }
    ASSERT_TRUE(waitFor([&] {
        s.tick();
        return s.app().masterMeter.level() > 0.05f;
    }));
    for (int i : {0, 1}) {
        const QRect wave = placeOf(v.waveforms[std::size_t(i)], s.view.get()).adjusted(0, 30, 0, -4);
        EXPECT_GT(differingPixels(playingOne, playingTwo, wave), wave.width() * 4) << i;
    }

    // 9. Double-clicking a row while both decks play loads nothing and says why.
    doubleClickRow(table, rowOf(s.library(), "Night Ferry"));
    s.settleViews();
    EXPECT_EQ(s.library().message(),
              OptionalText(QStringLiteral("Both decks are playing. Pause one, or drag the track onto a deck.")));
    ASSERT_TRUE(v.library->alert());
    EXPECT_EQ(v.library->alert()->text(), *s.library().message());
    EXPECT_EQ(s.deck(0).track()->title, "Harbour Lights");
    EXPECT_EQ(s.deck(1).track()->title, "Copper Sky");
    screens.shoot("both-decks-playing", v.library->alert());
    clickButton(v.library->alert()->buttons().value(0));

    // 10. The crossfader dragged from A to B (blend curve): A silent, B at
    // its fader's level (0.85² = 0.7225), until B's fader moves.
    HorizontalCrossfader* xfader = v.mixer->crossfader();
    EXPECT_EQ(s.app().crossfaderCurve(), AppModel::CrossfaderCurve::blend);
    const QPointF centre = QRectF(xfader->rect()).center();
    dragBy(xfader, centre, QPointF(-xfader->width() / 2.0 + 2, 0)); // over to A first
    EXPECT_DOUBLE_EQ(s.app().crossfader(), -1);
    dragBy(xfader, QPointF(4, centre.y()), QPointF(xfader->width() + 8, 0), 16);
    EXPECT_DOUBLE_EQ(s.app().crossfader(), 1);
    s.tick();
    screens.shoot("crossfader-at-b");
    EXPECT_EQ(s.gain(0), 0.0f);
    EXPECT_FLOAT_EQ(s.gain(1), 0.7225f);

    // 11. B's channel fader down a third of its travel.
    ChannelFader* faderB = v.mixer->strip(1)->fader();
    const QPointF cap(faderB->width() / 2.0, faderB->height() * (1 - 0.85) + 2);
    dragBy(faderB, cap, QPointF(0, faderB->height() / 3.0));
    const double volumeB = s.deck(1).volume();
    EXPECT_LT(volumeB, 0.7);
    EXPECT_GT(volumeB, 0.3);
    EXPECT_FLOAT_EQ(s.gain(1), float(volumeB * volumeB));
    EXPECT_EQ(s.gain(0), 0.0f);
    s.tick();
    screens.shoot("b-fader-down");

    // 12. A runs into its last 30 s: the remaining time turns red.
    for (int i = 0; i < 1200 && s.deck(0).currentTime() < 31; ++i) s.tick();
    const QImage late = screens.shoot("a-last-30-seconds");
    EXPECT_EQ(v.panels[0]->timeReadout()->remainingColor(), Theme::systemRed);
    EXPECT_GT(pixelsNear(late, remainingA, Theme::systemRed), 20);
    EXPECT_TRUE(s.deck(0).isPlaying());
    EXPECT_TRUE(s.deck(1).isPlaying());
}

// ---- bad input on the road ------------------------------------------------------

TEST(Walkthrough, ATextFileDroppedOnDeckAIsNamedInTheDecksAlert) {
    QTemporaryDir libraryFolder, downloads;
    const QString notes = QDir(downloads.path()).filePath("notes.txt");
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("set list: warm up, peak, close\n");
    }
    Session s(libraryFolder.path());
    s.show();
    EXPECT_TRUE(dropFiles(s.view->deckSlot(0), {QUrl::fromLocalFile(notes)}));
    s.settleViews();
    QMessageBox* alert = s.views.panels[0]->errorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("“notes.txt” isn’t a supported audio file. Quillfen Pro plays MP3, "
                                            "AAC/M4A, WAV, AIFF and FLAC."));
    EXPECT_FALSE(s.views.panels[1]->errorAlert());
    EXPECT_FALSE(s.deck(0).hasTrack());
    EXPECT_TRUE(s.library().tracks().empty());
    Screens::keep(alert, QStringLiteral("bad-input-text-file-on-deck-a"));
}

TEST(Walkthrough, ALibraryFileMadeUnreadableBetweenRunsOpensInMemoryAndStaysAsItWas) {
    QTemporaryDir libraryFolder;
    const QString file = QDir(libraryFolder.path()).filePath("library.sqlite");
    {
        Session first(libraryFolder.path());
        test::insertTrack(first.library(), "/music/a.mp3");
        ASSERT_EQ(first.library().tracks().size(), 1u);
        first.app().quitCleanly();
    }
    {
        // The first page, header included, overwritten: no longer a database.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray garbage(4096, '\0');
        for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + 13) & 0xFF);
        f.write(garbage);
    }
    const QByteArray before = checksum(file);
    ASSERT_FALSE(before.isEmpty());
    {
        Session second(libraryFolder.path());
        second.show();
        EXPECT_FALSE(second.library().repository().location().has_value());
        ASSERT_TRUE(second.library().message().has_value());
        const QString text = *second.library().message();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Your library couldn’t be opened ("))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("). Changes this session won’t be saved."))) << text.toStdString();
        QMessageBox* alert = second.views.library->alert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), text);
        Screens::keep(alert, QStringLiteral("bad-input-unreadable-library"));
        // The session works on the in-memory library.
        EXPECT_EQ(second.views.library->libraryContentShown(), LibraryContent::emptyLibrary);
        test::insertTrack(second.library(), "/music/b.mp3");
        EXPECT_EQ(second.library().tracks().size(), 1u);
        second.app().quitCleanly();
    }
    EXPECT_EQ(checksum(file), before);
}

} // namespace
