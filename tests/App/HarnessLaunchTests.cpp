// The snapshot harness on the real binary under Xvfb: the main-view still at
// its size once the deck has settled, the photo skin in it, the cloth
// preview (on the display's GL, and without a display), the theme-editor
// still with the saved look, a still that cannot be written, and a
// developer run on a folder another instance holds.
#include "Core/Process.h"
#include "../Platform/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace {
namespace fs = std::filesystem;

// Runs the real binary as a child process in a temporary folder and judges it from outside, by
// exit status, the two output streams and the pictures it leaves. SetUp writes the settings and a
// short click track, run() starts the child with that folder as its home and waits for it, and
// Ended carries the result back. Settings, library and output share the one folder, so runs within
// a test see each other's files. The last test relies on that: it needs one instance to hold the
// library before the others start.
class HarnessOnTheBinary : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running too, so no child is started without a
        // display.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (the .xvfb run)";
        fs::create_directories(dir / "config/Quillfen Pro");
        // The stream is a temporary, closed at the end of the statement, so the settings are on
        // disk before a child reads them. The folder has to exist first, because a stream does not
        // create it.
        std::ofstream(dir / "config/Quillfen Pro/defaults.json") << R"({"tour.completed": true})";
        // 8 s: quick to analyse.
        qf::test::writeWav(dir / "a.wav", qf::test::clickOverTone(8, 120, 110));
    }

    // A status of -1 stands for a child that crashed or was killed, which keeps it apart from the
    // 0 and 1 the tests expect.
    struct Ended {
        int status = -1;
        QByteArray out, err;
    };
    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        // These go into a copy of the environment for the child only. "config" must stay the
        // folder SetUp wrote the settings into.
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        return env;
    }
    Ended run(const QStringList& arguments, QProcessEnvironment env, const QString& library = {}) {
        QProcess p;
        p.setProcessEnvironment(env);
        // Relative names such as "o.png" are resolved here by the child, which is why the tests
        // find the result at path("o.png").
        p.setWorkingDirectory(path("."));
        p.start(QF_QUILLFEN, QStringList{"--library", library.isEmpty() ? path("Library") : library} + arguments);
        // On a timeout the child is killed and waited for again, so that it cannot outlive its
        // test and keep the library folder.
        const bool finished = p.waitForFinished(90000);
        EXPECT_TRUE(finished) << arguments.join(' ').toStdString();
        if (!finished) {
            p.kill();
            p.waitForFinished();
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }
    Ended run(const QStringList& arguments) { return run(arguments, environment()); }
    QString path(const std::string& name) const { return QString::fromStdString((dir / name).string()); }

    qf::TempDir dir{"qf-harness"};
};

TEST_F(HarnessOnTheBinary, TheSnapshotOfALoadedDeckAtItsSize) {
    const Ended e = run({"--snapshot", "o.png", "--size", "800x600", "--load", path("a.wav")});
    EXPECT_EQ(e.status, 0) << e.err.toStdString();
    EXPECT_TRUE(e.out.isEmpty()) << e.out.toStdString();
    const QImage still(path("o.png"));
    // The still has two pixels per point: 800x600 becomes 1600x1200. A file that is absent loads
    // as a null image of size 0x0 and fails here as well.
    EXPECT_EQ(still.size(), QSize(1600, 1200));
    QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/harness"));
    QFile::copy(path("o.png"), QStringLiteral(QF_SCREENS_DIR "/harness/snapshot-800x600.png"));
}

TEST_F(HarnessOnTheBinary, ThePhotoSkinShowsRedUnderTheScrimOnBothCards) {
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(path("red.png")));
    const Ended e = run({"--snapshot", "s.png", "--size", "1280x800", "--load", path("a.wav"), "--skin-photo",
                         path("red.png")});
    ASSERT_EQ(e.status, 0) << e.err.toStdString();
    const QImage still = QImage(path("s.png")).convertToFormat(QImage::Format_RGB32);
    // Has to stop the test on a mismatch, since the pixel reads below reach x 2439 and y 1219 at
    // most and rely on this size.
    ASSERT_EQ(still.size(), QSize(2560, 1600));
    QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/harness"));
    still.save(QStringLiteral(QF_SCREENS_DIR "/harness/skin-photo.png"));
    // The cards' lower parts, left and right of the mixer: mostly red ink.
    for (const QRect& card : {QRect(120, 1100, 500, 120), QRect(1940, 1100, 500, 120)}) {
        // Every fourth pixel is sampled both ways. QRect's right() and bottom() lie one short of
        // the edge, which gives 125 columns by 30 rows, 3750 samples, so more than 1250 must be
        // red.
        int reddish = 0, all = 0;
        for (int y = card.top(); y < card.bottom(); y += 4)
            for (int x = card.left(); x < card.right(); x += 4) {
                const QRgb p = still.pixel(x, y);
                ++all;
                // Red has to lead both other channels by more than 25, so grey or white text on
                // the card does not count.
                if (qRed(p) > qGreen(p) + 25 && qRed(p) > qBlue(p) + 25) ++reddish;
            }
        EXPECT_GT(reddish, all / 3) << card.x();
    }
}

