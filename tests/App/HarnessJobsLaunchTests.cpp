// The bench run and the automix render on the real binary under Xvfb: the
// bench run's layer dump and its "time" line while the program runs on, and
// one Automix transition rendered end to end in real time from two imported
// click tracks, read back.
#include "Core/Process.h"
#include "Media/AudioFileReader.h"
#include "../Platform/MediaFixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <fstream>
#include <set>

namespace {
namespace fs = std::filesystem;

// Runs the real binary against a folder of the test's own: the library and the config, data and
// cache folders all lie under dir, so the tests share no state. A test writes its input files and,
// if it needs them, the defaults, then calls start() once and follows the program through lines()
// and process.
class HarnessJobsOnTheBinary : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (the .xvfb run)";
        // An ofstream creates no folders, so without this defaults() would write nothing and
        // report no error.
        fs::create_directories(dir / "config/Quillfen Pro");
    }
    // Replaces the whole defaults file. Call it before start(); the temporary stream closes at the
    // end of the statement, so the file is complete by then.
    void defaults(const QJsonObject& values) {
        std::ofstream(dir / "config/Quillfen Pro/defaults.json") << QJsonDocument(values).toJson().toStdString();
    }
    void start(const QStringList& arguments) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("QT_LOGGING_RULES", "App.info=true");
        process.setProcessEnvironment(env);
        process.start(QF_QUILLFEN, QStringList{"--library", path("Library")} + arguments);
        // Covers only the launch of the process, not its window or its output. A failure here
        // returns from this helper, not from the calling test.
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // Standard output's lines so far, read as they come.
    QStringList lines() {
        // Each read drains the process's buffer, so the text is gathered in output and split
        // afresh on every call. A line cut in two by one read is whole again in a later call.
        output += process.readAllStandardOutput();
        return QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
    }
    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }

    qf::TempDir dir{"qf-harness-binary"};
    // Declared after dir and so destroyed before it: a program still running after a failed
    // assertion is killed by QProcess's destructor while its folder still exists.
    QProcess process;
    QByteArray output;
};

