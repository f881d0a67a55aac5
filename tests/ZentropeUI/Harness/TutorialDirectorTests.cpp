// The tutorial director on the real app model (recording fake engine decks,
// the fake output): readiness, the action table, and a whole lesson run in
// virtual time (manual main queue, uptime and capture ticks), recorded at a
// small size into a temporary folder and assembled for real.
#include "ZentropeUI/Harness/TutorialDirector.h"

#include "AppTestSupport.h"
#include "Core/MainQueue.h"
#include "Core/Process.h"
#include "Media/MovieProbe.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/Harness/FrameCapture.h"
#include "ZentropeUI/Harness/TutorialDirectorLaunch.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace qf {
namespace {
namespace fs = std::filesystem;
using test::AppHarness;
using test::FakeDeck;

WaveformData someWaveform() { return WaveformData(150, {0.5f}, {0.5f}, {0.5f}, {0.5f}); }

// A deck holding an analysed track of 60 s on a 120 BPM grid at 0.25 s.
void settle(AppModel& app, FakeDeck& fake, int deck, std::int64_t id = 1) {
    fake.loadTrack(60);
    LibraryTrack t = test::trackRecord(id, 120, std::nullopt, 0.25);
    t.analysisVersion = 1;
    app.deck(deck).track = t;
    app.deck(deck).duration = 60;
    app.deck(deck).waveform = someWaveform();
}

// ---- readiness ----

TEST(TutorialReadiness, EmptyDecksAreReadyLoadingAndSeparatingOnesAreNot) {
    AppHarness h;
    AppModel& app = h.build();
    EXPECT_TRUE(tutorial::isReady(app));

    DeckViewModel& a = app.deck(0);
    a.isLoading = true;
    EXPECT_FALSE(tutorial::isReady(app)); // loading: no track yet
    a.isLoading = false;
    settle(app, *h.fakes[0], 0);
    EXPECT_TRUE(tutorial::isReady(app));

    LibraryTrack unanalysed = *a.track();
    unanalysed.analysisVersion = 0;
    a.track = unanalysed;
    EXPECT_FALSE(tutorial::isReady(app));
    unanalysed.analysisVersion = 1;
    a.track = unanalysed;

    a.waveform = std::nullopt;
    EXPECT_FALSE(tutorial::isReady(app));
    a.waveform = someWaveform();

    using Stem = DeckViewModel::StemStatus;
    a.stemStatus = Stem::separating(0.4);
    EXPECT_FALSE(tutorial::isReady(app));
    a.stemStatus = Stem{Stem::Kind::failed, 0};
    EXPECT_TRUE(tutorial::isReady(app));
    a.stemStatus = Stem{Stem::Kind::ready, 0};
    EXPECT_TRUE(tutorial::isReady(app));

    app.library().analysisProgress = LibraryViewModel::OptionalProgress(LibraryViewModel::AnalysisProgress{});
    EXPECT_FALSE(tutorial::isReady(app));
}

// ---- the action table ----

struct ActionRig {
    ManualUptime uptime{1000};
    AppHarness h;
    AppModel& app = h.build();
    TempDir dir{"qf-tutorial-actions"};
    TutorialDirector director{quiet()};
    FakeDeck& fake = *h.fakes[0];
    DeckViewModel& deck = app.deck(0);