TEST_F(HarnessOnTheBinary, TheClothPreviewWithAndWithoutADisplay) {
    fs::create_directories(dir / "out");
    const Ended e = run({"--flag-preview", "out/p"});
    EXPECT_EQ(e.status, 0) << e.err.toStdString();
    EXPECT_TRUE(e.out.isEmpty());
    std::vector<QImage> frames;
    for (int i = 0; i < 3; ++i) {
        frames.emplace_back(path("out/p-" + std::to_string(i) + ".png"));
        EXPECT_EQ(frames.back().size(), QSize(1160, 800)) << i;
    }
    // All three pairs are compared, so frames that merely alternate between two pictures fail too.
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_NE(frames[1], frames[2]);
    EXPECT_NE(frames[0], frames[2]);

    // Only this copy loses DISPLAY. The offscreen platform lets Qt start without one, so the run
    // can reach its own exit status of 1.
    auto env = environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    const Ended off = run({"--flag-preview", "off/p"}, env, path("Library2"));
    EXPECT_EQ(off.status, 1);
    EXPECT_TRUE(off.out.isEmpty());
    EXPECT_FALSE(fs::exists(dir / "off"));
}

TEST_F(HarnessOnTheBinary, TheThemeStillShowsTheSavedLookAndAMissingFolderFails) {
    fs::create_directories(dir / "Library/Themes");
    std::ofstream(dir / "Library/Themes/themes.json") << R"({"current": {"id": "7D1B6C2E-2F1A-4C55-9A77-0B1E2C3D4E5F",
      "name": "Slate", "palette": {"background": "#0C0D10", "panel": "#203040", "panelRaised": "#21242A",
      "deckA": "#2E9EFF", "deckB": "#FF5C9E", "cue": "#FF9E1A", "play": "#38DB73", "waveLow": "#EB1F29",
      "waveMid": "#1FC73D", "waveHigh": "#2E6BFF"}, "skins": []}, "saved": []})";
    const Ended e = run({"--theme-snapshot", "t.png"});
    EXPECT_EQ(e.status, 0) << e.err.toStdString();
    const QImage still = QImage(path("t.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(still.size(), QSize(2280, 1320));
    // The last pixel, bottom right, must have the panel colour from the JSON above: #203040 is
    // 0x20, 0x30, 0x40.
    EXPECT_EQ(still.pixel(2279, 1319), qRgb(0x20, 0x30, 0x40));

    const Ended missing = run({"--theme-snapshot", "missing/t.png"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // The output path is an existing folder, so the picture cannot be written there.
    const Ended folder = run({"--snapshot", path("."), "--size", "400x300", "--load", path("a.wav")});
    EXPECT_EQ(folder.status, 1);
}

TEST_F(HarnessOnTheBinary, ADeveloperRunNeverHandsOverToTheRunningWindow) {
    // Started by hand because run() returns only after the child has ended, and this one must stay
    // up during the jobs below.
    QProcess first;
    first.setProcessEnvironment(environment());
    first.start(QF_QUILLFEN, {"--library", path("Library")});
    ASSERT_TRUE(first.waitForStarted());
    // The holder's lock file shows it has the folder.
    for (int i = 0; i < 300 && !fs::exists(dir / "Library/quillfen.lock"); ++i) QThread::msleep(100);
    ASSERT_TRUE(fs::exists(dir / "Library/quillfen.lock"));

    for (const QStringList& job : {QStringList{"--snapshot", "o.png"}, QStringList{"--theme-snapshot", "t.png"},
                                   QStringList{"--bench"}}) {
        const Ended e = run(job);
        EXPECT_EQ(e.status, 1) << job.join(' ').toStdString();
        // Only the last line is compared, so other messages may come before it. Without trimmed()
        // the final newline would leave an empty last entry.
        const QList<QByteArray> lines = e.err.trimmed().split('\n');
        EXPECT_EQ(lines.last().toStdString(),
                  "Quillfen Pro already runs on this library folder; a developer run needs a --library of its own.");
    }
    EXPECT_FALSE(fs::exists(dir / "o.png"));
    EXPECT_FALSE(fs::exists(dir / "t.png"));
    EXPECT_EQ(first.state(), QProcess::Running);
    ::kill(pid_t(first.processId()), SIGTERM);
    EXPECT_TRUE(first.waitForFinished(30000));
}

} // namespace
