/*
 * Runs the drop store against real files in a temporary folder and checks both what it returns and
 * what it leaves on disk. A store reads drops.json when constructed, and changes to its drops
 * write the index again, so the tests build one store, change it, then open another on the same
 * folder to see what lasted. The fixture supplies the folder, a fixed clock and a log sink, and
 * counting() supplies predictable IDs, so file names, times and whole index texts can be compared
 * exactly. Damaged indexes, path-like names and unusable audio are covered beside the normal
 * cases.
 */
#include "Announcer/AudioBuffers.h"
#include "Announcer/DropStore.h"
#include "Core/Log.h"
#include "Core/Process.h"
#include "Tasks/Clock.h"

#include "AnnouncerFixtures.h"
#include "../Platform/MediaFixtures.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace qf::announcer;

namespace drop_store_tests {

namespace fs = std::filesystem;

std::string readText(const fs::path& p) {
    // Binary mode keeps the comparison byte for byte. A file that does not exist reads as an empty
    // string, so absence needs its own fs::exists check.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const fs::path& p, std::string_view text) {
    // Replaces existing content; the stream is flushed and closed on return, so a store opened
    // next sees the full text.
    std::ofstream out(p, std::ios::binary);
    out << text;
}

Buffer toneBuffer(double seconds, float amplitude) {
    Buffer b = *AudioBuffers::make(std::llround(seconds * 44100));
    for (std::uint32_t i = 0; i < b->frameLength(); ++i)
        b->floatChannel(0)[i] = b->floatChannel(1)[i] = amplitude * float(std::sin(2 * M_PI * 440.0 * i / 44100.0));
    return b;
}

// Ids 0A…01, 0A…02, …: lower-case letters in hex text show the upper-case form.
DropStore::IdGenerator counting() {
    // Sets the first byte to 0xAB and counts in the last, so the first ID is
    // AB000000-0000-0000-0000-000000000001. The count belongs to this one generator: a store given
    // a new one starts at 1 again, even on a folder that already holds drops.
    return [n = 0]() mutable {
        qf::Uuid u;
        u.bytes[0] = 0xab;
        u.bytes[15] = std::uint8_t(++n);
        return u;
    };
}

int dropLogLines(const qf::log::TestSink& sink) {
    int n = 0;
    // Adds the comparison itself, 1 for a line in the "Drops" category and 0 for another.
    for (const auto& l : sink.lines()) n += l.category == "Drops";
    return n;
}

const DropRecipe kRecipe("Put your hands up", std::nullopt, 0.47f, 0.9f, VoiceFXPreset::stadium, true,
                         SoundRef::builtin(StingerSound::airHorn), std::nullopt);

// gtest builds a new fixture for each test, so no files carry over. tmp has to be declared before
// folder, which is built from it. The clock is not passed to the store, yet its time shows up in
// createdAt and in the name of a set-aside index.
struct DropStoreTest : ::testing::Test {
    qf::TempDir tmp{"qf-drops"};
    fs::path folder = tmp / "Drops";
    qf::ManualWallClock clock{QDateTime(QDate(2026, 3, 7), QTime(21, 14, 5, 250), Qt::UTC)};
    qf::log::TestSink sink;
};

} // namespace drop_store_tests

using namespace drop_store_tests;

TEST_F(DropStoreTest, FirstStartMakesTheFolderAndNothingElse) {
    DropStore store(folder, counting());
    EXPECT_TRUE(fs::is_directory(folder / "Sound Effects"));
    EXPECT_EQ(store.soundsDirectory(), folder / "Sound Effects");
    EXPECT_TRUE(store.drops().empty());
    EXPECT_EQ(dropLogLines(sink), 0);
    // An index appears only with the first change, not on opening.
    EXPECT_FALSE(fs::exists(folder / "drops.json"));
}

