// Mix recording through the hub, on the real engine pumped by hand: the
// file's name and place, what is in it, the seconds counter, name clashes,
// failures of the recorder, the quit and the file manager.
#include "AppTestSupport.h"
#include "EngineDecks.h"

#include "../../Platform/ToneAnalysis.h"
#include "AudioEngine/AudioFileDecoder.h"
#include "Core/MainQueue.h"
#include <QWidget> // the fakes hold window pointers

#include "Desktop/RecordingServices.h"
#include "Media/AacFileWriter.h"
#include "Tasks/Clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <thread>

namespace {

using qf::AppModel;
using qf::test::AppHarness;
using qf::test::engineDecks;
using qf::test::toneTrack;
using FakeDevice = qf::audio::FakeOutputBackend::Device;

using qf::test::fileChecksum;

// What libavformat reads of a finished file.
struct Probe {
    // Stays false unless the file opens and its stream information can be read.
    bool opened = false;
    // Empty when the container carries no such tag.
    std::string majorBrand;
    unsigned streams = 0;
    bool aac = false;
    int channels = 0;
    int sampleRate = 0;
    // In seconds, and 0 when the container states none.
    double duration = 0;
};

// Reads the container's own headers through libavformat, independently of the recorder. A file
// that cannot be opened gives the default values. The early return leaks nothing, because
// avformat_open_input frees the context itself on failure.
Probe probe(const QString& path) {
    Probe p;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) != 0) return p;
    p.opened = avformat_find_stream_info(format, nullptr) >= 0;
    if (auto* brand = av_dict_get(format->metadata, "major_brand", nullptr, 0)) p.majorBrand = brand->value;
    p.streams = format->nb_streams;
    if (format->nb_streams > 0) {
        // Only the first stream is described. The stream count is kept beside it so a test can
        // rule out further ones.
        const AVCodecParameters* c = format->streams[0]->codecpar;
        p.aac = c->codec_id == AV_CODEC_ID_AAC;
        p.channels = c->ch_layout.nb_channels;
        p.sampleRate = c->sample_rate;
    }
    // libavformat counts in units of AV_TIME_BASE, a million to the second, so 2000000 becomes
    // 2.0. The check keeps the marker for an unknown duration from being taken as a number.
    if (format->duration != AV_NOPTS_VALUE) p.duration = double(format->duration) / AV_TIME_BASE;
    avformat_close_input(&format);
    return p;
}

// A writer that fails the writes a script names and passes the rest on.
struct Script {
    // With both at 0 the range is empty and no write fails.
    int failFrom = 0, failTo = 0; // write indices [from, to) fail
    // Counts the failed writes too, so a test can see how long the recorder kept trying.
    int writes = 0;
};

// Sits between the recorder and the real encoder. A write that fails here does not reach the
// encoder, so its frames are missing from the file while the writes around it are encoded as
// usual.
class ScriptedWriter final : public qf::media::AudioWriter {
public:
    ScriptedWriter(std::unique_ptr<qf::media::AudioWriter> real, std::shared_ptr<Script> script)
        : real_(std::move(real)), script_(std::move(script)) {}
    qf::Result<void> write(const float* const* planes, std::uint32_t frames) override {
        // The index is taken before the count goes up. With failFrom 5 and failTo 8 the calls
        // numbered 5, 6 and 7 fail, three in all.
        const int i = script_->writes++;
        if (i >= script_->failFrom && i < script_->failTo) return qf::makeError(-5, "Input/output error");
        return real_->write(planes, frames);
    }
    // Passed on even after failed writes, so a recording with gaps still ends as a complete file.
    qf::Result<void> finish() override { return real_->finish(); }

private:
    std::unique_ptr<qf::media::AudioWriter> real_;
    std::shared_ptr<Script> script_;
};

// The writers this factory makes share one script, so its count would run on from one recording to
// the next. An encoder that cannot be created is reported unchanged.
qf::MixRecorder::WriterFactory scripted(std::shared_ptr<Script> script) {
    return [script](const std::filesystem::path& path, double rate) -> qf::Result<std::unique_ptr<qf::media::AudioWriter>> {
        auto w = qf::media::AacFileWriter::create(path, {rate, 2, qf::MixRecorder::kBitRate});
        if (!w) return std::unexpected(w.error());
        return std::unique_ptr<qf::media::AudioWriter>(std::make_unique<ScriptedWriter>(std::move(*w), script));
    };
}

