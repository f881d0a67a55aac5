// The tutorial director's launch: what the arguments ask for, the piped
// key, and the work folder that a run may only remove when it made it.
#include "ZentropeUI/Harness/TutorialDirectorLaunch.h"

#include "Core/Process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qf::tutorial {
namespace {
namespace fs = std::filesystem;

// Relative paths in the tests resolve against this folder, passed in explicitly, so the results
// don't depend on where the tests are run.
const fs::path kCwd = "/home/dj/lessons-root";

QStringList args(std::initializer_list<const char*> items) {
    QStringList out{QStringLiteral("quillfen")};
    for (const char* item : items) out << QString::fromUtf8(item);
    return out;
}

TEST(TutorialLaunch, ArgumentsGiveTheScriptTheOutputAndTheWorkFolder) {
    // Without a usable --tutorial-out the output is the script's path with the extension mp4. The
    // work folder takes its name from the output, not the script: /home/dj/a.mp4 gives
    // /home/dj/a.work. The extension given for an output is kept, as v.mov shows.
    const struct {
        QStringList arguments;
        fs::path script, output, work;
        bool readsKey;
    } rows[] = {
        {args({"--tutorial", "lessons/intro.json"}), kCwd / "lessons/intro.json", kCwd / "lessons/intro.mp4",
         kCwd / "lessons/intro.work", false},
        {args({"--tutorial", "lessons/intro.json", "--tutorial-out"}), kCwd / "lessons/intro.json",
         kCwd / "lessons/intro.mp4", kCwd / "lessons/intro.work", false},
        {args({"--tutorial", "lessons/intro.json", "--tutorial-out", "/home/dj/a.mp4"}), kCwd / "lessons/intro.json",
         "/home/dj/a.mp4", "/home/dj/a.work", false},
        // The first of each counts; a script without an extension gains one.
        {args({"--tutorial", "/tmp/intro", "--tutorial", "x.json", "--elevenlabs-key-stdin", "--tutorial-out",
               "out/v.mov", "--tutorial-out", "w.mp4"}),
         "/tmp/intro", kCwd / "out/v.mov", kCwd / "out/v.work", true},
        {args({"--tutorial", "/tmp/intro"}), "/tmp/intro", "/tmp/intro.mp4", "/tmp/intro.work", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        const auto r = parseLaunch(row.arguments, kCwd);
        // The outer value says whether a tutorial was asked for, the inner one whether its
        // arguments were good; both must hold before the fields are read.
        ASSERT_TRUE(r && *r);
        EXPECT_EQ((*r)->script, row.script);
        EXPECT_EQ((*r)->output, row.output);
        EXPECT_EQ((*r)->work, row.work);
        EXPECT_EQ((*r)->readsKey, row.readsKey);
    }
}

TEST(TutorialLaunch, WithoutTheSwitchNothingRunsAndALastSwitchNamesNoScript) {
    // The other tutorial switches don't start a run by themselves, and in the next check a longer
    // word with the same beginning is not taken for the switch.
    EXPECT_FALSE(parseLaunch(args({"--tutorial-out", "x.mp4", "--elevenlabs-key-stdin"}), kCwd));
    EXPECT_FALSE(parseLaunch(args({"--tutorials", "x.json"}), kCwd));
    const auto last = parseLaunch(args({"--tutorial-out", "x.mp4", "--tutorial"}), kCwd);
    ASSERT_TRUE(last);
    // A result is present but holds an error: the run was asked for, so it has to be reported and
    // not ignored.
    ASSERT_FALSE(*last);
    EXPECT_EQ(last->error(), "no lesson script after --tutorial");
}

TEST(TutorialLaunch, ThePipedKeyIsOneTrimmedLine) {
    // Blanks inside the line stay, while a tab in front and a carriage return at the end are
    // trimmed. Text after the first line break is ignored, and a line of blanks counts as no key.
    const struct {
        const char* input;
        std::optional<std::string> key;
    } rows[] = {
        {"  k3y \n", "k3y"}, {"", std::nullopt},     {"   ", std::nullopt}, {"\n", std::nullopt},
        {"\tab c\r\nnext\n", "ab c"}, {"last-no-break", "last-no-break"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        std::istringstream in(row.input);
        EXPECT_EQ(readPipedKey(in), row.key);
    }
}

TEST(TutorialLaunch, AnOutputOnTheScriptOrOnItsWorkFolderIsRefused) {
    // Success becomes an empty string, so one comparison covers both the refusals and the good
    // case.
    const auto check = [](std::initializer_list<const char*> a) {
        auto r = parseLaunch(args(a), kCwd);
        EXPECT_TRUE(r && *r);
        auto ok = checkPaths(**r);
        return ok ? std::string() : ok.error().description();
    };
    // No output is named here: the default puts mp4 in place of the script's own extension, which
    // leads back to the script itself.
    EXPECT_EQ(check({"--tutorial", "intro.mp4"}), "the output would replace the lesson script");
    EXPECT_EQ(check({"--tutorial", "a/intro.json", "--tutorial-out", "a/./intro.json"}),
              "the output would replace the lesson script");
    // The work folder is the output with the extension work, so an output that already ends so
    // would be its own work folder.
    EXPECT_EQ(check({"--tutorial", "intro.json", "--tutorial-out", "lesson.work"}),
              "the output and its work folder are the same path");
    EXPECT_EQ(check({"--tutorial", "intro.json"}), "");
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A run may empty a folder only if it is a real folder with the marker as a regular file in it.
// The cases below break one of these conditions at a time and check that the contents are still
// there after the refusal.
TEST(TutorialWorkFolder, OursIsRemadeAnythingElseIsLeftAlone) {
    TempDir dir("qf-tutorial-work");
    const fs::path work = dir / "intro.work";

    // New: made with its parents and the marker.
    const fs::path nested = dir / "deep/er/intro.work";
    ASSERT_TRUE(prepareWorkFolder(nested));
    EXPECT_TRUE(fs::is_regular_file(nested / kWorkMarker));

    // An earlier run's folder is emptied and made again.
    ASSERT_TRUE(prepareWorkFolder(work));
    write(work / "video.mov", "old");
    fs::create_directory(work / "sub");
    // The second call finds the marker from the first and clears files and subfolders alike, so
    // nothing from an old run mixes with the new one.
    ASSERT_TRUE(prepareWorkFolder(work));
    EXPECT_FALSE(fs::exists(work / "video.mov"));
    EXPECT_FALSE(fs::exists(work / "sub"));
    EXPECT_TRUE(fs::is_regular_file(work / kWorkMarker));

    const std::string refusal = " is not a tutorial work folder; move it away or choose another --tutorial-out";
    // The user's folder without the marker.
    const fs::path mine = dir / "Sets.work";
    fs::create_directory(mine);
    write(mine / "keep.txt", "mine");
    auto r = prepareWorkFolder(mine);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description(), mine.string() + refusal);
    EXPECT_TRUE(fs::exists(mine / "keep.txt"));
    // A refused folder must not gain the marker either, or the next run would take it for its own
    // and empty it.
    EXPECT_FALSE(fs::exists(mine / kWorkMarker));

    // A link to a marked folder, a file, and a marker that is a folder.
    const fs::path link = dir / "link.work";
    fs::create_directory_symlink(work, link);
    // Refused although the folder behind the link carries the marker; following the link would
    // empty a folder elsewhere.
    EXPECT_FALSE(prepareWorkFolder(link));
    EXPECT_TRUE(fs::exists(work / kWorkMarker));
    const fs::path file = dir / "file.work";
    write(file, "data");
    EXPECT_FALSE(prepareWorkFolder(file));
    EXPECT_TRUE(fs::is_regular_file(file));
    const fs::path fake = dir / "fake.work";
    // The right name alone is not enough: here the marker is a folder, so the place is not taken
    // as one of ours.
    fs::create_directories(fake / kWorkMarker);
    write(fake / "keep.txt", "mine");
    EXPECT_FALSE(prepareWorkFolder(fake));
    EXPECT_TRUE(fs::exists(fake / "keep.txt"));

    // A parent that is a file: the platform's reason.
    auto blocked = prepareWorkFolder(file / "x.work");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().description().find("Couldn’t create"), std::string::npos);
}

} // namespace
} // namespace qf::tutorial