TEST_F(DropStoreTest, AddsNewestFirstAndReadsTheSameBack) {
    std::vector<SavedDrop> before;
    {
        DropStore store(folder, counting());
        auto hype = store.add(*toneBuffer(2.5, 0.5f), "Hype", kRecipe);
        ASSERT_TRUE(hype) << description(hype.error());
        const std::string id = hype->id.toString();
        // createdAt counts seconds from the start of 2001 in UTC: 9196 days to 7 March 2026 make
        // 794534400, and 21:14:05.25 adds 76445.25, giving 794610845.25. The text is indented and
        // its keys are sorted, unlike the compact form a recipe has on its own. importedFrom is
        // left out for a drop that was not imported.
        EXPECT_EQ(readText(folder / "drops.json"),
                  "[\n  {\n    \"createdAt\" : 794610845.25,\n    \"duration\" : 2.5,\n    \"fileName\" : \"" + id +
                      ".wav\",\n    \"id\" : \"" + id +
                      "\",\n    \"name\" : \"Hype\",\n    \"recipe\" : {\n      \"effectsOn\" : true,\n"
                      "      \"elevenModel\" : \"eleven_multilingual_v2\",\n      \"elevenSettings\" : {\n"
                      "        \"similarity\" : 0.8,\n        \"speakerBoost\" : true,\n        \"speed\" : 1,\n"
                      "        \"stability\" : 0.35,\n        \"style\" : 0.45\n      },\n"
                      "      \"elevenVoiceID\" : \"lwj51hDCMKjaHKMJZirf\",\n      \"engine\" : \"Mac Voices\",\n"
                      "      \"intro\" : {\n        \"builtin\" : {\n          \"_0\" : \"Air Horn\"\n        }\n      },\n"
                      "      \"pitch\" : 0.9,\n      \"preset\" : \"Stadium\",\n      \"rate\" : 0.47,\n"
                      "      \"supertonic\" : {\n        \"language\" : \"es\",\n        \"speed\" : 1.05,\n"
                      "        \"steps\" : 8,\n        \"voiceID\" : \"M1\"\n      },\n"
                      "      \"text\" : \"Put your hands up\"\n    }\n  }\n]");
        ASSERT_TRUE(store.add(*toneBuffer(1.0, 0.5f), "", kRecipe));
        // Copied here because the store goes away at the end of the block.
        before = store.drops();
    }
    const auto index = qf::json::parse(readText(folder / "drops.json"));
    ASSERT_TRUE(index && index->array() && index->array()->size() == 2);
    const auto& first = (*index->array())[0];
    const auto& second = (*index->array())[1];
    // The empty name given to add was replaced with "Drop". The later drop stands first, although
    // its ID ends in 2.
    EXPECT_EQ(qf::json::getString(first, "name"), "Drop");
    EXPECT_EQ(qf::json::getString(second, "name"), "Hype");
    for (const auto* e : {&first, &second}) {
        EXPECT_EQ(qf::json::getString(*e, "fileName"), *qf::json::getString(*e, "id") + ".wav");
        EXPECT_EQ(qf::json::getNumber(*e, "createdAt"), 794610845.25);
        EXPECT_EQ(e->find("importedFrom"), nullptr);
        EXPECT_TRUE(fs::exists(folder / *qf::json::getString(*e, "fileName")));
    }
    EXPECT_EQ(qf::json::getString(first, "id"), "AB000000-0000-0000-0000-000000000002");
    EXPECT_EQ(qf::json::getNumber(second, "duration"), 2.5);

    DropStore again(folder, counting());
    ASSERT_EQ(again.drops().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& a = again.drops()[i];
        const auto& b = before[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.recipe, b.recipe);
        EXPECT_EQ(a.fileName, b.fileName);
        EXPECT_EQ(a.duration, b.duration);
        EXPECT_EQ(a.createdAt, b.createdAt);
        EXPECT_EQ(a.importedFrom, b.importedFrom);
    }
    EXPECT_EQ(dropLogLines(sink), 0);

    // A WAV removed by hand: the drop is gone, the index untouched until the next change.
    fs::remove(again.url(again.drops()[1]));
    const std::string text = readText(folder / "drops.json");
    DropStore third(folder, counting());
    ASSERT_EQ(third.drops().size(), 1u);
    EXPECT_EQ(third.drops()[0].name, "Drop");
    EXPECT_EQ(readText(folder / "drops.json"), text);
    // Any change writes the list held in memory, which now has one drop, so the entry without a
    // WAV vanishes from disk here.
    ASSERT_TRUE(third.rename(third.drops()[0].id, ""));
    EXPECT_EQ(qf::json::parse(readText(folder / "drops.json"))->array()->size(), 1u);
    // Unlike add, rename keeps an empty name as it is.
    EXPECT_EQ(third.drops()[0].name, "");
}