// HOME and XDG_CONFIG_HOME inside the test's folder, Berlin time and a
// fixed wall clock; the model on the real engine with deck A playing 440 Hz.
class AppRecording : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before anything is overwritten. The model is not built until a test calls build(),
        // so it sees the replaced environment.
        saved_ = {qgetenv("HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("TZ")};
        home = QDir(h.folderPath()).filePath("home");
        QDir().mkpath(home);
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(home).filePath(".config").toUtf8());
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read TZ again. Without it the old zone could stay in force for local
        // times.
        tzset();
        // The expected place only. It is not created here, since the tests check when the model
        // makes it.
        folder = home + "/Music/Quillfen Recordings";
    }
    void TearDown() override {
        // The model goes first, while the environment still points into the test's folder, so
        // nothing it does on the way out reaches the user's own.
        h.model.reset();
        qputenv("HOME", saved_[0]);
        qputenv("XDG_CONFIG_HOME", saved_[1]);
        // A variable that was not set reads as a null array. Writing it back as an empty text
        // would mean UTC and not the system's zone, so it is removed instead.
        if (saved_[2].isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved_[2]);
        tzset();
    }

    // Starts the engine's own deck directly. The 30 s track outlasts what the tests pump, so the
    // tone does not run out.
    AppModel& build() {
        auto& app = h.build();
        auto& deck = *app.engine().decks()[0];
        deck.load(toneTrack(440, 30));
        deck.play();
        return app;
    }
    qf::MixRecorder& recorder() { return h.app().engine().recorder(); }
    // Read afresh on each call, so it follows a change of the device's format. It needs an engine
    // that is connected to an output.
    double rate() { return h.app().engine().connectedLayout()->sampleRate; }

    // Pumps `seconds` of audio and lets the recorder's tap catch up (to
    // within `slack` frames: the tap's block in progress, and any the
    // recorder could not write).
    // The target counts from the pumps themselves, not from what the tap has
    // delivered so far, so a tap that lags on a busy machine does not carry
    // its lag into the next pump's target. A new recording starts it afresh.
    void pump(double seconds, double slack = 2048) {
        // The work is split into blocks of at most 4096 frames with a wait after each, so the tap
        // is not left far behind.
        const auto total = std::uint32_t(std::lround(seconds * rate()));
        const double have = recorder().duration() * rate();
        // A duration below the one seen at the end of the last pump means that another recording
        // has begun, so the old target no longer applies.
        if (!recorder().isRecording() || have < delivered_) target_ = have;
        for (std::uint32_t done = 0; done < total;) {
            const std::uint32_t n = std::min<std::uint32_t>(4096, total - done);
            h.output->pump(n, 0);
            done += n;
            // In a fresh recording with the default slack, the second full block has done at 8192,
            // so the wait ends once 6144 frames are recorded.
            waitFor([&] { return recorder().duration() * rate() + slack >= target_ + done; });
        }
        target_ += total;
        delivered_ = recorder().duration() * rate();
    }
    // Frames the recorder should have reached by now, going by what was pumped.
    double target_ = 0;
    // Frames the recorder had reached when the last pump ended, kept to recognise a new recording.
    double delivered_ = 0;
    // Gives up after 20 s without failing the test itself. The checks that follow have to notice
    // what did not arrive.
    static void waitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QString file(const QString& name) const { return folder + "/" + name; }

    AppHarness h{engineDecks()};
    // Stands still unless a test advances it, so recordings made in one test share the same time
    // in their names.
    qf::ManualWallClock clock{QDateTime(QDate(2026, 3, 7), QTime(20, 5, 9), Qt::UTC)};
    QString home;
    QString folder;

private:
    std::array<QByteArray, 3> saved_;
};

