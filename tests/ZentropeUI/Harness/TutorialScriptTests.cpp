// Lesson scripts: the strict reader's table of documents, file reading,
// step timing, the narrator choice, the pad-page names and the recorder's
// error texts.
#include "ZentropeUI/Harness/TutorialError.h"
#include "ZentropeUI/Harness/TutorialScript.h"
#include "Secrets/SecretStore.h"

#include "Core/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qf::tutorial {
namespace {

// Feeds small JSON documents, temporary files and hand-built values to the lesson code and
// compares the results exactly, error texts included. A document reaches decodeScript directly,
// from disk through readScript, or through stepOf, which wraps a single step so that the timing
// cases can hand it to stepLength and orderedActions. The voice, pad-page and error-text cases
// need no JSON. No case leaves state behind for another.
TEST(TutorialScript, DecodingTable) {
    // Error paths count from zero and name the innermost failing value. Null counts as absent, so
    // setup may be null while steps and do are reported missing. Of two equal keys the first
    // counts: the row whose second steps is an object would fail otherwise. Decoding checks types
    // rather than meaning, which is why deck "b" passes, and a number too large for a double
    // (1e999) makes the whole document invalid.
    const struct {
        const char* document;
        const char* error; // null: decodes
    } rows[] = {
        {R"({"steps":[]})", nullptr},
        {R"({})", "steps: missing"},
        {R"({"steps":null})", "steps: missing"},
        {R"({"steps":{}})", "steps: expected an array"},
        {R"([])", "the top level is not an object"},
        {R"({"steps":[)", "not valid JSON"},
        {R"({"steps":[{"actions":[{"at":1}]}]})", "steps[0].actions[0].do: missing"},
        {R"({"steps":[{},{"actions":[{"do":"play"},{"do":null}]}]})", "steps[1].actions[1].do: missing"},
        {R"({"setup":[{"at":1}],"steps":[]})", "setup[0].do: missing"},
        {R"({"setup":null,"steps":[{}]})", nullptr},
        {R"({"steps":[{"actions":[{"do":"hotCue","slot":2.5}]}]})", "steps[0].actions[0].slot: expected a whole number"},
        {R"({"steps":[{"actions":[{"do":"hotCue","slot":"2"}]}]})", "steps[0].actions[0].slot: expected a whole number"},
        {R"({"steps":[{"actions":[{"do":"seekBar","bar":2.5}]}]})", nullptr},
        {R"({"steps":[{"showSB2":1}]})", "steps[0].showSB2: expected a boolean"},
        {R"({"steps":[{"sb2":"x"}]})", "steps[0].sb2: expected an array"},
        {R"({"steps":[{"sb2":["a",1]}]})", "steps[0].sb2[1]: expected a string"},
        {R"({"steps":[{"actions":[{"do":"play","at":"1"}]}]})", "steps[0].actions[0].at: expected a number"},
        {R"({"steps":[7]})", "steps[0]: expected an object"},
        {R"({"speed":"fast","steps":[]})", "speed: expected a number"},
        {R"({"steps":[], "steps":{}})", nullptr},
        {R"({"steps":[{"actions":[{"do":"play","deck":"b"}]}]})", nullptr},
        {R"({"steps":[{"hold":1e999}]})", "not valid JSON"},
    };
    for (const auto& row : rows) {
        // All rows share the same checks, so the trace tells which document failed.
        SCOPED_TRACE(row.document);
        const auto r = decodeScript(row.document);
        if (!row.error) {
            // The streamed r.error() is evaluated only when the check fails, which is when there
            // is an error to read.
            EXPECT_TRUE(r.has_value()) << r.error();
        } else {
            // Reading error() of a result that holds a value is undefined, so this has to stop the
            // test; the rows after it do not run then.
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), row.error);
        }
    }
}