TEST_F(DropStoreTest, UnknownIdsLeaveTheIndexAlone) {
    DropStore store(folder, counting());
    ASSERT_TRUE(store.add(*toneBuffer(0.5, 0.5f), "   ", kRecipe));
    // Only a truly empty name is replaced; spaces count as a name.
    EXPECT_EQ(store.drops()[0].name, "   ");
    const std::string text = readText(folder / "drops.json");
    qf::Uuid unknown;
    unknown.bytes[3] = 9;
    // An unknown ID is reported as success and causes no write.
    EXPECT_TRUE(store.rename(unknown, "x"));
    EXPECT_TRUE(store.deleteDrop(unknown));
    EXPECT_EQ(readText(folder / "drops.json"), text);

    // The slash, quotes, newline and length do no harm because files are named after the ID; the
    // name lives only in the index, where JSON escapes it.
    const std::string odd = "a/b \"quoted\"\nline " + std::string(10000, 'z');
    ASSERT_TRUE(store.rename(store.drops()[0].id, odd));
    EXPECT_EQ(DropStore(folder).drops()[0].name, odd);

    // A drop whose WAV is already gone still goes, and the index says so.
    fs::remove(store.url(store.drops()[0]));
    ASSERT_TRUE(store.deleteDrop(store.drops()[0].id));
    EXPECT_TRUE(store.drops().empty());
    EXPECT_EQ(readText(folder / "drops.json"), "[]");
}