namespace qf::tutorial {
namespace {

TEST(TutorialLaunch, TheShippedLessonDecodes) {
    // Found from the path of this source file, so the test needs the source tree in place. Three
    // levels up from the test's folder is the root that holds docs.
    auto script = readScript(std::filesystem::path(__FILE__).parent_path() / "../../../docs/tutorials/intro.json");
    ASSERT_TRUE(script) << script.error();
    ASSERT_EQ(script->steps.size(), 2u);
    EXPECT_EQ(script->steps[0].hold, 2.0);
    // The actions are optional, so their presence is checked before the first one is read.
    ASSERT_TRUE(script->steps[1].actions);
    const Action& play = script->steps[1].actions->front();
    EXPECT_EQ(play.do_, "play");
    EXPECT_EQ(play.tap, "play.A");
    EXPECT_EQ(script->steps[1].highlight, "play.A");
    // Ends 0.7 s after its sentence, or 2.5 s after its start if that is later.
    EXPECT_DOUBLE_EQ(stepLength(script->steps[1], 1.0), 2.5);
    // A sentence of 3.0 s ends at 3.25 s, since it starts 0.25 s into the step, and 0.7 s more
    // gives 3.95. With 1.0 s the same sum is 1.95, so the minimum of 2.5 applied above.
    EXPECT_DOUBLE_EQ(stepLength(script->steps[1], 3.0), 3.95);
}

} // namespace
} // namespace qf::tutorial
