// "--tutorial" on the real binary under Xvfb: a short lesson recorded in real
// time from two loaded tracks, assembled, read back, with a picture of each
// step decoded from the recording into build/screens/tutorial/.
#include "Core/Process.h"
#include "Media/MovieProbe.h"
#include "../Platform/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

namespace {
namespace fs = std::filesystem;

// 20 s of a 120 BPM click over a soft tone, so the waveform and grid show.
qf::test::PcmData click(double bpm) { return qf::test::clickOverTone(20, bpm, 220); }

// Records lessons with the real binary and checks what comes out. A test writes a script as JSON,
// run() plays it with two click tracks loaded and returns the exit status and the printed lines,
// and the step lines among them give the times at which decodeFrame takes pictures. The files are
// named after the script: short.json leads to short.mp4 and the folder short.work, so a renamed
// script needs its expected paths changed as well.
class TutorialOnTheBinary : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (the .xvfb run)";
        fs::create_directories(dir / "config/Quillfen Pro");
        // No welcome tour over the window (the director closes it anyway).
        std::ofstream(dir / "config/Quillfen Pro/defaults.json") << R"({"tour.completed": true})";
        qf::test::writeWav(dir / "a.wav", click(120));
        qf::test::writeWav(dir / "b.wav", click(120));
    }

    // The status stays -1 unless the child ended by itself, so a crash cannot pass for an exit
    // code.
    struct Ended {
        int status = -1;
        QStringList lines;
    };
    Ended run(const fs::path& script) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        p.setProcessEnvironment(env);
        p.start(QF_QUILLFEN, {"--library", path("Library"), "--load", path("a.wav"), "--load-b", path("b.wav"),
                              "--tutorial", QString::fromStdString(script.string()), "--elevenlabs-key-stdin"});
        EXPECT_TRUE(p.waitForStarted(10000));
        // One line and then the end of input. Without the close, a child that reads its input to
        // the end would wait until the timeout.
        p.write("x\n");
        p.closeWriteChannel();
        // The lesson is recorded in real time and then assembled, hence the long limit of four
        // minutes.
        EXPECT_TRUE(p.waitForFinished(240000));
        Ended e;
        e.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // Empty parts are dropped because the last newline would otherwise add an entry and upset
        // the line count the tests compare.
        e.lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        if (e.status != 0) std::fprintf(stderr, "quillfen said:\n%s\n", p.readAllStandardError().constData());
        return e;
    }
    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }
    void write(const fs::path& file, const QJsonObject& script) {
        std::ofstream(file) << QJsonDocument(script).toJson().toStdString();
    }

    qf::TempDir dir{"qf-tutorial-binary"};
};

// Builds one step from its fields. The hold goes in last and so replaces one given by the caller;
// stepMiddles depends on each step holding 0.8 s.
QJsonObject step(std::initializer_list<std::pair<const char*, QJsonValue>> fields) {
    QJsonObject o;
    for (const auto& [k, v] : fields) o.insert(k, v);
    o.insert("hold", 0.8);
    return o;
}

// The middle of each step, from its "TUTORIAL step i/n at s s" line.
std::vector<double> stepMiddles(const QStringList& lines) {
    std::vector<double> out;
    // The captured start plus 0.4, half of the 0.8 s hold, is the middle: "TUTORIAL step 2/4 at
    // 3.2 s" gives 3.6. Lines that do not match are passed over, so the result has one entry per
    // step line, in printed order.
    const QRegularExpression re(QStringLiteral(R"(^TUTORIAL step \d+/\d+ at (\d+\.\d) s$)"));
    for (const QString& l : lines)
        if (auto m = re.match(l); m.hasMatch()) out.push_back(m.captured(1).toDouble() + 0.4);
    return out;
}