TEST_F(DropStoreTest, AnUnreadableIndexIsKeptAsideBeforeTheNextWrite) {
    const std::string recipe = *qf::json::write(kRecipe.toJson());
    // Yields an index entry that is complete except for the recipe, so each case below can spoil a
    // single thing.
    auto entry = [&](std::string_view members) {
        return "{\"createdAt\":1,\"duration\":1,\"fileName\":\"a.wav\",\"id\":\"AB000000-0000-0000-0000-00000000000"
               "9\",\"name\":\"n\"," + std::string(members) + "}";
    };
    const std::string good = entry("\"recipe\":" + recipe);
    // One bad entry spoils the whole index: the second case puts a valid drop before one without
    // createdAt, and still no drops are loaded. The others cover a malformed ID, a number given as
    // a string, text after the array, a byte that is not UTF-8, an empty file and recipes that
    // DropRecipe refuses. The order matters: index 10 and the last element are used further down.
    const std::vector<std::string> unreadable{
        "{}",
        "[" + good + "," +
            "{\"duration\":1,\"fileName\":\"a.wav\",\"id\":\"AB000000-0000-0000-0000-000000000009\",\"name\":\"n\","
            "\"recipe\":" + recipe + "}]",
        "[" + std::string(good).replace(good.find("AB000000"), 8, "nothexxx") + "]",
        "[" + std::string(good).replace(good.find("\"duration\":1"), 12, "\"duration\":\"1\"") + "]",
        "[" + good + "] x",
        "[\xff]",
        "",
        "[" + entry("\"recipe\":{}") + "]",
        "[" + entry("\"recipe\":{\"text\":null}") + "]",
        "[" + entry("\"recipe\":{\"text\":\"a\",\"engine\":\"Mac voice\"}") + "]",
        "[" + entry("\"recipe\":{\"text\":\"a\",\"intro\":{\"builtin\":{\"_0\":\"Siren\"},\"custom\":{\"_0\":\"a\"}}}") + "]",
        "[" + entry("\"recipe\":{\"text\":\"a\",\"intro\":{\"builtin\":{\"_0\":\"Laser\"}}}") + "]",
        "[" + entry("\"recipe\":{\"text\":\"a\",\"supertonic\":{\"voiceID\":\"F2\",\"language\":\"en\",\"speed\":1}}") + "]",
    };
    fs::create_directories(folder);
    // An entry is dropped when its WAV is missing, so the file must exist. Four bytes are enough,
    // since opening the store does not need valid audio in it.
    writeText(folder / "a.wav", "RIFF");
    {
        writeText(folder / "drops.json", "[" + good + "]");
        EXPECT_EQ(DropStore(folder).drops().size(), 1u); // the fixture itself reads
    }
    for (const auto& text : unreadable) {
        SCOPED_TRACE(text.substr(0, 80));
        // The sink lives as long as the fixture, so without this the count of one would fail from
        // the second case on.
        sink.clear();
        writeText(folder / "drops.json", text);
        DropStore store(folder, counting());
        EXPECT_TRUE(store.drops().empty());
        EXPECT_EQ(dropLogLines(sink), 1);
        EXPECT_TRUE(sink.containsPrefix("Drops", "Couldn\u2019t read drops index: "));
        // Opening only reports the problem; the file stays exactly as it was until something is
        // written.
        EXPECT_EQ(readText(folder / "drops.json"), text);
    }
    {
        // Element 10 is the recipe whose intro has both "builtin" and "custom". A case inserted
        // before it would shift this number. The error path starts with the entry's position in
        // the index.
        const auto both = DropStore::decodeIndex(unreadable[10]);
        ASSERT_FALSE(both);
        EXPECT_EQ(both.error().message, "[0].recipe.intro: Invalid number of keys found, expected one.");
    }
    // The next write keeps the last one aside under the clock's time.
    DropStore store(folder, counting());
    ASSERT_TRUE(store.add(*toneBuffer(0.5, 0.5f), "Hype", kRecipe));
    // The loop left its last text on disk, hence back(). The suffix is the fixture's UTC time cut
    // to whole seconds: 21:14:05.250 becomes 211405Z.
    EXPECT_EQ(readText(folder / "drops.json.unreadable-20260307T211405Z"), unreadable.back());
    EXPECT_EQ(qf::json::parse(readText(folder / "drops.json"))->array()->size(), 1u);
}

TEST_F(DropStoreTest, AnUnstorableRecipeWritesNoFile) {
    DropStore store(folder, counting());
    DropRecipe broken = kRecipe;
    // NaN, like infinity, cannot be written as JSON, so the index could never hold this recipe.
    broken.rate = std::nanf("");
    EXPECT_FALSE(store.add(*toneBuffer(0.5, 0.5f), "x", broken));
    EXPECT_TRUE(store.drops().empty());
    // The name the WAV would have had with the first ID. A failed add must not leave audio behind
    // that no index entry points to.
    EXPECT_FALSE(fs::exists(folder / "AB000000-0000-0000-0000-000000000001.wav"));
    EXPECT_FALSE(fs::exists(folder / "drops.json"));
}