    static TutorialDirector::Services quiet() {
        TutorialDirector::Services s;
        s.finished = [](std::optional<tutorial::Failure>) {};
        return s;
    }
    ActionRig() {
        settle(app, fake, 0);
        // Perform acts on the model a run keeps: one that stops at once, on
        // a work folder that is not its own.
        std::ofstream(dir / "busy.work") << "not a folder";
        ::testing::internal::CaptureStdout();
        director.run(tutorial::Script{}, app, dir / "busy.mp4");
        ::testing::internal::GetCapturedStdout();
        fake.clearRecords();
    }
    std::string perform(tutorial::Action a) {
        ::testing::internal::CaptureStdout();
        director.perform(a);
        return ::testing::internal::GetCapturedStdout();
    }
    static tutorial::Action act(std::string name) {
        tutorial::Action a;
        a.do_ = std::move(name);
        return a;
    }
};

TEST(TutorialPerform, SeeksByBarOrTimeStoppedSnappedAndPlayingExactly) {
    ActionRig r;
    auto bar = ActionRig::act("seekBar");
    bar.bar = 1;
    r.fake.playhead = 9.3;
    r.perform(bar);
    EXPECT_DOUBLE_EQ(r.fake.playhead, 0.25);

    bar.bar = 3;
    r.deck.play();
    ASSERT_TRUE(r.deck.isPlaying());
    r.fake.clearRecords();
    r.perform(bar);
    ASSERT_EQ(r.fake.seeks.size(), 1u);
    EXPECT_EQ(r.fake.seeks[0], 4.25);
    r.deck.pause();

    // Stopped: the same move as the deck's own snapped one.
    auto seek = ActionRig::act("seek");
    seek.seconds = 12.6;
    r.perform(seek);
    const double moved = r.fake.playhead;
    r.fake.playhead = 0;
    r.deck.moveStoppedPlayhead(12.6, true);
    EXPECT_EQ(moved, r.fake.playhead);
    EXPECT_DOUBLE_EQ(moved, 12.75);

    // Bars that give no finite time, and bars before the first: clamped.
    r.fake.clearRecords();
    for (double b : {1e300, -1e300}) {
        bar.bar = b;
        r.perform(bar);
    }
    EXPECT_TRUE(r.fake.seeks.empty() || std::isfinite(r.fake.seeks.back()));
    bar.bar = -3;
    r.perform(bar);
    EXPECT_GE(r.fake.playhead, 0.0);
}

TEST(TutorialPerform, PadsModesCueAndUnknownNames) {
    ActionRig r;
    // A track the library knows, so cues are stored and reported back.
    const LibraryTrack stored = test::insertTrack(r.app.library(), "/music/track9.mp3", 60);
    LibraryTrack t = stored;
    t.bpm = 120;
    t.gridAnchor = 0.25;
    t.analysisVersion = 1;
    r.deck.track = t;
    r.fake.playhead = 8.25;

    auto hot = ActionRig::act("hotCue");
    hot.slot = 2;
    const std::int64_t before = r.director.serial();
    r.perform(hot);
    ASSERT_TRUE(r.deck.hotCues().contains(1));
    EXPECT_NEAR(r.deck.hotCues().at(1).position, 8.25, 1e-9);
    for (std::int64_t slot : {0LL, 9LL, 1LL << 40}) {
        hot.slot = slot;
        r.perform(hot);
    }
    EXPECT_EQ(r.deck.hotCues().size(), 1u);
    EXPECT_EQ(r.director.serial(), before + 4);

    r.fake.playhead = 20.25;
    hot.slot = 4;
    r.perform(hot);
    ASSERT_EQ(r.deck.hotCues().size(), 2u);
    r.perform(ActionRig::act("clearHotCues"));
    EXPECT_TRUE(r.deck.hotCues().empty());
    EXPECT_TRUE(r.app.library().cues(stored.id).empty());

    auto mode = ActionRig::act("padMode");
    mode.mode = "slicer";
    r.perform(mode);
    EXPECT_EQ(r.deck.padMode(), DeckViewModel::PadMode::slicer);
    mode.mode = "LOOP";
    r.perform(mode);
    EXPECT_EQ(r.deck.padMode(), DeckViewModel::PadMode::slicer);

    // Cue while playing: back to the cue point and stopped, copied to the model.
    r.fake.cue_ = 4.0;
    r.deck.play();
    r.perform(ActionRig::act("cue"));
    EXPECT_FALSE(r.fake.playing);
    EXPECT_FALSE(r.deck.isPlaying());
    EXPECT_DOUBLE_EQ(r.fake.playhead, 4.0);
    EXPECT_DOUBLE_EQ(r.deck.cuePoint(), 4.0);

    auto spin = ActionRig::act("spin");
    spin.tap = "x";
    spin.sb2 = "play.A";
    r.fake.clearRecords();
    EXPECT_EQ(r.perform(spin), "TUTORIAL unknown action spin\n");
    const std::int64_t n = r.director.serial();
    EXPECT_EQ(r.director.tap(), (TutorialDirector::Tap{"x", n}));
    EXPECT_EQ(r.director.sb2Flash(), (TutorialDirector::Tap{"play.A", n}));
    EXPECT_TRUE(r.fake.log.empty());

    auto tapCue = ActionRig::act("none");
    tapCue.tap = "cue.A";
    r.perform(tapCue);
    const auto first = r.director.tap();
    r.perform(tapCue);
    EXPECT_EQ(first, (TutorialDirector::Tap{"cue.A", n + 1}));
    EXPECT_EQ(r.director.tap(), (TutorialDirector::Tap{"cue.A", n + 2}));
}

TEST(TutorialPerform, OnlyAnUpperCaseBAddressesDeckB) {
    ActionRig r;
    settle(r.app, *r.h.fakes[1], 1, 2);
    for (const char* name : {"b", "a", "", "A"}) {
        auto play = ActionRig::act("play");
        play.deck = std::string(name);
        r.perform(play);
        EXPECT_FALSE(r.app.deck(1).isPlaying()) << name;
        r.perform(ActionRig::act("pause"));
    }
    auto play = ActionRig::act("play");
    r.perform(play); // absent: deck A
    EXPECT_TRUE(r.deck.isPlaying());
    play.deck = "B";
    r.perform(play);
    EXPECT_TRUE(r.app.deck(1).isPlaying());
}

// ---- the window ----

TEST(TutorialWindow, TheLargestVisibleNormalWindowTheEarlierOfEqualOnes) {
    QWidget small, first, second, hidden, tool(nullptr, Qt::Tool);
    small.resize(700, 500);
    first.resize(1000, 800);
    second.resize(800, 1000);
    hidden.resize(1600, 1200);
    tool.resize(1500, 1100);
    for (QWidget* w : {&small, &first, &second, &tool}) w->show();
    EXPECT_EQ(TutorialDirector::recordableWindow(), &first);
    first.hide();
    EXPECT_EQ(TutorialDirector::recordableWindow(), &second);
    second.hide();
    small.hide();
    EXPECT_EQ(TutorialDirector::recordableWindow(), nullptr);
}

// ---- a whole lesson in virtual time ----

// The capture's ticks: recorded at their start, ticked by the rig.
class RigTicks final : public TickSource {
public:
    void start(int, std::function<void()> onTick) override {
        onTick_ = std::move(onTick);
        started = Uptime::now();
    }
    void stop() override { onTick_ = {}; }
    bool running() const { return bool(onTick_); }
    void tick() {
        if (onTick_) onTick_();
    }
    std::optional<double> started;

private:
    std::function<void()> onTick_;
};

// The capture owns its tick source and the director frees the capture at
// the end of the run; the rig's ticks outlive it, stopped with it.
class ForwardTicks final : public TickSource {
public:
    explicit ForwardTicks(std::shared_ptr<RigTicks> ticks) : ticks_(std::move(ticks)) {}
    ~ForwardTicks() override { ticks_->stop(); }
    void start(int rate, std::function<void()> onTick) override { ticks_->start(rate, std::move(onTick)); }
    void stop() override { ticks_->stop(); }

private:
    std::shared_ptr<RigTicks> ticks_;
};

// A local voice whose every line lasts `seconds` at 16 kHz.
class FixedVoice final : public tutorial::LocalVoiceEngine {
public:
    explicit FixedVoice(double seconds) : seconds_(seconds) {}
    int sampleRate() const override { return 16000; }
    announcer::Result<std::vector<float>> synthesize(const std::string&, const tutorial::LocalVoiceSettings&) override {
        std::vector<float> s(std::size_t(std::llround(seconds_ * 16000)));
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = float(0.3 * std::sin(double(i) * 0.2));
        return s;
    }

private:
    double seconds_;
};

class Painted final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(30, 60, 90)); }
};