TEST_F(AppRecording, TwoSecondsOfTheMixLandInADatedFileInTheMusicFolder) {
    auto& app = build();
    // An older error is put up first, to show that a successful start clears it.
    app.engineError = QStringLiteral("an older error");
    ASSERT_FALSE(QFileInfo::exists(folder));
    app.toggleRecording();
    // The name uses local time: 20:05:09 UTC on 7 March is 21:05:09 in Berlin, before summer time
    // begins.
    const QString path = file("Mix 2026-03-07 21.05.09.m4a");
    EXPECT_TRUE(app.isRecording());
    EXPECT_FALSE(app.engineError().has_value());
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "made for the first recording";
    // The file is there as soon as the recording starts, not once it is finished.
    EXPECT_TRUE(QFileInfo::exists(path));

    pump(2.0);
    app.toggleRecording();
    EXPECT_FALSE(app.isRecording());
    EXPECT_EQ(app.recordingSeconds(), 0.0);
    EXPECT_EQ(app.lastRecording(), QUrl::fromLocalFile(path));
    EXPECT_FALSE(app.engineError().has_value());

    const Probe p = probe(path);
    ASSERT_TRUE(p.opened);
    // A brand is four characters long, so the trailing space belongs to it.
    EXPECT_EQ(p.majorBrand, "M4A ");
    EXPECT_EQ(p.streams, 1u);
    EXPECT_TRUE(p.aac);
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.sampleRate, 48000);
    // pump() may return with up to 2048 frames outstanding, which is 0.043 s at 48 kHz and fits
    // the tolerance.
    EXPECT_NEAR(p.duration, 2.0, 0.05);

    auto decoded = qf::AudioFileDecoder::decode(path.toStdString());
    ASSERT_TRUE(decoded.has_value());
    const auto& t = **decoded;
    // The second from 0.5 s to 1.5 s is measured, away from both ends of the file. Each channel is
    // checked, so a silent or swapped-out side would show.
    EXPECT_NEAR(qf::test::toneFrequency(t.leftSamples().data(), 24000, 72000, t.sampleRate()), 440, 2);
    EXPECT_NEAR(qf::test::toneFrequency(t.rightSamples().data(), 24000, 72000, t.sampleRate()), 440, 2);
}

TEST_F(AppRecording, TheCounterStepsByWholeSecondsOnTheTick) {
    auto& app = build();
    std::vector<double> seen;
    // Notes the value at each change of the counter, so ticks that leave it alone add nothing.
    app.recordingSeconds.setRule([&] { seen.push_back(app.recordingSeconds()); });
    app.toggleRecording();
    // Nine steps make 2.25 s. The recorder may lag by 0.043 s, so eight steps, exactly 2 s, could
    // fall just short of the second change.
    for (int i = 0; i < 9; ++i) {
        pump(0.25);
        app.tickOnce();
    }
    EXPECT_EQ(seen, (std::vector<double>{1, 2}));
    app.toggleRecording();
    EXPECT_EQ(app.recordingSeconds(), 0.0);

    // Stopped right after the start.
    app.toggleRecording();
    // With nothing pumped between the two calls the recording is empty, yet it still gets a file
    // and becomes the last one. The clock has not moved, so its name takes the suffix 2.
    app.toggleRecording();
    EXPECT_EQ(app.lastRecording(), QUrl::fromLocalFile(file("Mix 2026-03-07 21.05.09 2.m4a")));
    EXPECT_EQ(app.recordingSeconds(), 0.0);
}

TEST_F(AppRecording, AStartWithinTheSameSecondTakesTheNextFreeName) {
    auto& app = build();
    app.toggleRecording();
    pump(0.2);
    app.toggleRecording();
    const QString first = file("Mix 2026-03-07 21.05.09.m4a");
    const QByteArray before = fileChecksum(first);
    // Two unreadable files would compare as equal below, so the first checksum must hold
    // something.
    ASSERT_FALSE(before.isEmpty());

    app.toggleRecording();
    pump(0.2);
    app.toggleRecording();
    EXPECT_EQ(app.lastRecording(), QUrl::fromLocalFile(file("Mix 2026-03-07 21.05.09 2.m4a")));
    // The same checksum shows that the later recording neither replaced nor reopened the first
    // file.
    EXPECT_EQ(fileChecksum(first), before);

    // Both earlier names are taken now, so the search for a free one goes on to 3.
    app.toggleRecording();
    app.toggleRecording();
    EXPECT_EQ(app.lastRecording(), QUrl::fromLocalFile(file("Mix 2026-03-07 21.05.09 3.m4a")));
    EXPECT_EQ(fileChecksum(first), before);
}

TEST_F(AppRecording, AFolderThatCannotBeMadeRefusesTheStart) {
    auto& app = build();
    QDir().mkpath(home + "/Music");
    // A plain file in the folder's place makes creating the folder fail, whatever rights the test
    // runs with.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    app.toggleRecording();
    EXPECT_FALSE(app.isRecording());
    ASSERT_TRUE(app.engineError().has_value());
    const QString text = *app.engineError();
    // Only the beginning is compared, as the rest of the text is not fixed here.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Couldn’t start recording: Could not create the folder"))) << text.toStdString();
    EXPECT_FALSE(app.lastRecording().has_value());
    EXPECT_TRUE(QFileInfo(folder).isFile()) << "left as it was";
}