TEST_F(DropStoreTest, ImportsADropAsItsOwnWav) {
    const fs::path wav = tmp / "src.wav";
    ASSERT_TRUE(AudioBuffers::write(*toneBuffer(1.0, 0.5f), wav));
    // Needs ffmpeg with the libmp3lame encoder on the machine; the check below needs sox as well.
    ASSERT_EQ(qf::test::runFfmpeg({"-i", wav.string(), "-c:a", "libmp3lame", (tmp / "Crowd.mp3").string()}), 0);
    DropStore store(folder, counting());
    auto drop = store.importDrop(tmp / "Crowd.mp3");
    ASSERT_TRUE(drop) << description(drop.error());
    EXPECT_EQ(drop->name, "Crowd");
    EXPECT_EQ(drop->importedFrom, "Crowd.mp3");
    EXPECT_EQ(store.drops()[0].importedFrom, "Crowd.mp3");
    // An imported drop has no spoken text to render again, so its recipe has empty text and
    // effects off.
    EXPECT_EQ(drop->recipe.text, "");
    EXPECT_FALSE(drop->recipe.effectsOn);
    const auto info = qf::test::programOutput({"sox", "--i", store.url(*drop).string()});
    ASSERT_TRUE(info);
    // The MP3 is decoded and stored as a WAV of its own. The strings here and below follow the
    // column layout of sox's output, spaces included.
    EXPECT_NE(info->find("24-bit"), std::string::npos) << *info;
    EXPECT_NE(info->find("Channels       : 2"), std::string::npos) << *info;
    EXPECT_NE(info->find("Sample Rate    : 44100"), std::string::npos) << *info;
    EXPECT_EQ(qf::json::getString((*qf::json::parse(readText(folder / "drops.json"))->array())[0], "importedFrom"),
              "Crowd.mp3");

    writeText(tmp / "x.mp3", "not audio at all");
    // The extension alone does not make a file importable, and a refused import adds no entry.
    EXPECT_FALSE(store.importDrop(tmp / "x.mp3"));
    EXPECT_EQ(store.drops().size(), 1u);
}

TEST_F(DropStoreTest, PathLikeFileNamesNeverLeaveTheFolder) {
    fs::create_directories(folder);
    // From inside "Drops" the name "../library.sqlite" leads to this real file. The entry
    // therefore cannot be skipped for a missing file and has to be refused for its name.
    writeText(tmp / "library.sqlite", "the user's library");
    const std::string recipe = *qf::json::write(kRecipe.toJson());
    writeText(folder / "drops.json",
              "[{\"createdAt\":1,\"duration\":1,\"fileName\":\"../library.sqlite\",\"id\":"
              "\"AB000000-0000-0000-0000-000000000009\",\"name\":\"Evil\",\"recipe\":" + recipe + "}]");
    // The fixture's folder is the data folder: "Drops" beside the library.
    DropStore store(folder, counting());
    EXPECT_TRUE(store.drops().empty());
    EXPECT_TRUE(sink.contains("Drops", "Skipped drop \u201cEvil\u201d: its file name is not a plain name"));
    auto added = store.add(*toneBuffer(0.5, 0.5f), "Real", kRecipe);
    ASSERT_TRUE(added);
    // Adding and deleting writes the index and removes a file, and neither step may touch the
    // library outside the folder.
    ASSERT_TRUE(store.deleteDrop(added->id));
    EXPECT_EQ(readText(tmp / "library.sqlite"), "the user's library");

    // The explicit length 3 keeps the NUL inside the name; built from the plain literal, the
    // string would end after "a". Both url and buffer have to refuse these names, since either one
    // turns a name into a path.
    for (const std::string& name : std::vector<std::string>{"../x.wav", "..", ".", "", std::string("a\0b", 3), "a/b.wav"}) {
        EXPECT_FALSE(store.url(SoundRef::custom(name)));
        auto b = store.buffer(SoundRef::custom(name));
        ASSERT_FALSE(b);
        EXPECT_EQ(description(b.error()), "\u201c" + name + "\u201d is not a sound in the Sound Effects folder.");
    }
}