TEST(TutorialScript, DecodedValues) {
    // The key note stands in the script, a step and actions, as text and once as a number, and
    // decoding still succeeds: its type is not checked.
    const auto r = decodeScript(R"({"note":"…","lesson":"Cues","voice":"M1","speed":null,"language":"de",
        "setup":[{"do":"seek","seconds":12,"note":"x"}],
        "steps":[{"note":"…","card":"Hi","subtitle":"two","hold":2,"showSB2":true,"sb2":["PLAY_A","CUE_A"]},
                 {"say":"Press play.","caption":"","highlight":"deckA.play",
                  "actions":[{"at":1.5,"do":"play","deck":"B","tap":"deckA.play","sb2":"PLAY_A","note":1},
                             {"do":"hotCue","slot":2.0},{"do":"hotCue","slot":9007199254740993},
                             {"do":"padMode","mode":"slicer","slot":0}]}]})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->lesson, "Cues");
    EXPECT_EQ(r->voice, "M1");
    EXPECT_EQ(r->language, "de");
    // A null speed and an absent elevenLabsModel end up the same, as empty optionals.
    EXPECT_FALSE(r->speed);
    EXPECT_FALSE(r->elevenLabsModel);
    ASSERT_TRUE(r->setup);
    ASSERT_EQ(r->setup->size(), 1u);
    EXPECT_EQ((*r->setup)[0].do_, "seek");
    EXPECT_EQ((*r->setup)[0].seconds, 12.0);
    ASSERT_EQ(r->steps.size(), 2u);
    const Step& card = r->steps[0];
    EXPECT_EQ(card.card, "Hi");
    EXPECT_EQ(card.subtitle, "two");
    EXPECT_EQ(card.hold, 2.0);
    EXPECT_EQ(card.showSB2, true);
    EXPECT_EQ(card.sb2, (std::vector<std::string>{"PLAY_A", "CUE_A"}));
    EXPECT_FALSE(card.say);
    const Step& play = r->steps[1];
    EXPECT_EQ(play.say, "Press play.");
    // An empty caption stays present and differs from an absent one; an empty optional would not
    // equal "".
    EXPECT_EQ(play.caption, "");
    ASSERT_EQ(play.actions->size(), 4u);
    const Action& a = (*play.actions)[0];
    EXPECT_EQ(a.at, 1.5);
    EXPECT_EQ(a.deck, "B");
    EXPECT_EQ(a.tap, "deckA.play");
    EXPECT_EQ(a.sb2, "PLAY_A");
    // 2.0 is written with a fraction but is whole, so it decodes as 2, where the table's 2.5 is
    // refused.
    EXPECT_EQ((*play.actions)[1].slot, 2);
    EXPECT_TRUE((*play.actions)[2].slot); // decodes; the director ignores slots outside 1…8
    EXPECT_EQ((*play.actions)[3].slot, 0);
    EXPECT_EQ((*play.actions)[3].mode, "slicer");
    // There is one entry for each step, empty where the step has no say, so indexes match those of
    // steps. The card text of the first step is not narrated.
    EXPECT_EQ(narrationLines(*r), (std::vector<std::optional<std::string>>{std::nullopt, "Press play."}));
}

TEST(TutorialScript, ReadingTheFile) {
    TempDir dir("qf-lesson");
    const auto good = dir.path() / "lesson.json";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before readScript opens it.
    std::ofstream(good) << R"({"steps":[{"say":"Hello"}]})";
    const auto r = readScript(good);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->steps.size(), 1u);

    const auto missing = dir.path() / "missing.json";
    const auto m = readScript(missing);
    ASSERT_FALSE(m);
    // The reason after the colon is not fixed here: the start must match, and the size check below
    // requires some text after it.
    EXPECT_TRUE(m.error().starts_with("Couldn\u2019t read " + missing.string() + ": ")) << m.error();
    EXPECT_GT(m.error().size(), ("Couldn\u2019t read " + missing.string() + ": ").size());

    const auto folder = readScript(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Couldn\u2019t read " + dir.path().string() + ": it is a folder");

    const auto big = dir.path() / "big.json";
    std::ofstream(big) << " ";
    // resize_file needs an existing file, hence the one-byte write before it. The result is one
    // byte over the limit; the constant is widened before the addition.
    std::filesystem::resize_file(big, std::uintmax_t(kMaxScriptBytes) + 1);
    const auto b = readScript(big);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), "Couldn\u2019t read " + big.string() + ": the file is larger than 16 MB");

    const auto bad = dir.path() / "bad.json";
    std::ofstream(bad) << R"({"steps":[{"showSB2":1}]})";
    // Decoding errors come through as they are, without the path that reading errors carry.
    EXPECT_EQ(readScript(bad).error(), "steps[0].showSB2: expected a boolean");
}

