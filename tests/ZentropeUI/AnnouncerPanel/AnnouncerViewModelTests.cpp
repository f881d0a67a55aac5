// The Announcer model: its first state, the editor and its recipe, loading a
// drop back, voices, renders and their reuse, what plays, saving, imports,
// sounds and auditions, on a real drop store in a temporary folder.
#include "AnnouncerTestSupport.h"
#include "../../Platform/MediaFixtures.h"

#include "Announcer/Supertonic.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <tuple>

namespace qf::test::announcer_panel {
namespace {

using announcer::CustomSound;
using announcer::DropRecipe;
using announcer::ElevenLabsModel;
using announcer::ElevenLabsSettings;
using announcer::SavedDrop;
using announcer::SoundRef;
using announcer::StingerSound;
using announcer::SupertonicSettings;
using announcer::VoiceEngine;
using announcer::VoiceFXPreset;

// Serves two tests: as the text a fresh model is expected to hold, and as the script from which
// saving derives a drop's name. The first 32 characters, counted from the opening mark, end in
// "ha".
const QString kScript = QStringLiteral("\u00A1Wepa! Ladies and gentlemen\u2026 \u00A1hagan ruido!");
const QString kBlankText = QStringLiteral("Type something for the announcer to say.");

// Reads in binary mode, so two results can be compared byte for byte. A path that can't be opened
// gives an empty string.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are in the file before the next line of a test looks for it. Passing ""
// leaves an existing file empty.
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

QUrl url(const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }

// Every file under `root` with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> filesUnder(const fs::path& root) {
    // A map sorts by path, so two snapshots compare equal whatever order the directory walk
    // returns.
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
    // With the error code, a root that can't be opened gives an empty map instead of an exception
    // from the iterator's constructor.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.is_regular_file()) out[e.path().string()] = {e.file_size(), e.last_write_time()};
    return out;
}

// The published state, in declaration order.
auto published(const AnnouncerViewModel& m) {
    // make_tuple copies each value, so a snapshot stays as it was while the model moves on. The
    // tests address fields by their position here, counted from 0: script is 0, supertonic 5,
    // voiceID 10, dropName 17, errorMessage 23. Adding or moving a field shifts the numbers in the
    // rows of the setter test and in the expected order of the edit test.
    return std::make_tuple(m.script(), m.engine(), m.elevenVoiceID(), m.elevenModel(), m.elevenSettings(),
                           m.supertonic(), m.supertonicInstalled(), m.supertonicDownload(), m.hasAPIKey(),
                           m.keyStatus(), m.voiceID(), m.rate(), m.pitch(), m.preset(), m.effectsOn(), m.intro(),
                           m.outro(), m.dropName(), m.voices(), m.drops(), m.customSounds(), m.isRendering(),
                           m.playingID(), m.errorMessage());
}

// Compares two snapshots field by field and returns the positions that differ. The comma fold runs
// left to right, so the positions come out in ascending order. Both branches of the conditional
// have type void, which is what lets push_back stand beside the "equal" case.
template <class Tuple, std::size_t... I>
std::vector<std::size_t> differing(const Tuple& a, const Tuple& b, std::index_sequence<I...>) {
    std::vector<std::size_t> out;
    ((std::get<I>(a) == std::get<I>(b) ? void() : out.push_back(I)), ...);
    return out;
}

// Supplies the index pack for the overload above. Snapshots that differ in script and rate alone
// give {0, 11}.
template <class Tuple>
std::vector<std::size_t> differing(const Tuple& a, const Tuple& b) {
    return differing(a, b, std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// The preview's render has ended and its file plays; the player then
// reports its end, so the next press starts a preview again.
void previewAndFinish(AnnouncerRig& rig) {
    AnnouncerViewModel& m = *rig.model;
    // Both baselines are taken before the press, because the wait below looks for a change against
    // them: one more start in the player, or a different message.
    const std::size_t plays = rig.player->finishes.size();
    const auto error = m.errorMessage();
    m.preview();
    // A changed error ends the wait too, so a failed render shows up in the next assertion instead
    // of running out the wait. ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(settle([&] { return rig.player->finishes.size() > plays || m.errorMessage() != error; }));
    ASSERT_EQ(m.playingID(), AnnouncerViewModel::previewID());
    rig.player->finishLast();
    ASSERT_FALSE(m.playingID());
}

// ---- the first state ----

TEST(AnnouncerModel, AFreshModelComposesTheDefaultDrop) {
    AnnouncerRig rig;
    auto& m = rig.build();
    const DropRecipe r = m.recipe();
    EXPECT_EQ(r.engine, VoiceEngine::supertonic);
    EXPECT_EQ(r.supertonic, (SupertonicSettings{"M1", "es", 1.05, 8}));
    EXPECT_EQ(r.preset, VoiceFXPreset::bigAnnouncer);
    EXPECT_TRUE(r.effectsOn);
    EXPECT_EQ(r.intro, SoundRef::builtin(StingerSound::riser));
    EXPECT_EQ(r.outro, SoundRef::builtin(StingerSound::airHorn));
    EXPECT_EQ(QString::fromStdString(r.text), kScript);
    // The recipe holds floats, so the expected value must be narrowed as well: 0.47 as a float
    // widens to 0.4699999988079071, which is not equal to the double 0.47.
    EXPECT_EQ(r.rate, float(0.47));
    EXPECT_EQ(r.pitch, float(0.9));
    EXPECT_EQ(r.elevenVoiceID, announcer::ElevenLabsCatalog::zorvik().id);
    EXPECT_EQ(r.elevenModel, ElevenLabsModel::multilingualV2);
    EXPECT_EQ(r.elevenSettings, (ElevenLabsSettings{0.35, 0.8, 0.45, 1.0, true}));
    EXPECT_EQ(r.voiceIdentifier, std::optional<std::string>("en-a")); // the catalogue's default

    const std::vector<VoiceEngine> engines{VoiceEngine::supertonic, VoiceEngine::system};
    EXPECT_EQ(AnnouncerViewModel::availableEngines(), engines);
    // Asked a second time to show that the list comes out the same on each call and doesn't grow.
    EXPECT_EQ(AnnouncerViewModel::availableEngines(), engines);
    EXPECT_FALSE(AnnouncerViewModel::elevenLabsEnabled);

    EXPECT_TRUE(fs::is_directory(rig.drops / "Voice Cache"));
    EXPECT_FALSE(m.hasAPIKey());
    EXPECT_FALSE(m.supertonicInstalled());
    EXPECT_EQ(m.supertonicStore.directory(), rig.data / "Models" / "Supertonic 3");
    // The published lists have to match what the store itself reports at the start.
    EXPECT_EQ(m.drops(), m.store.drops());
    EXPECT_EQ(m.customSounds(), m.store.customSounds());
    EXPECT_FALSE(m.playingID());
    EXPECT_FALSE(m.errorMessage());
    EXPECT_FALSE(m.lastRender);
}

// Builds a model three times over the same folder: with each file filled, with the last one empty,
// and with the last one gone. The answer follows the disk at each build.
TEST(AnnouncerModel, TheLocalModelCountsAsInstalledOnlyWithEveryFileNonEmpty) {
    AnnouncerRig rig;
    const fs::path folder = rig.data / "Models" / "Supertonic 3";
    const auto& files = announcer::SupertonicCatalog::files();
    for (const auto& f : files) {
        // Creates the parent of each file first, since a catalogue path may have folders of its
        // own and opening a file for writing doesn't create them.
        fs::create_directories((folder / f.path).parent_path());
        writeText(folder / f.path, "x");
    }
    EXPECT_TRUE(rig.build().supertonicInstalled());
    // Truncates the last file to zero bytes. It still exists, so a check for existence alone would
    // wrongly pass here.
    writeText(folder / files.back().path, "");
    EXPECT_FALSE(rig.build().supertonicInstalled());
    fs::remove(folder / files.back().path);
    EXPECT_FALSE(rig.build().supertonicInstalled());
}

// Each editor setter must announce once and change its own field and no other. The checks after
// the loop show that editing alone renders nothing, plays nothing and writes nothing to disk.
TEST(AnnouncerModel, SettingAnEditorPropertyOnlyPublishesIt) {
    AnnouncerRig rig;
    auto& m = rig.build();
    // Gives the index an entry to preserve. It has to come before the two snapshots below, or the
    // drop's own files would count as a change.
    rig.addDrop("Kept");
    const std::string index = readAll(m.store.indexURL());
    const auto filesBefore = filesUnder(rig.root.path());
    struct Row {
        const char* name;
        // Position of the field in the tuple from published().
        std::size_t index;
        std::function<void(AnnouncerViewModel&)> set;
    };
    // Each row sets a value different from the one in place, otherwise no difference would show.
    // The rows run on one model and add up, so each takes its own "before" snapshot. The jump from
    // 5 to 10 passes over installation, download and key state, which are not editor fields.
    const std::vector<Row> rows = {
        {"script", 0, [](auto& m) { m.script = QStringLiteral("Make some noise"); }},
        {"engine", 1, [](auto& m) { m.engine = VoiceEngine::system; }},
        {"elevenVoiceID", 2, [](auto& m) { m.elevenVoiceID = QStringLiteral("X"); }},
        {"elevenModel", 3, [](auto& m) { m.elevenModel = ElevenLabsModel::v3; }},
        {"elevenSettings", 4, [](auto& m) { m.elevenSettings = ElevenLabsSettings{0.1, 0.2, 0.3, 1.1, false}; }},
        {"supertonic", 5, [](auto& m) { m.supertonic = SupertonicSettings{"F2", "en", 1.0, 4}; }},
        {"voiceID", 10, [](auto& m) { m.voiceID = QStringLiteral("en-b"); }},
        {"rate", 11, [](auto& m) { m.rate = 0.6; }},
        {"pitch", 12, [](auto& m) { m.pitch = 1.2; }},
        {"preset", 13, [](auto& m) { m.preset = VoiceFXPreset::radio; }},
        {"effectsOn", 14, [](auto& m) { m.effectsOn = false; }},
        {"intro", 15, [](auto& m) { m.intro = SoundRef::custom("Horn.wav"); }},
        {"outro", 16, [](auto& m) { m.outro = std::nullopt; }},
        {"dropName", 17, [](auto& m) { m.dropName = QStringLiteral("Intro"); }},
    };
    int announced = 0;
    QObject::connect(&m, &ObservableObject::willChange, [&] { ++announced; });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = published(m);
        // Reset for each row, so that the count belongs to this setter alone.
        announced = 0;
        row.set(m);
        EXPECT_EQ(announced, 1);
        // Comparing the whole list catches a setter that also changes a second field, as well as
        // one that changes nothing.
        EXPECT_EQ(differing(before, published(m)), std::vector<std::size_t>{row.index});
    }
    EXPECT_EQ(rig.speakers->calls, 0);
    EXPECT_EQ(*rig.composes, 0);
    // Sizes and modification times are compared too, so a file rewritten with the same contents
    // can be noticed, not just one added or removed.
    EXPECT_EQ(filesUnder(rig.root.path()), filesBefore);
    EXPECT_EQ(readAll(m.store.indexURL()), index);
    EXPECT_TRUE(rig.player->calls.empty());
}

// ---- loading a drop into the editor ----

TEST(AnnouncerModel, EditLoadsADropsRecipeBack) {
    AnnouncerRig rig;
    auto& m = rig.build();
    // Plants recognisable values in three fields that edit() has to leave alone. The path to
    // kept.wav is just compared below, so the file need not exist.
    m.errorMessage = QStringLiteral("earlier");
    m.lastRender = AnnouncerViewModel::LastRender{m.recipe(), rig.temp / "kept.wav"};
    m.playingID = QStringLiteral("sound-Siren");

    struct Row {
        const char* what;
        std::function<void(DropRecipe&)> make;
        std::function<void(const AnnouncerViewModel&)> check;
    };
    const std::vector<Row> rows = {
        {"the cloud engine",
         [](DropRecipe& r) {
             r.engine = VoiceEngine::elevenLabs;
             r.elevenVoiceID = "X";
             r.elevenModel = ElevenLabsModel::v3;
             r.elevenSettings.stability = 0.1;
         },
         [](const AnnouncerViewModel& m) {
             // The engine falls back to Supertonic because the cloud engine isn't offered, yet the
             // cloud voice, model and settings are still loaded as the drop had them.
             EXPECT_EQ(m.engine(), VoiceEngine::supertonic);
             EXPECT_EQ(m.elevenVoiceID(), QStringLiteral("X"));
             EXPECT_EQ(m.elevenModel(), ElevenLabsModel::v3);
             EXPECT_EQ(m.elevenSettings().stability, 0.1);
         }},
        {"no system voice", [](DropRecipe& r) { r.voiceIdentifier.reset(); },
         [](const AnnouncerViewModel& m) { EXPECT_EQ(m.voiceID(), std::optional(QStringLiteral("en-b"))); }},
        {"rate and pitch as floats",
         [](DropRecipe& r) {
             r.rate = float(0.47);
             r.pitch = float(0.9);
         },
         [](const AnnouncerViewModel& m) {
             // The exact double is expected: edit() widens the stored float without rounding it
             // back to 0.47. Likewise 0.9 returns as 0.8999999761581421.
             EXPECT_EQ(m.rate(), 0.4699999988079071);
             EXPECT_EQ(m.pitch(), 0.8999999761581421);
         }},
        {"a custom intro that is gone", [](DropRecipe& r) { r.intro = SoundRef::custom("Gone.wav"); },
         [](const AnnouncerViewModel& m) { EXPECT_EQ(m.intro(), SoundRef::custom("Gone.wav")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SavedDrop drop;
        // Gives each row's drop an id of its own. None of these drops is added to the store, so
        // edit() works from the value passed in.
        drop.id = announcer::DropStore::randomId();
        drop.name = std::string("Drop ") + row.what;
        drop.recipe = DropRecipe("Line", std::string("en-a"), 0.5f, 1.0f, VoiceFXPreset::stadium, true,
                                 std::nullopt, std::nullopt);
        row.make(drop.recipe);
        // Set again for each row, because loading a recipe that names "en-a" replaces the choice.
        // In the row without a system voice, "en-b" must survive, which shows that the current
        // choice is kept rather than the default "en-a" taken.
        m.voiceID = QStringLiteral("en-b");
        m.edit(drop);
        row.check(m);
        EXPECT_EQ(m.dropName(), QString::fromStdString(drop.name));
        EXPECT_EQ(m.playingID(), std::optional(QStringLiteral("sound-Siren")));
        EXPECT_EQ(m.errorMessage(), std::optional(QStringLiteral("earlier")));
        ASSERT_TRUE(m.lastRender);
        EXPECT_EQ(m.lastRender->url, rig.temp / "kept.wav");
    }
    // playingID was set by hand, so an empty call list shows that edit() neither starts nor stops
    // the player.
    EXPECT_TRUE(rig.player->calls.empty());
}

// Fixes the sequence in which edit() publishes its fields, which observers reacting to single
// announcements can see. The name comes last.
TEST(AnnouncerModel, EditPublishesInItsOrderEndingWithTheName) {
    AnnouncerRig rig;
    auto& m = rig.build();
    SavedDrop drop;
    drop.id = announcer::DropStore::randomId();
    drop.name = "Every field";
    // Each field here and below differs from the fresh model's value. A field with an equal value
    // would leave an empty entry in the order and fail the size check.
    drop.recipe = DropRecipe("Other line", std::string("en-b"), 0.3f, 1.5f, VoiceFXPreset::robot, false,
                             SoundRef::builtin(StingerSound::laser), SoundRef::custom("Horn.wav"));
    drop.recipe.engine = VoiceEngine::system;
    drop.recipe.elevenVoiceID = "Y";
    drop.recipe.elevenModel = ElevenLabsModel::flashV25;
    drop.recipe.elevenSettings = ElevenLabsSettings{0.2, 0.3, 0.4, 1.2, false};
    drop.recipe.supertonic = SupertonicSettings{"F3", "fr", 0.9, 4};

    std::vector<std::vector<std::size_t>> order;
    auto before = published(m);
    // Each announcement comes before its value is stored: the change shows at the next one.
    QObject::connect(&m, &ObservableObject::willChange, [&] {
        const auto now = published(m);
        // At the first announcement nothing has been stored yet, so it adds no entry. From then on
        // each announcement records the change of the one before it, and an empty difference is
        // recorded as well, so a superfluous announcement isn't hidden.
        if (!order.empty() || now != before) order.push_back(differing(before, now));
        before = now;
    });
    m.edit(drop);
    // The last field has no later announcement to reveal it, so its change is picked up here: 14
    // announcements give 13 entries in the handler and this one makes 14.
    order.push_back(differing(before, published(m)));
    // Positions in published(). The engine settings, 1 to 5, come before the script, 0; then
    // follow the voice, its effects and the two sounds, and dropName, 17, ends the list.
    const std::vector<std::size_t> expected = {1, 2, 3, 4, 5, 0, 10, 11, 12, 13, 14, 15, 16, 17};
    std::vector<std::size_t> seen;
    for (const auto& changed : order) {
        // Each announcement must cover exactly one field; two fields stored under one announcement
        // would give a size of 2.
        ASSERT_EQ(changed.size(), 1u);
        seen.push_back(changed.front());
    }
    EXPECT_EQ(seen, expected);
}

// ---- voices ----

TEST(AnnouncerModel, ReloadingVoicesKeepsAListedChoiceElseTakesTheDefault) {
    AnnouncerRig rig;
    auto& m = rig.build();
    m.voiceID = QStringLiteral("en-b");
    *rig.voices = {voice("en-c"), voice("en-b")};
    m.reloadVoices();
    // "en-b" is kept although it is now listed second, so reloading doesn't simply take the first
    // voice.
    EXPECT_EQ(m.voiceID(), std::optional(QStringLiteral("en-b")));
    ASSERT_TRUE(m.selectedVoice());
    EXPECT_EQ(m.selectedVoice()->id, "en-b");

    *rig.voices = {voice("en-c"), voice("es-d", "es-ES")};
    m.reloadVoices();
    // "en-b" is no longer listed, so the choice moves to "en-c".
    EXPECT_EQ(m.voiceID(), std::optional(QStringLiteral("en-c")));

    m.voiceID = QStringLiteral("gone");
    // An id that isn't in the list can be set, but it selects no voice. Callers have to allow for
    // an empty result.
    EXPECT_FALSE(m.selectedVoice());

    *rig.voices = {};
    m.reloadVoices();
    // With no voices there is no default to take, so the id itself becomes empty.
    EXPECT_FALSE(m.voiceID());
    EXPECT_TRUE(m.voices().empty());
}

// ---- renders ----

TEST(AnnouncerModel, ARenderIsReusedWhileItsRecipeAndFileStay) {
    AnnouncerRig rig;
    auto& m = rig.build();
    // A UUID in upper case makes each preview's name distinct, which is how the later checks tell
    // a new render from a reused one.
    const QRegularExpression previewName(
        QStringLiteral("^qfn-preview-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));

    // preview, preview: one render, one file.
    previewAndFinish(rig);
    previewAndFinish(rig);
    // Two presses and one render: neither the recipe nor the file changed, so the second press
    // plays the same path.
    EXPECT_EQ(rig.speakers->calls, 1);
    auto files = rig.temporaryFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(previewName.match(QString::fromStdString(files[0])).hasMatch()) << files[0];
    EXPECT_EQ(rig.player->calls[0].path, rig.player->calls[1].path);
    const std::string first = files[0];

    // Any field counts, also one the local model does not read.
    m.rate = 0.5;
    previewAndFinish(rig);
    EXPECT_EQ(rig.speakers->calls, 2);
    files = rig.temporaryFiles();
    // Still a single file: the new render has replaced the earlier one, whose file is removed.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0], first);

    // The file deleted behind the program's back.
    fs::remove(rig.temp / files[0]);
    previewAndFinish(rig);
    // An equal recipe isn't enough for reuse. The missing file forces a third render.
    EXPECT_EQ(rig.speakers->calls, 3);
    files = rig.temporaryFiles();
    ASSERT_EQ(files.size(), 1u);
    const fs::path previewFile = rig.temp / files[0];

    // Saving the same state reads the preview's file back.
    m.saveDrop();
    ASSERT_TRUE(settle([&] { return m.drops().size() == 1; })) << m.errorMessage().value_or("").toStdString();
    // The count stays at 3, so the save took its audio from the preview. That file stays in the
    // temporary folder and remains the kept render, while the drop gets a file of its own.
    EXPECT_EQ(rig.speakers->calls, 3);
    EXPECT_TRUE(fs::is_regular_file(rig.drops / m.drops().front().fileName));
    ASSERT_TRUE(m.lastRender);
    EXPECT_EQ(m.lastRender->url, previewFile);
    EXPECT_EQ(rig.temporaryFiles(), files);

    // The cloud engine set directly is refused.
    m.engine = VoiceEngine::elevenLabs;
    m.preview();
    ASSERT_TRUE(settle([&] { return m.errorMessage().has_value(); }));
    EXPECT_EQ(m.errorMessage(), QStringLiteral("ElevenLabs is turned off. Choose Supertonic or System Voices."));
    EXPECT_FALSE(m.isRendering());
    EXPECT_EQ(rig.speakers->calls, 3);
    EXPECT_EQ(rig.temporaryFiles(), files);

    // Two renders at once: each ends, the last to end is kept.
    m.engine = VoiceEngine::supertonic;
    // A new rate rules out reuse, so both presses below have to render.
    m.rate = 0.6;
    // From here renders wait in `held` until they are released, which lets the test choose the
    // order in which they end.
    rig.speakers->hold = true;
    m.preview();
    ASSERT_TRUE(settle([&] { return rig.speakers->held.size() == 1; }));
    EXPECT_TRUE(m.isRendering());
    // Nothing plays yet, so a second press starts another render beside the first instead of
    // stopping something. That takes the count from 3 to 5.
    m.preview();
    ASSERT_TRUE(settle([&] { return rig.speakers->held.size() == 2; }));
    EXPECT_EQ(rig.speakers->calls, 5);
    const std::size_t plays = rig.player->finishes.size();
    // The render started second is let go first, so finishing order and starting order differ.
    rig.speakers->release(1);
    ASSERT_TRUE(settle([&] { return rig.player->finishes.size() == plays + 1; }));
    const fs::path second = rig.player->calls.back().path;
    rig.speakers->release(0);
    ASSERT_TRUE(settle([&] { return rig.player->finishes.size() == plays + 2; }));
    // This file belongs to the first press. Being the last to end, it becomes the kept render,
    // although its press came earlier.
    const fs::path last = rig.player->calls.back().path;
    EXPECT_FALSE(m.isRendering());
    EXPECT_NE(second, last);
    ASSERT_TRUE(m.lastRender);
    EXPECT_EQ(m.lastRender->url, last);
    // The file of the render that ended first has been removed, so overlapping renders leave one
    // file behind, not two.
    EXPECT_EQ(rig.temporaryFiles(), std::vector<std::string>{last.filename().string()});
}

// Each row starts from a good preview, breaks one thing and presses again. The message must name
// the cause, and the earlier render must still be the kept one.
TEST(AnnouncerModel, AFailedRenderChangesNothing) {
    struct Row {
        const char* what;
        std::function<void(AnnouncerRig&)> arrange;
        std::function<void(const QString&, AnnouncerRig&)> check;
    };
    const std::vector<Row> rows = {
        {"a blank script", [](AnnouncerRig& r) { r.model->script = QStringLiteral(" \n "); },
         [](const QString& e, AnnouncerRig&) { EXPECT_EQ(e, kBlankText); }},
        {"the local model not installed",
         [](AnnouncerRig& r) { r.speakers->localFailure = announcer::Error(announcer::SupertonicError::notInstalled); },
         [](const QString& e, AnnouncerRig&) {
             EXPECT_EQ(e, QStringLiteral("Download the Supertonic voice model first (Announcer \u25B8 Supertonic \u25B8 "
                                         "Download, about 400 MB)."));
         }},
        {"an intro whose sound is gone", [](AnnouncerRig& r) { r.model->intro = SoundRef::custom("Gone.wav"); },
         [](const QString& e, AnnouncerRig&) { EXPECT_TRUE(e.contains(QStringLiteral("Gone.wav"))) << e.toStdString(); }},
        {"a file where the temporary folder goes",
         [](AnnouncerRig& r) {
             // A plain file now occupies the folder's path, so the folder can't be created there.
             // The message has to contain that path.
             fs::remove_all(r.temp);
             writeText(r.temp, "not a folder");
         },
         [](const QString& e, AnnouncerRig& r) {
             EXPECT_TRUE(e.contains(QString::fromStdString(r.temp.string()))) << e.toStdString();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AnnouncerRig rig;
        auto& m = rig.build();
        previewAndFinish(rig);
        const auto kept = m.lastRender;
        const auto files = rig.temporaryFiles();
        // Makes the recipe differ from the kept render. Without it, the row that fails in the
        // speech step would reuse the finished file and never reach the failure.
        m.rate = 0.55;
        row.arrange(rig);
        m.preview();
        ASSERT_TRUE(settle([&] { return m.errorMessage().has_value(); }));
        row.check(*m.errorMessage(), rig);
        EXPECT_FALSE(m.isRendering());
        EXPECT_FALSE(m.playingID());
        ASSERT_TRUE(m.lastRender);
        EXPECT_EQ(m.lastRender->url, kept->url);
        // The last row deleted the temporary folder along with the kept file, so there the second
        // half of the condition applies. In the other rows the file itself must still exist.
        EXPECT_TRUE(fs::is_regular_file(kept->url) || !fs::is_directory(rig.temp));
        if (fs::is_directory(rig.temp)) {
            EXPECT_EQ(rig.temporaryFiles(), files);
        }
    }
}

// ---- what plays ----

TEST(AnnouncerModel, PlayingIDFollowsWhatThePlayerPlays) {
    AnnouncerRig rig;
    auto& m = rig.build();
    const SavedDrop a = rig.addDrop("A");
    const SavedDrop b = rig.addDrop("B");
    const SavedDrop c = rig.addDrop("C");
    const QString idA = QString::fromStdString(a.id.toString());
    // Drops are identified in playback by their UUID as text, 36 characters in upper case, so
    // comparisons with playingID depend on this spelling.
    ASSERT_EQ(idA.size(), 36);
    EXPECT_EQ(idA, idA.toUpper());
    RecordingPlayer& player = *rig.player;

    m.play(a);
    EXPECT_EQ(m.playingID(), idA);
    ASSERT_EQ(player.calls.size(), 1u);
    EXPECT_EQ(player.calls[0], (RecordingPlayer::Call{"play", rig.drops / a.fileName}));

    // The drop plays on while the preview renders.
    rig.speakers->hold = true;
    m.preview();
    ASSERT_TRUE(settle([&] { return rig.speakers->held.size() == 1; }));
    // Pressing preview doesn't take over at once. A stays the playing item until the render is
    // ready, and the id changes when the preview's file starts.
    EXPECT_EQ(m.playingID(), idA);
    rig.speakers->release(0);
    ASSERT_TRUE(settle([&] { return player.calls.size() == 2; }));
    EXPECT_EQ(m.playingID(), AnnouncerViewModel::previewID());
    EXPECT_EQ(player.calls[1].path.parent_path(), rig.temp);

    // Pressed again: stopped.
    m.preview();
    EXPECT_FALSE(m.playingID());
    EXPECT_EQ(player.calls.back().kind, "stop");

    // A drop whose file is gone: nothing else changes.
    fs::remove(rig.drops / b.fileName);
    // Counts calls of every kind, so the check below shows that the failed play reached the player
    // neither with a play nor with a stop.
    const std::size_t calls = player.calls.size();
    m.play(b);
    EXPECT_FALSE(m.playingID());
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(m.errorMessage()->startsWith(QStringLiteral("Couldn\u2019t play: "))) << m.errorMessage()->toStdString();
    EXPECT_EQ(player.calls.size(), calls);

    // A stale finish leaves the item started after it alone.
    m.play(a);
    // Copied before C starts, since that adds a newer callback. Calling it afterwards imitates a
    // player reporting A's end late.
    const auto finishA = player.finishes.back();
    m.play(c);
    finishA();
    EXPECT_EQ(m.playingID(), QString::fromStdString(c.id.toString()));
    player.finishLast();
    EXPECT_FALSE(m.playingID());

    // Deleting the playing drop stops it; another drop leaves playback alone.
    m.play(c);
    // Earlier steps have already stopped the player, so the checks look at the increase from here.
    const std::size_t stops = player.stops();
    m.deleteDrop(a);
    EXPECT_EQ(m.playingID(), QString::fromStdString(c.id.toString()));
    EXPECT_EQ(player.stops(), stops);
    m.deleteDrop(c);
    EXPECT_FALSE(m.playingID());
    EXPECT_EQ(player.stops(), stops + 1);
    // A and C are deleted and B remains. Losing its audio file earlier did not take B off the
    // list.
    EXPECT_EQ(m.drops().size(), 1u);
}

TEST(AnnouncerModel, ADropsFileNameNeverLeavesTheDropsFolder) {
    AnnouncerRig rig;
    auto& m = rig.build();
    // The first name in the list ends in a file that does exist, as real audio, in the rig's root.
    writeWav(rig.root / "x.wav", sinePcm(4410));
    for (const char* name : {"../../x.wav", "/etc/passwd", "..", ""}) {
        SCOPED_TRACE(name);
        SavedDrop drop = rig.addDrop("Odd");
        // Alters the local copy; the store's entry keeps its own file name. This shows that play()
        // goes by the drop it is handed.
        drop.fileName = name;
        // Cleared for each name, so that a message from the previous round can't satisfy the
        // check.
        m.errorMessage = std::nullopt;
        m.play(drop);
        EXPECT_FALSE(m.playingID());
        ASSERT_TRUE(m.errorMessage());
        EXPECT_TRUE(m.errorMessage()->startsWith(QStringLiteral("Couldn\u2019t play: Could not open \u201c")))
            << m.errorMessage()->toStdString();
        EXPECT_TRUE(m.errorMessage()->endsWith(QStringLiteral(": No such file or directory")));
        // The error arises before the player is involved, so no path from these names gets to it.
        EXPECT_TRUE(rig.player->calls.empty());
    }
}

// ---- saving ----

TEST(AnnouncerModel, SavingNamesTheDropAndEmptiesTheName) {
    struct Row {
        QString dropName;
        QString script;
        std::optional<QString> saved; // none: nothing saved
    };
    QString accented;
    // Builds 40 visible characters of two UTF-16 units each, an "e" and a combining accent, 80
    // units in all.
    for (int i = 0; i < 40; ++i) accented += QStringLiteral("e\u0301");
    // A typed name keeps its outer spaces, while a blank one counts as no name. The script is then
    // trimmed and cut to 32 visible characters, not units: the accented script gives 64 units,
    // which is 32 whole pairs, so no accent is split from its letter. A blank script stops the
    // save.
    const std::vector<Row> rows = {
        {QStringLiteral("  Intro  "), kScript, QStringLiteral("  Intro  ")},
        {QString(), QStringLiteral("   ") + kScript, QStringLiteral("\u00A1Wepa! Ladies and gentlemen\u2026 \u00A1ha")},
        {QStringLiteral(" \n "), QStringLiteral("   ") + kScript,
         QStringLiteral("\u00A1Wepa! Ladies and gentlemen\u2026 \u00A1ha")},
        {QString(), accented, accented.left(64)},
        {QString(), QStringLiteral("   "), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dropName.toStdString() + " / " + row.script.toStdString());
        AnnouncerRig rig;
        auto& m = rig.build();
        rig.addDrop("Older");
        m.dropName = row.dropName;
        m.script = row.script;
        m.saveDrop();
        // "Older" is already there, so 2 means the save has arrived. An error ends the wait as
        // well.
        ASSERT_TRUE(settle([&] { return m.drops().size() == 2 || m.errorMessage(); }));
        if (!row.saved) {
            EXPECT_EQ(m.errorMessage(), kBlankText);
            EXPECT_EQ(m.drops().size(), 1u);
            EXPECT_EQ(m.store.drops().size(), 1u);
            // The typed name has to survive a refused save, so that it need not be entered again.
            EXPECT_EQ(m.dropName(), row.dropName);
            EXPECT_FALSE(m.lastRender);
            continue;
        }
        ASSERT_FALSE(m.errorMessage()) << m.errorMessage()->toStdString();
        // The new drop goes to the front, ahead of "Older".
        EXPECT_EQ(QString::fromStdString(m.drops().front().name), *row.saved);
        EXPECT_EQ(m.dropName(), QString());
        EXPECT_EQ(m.drops().front().recipe, m.recipe());
        EXPECT_TRUE(rig.player->calls.empty()); // saving plays nothing
    }
}

TEST(AnnouncerModel, TwoSavesAtOnceAddTwoDropsThroughTheRealComposer) {
    AnnouncerRig rig;
    // Set before build(), ahead of the model that is to use it.
    rig.realComposer = true;
    auto& m = rig.build();
    m.saveDrop();
    m.saveDrop();
    ASSERT_TRUE(settle([&] { return m.drops().size() == 2 || m.errorMessage(); }));
    ASSERT_FALSE(m.errorMessage()) << m.errorMessage()->toStdString();
    EXPECT_NE(m.drops()[0].id, m.drops()[1].id);
    for (const auto& d : m.drops()) {
        EXPECT_TRUE(fs::is_regular_file(rig.drops / d.fileName));
        // The riser and the air horn around the 1 s tone.
        EXPECT_GT(d.duration, 3.0);
    }
}

// ---- imports and sounds ----

TEST(AnnouncerModel, ImportsKeepTheGoodFilesAndNameTheOthers) {
    AnnouncerRig rig;
    auto& m = rig.build();
    const fs::path in = rig.root / "In";
    // A folder with an audio extension, to show that the name alone doesn't make something
    // importable.
    fs::create_directories(in / "folder.wav");
    writeWav(in / "a.wav", sinePcm(4410));
    writeWav(in / "c.wav", sinePcm(4410));
    writeText(in / "b.txt", "words");
    writeText(in / "empty.wav", "");
    // 44 bytes under an .mp3 name, which the import has to turn down: a known extension isn't
    // enough.
    writeText(in / "cut.mp3", std::string("\xFF\xFB\x90\x64", 4) + std::string(40, '\x01'));

    m.importDrops({url(in / "a.wav"), url(in / "b.txt"), url(in / "c.wav")});
    ASSERT_EQ(m.drops().size(), 2u);
    // The file imported last comes first, so c.wav stands before a.wav.
    EXPECT_EQ(m.drops()[0].importedFrom, std::optional<std::string>("c.wav"));
    EXPECT_EQ(m.drops()[1].importedFrom, std::optional<std::string>("a.wav"));
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Couldn\u2019t import: b.txt. Use WAV, AIFF, MP3, M4A or FLAC files."));

    m.importDrops({url(in / "folder.wav"), url(in / "missing.wav"), url(in / "empty.wav"), url(in / "cut.mp3")});
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Couldn\u2019t import: folder.wav, missing.wav, empty.wav, cut.mp3. "
                                               "Use WAV, AIFF, MP3, M4A or FLAC files."));
    EXPECT_EQ(m.drops().size(), 2u);

    m.errorMessage = std::nullopt;
    // An empty list is no failure and leaves the message empty.
    m.importSounds({});
    EXPECT_FALSE(m.errorMessage());

    writeWav(in / "Siren.wav", sinePcm(4410));
    // The same file three times: a name already taken gets a number, starting with 2, rather than
    // replacing the earlier sound.
    for (int i = 0; i < 3; ++i) m.importSounds({url(in / "Siren.wav")});
    std::set<std::string> names;
    // A set is used because the order of the sounds doesn't matter here. Comparing it whole also
    // catches an unexpected extra name.
    for (const CustomSound& s : m.customSounds()) names.insert(s.fileName);
    EXPECT_EQ(names, (std::set<std::string>{"Siren.wav", "Siren 2.wav", "Siren 3.wav"}));
    EXPECT_FALSE(m.errorMessage());
}

TEST(AnnouncerModel, DeletingASoundClearsOnlyTheSlotThatUsedIt) {
    AnnouncerRig rig;
    auto& m = rig.build();
    writeWav(rig.root / "Horn.wav", sinePcm(4410));
    writeWav(rig.root / "Boom.wav", sinePcm(4410));
    m.importSounds({url(rig.root / "Horn.wav"), url(rig.root / "Boom.wav")});
    ASSERT_EQ(m.customSounds().size(), 2u);
    m.intro = SoundRef::custom("Boom.wav");
    m.outro = SoundRef::custom("Horn.wav");
    // Copied out of the list, so it can still be passed in after the deletion has removed its
    // entry. The name is checked next because the position depends on the list's order.
    const CustomSound horn = m.customSounds()[1];
    ASSERT_EQ(horn.fileName, "Horn.wav");
    m.deleteSound(horn);
    // The outro pointed at the deleted sound, so it is cleared rather than left naming a missing
    // file. The intro uses another sound and stays.
    EXPECT_FALSE(m.outro());
    EXPECT_EQ(m.intro(), SoundRef::custom("Boom.wav"));
    ASSERT_EQ(m.customSounds().size(), 1u);
    EXPECT_FALSE(m.errorMessage());

    // A second delete of the same sound fails in the store and says so.
    m.deleteSound(horn);
    EXPECT_TRUE(m.errorMessage());
    EXPECT_EQ(m.customSounds().size(), 1u);
}

TEST(AnnouncerModel, AFailedIndexWriteIsReportedAndTheListsReloaded) {
    AnnouncerRig rig;
    auto& m = rig.build();
    const SavedDrop drop = rig.addDrop("Old");
    fs::remove(m.store.indexURL());
    // A directory in the index file's place makes the write fail, while the store's list in memory
    // can still change.
    fs::create_directory(m.store.indexURL());
    m.rename(drop, QStringLiteral("New"));
    ASSERT_TRUE(m.errorMessage());
    EXPECT_FALSE(m.errorMessage()->isEmpty());
    EXPECT_EQ(m.drops().front().name, "New"); // the store's list, as it now is

    m.errorMessage = std::nullopt;
    m.deleteDrop(m.drops().front());
    EXPECT_TRUE(m.errorMessage());
    // The same holds for deletion: the drop leaves the list although the index couldn't be
    // written, and the error is set.
    EXPECT_TRUE(m.drops().empty());
}

TEST(AnnouncerModel, RenameStoresTheNameAsGivenAndIgnoresAGoneDrop) {
    AnnouncerRig rig;
    auto& m = rig.build();
    const SavedDrop drop = rig.addDrop("Old");
    m.rename(drop, QString());
    // An empty name is stored as it is; rename() puts no default in its place.
    EXPECT_EQ(m.drops().front().name, "");
    SavedDrop gone = drop;
    // A copy with an id the store doesn't know, as when a drop has been deleted while something
    // still holds its old value.
    gone.id = announcer::DropStore::randomId();
    const std::string index = readAll(m.store.indexURL());
    m.rename(gone, QStringLiteral("X"));
    m.deleteDrop(gone);
    EXPECT_FALSE(m.errorMessage());
    // Both calls pass over the unknown id silently: no message, the same index bytes and the one
    // real drop still listed.
    EXPECT_EQ(readAll(m.store.indexURL()), index);
    EXPECT_EQ(m.drops().size(), 1u);
}

// ---- auditions ----

TEST(AnnouncerModel, AStingerIsWrittenOnceAndPressedAgainStops) {
    AnnouncerRig rig;
    auto& m = rig.build();
    const SoundRef horn = SoundRef::builtin(StingerSound::airHorn);
    const fs::path file = rig.temp / "qfn-sfx-Air Horn.wav";
    m.audition(horn);
    EXPECT_EQ(m.playingID(), QStringLiteral("sound-Air Horn"));
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(rig.player->calls.back(), (RecordingPlayer::Call{"play", file}));
    m.audition(horn);
    EXPECT_FALSE(m.playingID());
    EXPECT_EQ(rig.player->calls.back().kind, "stop");

    const auto written = fs::last_write_time(file);
    // Set back by an hour, so that a rewrite would show clearly even where file times are coarse.
    fs::last_write_time(file, written - std::chrono::hours(1));
    // Read back instead of computed, because the file system may round the time it stores.
    const auto aged = fs::last_write_time(file);
    m.audition(horn);
    EXPECT_EQ(rig.player->calls.back(), (RecordingPlayer::Call{"play", file}));
    EXPECT_EQ(fs::last_write_time(file), aged);
    // Masked to the permission bits, the folder must allow its owner everything and give group and
    // others nothing.
    EXPECT_EQ((fs::status(rig.temp).permissions() & fs::perms::all), fs::perms::owner_all);
}

// The playback id is built from the sound's name without its extension, so Siren.wav and the
// built-in siren both become "sound-Siren".
TEST(AnnouncerModel, ACustomSoundNamedAfterAStingerSharesItsID) {
    AnnouncerRig rig;
    auto& m = rig.build();
    writeWav(rig.root / "Siren.wav", sinePcm(4410));
    m.importSounds({url(rig.root / "Siren.wav")});
    ASSERT_EQ(m.customSounds().size(), 1u);
    m.audition(m.customSounds()[0].soundRef());
    EXPECT_EQ(m.playingID(), QStringLiteral("sound-Siren"));
    // The custom sound plays straight from the sounds folder, not from a copy in the temporary
    // one.
    EXPECT_EQ(rig.player->calls.back().path, m.store.soundsDirectory() / "Siren.wav");
    m.audition(SoundRef::builtin(StingerSound::siren));
    // Since the ids are equal, auditioning the built-in siren counts as pressing the playing item
    // again: it stops and the built-in doesn't start.
    EXPECT_FALSE(m.playingID());
    EXPECT_EQ(rig.player->calls.back().kind, "stop");
}

TEST(AnnouncerModel, ATemporaryFolderThatIsNotPrivateIsRefused) {
    AnnouncerRig rig;
    const fs::path elsewhere = rig.root / "Elsewhere";
    fs::create_directories(elsewhere);
    // The link is in place before the model is built. Its target is a real, writable folder, so
    // writing through it would succeed if nothing looked at the path itself.
    fs::create_directory_symlink(elsewhere, rig.temp);
    auto& m = rig.build();
    m.audition(SoundRef::builtin(StingerSound::laser));
    EXPECT_EQ(m.errorMessage(), QStringLiteral("The temporary folder isn\u2019t private: ") +
                                    QString::fromStdString(rig.temp.string()));
    EXPECT_FALSE(m.playingID());
    // An empty target shows that nothing was written through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(elsewhere));

    m.errorMessage = std::nullopt;
    // Previews reach the same check by another route. This one reports later, so the test has to
    // wait for the message, which was cleared first to tell it from the audition's.
    m.preview();
    ASSERT_TRUE(settle([&] { return m.errorMessage().has_value(); }));
    EXPECT_TRUE(m.errorMessage()->startsWith(QStringLiteral("The temporary folder isn\u2019t private: ")));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(rig.player->calls.empty());
}

} // namespace
} // namespace qf::test::announcer_panel