TEST_F(DropStoreTest, ImportsListsAndDeletesSounds) {
    DropStore store(folder, counting());
    const fs::path horn = tmp / "Horn.wav";
    ASSERT_TRUE(AudioBuffers::write(*toneBuffer(0.3, 0.5f), horn));
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto s = store.importSound(horn);
        ASSERT_TRUE(s) << description(s.error());
        names.push_back(s->fileName);
        // A sound is copied byte for byte, unlike an imported drop, which is converted.
        EXPECT_EQ(readText(s->url), readText(horn));
    }
    // A name already taken gets a number starting at 2, placed before the extension, so an earlier
    // sound is not overwritten.
    EXPECT_EQ(names, (std::vector<std::string>{"Horn.wav", "Horn 2.wav", "Horn 3.wav"}));

    // Put into the folder without importSound, to show that the list comes from the files present.
    for (auto n : {"beta.wav", "Alpha.wav", "alpha 2.wav"}) fs::copy_file(horn, store.soundsDirectory() / n);
    ASSERT_EQ(qf::test::runFfmpeg({"-i", horn.string(), "-f", "aiff", "-c:a", "pcm_s16be", (tmp / "x.aifc").string()}), 0);
    auto aifc = store.importSound(tmp / "x.aifc");
    ASSERT_TRUE(aifc) << description(aifc.error());
    EXPECT_TRUE(fs::exists(store.soundsDirectory() / "x.aifc"));
    writeText(tmp / "x.wav", "just text");
    EXPECT_FALSE(store.importSound(tmp / "x.wav"));
    // A refused file must not leave its copy in the folder.
    EXPECT_FALSE(fs::exists(store.soundsDirectory() / "x.wav"));

    std::vector<std::string> listed;
    for (const auto& s : store.customSounds()) listed.push_back(s.name());
    // Case is ignored in the order; sorting by bytes would put "Horn" before "alpha 2". The folder
    // also holds x.aifc at this point, and the expected list does not contain it.
    EXPECT_EQ(listed, (std::vector<std::string>{"Alpha", "alpha 2", "beta", "Horn", "Horn 2", "Horn 3"}));

    const CustomSound gone{"Gone.wav", store.soundsDirectory() / "Gone.wav"};
    auto removed = store.deleteSound(gone);
    // A missing sound file is an error that carries the system's message, whereas deleteDrop
    // succeeds when the WAV is already gone.
    ASSERT_FALSE(removed);
    EXPECT_EQ(description(removed.error()), "Couldn\u2019t remove \u201cGone.wav\u201d: No such file or directory");
    ASSERT_TRUE(store.deleteSound(store.customSounds().front()));
    EXPECT_EQ(store.customSounds().front().name(), "alpha 2");
}

TEST_F(DropStoreTest, SoundAudio) {
    DropStore store(folder, counting());
    auto riser = store.buffer(SoundRef::builtin(StingerSound::riser));
    ASSERT_TRUE(riser);
    EXPECT_EQ(AudioBuffers::peak(**riser), 0.8f);
    // A built-in sound is generated, so there is no file to point to.
    EXPECT_FALSE(store.url(SoundRef::builtin(StingerSound::riser)));

    // -12 dB is 10^(-12/20), about 0.251.
    const float amplitude = float(std::pow(10.0, -12.0 / 20.0));
    ASSERT_TRUE(AudioBuffers::write(*toneBuffer(0.5, amplitude), store.soundsDirectory() / "Quiet.wav"));
    auto quiet = store.buffer(SoundRef::custom("Quiet.wav"));
    ASSERT_TRUE(quiet);
    // The level has to come back as stored: a sound scaled on loading would read about -1 dB at a
    // peak of 0.89. The tolerance leaves room for sample rounding.
    EXPECT_NEAR(20 * std::log10(AudioBuffers::peak(**quiet)), -12.0, 0.01);
    EXPECT_EQ(store.url(SoundRef::custom("Quiet.wav")), store.soundsDirectory() / "Quiet.wav");
    auto missing = store.buffer(SoundRef::custom("Missing.wav"));
    ASSERT_FALSE(missing);
    // "Missing.wav" is a plain name, so it passes the name check and fails only when opened, with
    // a different message from the path-like names.
    EXPECT_NE(description(missing.error()).find("\u201cMissing.wav\u201d couldn\u2019t be opened"), std::string::npos);
}