// Wraps one step into a whole script. A document that does not decode records a failure and gives
// an empty Step, so the calling test carries on; ASSERT cannot be used in a function that returns
// a value.
Step stepOf(const char* json) {
    auto s = decodeScript(std::string(R"({"steps":[)") + json + "]}");
    EXPECT_TRUE(s) << s.error();
    return s ? s->steps.at(0) : Step{};
}

TEST(TutorialScript, StepTiming) {
    const struct {
        const char* step;
        std::optional<double> clip;
        double length;
    } rows[] = {
        {"{}", std::nullopt, 0.7},
        {R"({"say":"x"})", 4.0, 4.95},
        {R"({"say":"x","actions":[{"at":9,"do":"none"}]})", 3.0, 10.0},
        {R"({"hold":0,"actions":[{"at":1.5,"do":"a"},{"do":"b"}]})", std::nullopt, 2.5},
        {R"({"card":"Title","hold":2})", std::nullopt, 2.0},
        {R"({"say":"x","hold":0.5,"actions":[{"at":0,"do":"a"}]})", 3.0, 3.75},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        // Sums such as 4 + 0.25 + 0.7 are not exact in binary, hence the tolerance.
        EXPECT_NEAR(stepLength(stepOf(row.step), row.clip), row.length, 1e-12);
    }

    // Joins the do names in the order they would run, so one short string shows the whole order.
    const auto order = [](const char* json) {
        std::string names;
        for (const Action& a : orderedActions(stepOf(json))) names += a.do_;
        return names;
    };
    EXPECT_EQ(order(R"({"actions":[{"at":1.5,"do":"L"},{"at":0,"do":"E"}]})"), "EL");
    // An action without at counts as time 0, so C comes first. A and B share time 2 and keep their
    // document order, which needs a stable sort.
    EXPECT_EQ(order(R"({"actions":[{"at":2,"do":"A"},{"at":2,"do":"B"},{"do":"C"},{"at":1,"do":"D"}]})"), "CDAB");
}

TEST(TutorialScript, VoiceChoice) {
    using announcer::ElevenLabsModel;
    const auto voice = [](std::optional<std::string> v, std::optional<std::string> model = std::nullopt) {
        Script s;
        s.voice = std::move(v);
        s.elevenLabsModel = std::move(model);
        return voiceOf(s);
    };
    // An absent voice becomes F1. The elevenlabs: prefix selects the cloud only if something
    // remains once spaces and tabs are trimmed; otherwise the whole text stays a local id. A
    // newline is not trimmed, so it passes as an id. An unknown model falls back to
    // multilingualV2.
    const struct {
        std::optional<std::string> voice, model;
        bool cloud;
        std::string id;
        ElevenLabsModel chosen;
    } rows[] = {
        {"M1", std::nullopt, false, "M1", ElevenLabsModel::multilingualV2},
        {std::nullopt, std::nullopt, false, "F1", ElevenLabsModel::multilingualV2},
        {"elevenlabs: abc\t", std::nullopt, true, "abc", ElevenLabsModel::multilingualV2},
        {"elevenlabs:", std::nullopt, false, "elevenlabs:", ElevenLabsModel::multilingualV2},
        {"elevenlabs:  ", std::nullopt, false, "elevenlabs:  ", ElevenLabsModel::multilingualV2},
        {"elevenlabs:\n", std::nullopt, true, "\n", ElevenLabsModel::multilingualV2},
        {"F1", "eleven_flash_v2_5", false, "F1", ElevenLabsModel::multilingualV2},
        {"elevenlabs:abc", "eleven_flash_v2_5", true, "abc", ElevenLabsModel::flashV25},
        {"elevenlabs:abc", "eleven_v3", true, "abc", ElevenLabsModel::v3},
        {"elevenlabs:abc", "xyz", true, "abc", ElevenLabsModel::multilingualV2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.voice.value_or("(absent)"));
        const VoiceChoice c = voice(row.voice, row.model);
        EXPECT_EQ(c.cloud, row.cloud);
        EXPECT_EQ(c.id, row.id);
        // The model is compared for cloud voices only; in the other rows the chosen column has no
        // effect.
        if (c.cloud) {
            EXPECT_EQ(c.model, row.chosen);
        }
    }
}