// Takes a single frame of the movie at the given second. The folder is made first since ffmpeg
// does not create it, and -y replaces the picture of an earlier run instead of asking.
void decodeFrame(const fs::path& movie, double at, const QString& name) {
    QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/tutorial"));
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-ss", QString::number(at, 'f', 2), "-i",
                            QString::fromStdString(movie.string()), "-frames:v", "1",
                            QStringLiteral(QF_SCREENS_DIR "/tutorial/") + name + ".png"});
    EXPECT_TRUE(ffmpeg.waitForFinished(30000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << name.toStdString();
}

TEST_F(TutorialOnTheBinary, AShortLessonIsRecordedAssembledAndQuitsCleanly) {
    const fs::path script = dir / "short.json";
    QJsonObject lesson;
    lesson.insert("lesson", "Beatmatching");
    lesson.insert("voice", "elevenlabs:test-voice"); // no say: nothing is asked of the service
    QJsonArray steps;
    steps.append(step({{"card", "Beatmatching"}, {"subtitle", "Part 2"}}));
    // The tap and the lit controller key belong to the action, which comes at 0.0, the very start
    // of the step's own time.
    QJsonObject tapPlay{{"at", 0.0}, {"do", "play"}, {"deck", "A"}, {"tap", "play.A"}, {"sb2", "play.A"}};
    steps.append(step({{"caption", "Press play on deck A: the track starts on the beat."},
                       {"highlight", "play.A"},
                       {"actions", QJsonArray{tapPlay}}}));
    steps.append(step({{"showSB2", true},
                       {"sb2", QJsonArray{"play.A", "cue.A"}},
                       {"sb2Hint", "PLAY and CUE on the controller do the same"}}));
    steps.append(step({{"sb2", QJsonArray{"jog.A"}}, {"sb2Hint", "The jog wheel nudges the beat"}}));
    lesson.insert("steps", steps);
    write(script, lesson);

    const Ended e = run(script);
    EXPECT_EQ(e.status, 0);
    const fs::path output = dir / "short.mp4";
    // One pattern per printed line, in order. The first step must start within the first second,
    // while later starts are left open. The output path is escaped because its dots would
    // otherwise match any character.
    const QStringList expected{
        "^TUTORIAL synthesizing narration…$",
        "^TUTORIAL ElevenLabs: 0 new line\\(s\\), 0 characters to render$",
        "^TUTORIAL step 1/4 at 0\\.\\d s$",
        "^TUTORIAL step 2/4 at \\d+\\.\\d s$",
        "^TUTORIAL step 3/4 at \\d+\\.\\d s$",
        "^TUTORIAL step 4/4 at \\d+\\.\\d s$",
        "^TUTORIAL recorded \\d+\\.\\d s, \\d+ frames, \\d+ dropped; assembling…$",
        "^TUTORIAL done: " + QRegularExpression::escape(QString::fromStdString(output.string())) + "$",
    };
    // Stops on a different count, as the loop below indexes both lists with the same number.
    ASSERT_EQ(e.lines.size(), expected.size()) << e.lines.join(u'\n').toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(QRegularExpression(expected[i]).match(e.lines[i]).hasMatch()) << e.lines[i].toStdString();

    auto info = qf::media::MovieProbe::read(output);
    ASSERT_TRUE(info) << info.error().description();
    const auto* video = info->first(qf::media::MovieStream::Kind::video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->width, 1920);
    EXPECT_EQ(video->height, 1080);
    EXPECT_GE(video->packets, 1);
    const auto* audio = info->first(qf::media::MovieStream::Kind::audio);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->codec, "aac");
    // The orderly quit cleared the run flag.
    EXPECT_FALSE(fs::exists(dir / "Library/Session/running"));

    const auto middles = stepMiddles(e.lines);
    // Four names are paired with four times below, so a lost step line must end the test here.
    ASSERT_EQ(middles.size(), 4u);
    const char* names[] = {"01-title-card", "02-caption-ring-ripple", "03-panel-corner-lit-hint", "04-panel-jog-lit"};
    // The pictures come from the recording in the work folder, not from the assembled short.mp4,
    // so that folder has to be there after a successful run.
    for (std::size_t i = 0; i < 4; ++i) decodeFrame(dir / "short.work/video.mov", middles[i], names[i]);
}

TEST_F(TutorialOnTheBinary, ThePanelOverTheWaveformAndAScriptThatIsNotJSON) {
    const fs::path script = dir / "over.json";
    // No step has text to speak here either, so the voice is named but has nothing to render. The
    // panel is placed by "wave.A" for the whole lesson, not per step.
    QJsonObject lesson{{"voice", "elevenlabs:test-voice"}, {"sb2Over", "wave.A"}};
    lesson.insert("steps", QJsonArray{step({{"showSB2", true}, {"sb2", QJsonArray{"play.A"}}})});
    write(script, lesson);
    const Ended e = run(script);
    EXPECT_EQ(e.status, 0) << e.lines.join(u'\n').toStdString();
    const auto middles = stepMiddles(e.lines);
    ASSERT_EQ(middles.size(), 1u);
    decodeFrame(dir / "over.work/video.mov", middles[0], "05-panel-over-wave-A");

    const fs::path bad = dir / "bad.json";
    std::ofstream(bad) << "this is not JSON";
    const Ended failed = run(bad);
    EXPECT_EQ(failed.status, 1);
    // The failure must be the only line: the script is refused before the narration line that
    // opens a good run.
    EXPECT_EQ(failed.lines, QStringList{"TUTORIAL failed: not valid JSON"});
    EXPECT_FALSE(fs::exists(dir / "bad.work"));
}

} // namespace