struct RunRig {
    ManualUptime uptime{1000};
    AppHarness h;
    AppModel& app = h.build();
    TempDir dir{"qf-tutorial-run"};
    Painted window;
    std::shared_ptr<RigTicks> ticks;
    tutorial::FrameCapture* capture = nullptr;
    std::optional<std::optional<tutorial::Failure>> ending;
    std::unique_ptr<TutorialDirector> director;
    double base = 1000; // the uptime at step 0
    long step = 0;      // 1/600 s steps taken
    long nextTick = 1;

    RunRig() {
        window.resize(640, 360);
        window.show();
        TutorialDirector::Services s;
        s.chooseWindow = [this] { return &window; };
        s.localVoice = [](const fs::path&) -> announcer::Result<std::unique_ptr<tutorial::LocalVoiceEngine>> {
            return std::make_unique<FixedVoice>(4.16);
        };
        s.capture = [this](QWidget* w, const fs::path& path, int, int) {
            ticks = std::make_shared<RigTicks>();
            auto made = tutorial::FrameCapture::create(w, path, 384, 216, std::make_unique<ForwardTicks>(ticks));
            if (made) capture = made->get();
            return made;
        };
        s.finished = [this](std::optional<tutorial::Failure> f) { ending = std::move(f); };
        director = std::make_unique<TutorialDirector>(std::move(s));
    }