TEST_F(AppRecording, TheFileTakesTheOutputsRateAndARateChangeHoldsTheCounter) {
    // Has to be in place before build(), since the engine takes its rate from this backend when it
    // connects.
    h.pendingOutput = std::make_unique<qf::audio::FakeOutputBackend>(std::vector<FakeDevice>{{1, "Fake Output", 44100, 2}});
    h.output = h.pendingOutput.get();
    auto& app = build();
    app.toggleRecording();
    // 1.2 s leaves room for the lag: even 2048 frames short at 44.1 kHz, the recorder is past 1.15
    // s and the counter stands at 1.
    pump(1.2);
    app.tickOnce();
    EXPECT_EQ(app.recordingSeconds(), 1.0);

    h.output->changeDeviceFormat(48000, 2);
    qf::MainQueue::drain(); // the engine rewires at the new rate
    ASSERT_EQ(rate(), 48000);
    // Two seconds at the new rate, which would take the counter to 3 if they were recorded. The
    // output is pumped directly because the fixture's pump() would wait 20 s for a recorder that
    // does not advance.
    for (int i = 0; i < 8; ++i) {
        h.output->pump(12000, 0);
        app.tickOnce();
    }
    EXPECT_EQ(app.recordingSeconds(), 1.0);
    EXPECT_TRUE(app.isRecording());
    app.toggleRecording();
    EXPECT_FALSE(app.engineError().has_value()) << "a paused stretch is no failure";
    const Probe p = probe(app.lastRecording()->toLocalFile());
    // The file keeps the rate it was started with, not the one in use when it is closed.
    EXPECT_EQ(p.sampleRate, 44100);
    EXPECT_NEAR(p.duration, recorder().duration(), 0.03) << "only the audio at its own rate";
    // Allows for the 1.2 s pumped before the change and a little more, but not for any of the two
    // seconds after it.
    EXPECT_LT(recorder().duration(), 1.4);
}

TEST_F(AppRecording, ARecorderThatGivesUpEndsTheRecordingAsFailed) {
    auto& app = build();
    auto script = std::make_shared<Script>();
    // With failFrom left at 0, this makes every write of the test fail.
    script->failTo = 1 << 30;
    recorder().setWriterFactory(scripted(script));
    app.toggleRecording();
    app.tickOnce();
    // At most 40 blocks of 4800 frames, 4 s at 48 kHz, so a recorder that did not give up would
    // end the loop and fail the checks below.
    for (int i = 0; i < 40 && app.isRecording(); ++i) {
        h.output->pump(4800, 0);
        // Waits for the writes to keep pace, or for the recorder to stop, after which no more
        // would come. For the first block three writes are enough: 3 * 1024 + 2048 is 5120, above
        // 4800.
        waitFor([&] { return !recorder().isRecording() || script->writes * 1024 + 2048 >= (i + 1) * 4800; });
        // The recorder's failure reaches the model through the main queue, so isRecording() on the
        // model changes here.
        qf::MainQueue::drain();
    }
    // The recorder may stop after the loop's last drain, so the wait and the drain are repeated
    // before the result is read.
    waitFor([&] { return !recorder().isRecording(); });
    qf::MainQueue::drain();
    EXPECT_FALSE(app.isRecording());
    EXPECT_EQ(app.recordingSeconds(), 0.0);
    ASSERT_TRUE(app.engineError().has_value());
    EXPECT_EQ(*app.engineError(), QStringLiteral("Couldn’t save the recording: Input/output error"));
    // 46 * 1024 is 47104 frames, 0.98 s at 48 kHz. A recorder that gave up at the first failure
    // would stop far below this.
    EXPECT_GE(script->writes, 46) << "about a second of 1024-frame buffers";
}