TEST(TutorialScript, PadPageNames) {
    using M = DeckViewModel::PadMode;
    EXPECT_EQ(harness::padModeFromCaseName("hotCue"), M::hotCue);
    EXPECT_EQ(harness::padModeFromCaseName("loop"), M::loop);
    EXPECT_EQ(harness::padModeFromCaseName("roll"), M::roll);
    EXPECT_EQ(harness::padModeFromCaseName("slicer"), M::slicer);
    EXPECT_EQ(harness::padModeFromCaseName("jump"), M::jump);
    EXPECT_EQ(harness::padModeFromCaseName("fx"), M::fx);
    // Names must match exactly: other capitals, an added space or an empty name give no page.
    for (const char* name : {"SLICER", "HOT CUE", "Loop", "", "fx "})
        EXPECT_FALSE(harness::padModeFromCaseName(name)) << name;
}

TEST(TutorialErrorTexts, Descriptions) {
    // An empty detail is not special: the text just ends after the colon and space.
    EXPECT_EQ(TutorialError::exportFailed("").description(), "Couldn't write the MP4: ");
    EXPECT_EQ(TutorialError::exportFailed("status 4").description(), "Couldn't write the MP4: status 4");
    // A missing key asks the user to store one, while the other two statuses ask to unlock the
    // keyring. kKeyringFailed has no wording of its own, so "status" and the number take its place
    // and the number appears twice.
    EXPECT_EQ(TutorialError::noElevenLabsKey(secrets::kItemNotFound).description(),
              "No ElevenLabs API key in the keyring. Run ./scripts/set-elevenlabs-key and paste your key there.");
    EXPECT_EQ(TutorialError::noElevenLabsKey(secrets::kNoKeyring).description(),
              "Couldn't read the ElevenLabs key from the keyring (No keyring is running on this desktop, -25291). "
              "Unlock the keyring and record again with ./scripts/make-tutorial.");
    EXPECT_EQ(TutorialError::noElevenLabsKey(secrets::kKeyringFailed).description(),
              "Couldn't read the ElevenLabs key from the keyring (status -25293, -25293). "
              "Unlock the keyring and record again with ./scripts/make-tutorial.");
    EXPECT_EQ(TutorialError::noWindow().description(), "No app window to record.");
    EXPECT_EQ(TutorialError::noVideoTrack().description(), "The recording has no video.");
    // Failure passes on the text of either kind of error unchanged; the code 5 of the second does
    // not show.
    EXPECT_EQ(Failure(TutorialError::noWindow()).description(), "No app window to record.");
    EXPECT_EQ(Failure(qf::Error{5, "disk full"}).description(), "disk full");
}

TEST(TutorialErrorTexts, TheScriptsTheTextsNameExist) {
    for (const char* name : {"set-elevenlabs-key", "make-tutorial"}) {
        const auto path = std::filesystem::path(QF_SOURCE_DIR) / "scripts" / name;
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
        // The texts tell the user to start these with ./, which needs the execute bit. perms is a
        // scoped enum, so the masked value is compared with none instead of being tested as a
        // Boolean.
        EXPECT_NE(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_exec,
                  std::filesystem::perms::none)
            << path;
    }
}

} // namespace
} // namespace qf::tutorial