    double elapsed() const { return ticks && ticks->started ? Uptime::now() - *ticks->started : -1; }

    // One 1/600 s step: the uptime first, then the main queue, then a
    // capture tick when one is due, encoded before going on.
    void stepOnce() {
        ++step;
        uptime.set(base + double(step) / 600);
        if (MainQueue::advance(1.0 / 600) == 0 && !(ticks && ticks->running())) std::this_thread::yield();
        if (ticks && ticks->running() && elapsed() >= double(nextTick) / 30 - 1e-9) {
            ticks->tick();
            capture->waitUntilIdleForTesting();
            ++nextTick;
        }
    }
    bool runUntilEnded(const std::function<void()>& each = {}) {
        const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!ending) {
            if (std::chrono::steady_clock::now() > stop) return false;
            stepOnce();
            if (each) each();
        }
        return true;
    }
};

tutorial::Script lesson() {
    tutorial::Script s;
    s.lesson = "Intro";
    tutorial::Step card;
    card.card = "Beatmatching";
    card.subtitle = "Part 2";
    card.hold = 2;
    tutorial::Step talk;
    talk.say = "Press play on deck A.";
    talk.highlight = "play.A";
    tutorial::Action play;
    play.at = 1.5;
    play.do_ = "play";
    play.deck = "A";
    play.tap = "play.A";
    talk.actions = std::vector<tutorial::Action>{play};
    s.steps = {card, talk, tutorial::Step{}};
    return s;
}