TEST_F(HarnessJobsOnTheBinary, TheBenchRunDumpsTheDrawnViewsAndRunsOnUntilTerminated) {
    qf::test::writeWav(dir / "a.wav", qf::test::clickOverTone(20, 120, 220));
    start({"--bench", "--bench-play", "--load", path("a.wav"), "--dump-layers", path("dump")});

    // The dump comes 6 s after the waveform, with the deck playing meanwhile.
    QDeadlineTimer deadline(60000);
    // Ends at the first output, at the program's exit or after 60 s. The wait returns early when
    // data comes; its 500 ms limit lets the other two conditions be checked again.
    while (lines().isEmpty() && process.state() == QProcess::Running && !deadline.hasExpired())
        process.waitForReadyRead(500);
    const QStringList said = lines();
    ASSERT_EQ(said.size(), 1) << process.readAllStandardError().toStdString();
    const auto time = QRegularExpression(QStringLiteral(R"(^time (\d+\.\d+)$)")).match(said[0]);
    ASSERT_TRUE(time.hasMatch()) << said[0].toStdString();
    EXPECT_GT(time.captured(1).toDouble(), 5.0);
    EXPECT_LT(time.captured(1).toDouble(), 8.0);

    // Numbered from 0 without a gap, each of a listed class.
    const QStringList files = QDir(path("dump")).entryList(QDir::Files);
    const QRegularExpression name(
        QStringLiteral(R"(^(\d+)-(TiledWaveformView|OverviewProgressView|SpinningPrintView|LevelMeterView|FrameCanvas)\.png$)"));
    std::set<int> numbers;
    std::map<QString, int> classes;
    for (const QString& f : files) {
        const auto m = name.match(f);
        ASSERT_TRUE(m.hasMatch()) << f.toStdString();
        numbers.insert(m.captured(1).toInt());
        ++classes[m.captured(2)];
    }
    // Fatal, because begin() and rbegin() below must not be dereferenced on an empty set.
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(*numbers.begin(), 0);
    // Distinct numbers from 0 have no gap exactly when the largest is the count less one: 0, 1, 3
    // gives 3 against 2 and fails.
    EXPECT_EQ(*numbers.rbegin(), int(numbers.size()) - 1);
    EXPECT_EQ(classes["TiledWaveformView"], 2);
    EXPECT_GE(classes["LevelMeterView"], 3); // the master meter and both channels
    // The images for a look, in build/screens/bench-dump/ (the listing in
    // ZentropeUI/Harness/README.md is this run's).
    const QString keep = QStringLiteral(QF_SCREENS_DIR "/bench-dump");
    // QFile::copy refuses to overwrite, so images of an earlier run have to go first.
    QDir(keep).removeRecursively();
    QDir().mkpath(keep);
    for (const QString& f : files) QFile::copy(path("dump") + u'/' + f, keep + u'/' + f);

    // Still running; SIGTERM ends it normally.
    EXPECT_EQ(process.state(), QProcess::Running);
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    // A process killed by the signal itself would count as CrashExit; NormalExit shows that the
    // program handled SIGTERM and left by itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

// Seconds of audio in the file, decoded whole.
double decodedSeconds(const fs::path& file) {
    auto reader = qf::media::AudioFileReader::open(file.string());
    // A negative length lies outside the caller's tolerance, so a file that can't be opened fails
    // the test there.
    if (!reader) return -1;
    const int channels = (*reader)->channelCount();
    std::vector<std::vector<float>> planes(std::size_t(channels), std::vector<float>(4096));
    std::vector<float*> pointers;
    for (auto& p : planes) pointers.push_back(p.data());
    std::int64_t frames = 0;
    while (true) {
        auto n = (*reader)->read(pointers.data(), channels, 4096);
        // A read error ends the count like the end of the file, leaving the length decoded so far.
        if (!n || *n == 0) break;
        frames += *n;
    }
    return double(frames) / (*reader)->sampleRate();
}

TEST_F(HarnessJobsOnTheBinary, AnAutomixRenderRecordsOneMatchedTransition) {
    fs::create_directories(dir / "music");
    qf::test::writeWav(dir / "music/slow.wav", qf::test::clickOverTone(40, 124, 220));
    qf::test::writeWav(dir / "music/fast.wav", qf::test::clickOverTone(40, 126, 220));
    const QByteArray settings = R"({"style":"Smooth Fade","bars":4})";
    defaults({{"automix.settings", QJsonObject{{"base64", QString::fromLatin1(settings.toBase64())}}}});
    const QString out = path("out.m4a");
    start({"--import", path("music"), "--bench", "--automix-render", out});
    ASSERT_TRUE(process.waitForFinished(240000));
    // Has to come before the trace is written: this call fills output with what the finished
    // process printed.
    const QStringList said = lines();
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The run's lines for a look (build/screens/automix-render.txt).
    QDir().mkpath(QStringLiteral(QF_SCREENS_DIR));
    QFile trace(QStringLiteral(QF_SCREENS_DIR "/automix-render.txt"));
    if (trace.open(QIODevice::WriteOnly | QIODevice::Truncate)) trace.write(output);
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << said.join(u'\n').toStdString() << err.toStdString();
    // Three opening lines, at least five status lines and the closing one; it also guards the
    // indexing below.
    ASSERT_GE(said.size(), 9) << said.join(u'\n').toStdString();

    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^AUTOMIX-RENDER: .* \(124\.0\) → .* \(126\.0\)$)")).match(said[0]).hasMatch())
        << said[0].toStdString();
    const auto plan = QRegularExpression(QStringLiteral(
        R"(^AUTOMIX-RENDER: style Smooth Fade, 4 bars, sync (true|false), mix at (\d+\.\d+)$)")).match(said[1]);
    EXPECT_TRUE(plan.hasMatch()) << said[1].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^AUTOMIX-RENDER: loudness out -?\d+\.\d+ dB, in -?\d+\.\d+ dB$)"))
                    .match(said[2]).hasMatch())
        << said[2].toStdString();
    EXPECT_EQ(said.back(), "AUTOMIX-RENDER: done \u2192 " + out);

    const QRegularExpression status(QStringLiteral(
        R"(^AUTOMIX-RENDER: t (\d+\.\d)  (off|starting|playing|mixing)  progress (\d\.\d\d)  xfader ([+-]\d\.\d\d)  phase ([+-]\d+\.\d) ms  trim ([+-]\d+\.\d) dB$)"));
    int statusLines = 0, mixing = 0;
    for (int i = 3; i < said.size() - 1; ++i) {
        const auto m = status.match(said[i]);
        ASSERT_TRUE(m.hasMatch()) << said[i].toStdString();
        ++statusLines;
        if (m.captured(2) == "mixing") {
            ++mixing;
            // The decks are matched while they mix.
            EXPECT_LE(std::abs(m.captured(5).toDouble()), 25.0) << said[i].toStdString();
        }
    }
    EXPECT_GE(statusLines, 5);
    // Without a mixing line the phase check above would never have run.
    EXPECT_GE(mixing, 1);

    // 12 s before the mix, the transition (4 bars at the outgoing tempo), 8 s after.
    const double transition = 16 * 60.0 / 124;
    EXPECT_NEAR(decodedSeconds(dir / "out.m4a"), 12 + transition + 8, 3.0);
}

} // namespace