TEST_F(AppRecording, WritesThatFailAndRecoverAreReportedAsGaps) {
    auto& app = build();
    auto script = std::make_shared<Script>();
    script->failFrom = 5;
    script->failTo = 8;
    recorder().setWriterFactory(scripted(script));
    app.toggleRecording();
    // The three lost buffers are missing from the recorder's duration, so the slack grows by 3072
    // frames to 5120. With the usual 2048 the waits could run into their time limit.
    pump(0.5, 2048 + 3 * 1024);
    app.toggleRecording();
    EXPECT_FALSE(app.isRecording());
    // Gaps do not discard the recording: the file is kept and named as the last one, and the error
    // stands beside it.
    ASSERT_TRUE(app.lastRecording().has_value());
    EXPECT_TRUE(QFileInfo::exists(app.lastRecording()->toLocalFile()));
    // Three buffers of 1024 frames at 48 kHz: 0.064 s.
    EXPECT_EQ(app.engineError(), QStringLiteral("The recording was saved with gaps: 0.1 s of the mix couldn’t be written."));
}

TEST_F(AppRecording, QuittingFinishesARunningRecording) {
    // Both ways of starting the program must finish the file when it quits.
    for (const bool bench : {false, true}) {
        SCOPED_TRACE(bench ? "--bench" : "normal");
        AppHarness::Options o = engineDecks();
        const QString library = h.folderPath() + (bench ? "/bench" : "/normal");
        QDir().mkpath(library);
        QStringList args{"quillfen", "--library", library};
        if (bench) args << "--bench";
        o.arguments = args;
        // A harness of its own for each run, as the arguments are given before the model is built.
        // HOME is still the fixture's, so the recordings land in the same folder.
        AppHarness local(o);
        auto& app = local.build();
        app.engine().decks()[0]->load(toneTrack(440, 5));
        app.engine().decks()[0]->play();
        app.toggleRecording();
        ASSERT_TRUE(app.isRecording());
        const double r = app.engine().connectedLayout()->sampleRate;
        // Six blocks are 24576 frames, 0.51 s at 48 kHz. Less the 2048 that may be outstanding,
        // 0.47 s remain, above the 0.4 s expected below.
        for (int i = 0; i < 6; ++i) {
            local.output->pump(4096, 0);
            waitFor([&] { return app.engine().recorder().duration() * r + 2048 >= (i + 1) * 4096; });
        }
        // Called while the recording is still running. The probe afterwards shows that the file
        // was closed properly and not just left behind.
        app.quitCleanly();
        EXPECT_FALSE(app.isRecording());
        ASSERT_TRUE(app.lastRecording().has_value());
        const Probe p = probe(app.lastRecording()->toLocalFile());
        EXPECT_TRUE(p.opened);
        EXPECT_GT(p.duration, 0.4);
        // The next run of the loop names its file anew.
        clock.advance(1);
    }
}

TEST_F(AppRecording, TheFileManagerShowsTheLastRecordingElseTheFolder) {
    qf::desktop::RecordingServices desktop;
    auto& app = build();
    // Nothing has been recorded yet, so the folder is the one thing to show.
    app.showRecordingsInFileManager();
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "made before it is opened";
    EXPECT_EQ(desktop.fileManager.opened, std::vector<QString>{folder});

    app.toggleRecording();
    pump(0.2);
    app.toggleRecording();
    app.showRecordingsInFileManager();
    const QString path = app.lastRecording()->toLocalFile();
    // Showing a file and opening a folder are noted in separate lists, so the test can tell which
    // of the two was asked for.
    ASSERT_EQ(desktop.fileManager.shown.size(), 1u);
    EXPECT_EQ(desktop.fileManager.shown[0], QStringList{path});

    // The model still names this recording as the last one, so the fall back to the folder depends
    // on looking for the file on disk.
    ASSERT_TRUE(QFile::remove(path));
    app.showRecordingsInFileManager();
    EXPECT_EQ(desktop.fileManager.shown.size(), 1u);
    EXPECT_EQ(desktop.fileManager.opened, (std::vector<QString>{folder, folder}));
}

TEST_F(AppRecording, TheMusicFolderIsTheUsersOwn) {
    QDir().mkpath(home + "/.config");
    QFile dirs(home + "/.config/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The $HOME in this line is literal text, resolved against the HOME set by the fixture.
    dirs.write("XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    dirs.close();
    EXPECT_EQ(AppModel::recordingsFolder(), home + "/Tunes/Quillfen Recordings");
    ASSERT_TRUE(QFile::remove(home + "/.config/user-dirs.dirs"));
    EXPECT_EQ(AppModel::recordingsFolder(), folder) << "asked afresh";
}

} // namespace