std::vector<std::string> lines(const std::string& out) {
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

TEST(TutorialRun, ALessonPlaysOnItsTimelineAndIsAssembled) {
    RunRig r;
    settle(r.app, *r.h.fakes[0], 0, 1);
    settle(r.app, *r.h.fakes[1], 1, 2);
    const fs::path output = r.dir / "intro.mp4";
    ::testing::internal::CaptureStdout();
    r.director->run(lesson(), r.app, output);
    std::optional<double> playedAt;
    std::optional<TutorialDirector::Tap> tapWhenPlayed;
    int cardSeen = 0, captionSeen = 0, wrong = 0;
    const bool ended = r.runUntilEnded([&] {
        TutorialDirector& d = *r.director;
        if (!playedAt && r.h.fakes[0]->playing) {
            playedAt = r.elapsed();
            tapWhenPlayed = d.tap();
        }
        const double t = r.elapsed();
        if (t > 0.1 && t < 1.9) {
            cardSeen += d.card().has_value();
            wrong += d.caption().has_value() + d.highlight().has_value();
        } else if (t > 2.1 && t < 7.0) {
            captionSeen += d.caption() == QStringLiteral("Press play on deck A.");
            wrong += d.card().has_value() + (d.highlight() != QStringLiteral("play.A"));
        } else if (t > 7.2 && t < 8.0) {
            wrong += d.card().has_value() + d.highlight().has_value() + d.caption().has_value();
        }
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(r.ending);
    ASSERT_FALSE(*r.ending) << (*r.ending)->description();
    EXPECT_EQ(lines(out), (std::vector<std::string>{
                              "TUTORIAL synthesizing narration…",
                              "TUTORIAL step 1/3 at 0.0 s",
                              "TUTORIAL step 2/3 at 2.0 s",
                              "TUTORIAL step 3/3 at 7.1 s",
                              "TUTORIAL recorded 8.1 s, 244 frames, 0 dropped; assembling…",
                              "TUTORIAL done: " + output.string(),
                          }));
    ASSERT_EQ(r.director->placedClips().size(), 1u);
    EXPECT_NEAR(r.director->placedClips()[0].at, 2.25, 2.0 / 600);
    EXPECT_NEAR(r.director->placedClips()[0].seconds, 4.16, 1e-9);
    ASSERT_TRUE(playedAt);
    EXPECT_NEAR(*playedAt, 3.5, 2.0 / 600);
    EXPECT_EQ(tapWhenPlayed, (TutorialDirector::Tap{"play.A", 1}));
    EXPECT_GT(cardSeen, 0);
    EXPECT_GT(captionSeen, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(r.app.deck(0).isPlaying());
    EXPECT_FALSE(r.h.fakes[0]->playing);

    auto info = media::MovieProbe::read(output);
    ASSERT_TRUE(info) << info.error().description();
    const auto* video = info->first(media::MovieStream::Kind::video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->width, 384);
    EXPECT_EQ(video->height, 216);
    EXPECT_EQ(video->packets, 244);
    const auto* audio = info->first(media::MovieStream::Kind::audio);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->codec, "aac");
    EXPECT_NEAR(info->duration(), 8.13, 0.1);

    const fs::path work = r.dir / "intro.work";
    for (const char* name : {"video.mov", "mix.m4a", "voice-1.wav", tutorial::kWorkMarker})
        EXPECT_TRUE(fs::is_regular_file(work / name)) << name;
}

TEST(TutorialRun, ALateStepIsShortenedNotShifted) {
    RunRig r;
    settle(r.app, *r.h.fakes[0], 0, 1);
    ::testing::internal::CaptureStdout();
    r.director->run(lesson(), r.app, r.dir / "late.mp4");
    bool pushed = false;
    // Step 2's action takes 0.5 s: its tap is published first, then the uptime jumps.
    QObject::connect(r.director.get(), &ObservableObject::willChange, [&] {
        if (pushed || r.director->serial() != 1) return;
        pushed = true;
        r.base += 0.5;
        r.uptime.advance(0.5);
    });
    const bool ended = r.runUntilEnded();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended && pushed);
    EXPECT_NE(out.find("TUTORIAL step 3/3 at 7.1 s\n"), std::string::npos) << out;
}

TEST(TutorialRun, AnUnsettledDeckHoldsTheRunForAtMost1200Polls) {
    RunRig r;
    settle(r.app, *r.h.fakes[0], 0, 1);
    r.app.deck(0).stemStatus = DeckViewModel::StemStatus::separating(0.1);
    ::testing::internal::CaptureStdout();
    tutorial::Script empty; // no steps: 0.3 s after the lead-in
    r.director->run(empty, r.app, r.dir / "wait.mp4");
    std::optional<long> narrationAt; // the window is sized just before the narration
    const bool ended = r.runUntilEnded([&] {
        if (!narrationAt && r.window.width() == 1280) narrationAt = r.step;
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended);
    ASSERT_FALSE(*r.ending) << (*r.ending)->description();
    ASSERT_TRUE(narrationAt);
    EXPECT_NEAR(double(*narrationAt) / 600, 120.0, 0.2); // 1,200 polls of 0.1 s
}

TEST(TutorialRun, SeparationEndingReleasesTheRun) {
    RunRig r;
    settle(r.app, *r.h.fakes[0], 0, 1);
    r.app.deck(0).stemStatus = DeckViewModel::StemStatus::separating(0.1);
    ::testing::internal::CaptureStdout();
    r.director->run(tutorial::Script{}, r.app, r.dir / "wait.mp4");
    std::optional<long> sizedAt;
    const bool ended = r.runUntilEnded([&] {
        if (r.step == 3000) r.app.deck(0).stemStatus = DeckViewModel::StemStatus{DeckViewModel::StemStatus::Kind::ready, 0};
        if (!sizedAt && r.window.width() == 1280) sizedAt = r.step;
    });
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended && sizedAt);
    EXPECT_NEAR(double(*sizedAt) / 600, 5.0, 0.11);
}

TEST(TutorialRun, NoWindowAndAForeignWorkFolderFailTheRun) {
    {
        RunRig r;
        r.window.hide();
        TutorialDirector::Services s;
        s.chooseWindow = [] { return nullptr; };
        s.finished = [&](std::optional<tutorial::Failure> f) { r.ending = std::move(f); };
        TutorialDirector d(std::move(s));
        ::testing::internal::CaptureStdout();
        d.run(lesson(), r.app, r.dir / "x.mp4");
        ASSERT_TRUE(r.runUntilEnded());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "TUTORIAL failed: No app window to record.\n");
        ASSERT_TRUE(*r.ending);
    }
    {
        RunRig r;
        const fs::path mine = r.dir / "Sets.work";
        fs::create_directory(mine);
        std::ofstream(mine / "keep.txt") << "mine";
        ::testing::internal::CaptureStdout();
        r.director->run(lesson(), r.app, r.dir / "Sets.mp4");
        ASSERT_TRUE(r.runUntilEnded());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "TUTORIAL failed: " + mine.string() +
                      " is not a tutorial work folder; move it away or choose another --tutorial-out\n");
        EXPECT_TRUE(fs::exists(mine / "keep.txt"));
    }
}

TEST(TutorialLaunchOnTheModel, TheKeyIsReadOnlyWithTheSwitchAndBadScriptsFail) {
    RunRig r;
    std::istringstream in("  k3y \nrest\n");
    r.director->launch(r.app, {"quillfen", "--tutorial-out", "x.mp4", "--elevenlabs-key-stdin"}, in, r.dir.path());
    EXPECT_FALSE(r.director->pipedKey());
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "  k3y "); // unread

    const struct {
        std::string file, text, failure;
    } rows[] = {
        {"bad.json", "{not json", "not valid JSON"},
        {"intro.mp4", "{\"steps\": []}", "the output would replace the lesson script"},
    };
    for (const auto& row : rows) {
        r.ending.reset();
        std::ofstream(r.dir / row.file) << row.text;
        std::istringstream key("  k3y \n");
        ::testing::internal::CaptureStdout();
        r.director->launch(r.app, {"quillfen", "--tutorial", QString::fromStdString(row.file), "--elevenlabs-key-stdin"},
                           key, r.dir.path());
        ASSERT_TRUE(r.runUntilEnded());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "TUTORIAL failed: " + row.failure + "\n");
        EXPECT_EQ(r.director->pipedKey(), "k3y");
        EXPECT_FALSE(fs::exists(r.dir / (fs::path(row.file).stem().string() + ".work")));
    }
    r.ending.reset();
    std::istringstream none("");
    ::testing::internal::CaptureStdout();
    r.director->launch(r.app, {"quillfen", "--tutorial"}, none, r.dir.path());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "TUTORIAL failed: no lesson script after --tutorial\n");
    ASSERT_TRUE(r.ending && *r.ending);
}

} // namespace
} // namespace qf
