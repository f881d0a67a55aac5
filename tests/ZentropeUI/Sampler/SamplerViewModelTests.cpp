// The sampler model on recording voices, deck models over fake engine decks,
// a fake back-link, a pinned tempo analyser and WAVs generated here.
#include "DeckTestSupport.h"
#include "SamplerTestSupport.h"
#include "../../Analysis/PipelineFixtures.h"

#include "AudioEngine/AudioFileDecoder.h"
#include "Analysis/BeatGrid.h"
#include "Core/Log.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/Sampler/SamplerViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace qf::test {
namespace {

namespace fs = std::filesystem;
using Mode = SamplerViewModel::Mode;

// Reads in binary so that comparisons with the bank are byte for byte. A file that can't be opened
// gives an empty string and no error, so tests that care whether it exists ask fs::exists.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces a file that is already there. The folder must exist, since a failed open goes unnoticed
// here. The stream closes on return, so the bytes are on disk before the caller goes on.
void writeAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// The exact text the model writes for an untouched pad: compact, in this member order, with
// fileName and bpm left out. Tests compare it byte for byte, so a change to the writer's order or
// number format has to be repeated here.
std::string defaultPadJson(int i) {
    return "{\"id\":" + std::to_string(i) + ",\"name\":\"\",\"mode\":\"ONE-SHOT\",\"sync\":true,\"level\":0.9,"
           "\"colorIndex\":" + std::to_string(i) + "}";
}

// Joins the pads with commas and puts `tail` straight after the closing bracket. The tail
// therefore brings its own leading comma, and a test can drop or alter volume and quantize without
// touching the pads.
std::string bankJson(const std::vector<std::string>& pads, const std::string& tail = ",\"volume\":0.5,\"quantize\":true") {
    std::string s = "{\"pads\":[";
    for (std::size_t i = 0; i < pads.size(); ++i) s += (i ? "," : "") + pads[i];
    return s + "]" + tail + "}";
}

// The index wraps at 8, so asking for 9 pads repeats pad 0 at the end. Its id stays within 0 to 7,
// which leaves the count as the one thing wrong with that bank.
std::vector<std::string> defaultPads(int n = 8) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(defaultPadJson(i % 8));
    return out;
}

// Silence of an exact frame count.
PcmData silencePcm(std::int64_t frames, int rate = 44100) {
    // Two samples make one frame, so 682840 frames need 1365680 samples.
    PcmData d{2, rate, 16, {}};
    d.samples.assign(std::size_t(frames * 2), 0);
    return d;
}

// Holds one model with its folder, voices and tempo estimator. Member order matters: the model is
// declared last and so destroyed first, while the voices it refers to and the temporary folder are
// still there.
struct SamplerRig {
    TempDir root{"qf-sampler"};
    fs::path folder = root / "Sampler";
    RecordingVoices voices;
    // The tempo the estimator reports, where an empty optional means none found. It is shared
    // rather than a plain member because the estimator runs on background work and keeps its own
    // reference.
    std::shared_ptr<std::optional<double>> pinned = std::make_shared<std::optional<double>>();
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // Counted from background work and read on the test's thread, hence atomic.
    std::shared_ptr<std::atomic<int>> analyses = std::make_shared<std::atomic<int>>(0);
    // Has an effect only when set before make(), which decides there whether to replace the
    // estimator.
    bool realAnalyser = false;
    std::unique_ptr<SamplerViewModel> model;

    // Lets go of analyses still held at the gate, also when a test ended early on a failed
    // assertion. The body runs before the members are destroyed, so no work stays blocked while
    // the model is taken down.
    ~SamplerRig() { gate->openAll(); }

    // Builds the model, which reads bank.json and starts decoding stored pads in its constructor.
    // Whatever a test wants found at start must be on disk before this call.
    SamplerViewModel& make() {
        SamplerViewModel::Services s;
        // Captures copies of the shared pointers and not the rig, so an analysis that finishes
        // late still has valid objects to use. With realAnalyser the service stays unset and the
        // model falls back on its own analyser.
        if (!realAnalyser)
            s.estimateTempo = [pinned = pinned, gate = gate, analyses = analyses](const std::string& path) {
                // Counts before the gate, so an analysis that is being held is already included.
                // The pinned tempo is read after it, so the value at the time of release is the
                // one that applies.
                ++*analyses;
                gate->pass(path);
                return *pinned;
            };
        model = std::make_unique<SamplerViewModel>(q(folder), voices, std::move(s));
        return *model;
    }
    // Pumps until no pad is loading, whichever pads those are. The assertion leaves this helper
    // and not the calling test, so after a timeout the test runs on with its own checks.
    void settle() { ASSERT_TRUE(pumpUntil([&] { return model->loading().empty(); })); }
    std::string bank() const { return readAll(folder / "bank.json"); }
    // Creates the folder first because it is called before the model exists to make one.
    void writeBank(const std::string& text) {
        fs::create_directories(folder);
        writeAll(folder / "bank.json", text);
    }
    // Writes next to the sampler folder and not into it, so samples() sees just the copies the
    // model made. The name is free: "Horn Stab.aif" gets the same kind of content as a .wav, which
    // tests the handling of the extension alone.
    fs::path wav(const std::string& name, const PcmData& pcm) {
        const auto p = root / name;
        writeWav(p, pcm);
        return p;
    }
    // Without a name the model takes the one from the file; `known` is a tempo handed over with
    // the load, which spares the analysis.
    void loadWait(int pad, const fs::path& source, std::optional<QString> name = std::nullopt,
                  std::optional<double> known = std::nullopt) {
        model->load(pad, q(source), std::move(name), known);
        settle();
    }
    // Sample files in the folder (everything but bank.json).
    std::vector<std::string> samples() const {
        // The folder must exist, as the iterator throws otherwise. The order is unspecified, and a
        // bank kept aside would be counted too, so tests use this where no such file arises.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename() != "bank.json") out.push_back(e.path().filename().string());
        return out;
    }
};

// ---- the file ----

TEST(SamplerBankFile, AFreshBankIsWrittenByteForByte) {
    SamplerRig r;
    auto& m = r.make();
    EXPECT_FALSE(fs::exists(r.folder / "bank.json")); // the defaults are not written by themselves
    EXPECT_TRUE(fs::is_directory(r.folder));
    // Assigning the property saves the bank at once. The voices get the square of the volume: 0.5
    // × 0.5 = 0.25.
    m.volume = 0.5;
    EXPECT_EQ(r.bank(), bankJson(defaultPads()));
    EXPECT_FLOAT_EQ(r.voices.volume_, 0.25f);
}

TEST(SamplerBankFile, ALoadedLoopPadIsWrittenInMemberOrder) {
    SamplerRig r;
    auto& m = r.make();
    *r.pinned = 120;
    // 4 s at 120 BPM are 8 beats, which is enough for the model to store the tempo and switch the
    // pad to LOOP.
    r.loadWait(2, r.wav("Horn Stab.aif", clickPcm(4.0)));
    const std::string text = r.bank();
    // The copy's name is random, so a pattern checks its shape: an upper-case UUID plus the
    // source's extension. The pattern also fixes where the optional members go, fileName after
    // name and bpm after sync, and that 120 is written without a fraction.
    const QRegularExpression pad(QStringLiteral(
        R"(\{"id":2,"name":"Horn Stab","fileName":"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.aif",)"
        R"("mode":"LOOP","sync":true,"bpm":120,"level":0.9,"colorIndex":2\})"));
    EXPECT_TRUE(pad.match(QString::fromStdString(text)).hasMatch()) << text;
    ASSERT_TRUE(m.pads()[2].fileName);
    EXPECT_TRUE(fs::exists(r.folder / m.pads()[2].fileName->toStdString()));
    EXPECT_EQ(r.samples().size(), 1u);
}

TEST(SamplerBankFile, AReadableBankIsRewrittenCompactInMemberOrder) {
    SamplerRig r;
    // The members are in the reverse of the written order, with an unknown one among them, so the
    // rewrite has to reorder, compact and drop something.
    std::string pretty = "{\n  \"quantize\": false,\n  \"comment\": \"x\",\n  \"pads\": [\n";
    for (int i = 0; i < 8; ++i)
        pretty += std::string(i ? ",\n" : "") + "    { \"colorIndex\": " + std::to_string(i) +
                  ", \"level\": 0.9, \"sync\": true, \"mode\": \"ONE-SHOT\", \"name\": \"\", \"id\": " +
                  std::to_string(i) + " }";
    pretty += "\n  ],\n  \"volume\": 0.5\n}\n";
    r.writeBank(pretty);
    log::TestSink sink;
    auto& m = r.make();
    // The rewrite happens at start without an edit. The unknown member is gone, and quantize keeps
    // the value that was read.
    EXPECT_EQ(r.bank(), bankJson(defaultPads(), ",\"volume\":0.5,\"quantize\":false"));
    EXPECT_FALSE(m.quantize());
    EXPECT_DOUBLE_EQ(m.volume(), 0.5);
    EXPECT_EQ(r.voices.count("volume"), 2); // the read volume, then the start's
}

TEST(SamplerBankFile, UnusableFilesGiveTheDefaultBankAndAreKeptAsideAtTheFirstChange) {
    std::string pads9 = bankJson(defaultPads(9));
    std::string badPad = defaultPadJson(3);
    // Puts one altered pad into a bank that is otherwise valid, so a row fails for a single
    // reason.
    const auto withPad3 = [](const std::string& pad) {
        auto list = defaultPads();
        list[3] = pad;
        return bankJson(list);
    };
    // Edits a copy of pad 3, so the rows don't affect each other. `from` must occur in the pad's
    // text: find would otherwise give npos, and the string's replace throws on that.
    const auto replace = [&](std::string from, std::string to) {
        std::string s = badPad;
        s.replace(s.find(from), from.size(), to);
        return withPad3(s);
    };
    // Reading is strict and all or nothing. A number for a bool, a number in quotes, a fractional
    // id or a mode in other letters makes the whole bank unusable, not just its pad.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"7 pads", bankJson(defaultPads(7))},
        {"9 pads", pads9},
        {"mode loop", replace("\"ONE-SHOT\"", "\"loop\"")},
        {"mode LOOP space", replace("\"ONE-SHOT\"", "\"LOOP \"")},
        {"no quantize", bankJson(defaultPads(), ",\"volume\":0.5")},
        {"sync 1", replace("\"sync\":true", "\"sync\":1")},
        {"id 3.5", replace("\"id\":3", "\"id\":3.5")},
        {"id text", replace("\"id\":3", "\"id\":\"3\"")},
        {"level text", replace("\"level\":0.9", "\"level\":\"0.9\"")},
        {"name null", replace("\"name\":\"\"", "\"name\":null")},
        {"pads not an array", "{\"pads\":{},\"volume\":0.5,\"quantize\":true}"},
        {"not an object", "[1,2]"},
        {"trailing text", bankJson(defaultPads()) + "x"},
        {"not JSON", "{\"pads\":["},
        {"empty", ""},
    };
    for (const auto& [what, text] : rows) {
        SCOPED_TRACE(what);
        SamplerRig r;
        r.writeBank(text);
        log::TestSink sink;
        auto& m = r.make();
        // Compared with the built-in defaults and a volume of 0.85, while the rows mostly carry
        // 0.5. A volume taken over from the refused file would show.
        EXPECT_EQ(m.pads(), SamplerBank::defaults().pads);
        EXPECT_DOUBLE_EQ(m.volume(), 0.85);
        EXPECT_EQ(r.bank(), text); // untouched until a change
        EXPECT_TRUE(sink.lines().empty());
        EXPECT_FALSE(m.message().has_value());

        // The first edit has to save, and that is when the old file is moved out of the way, with
        // one log line, before the new bank takes its name.
        m.setColor(0, 4);
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(r.folder))
            if (e.path().filename().string().starts_with("bank.json.unreadable-")) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        // The file kept aside holds the original bytes, so what the user had can still be
        // recovered by hand.
        EXPECT_EQ(readAll(aside[0]), text);
        EXPECT_EQ(SamplerBank::fromJson(r.bank())->pads[0].colorIndex, 4);
        EXPECT_EQ(sink.lines().size(), 1u);
        m.setColor(0, 5); // only the first write keeps a file aside
        // By now bank.json is one the model wrote itself, so a second save must overwrite it and
        // not keep it aside as well.
        int count = 0;
        for (const auto& e : fs::directory_iterator(r.folder))
            count += e.path().filename().string().starts_with("bank.json.unreadable-");
        EXPECT_EQ(count, 1);
    }
}

// Counterpart to the refused files: odd but usable values. Each row builds its text when called
// and checks the model made from it, sometimes together with the bank as written back.
TEST(SamplerBankFile, ReadingKeepsValuesAndRenumbersIds) {
    struct Row {
        const char* what;
        std::function<std::string()> text;
        std::function<void(SamplerRig&, SamplerViewModel&)> check;
    };
    const auto padWith = [](int i, const std::string& extra) {
        std::string s = defaultPadJson(i);
        // Inserts just before the closing brace, so `extra` starts with its own comma.
        s.insert(s.size() - 1, extra);
        return s;
    };
    const std::vector<Row> rows = {
        {"fileName and bpm null",
         [&] {
             auto list = defaultPads();
             // Null counts as absent for these two optional members, whereas a null name makes the
             // bank unusable. The rewritten bank leaves both out.
             list[1] = padWith(1, ",\"fileName\":null,\"bpm\":null");
             return bankJson(list);
         },
         [](SamplerRig& r, SamplerViewModel& m) {
             EXPECT_TRUE(m.pads()[1].isEmpty());
             EXPECT_FALSE(m.pads()[1].bpm);
             EXPECT_EQ(r.bank(), bankJson(defaultPads()));
         }},
        {"id 3.0",
         [&] {
             auto list = defaultPads();
             // The 6 characters replaced are \"id\":3 with its quotes. A whole number written as
             // 3.0 is accepted as an id, while 3.5 is refused.
             list[3].replace(list[3].find("\"id\":3"), 6, "\"id\":3.0");
             return bankJson(list);
         },
         [](SamplerRig& r, SamplerViewModel& m) {
             EXPECT_EQ(m.pads()[3].id, 3);
             EXPECT_EQ(r.bank(), bankJson(defaultPads()));
         }},
        {"ids reversed",
         [&] {
             std::vector<std::string> list;
             for (int i = 0; i < 8; ++i) {
                 std::string s = defaultPadJson(i);
                 // Pad 0 is stored with id 7, pad 1 with id 6 and so on. Position decides: ids are
                 // assigned again from the order in the array, and the colour shows that no pad
                 // was moved.
                 s.replace(s.find("\"id\":" + std::to_string(i)), 6, "\"id\":" + std::to_string(7 - i));
                 list.push_back(s);
             }
             return bankJson(list);
         },
         [](SamplerRig&, SamplerViewModel& m) {
             for (int i = 0; i < 8; ++i) {
                 EXPECT_EQ(m.pads()[std::size_t(i)].id, i);
                 EXPECT_EQ(m.pads()[std::size_t(i)].colorIndex, i); // the pad stays where it was
             }
         }},
        {"level 1.5, colour 11, volume 1",
         [&] {
             auto list = defaultPads();
             // The lengths 11 and 14 cover the member with its one value, quotes included, so they
             // hold only for these exact default texts.
             list[0].replace(list[0].find("\"level\":0.9"), 11, "\"level\":1.5");
             list[0].replace(list[0].find("\"colorIndex\":0"), 14, "\"colorIndex\":11");
             return bankJson(list, ",\"volume\":1,\"quantize\":true");
         },
         [](SamplerRig& r, SamplerViewModel& m) {
             // Values beyond the usual range are kept in the model as read. The limit is applied
             // on the way to the voice, and a volume written as the integer 1 is read as a number
             // like any other.
             EXPECT_DOUBLE_EQ(m.pads()[0].level, 1.5);
             EXPECT_EQ(m.pads()[0].colorIndex, 11);
             EXPECT_FLOAT_EQ(r.voices.volume_, 1.0f);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SamplerRig r;
        r.writeBank(row.text());
        auto& m = r.make();
        row.check(r, m);
    }
}

TEST(SamplerBankFile, StoredPadsDecodeAtStartAndOutOfRangeLevelsReachTheVoiceClamped) {
    SamplerRig r;
    fs::create_directories(r.folder);
    // Placed in the sampler folder under a bare name, as a copy from an earlier session would be.
    // B.wav, named by the second pad, is never created.
    writeWav(r.folder / "A.wav", clickPcm(1.0));
    auto list = defaultPads();
    list[0] = "{\"id\":0,\"name\":\"Kick\",\"fileName\":\"A.wav\",\"mode\":\"ONE-SHOT\",\"sync\":true,\"level\":1.5,\"colorIndex\":0}";
    list[1] = "{\"id\":1,\"name\":\"Gone\",\"fileName\":\"B.wav\",\"mode\":\"LOOP\",\"sync\":true,\"bpm\":120,\"level\":0.9,\"colorIndex\":1}";
    r.writeBank(bankJson(list));
    auto& m = r.make();
    // The constructor has already queued both pads, including the one whose file is missing, as
    // that is found out by the decode.
    EXPECT_EQ(m.loading(), (std::set<int>{0, 1}));
    r.settle();
    EXPECT_TRUE(r.voices.loaded[0]);
    // The level 1.5 is limited to 1 for the voice; its plain square would have been 2.25.
    EXPECT_FLOAT_EQ(r.voices.levels[0], 1.0f);
    EXPECT_FALSE(r.voices.loaded[1]);
    // Messages count pads from 1, so index 1 is reported as pad 2. The pad keeps its name and
    // entry although its audio is gone.
    EXPECT_EQ(m.message(), QStringLiteral("Pad 2’s audio file is missing or unreadable."));
    EXPECT_EQ(m.pads()[1].name, QStringLiteral("Gone"));
    m.trigger(1); // its voice holds nothing
    EXPECT_EQ(r.voices.count("play"), 0);
}

TEST(SamplerBankFile, ANameThatIsNotBareIsNeverOpenedOrDeleted) {
    for (const std::string name : {"../../x.wav", "/tmp/x.wav", "..", ""}) {
        SCOPED_TRACE(name);
        SamplerRig r;
        fs::create_directories(r.root / "x");
        const auto outside = r.root / "x.wav";
        writeWav(outside, clickPcm(0.5));
        auto list = defaultPads();
        list[1] = "{\"id\":1,\"name\":\"Set\",\"fileName\":\"" + name +
                  "\",\"mode\":\"ONE-SHOT\",\"sync\":true,\"level\":0.9,\"colorIndex\":1}";
        const std::string text = bankJson(list);
        r.writeBank(text);
        auto& m = r.make();
        r.settle();
        // A name that isn't bare is reported with the same text as a missing file, so the user
        // sees one kind of problem and the voice stays empty.
        EXPECT_EQ(m.message(), QStringLiteral("Pad 2’s audio file is missing or unreadable."));
        EXPECT_FALSE(r.voices.loaded[1]);
        EXPECT_EQ(r.bank(), text); // written back unchanged
        m.clear(1);
        EXPECT_TRUE(fs::exists(outside));
    }
}

// ---- loading ----

TEST(SamplerLoading, PadsAfterALoad) {
    // One load on a fresh rig: what goes in is the source, a known tempo and the estimator's
    // answer; the rest is expected.
    struct Row {
        const char* what;
        std::function<fs::path(SamplerRig&)> source;
        std::optional<double> known;
        std::optional<double> pinned;
        // Empty when the pad must end up without a tempo, even if one was known or estimated.
        std::optional<double> bpm; // expected
        Mode mode;
        int analyses;
    };
    // Length decides as well as tempo. 40 s at a known 120 and a 0.4 s hit (0.8 of a beat) both
    // stay one-shots without a tempo. 682840 frames are 15.4839 s, which at 123.6 BPM is 31.9
    // beats; taken as 32 this gives 32 × 60 / 15.4839, about 124.0, so the stored tempo makes the
    // loop a whole number of beats.
    const std::vector<Row> rows = {
        {"4 s of 120 BPM clicks, pinned 120", [](SamplerRig& r) { return r.wav("loop.wav", clickPcm(4.0)); },
         std::nullopt, 120.0, 120.0, Mode::loop, 1},
        {"40 s, known 120", [](SamplerRig& r) { return r.wav("long.wav", clickPcm(40.0, 0.5, 8000)); }, 120.0,
         std::nullopt, std::nullopt, Mode::oneShot, 0},
        {"a 0.4 s hit", [](SamplerRig& r) { return r.wav("hit.wav", clickPcm(0.4)); }, std::nullopt, 120.0,
         std::nullopt, Mode::oneShot, 1},
        {"8 bars of 682840 frames, known 123.6", [](SamplerRig& r) { return r.wav("bars.wav", silencePcm(682840)); },
         123.6, std::nullopt, 32 * 60.0 / (682840 / 44100.0), Mode::loop, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SamplerRig r;
        auto& m = r.make();
        *r.pinned = row.pinned;
        r.loadWait(4, row.source(r), std::nullopt, row.known);
        const auto& pad = m.pads()[4];
        ASSERT_TRUE(pad.fileName);
        EXPECT_EQ(pad.mode, row.mode);
        EXPECT_TRUE(pad.sync);
        ASSERT_EQ(pad.bpm.has_value(), row.bpm.has_value());
        if (row.bpm) {
            EXPECT_NEAR(*pad.bpm, *row.bpm, 1e-9);
        }
        EXPECT_TRUE(r.voices.loaded[4]);
        // A new pad's level of 0.9 reaches the voice squared, as 0.81.
        EXPECT_FLOAT_EQ(r.voices.levels[4], float(0.9 * 0.9));
        // A known tempo skips the estimator, so those rows expect 0. The short hit is still
        // analysed once, and its result is then not used.
        EXPECT_EQ(*r.analyses, row.analyses);
    }
}

TEST(SamplerLoading, NamesAndExtensionsOfTheCopy) {
    SamplerRig r;
    auto& m = r.make();
    // With no name given, the pad is called after the file without its extension.
    r.loadWait(0, r.wav("Horn Stab.aif", clickPcm(0.4)));
    EXPECT_EQ(m.pads()[0].name, QStringLiteral("Horn Stab"));
    EXPECT_TRUE(m.pads()[0].fileName->endsWith(QStringLiteral(".aif")));
    r.loadWait(1, r.wav("Upper.WAV", clickPcm(0.4)), QStringLiteral(""));
    EXPECT_EQ(m.pads()[1].name, QString()); // a given name is used as given
    // The extension is copied with its letter case unchanged.
    EXPECT_TRUE(m.pads()[1].fileName->endsWith(QStringLiteral(".WAV")));
    r.loadWait(2, r.wav("noextension", clickPcm(0.4)), QStringLiteral("Mine"));
    EXPECT_EQ(m.pads()[2].name, QStringLiteral("Mine"));
    // A source without an extension gets .wav on its copy.
    EXPECT_TRUE(m.pads()[2].fileName->endsWith(QStringLiteral(".wav")));
    // 36 characters of UUID and 4 of ".wav".
    EXPECT_EQ(m.pads()[2].fileName->size(), 36 + 4);
    // Loading over a loaded pad deletes its old copy.
    const auto old = *m.pads()[0].fileName;
    r.loadWait(0, r.wav("Other.wav", clickPcm(0.4)));
    EXPECT_FALSE(fs::exists(r.folder / old.toStdString()));
    // Four loads on three pads: the copy replaced on pad 0 must not be left behind.
    EXPECT_EQ(r.samples().size(), 3u);
}

TEST(SamplerLoading, TheRealAnalyserFindsTheLoopTempo) {
    SamplerRig r;
    // Has to come before make(), which looks at the flag once.
    r.realAnalyser = true;
    auto& m = r.make();
    r.loadWait(0, r.wav("clicks.wav", clickPcm(16.0)));
    ASSERT_TRUE(m.pads()[0].bpm);
    // 16 s of clicks are 32 beats, and 32 × 60 / 16 is exactly 120. The narrow tolerance asks for
    // that whole-beat tempo and not for a rough estimate.
    EXPECT_NEAR(*m.pads()[0].bpm, 120.0, 1e-9);
    EXPECT_EQ(m.pads()[0].mode, Mode::loop);
}

TEST(SamplerLoading, FailedLoadsLeaveThePadAndNoCopy) {
    SamplerRig r;
    auto& m = r.make();
    const auto broken = r.root / "broken.mp3";
    writeAll(broken, "this is not audio at all, only text bytes");
    // Asks the decoder itself for its description, so the test doesn't depend on the wording of a
    // decode error, just on the model passing it on.
    const std::string decoderText = AudioFileDecoder::decode(broken).error().description();
    r.loadWait(2, broken);
    EXPECT_EQ(m.message(), QStringLiteral("Couldn’t load broken.mp3 on pad 3: ") + QString::fromStdString(decoderText));
    EXPECT_TRUE(m.pads()[2].isEmpty());
    EXPECT_TRUE(r.samples().empty());
    // A failed load changes no pad and so must not save either.
    EXPECT_FALSE(fs::exists(r.folder / "bank.json"));

    const auto empty = r.root / "empty.wav";
    writeAll(empty, "");
    // A path that doesn't exist, a folder and a file of no bytes fail in different ways but must
    // leave the same state.
    for (const fs::path& source : {r.root / "missing.wav", r.root.path(), empty}) {
        SCOPED_TRACE(source.string());
        // Cleared so that the message checked below comes from this load and not from the previous
        // one.
        m.message = std::nullopt;
        r.loadWait(0, source);
        ASSERT_TRUE(m.message());
        EXPECT_TRUE(m.message()->startsWith(QStringLiteral("Couldn’t load ") + q(source.filename()) +
                                            QStringLiteral(" on pad 1: ")));
        EXPECT_GT(m.message()->size(), QStringLiteral("Couldn’t load x on pad 1: ").size());
        EXPECT_TRUE(m.pads()[0].isEmpty());
        EXPECT_TRUE(r.samples().empty());
    }
}

TEST(SamplerLoading, AFolderThatCannotBeMadeFailsEveryLoadAndSave) {
    TempDir root("qf-sampler");
    // A regular file under the folder's name makes creating the folder fail, and with it the copy
    // and the save.
    writeAll(root / "Sampler", "a file where the folder should be");
    RecordingVoices voices;
    log::TestSink sink;
    // Built without the rig, because the folder's path must be blocked before the model exists. No
    // services are passed, so the defaults apply.
    SamplerViewModel m(q(root / "Sampler"), voices);
    const auto source = root / "hit.wav";
    writeWav(source, clickPcm(0.4));
    m.load(0, q(source));
    ASSERT_TRUE(pumpUntil([&] { return m.loading().empty(); }));
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->startsWith(QStringLiteral("Couldn’t load hit.wav on pad 1: ")));
    m.setLevel(0, 0.5);
    // The edit stays in memory and the model remembers that it still has to be written.
    EXPECT_TRUE(m.isDirty());
    EXPECT_TRUE(sink.containsPrefix("Sampler", "Sampler bank save failed: "));
}

TEST(SamplerLoading, OutOfRangeIndicesDoNothing) {
    SamplerRig r;
    auto& m = r.make();
    const auto source = r.wav("hit.wav", clickPcm(0.4));
    r.voices.calls.clear(); // the start's volume
    // 8 is the first index past the last pad; -1 and 100 lie further out on either side.
    for (int pad : {8, -1, 100}) {
        m.load(pad, q(source));
        m.clear(pad);
        m.rename(pad, QStringLiteral("x"));
        m.setMode(pad, Mode::loop);
        m.setSync(pad, false);
        m.setLevel(pad, 0.1);
        m.setColor(pad, 3);
        m.trigger(pad);
    }
    // Not one call may reach the voices, and since nothing was edited, no bank is written.
    EXPECT_TRUE(r.voices.calls.empty());
    EXPECT_TRUE(m.loading().empty());
    EXPECT_FALSE(fs::exists(r.folder / "bank.json"));
    m.stop(-1); // reaches the voices, which ignore it
    EXPECT_EQ(r.voices.calls.back(), (RecordingVoices::Call{"stop", -1, 0, false}));
}

TEST(SamplerLoading, ALoadStopsAPlayingPadAtOnce) {
    SamplerRig r;
    auto& m = r.make();
    r.loadWait(0, r.wav("hit.wav", clickPcm(0.4)));
    m.trigger(0);
    EXPECT_EQ(m.playing(), std::set<int>{0});
    // Cleared so that the front of the list is the first thing the load does.
    r.voices.calls.clear();
    m.load(0, q(r.wav("next.wav", clickPcm(0.4))));
    // Before any background work has come back.
    ASSERT_FALSE(r.voices.calls.empty());
    // The stop must come from within load() itself. If it waited for the decode, the old sample
    // would go on sounding during the load.
    EXPECT_EQ(r.voices.calls.front(), (RecordingVoices::Call{"stop", 0, 0, false}));
    EXPECT_TRUE(m.playing().empty());
    EXPECT_EQ(m.loading(), std::set<int>{0});
    m.trigger(0); // a loading pad does not start
    EXPECT_EQ(r.voices.count("play"), 0);
    // Lets the second load finish before the rig is taken down.
    r.settle();
}

TEST(SamplerLoading, TheNewerOfTwoLoadsWinsWhicheverEndsLast) {
    SamplerRig r;
    auto& m = r.make();
    const auto a = r.wav("A.wav", clickPcm(4.0));
    const auto b = r.wav("B.wav", clickPcm(4.0));
    *r.pinned = 120;
    // The gate goes by the path the estimator receives, which is the source's, so A can be held
    // while B passes.
    r.gate->hold(a.string());
    m.load(5, q(a));
    // A must really be inside its analysis before B is started; otherwise the two might run in the
    // other order and the test would prove nothing.
    ASSERT_TRUE(pumpUntil([&] { return r.gate->waiting(a.string()) == 1; }));
    m.load(5, q(b));
    // Two loads are under way on the pad, but it is listed once.
    EXPECT_EQ(m.loading(), std::set<int>{5});
    // Returns although A is still held, because the pad counts as loaded as soon as its newest
    // load is done.
    r.settle();
    EXPECT_EQ(m.pads()[5].name, QStringLiteral("B"));
    const QString installed = *m.pads()[5].fileName;
    r.gate->open(a.string());
    // A's continuation deletes its own copy and changes nothing else.
    ASSERT_TRUE(pumpUntil([&] { return r.samples().size() == 1; }));
    // Runs whatever is still queued for the main thread, so that a late change by A would show in
    // the checks below.
    MainQueue::drain();
    EXPECT_EQ(r.samples().front(), installed.toStdString());
    EXPECT_EQ(m.pads()[5].name, QStringLiteral("B"));
    EXPECT_TRUE(m.loading().empty());
    EXPECT_FALSE(m.message());
}

// ---- edits ----

TEST(SamplerEdits, EachEditChangesItsFieldAndSavesOnce) {
    SamplerRig r;
    auto& m = r.make();
    int saves = 0;
    std::string last;
    // Tells whether the bank's text changed since the last call and makes the present text the new
    // reference. A missing file counts as empty. Calls that ignore the result just move the
    // reference on past an edit.
    const auto saved = [&] {
        const std::string now = fs::exists(r.folder / "bank.json") ? r.bank() : "";
        const bool changed = now != last;
        last = now;
        return changed;
    };
    // Levels set by an edit are limited to 0 to 1 in the model itself: 1.7 becomes 1 and -3
    // becomes 0. Values read from a bank file are kept as they are.
    m.setLevel(2, 1.7);
    EXPECT_DOUBLE_EQ(m.pads()[2].level, 1.0);
    EXPECT_FLOAT_EQ(r.voices.levels[2], 1.0f);
    EXPECT_TRUE(saved());
    m.setLevel(2, 0.5);
    EXPECT_FLOAT_EQ(r.voices.levels[2], 0.25f);
    EXPECT_TRUE(saved());
    m.setLevel(2, -3);
    EXPECT_DOUBLE_EQ(m.pads()[2].level, 0.0);

    m.rename(0, QStringLiteral("  Siren  "));
    EXPECT_EQ(m.pads()[0].name, QStringLiteral("Siren"));
    EXPECT_TRUE(saved());
    // With the file gone, any save would bring it back, which shows even a save that would have
    // written the same text.
    fs::remove(r.folder / "bank.json");
    m.rename(0, QStringLiteral("   "));
    EXPECT_EQ(m.pads()[0].name, QStringLiteral("Siren"));
    EXPECT_FALSE(fs::exists(r.folder / "bank.json")); // no save
    // Leading blanks and tabs are trimmed, but a line break at the end stays in the name.
    m.rename(0, QStringLiteral("\tSiren\n"));
    EXPECT_EQ(m.pads()[0].name, QStringLiteral("Siren\n"));
    saved();

    r.voices.calls.clear();
    fs::remove(r.folder / "bank.json");
    m.setMode(1, Mode::oneShot); // already
    EXPECT_TRUE(r.voices.calls.empty());
    EXPECT_FALSE(fs::exists(r.folder / "bank.json"));
    m.setMode(1, Mode::loop);
    // Exactly one call: changing the mode stops the pad even when it isn't playing, and sends
    // nothing else.
    EXPECT_EQ(r.voices.calls, (std::vector<RecordingVoices::Call>{{"stop", 1, 0, false}}));
    EXPECT_EQ(m.pads()[1].mode, Mode::loop);
    saved();

    m.setSync(1, false);
    EXPECT_FALSE(m.pads()[1].sync);
    EXPECT_EQ(r.voices.last("rate")->pad, 1); // re-rated also when not playing
    EXPECT_TRUE(saved());

    m.setColor(6, 11); // not clamped
    EXPECT_EQ(m.pads()[6].colorIndex, 11);
    EXPECT_TRUE(saved());
    (void)saves;
}

TEST(SamplerEdits, ClearKeepsTheColourAndDeletesTheFile) {
    SamplerRig r;
    auto& m = r.make();
    *r.pinned = 120;
    r.loadWait(3, r.wav("loop.wav", clickPcm(4.0)));
    // Moves colour, level, sync and name off their defaults and starts the pad, so that clear has
    // something to undo in each of them.
    m.setColor(3, 5);
    m.setLevel(3, 0.3);
    m.setSync(3, false);
    m.rename(3, QStringLiteral("Loop"));
    m.trigger(3);
    // Taken before clear(), which drops the file name from the pad.
    const auto file = r.folder / m.pads()[3].fileName->toStdString();
    ASSERT_TRUE(fs::exists(file));
    m.clear(3);
    // Everything but the colour goes back to the empty pad, whose index is 3 and whose colour is
    // the 5 set above.
    EXPECT_EQ(m.pads()[3], SamplerPad::empty(3, 5));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(r.voices.loaded[3]);
    EXPECT_TRUE(m.playing().empty());
    EXPECT_EQ(SamplerBank::fromJson(r.bank())->pads[3], SamplerPad::empty(3, 5));
}

// ---- playing ----

TEST(SamplerTiming, DelayToTheNextBeat) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double bpm, anchor, tempo, playhead, delay;
    };
    // One beat at 128 BPM lasts 0.46875 s.
    const double beat128 = 60.0 / 128;
    // A playhead 2 % of a beat past the beat counts as on it, whereas 4 % (0.02 s at 120) waits
    // the remaining 0.48 s. Half a beat at 128 is 0.234375 s, less at +10 % because the deck
    // reaches the beat 1.1 times sooner. The grid also runs back before its anchor: from 0.3 with
    // the anchor at 1.0, the next beat is at 0.5. A deck at -100 % or lower, or an unusable
    // number, gives 0, so a trigger isn't held up.
    const std::vector<Row> rows = {
        {128, 0, 0, (8 + 0.02) * beat128, 0},
        {128, 0, 0, 8.5 * beat128, 0.234375},
        {128, 0, 10, 8.5 * beat128, 0.234375 / 1.1},
        {120, 1.0, 0, 0.3, 0.2},
        {120, 0, 0, 0.02, 0.48},
        {120, 0, -100, 3.3, 0},
        {120, 0, -150, 3.3, 0},
        {120, 0, 0, nan, 0},
        {0, 0, 0, 3.3, 0},
        {nan, 0, 0, 3.3, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bpm << " BPM, anchor " << row.anchor << ", " << row.tempo << " %, at "
                                        << row.playhead);
        EXPECT_NEAR(SamplerViewModel::delayToNextBeat(BeatGrid::unnormalized(row.bpm, row.anchor, 4), row.tempo,
                                                      row.playhead),
                    row.delay, 1e-12);
    }
}

// Adds two decks and an app to the rig. These belong to the derived part and so are destroyed
// before the model in the base, which means the model has to cope with an app that is already
// gone.
struct PlayRig : SamplerRig {
    DeckHarness a{0}, b{1};
    FakeSamplerApp app;

    PlayRig() {
        a.build();
        b.build();
        // Raw pointers, taken after build() has made the deck models. The harnesses keep
        // ownership.
        app.decks = {a.deck.get(), b.deck.get()};
    }
    // Sets the deck's state directly instead of going through its controls. The playhead and
    // anchor are in seconds, the tempo in percent.
    static void play(DeckHarness& h, double bpm, double playhead = 0, double tempo = 0, double anchor = 0) {
        h.deck->track = trackRecord(h.fake->index() + 1, bpm, std::nullopt, anchor);
        h.fake->loadTrack(600);
        h.fake->playhead = playhead;
        h.deck->isPlaying = true;
        h.deck->tempoPercent = tempo;
    }
    SamplerViewModel& makeLinked() {
        auto& m = make();
        m.setApp(&app);
        return m;
    }
    // A LOOP pad at `bpm` on pad 0, loaded.
    void loopPad(double bpm) {
        *pinned = bpm;
        // Makes the file 8 beats long at the wanted tempo, for instance 5.33 s at 90 BPM, so
        // fitting it to whole beats gives back `bpm` itself.
        loadWait(0, wav("loop.wav", clickPcm(4 * 60.0 * 2 / bpm)));
        ASSERT_EQ(model->pads()[0].mode, Mode::loop);
        ASSERT_NEAR(*model->pads()[0].bpm, bpm, 1e-6);
    }
};

TEST(SamplerTiming, TheTempoDeck) {
    struct Row {
        const char* what;
        bool aPlays, bPlays;
        std::optional<int> master;
        double crossfader;
        int followed; // -1: none
    };
    // A playing master wins over the crossfader. A master that is paused or doesn't exist is
    // passed over, and the fader picks among the playing decks, with the centre going to A.
    const std::vector<Row> rows = {
        {"A and B, centre", true, true, std::nullopt, 0, 0},
        {"A and B, towards A", true, true, std::nullopt, -0.5, 0},
        {"A and B, towards B", true, true, std::nullopt, 0.3, 1},
        {"master A, fader at B", true, true, 0, 1, 0},
        {"master B paused", true, false, 1, 0, 0},
        {"master out of range", true, true, 5, 0.3, 1},
        {"none playing", false, false, std::nullopt, 0, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PlayRig r;
        auto& m = r.makeLinked();
        if (row.aPlays) PlayRig::play(r.a, 120);
        if (row.bPlays) PlayRig::play(r.b, 126);
        // Gives the paused deck a track with a tempo, so that it is passed over for being paused
        // and not for being empty.
        if (!row.bPlays) r.b.deck->track = trackRecord(2, 126.0, std::nullopt, 0.0);
        r.app.master = row.master;
        r.app.crossfader = row.crossfader;
        const DeckViewModel* expected = row.followed < 0 ? nullptr : r.app.decks[std::size_t(row.followed)];
        EXPECT_EQ(m.tempoDeck(), expected);
    }
}

TEST(SamplerTiming, AGoneAppFollowsNoDeck) {
    PlayRig r;
    auto& m = r.make();
    PlayRig::play(r.a, 120);
    EXPECT_EQ(m.tempoDeck(), nullptr); // no link yet
    auto app = std::make_unique<FakeSamplerApp>();
    app->decks = r.app.decks;
    m.setApp(app.get());
    EXPECT_EQ(m.tempoDeck(), r.a.deck.get());
    // The decks still exist and A still plays, so the null can come only from the link to the app.
    app.reset();
    EXPECT_EQ(m.tempoDeck(), nullptr);
}

TEST(SamplerPlaying, SyncedLoopsFollowTheTempoDeck) {
    struct Row {
        double deckBPM, tempo;
        float rate;
    };
    // 120 at +5 % is 126, and 126 / 90 = 1.4. For 174 the deck's tempo is halved to 87, since 87 /
    // 90 is far closer to normal speed than 174 / 90, about 1.93.
    for (const Row& row : {Row{120, 5, 1.4f}, Row{174, 0, float(87.0 / 90.0)}}) {
        SCOPED_TRACE(row.deckBPM);
        PlayRig r;
        auto& m = r.makeLinked();
        r.loopPad(90);
        // Without quantise the start delay is 0, so the whole play call can be compared.
        m.quantize = false;
        PlayRig::play(r.a, row.deckBPM, 10, row.tempo);
        m.trigger(0);
        EXPECT_FLOAT_EQ(r.voices.rates[0], row.rate);
        EXPECT_EQ(r.voices.last("play"), (RecordingVoices::Call{"play", 0, 0, true}));
        // The deck pauses, no other qualifies: back to 1 at the next tick.
        r.a.deck->isPlaying = false;
        m.tick();
        EXPECT_FLOAT_EQ(r.voices.rates[0], 1.0f);
        // Sync off: 1 whatever the deck does.
        r.a.deck->isPlaying = true;
        m.tick();
        EXPECT_FLOAT_EQ(r.voices.rates[0], row.rate);
        // The deck still plays at this point, so the return to 1 is due to sync alone.
        m.setSync(0, false);
        m.tick();
        EXPECT_FLOAT_EQ(r.voices.rates[0], 1.0f);
    }
}

TEST(SamplerPlaying, OneShotsAndPadsWithoutATempoPlayAtRateOne) {
    PlayRig r;
    auto& m = r.makeLinked();
    PlayRig::play(r.a, 120, 10, 5);
    r.loopPad(90);
    // The pad keeps its 90 BPM and the deck is playing, so the rate of 1 follows from the mode.
    m.setMode(0, Mode::oneShot);
    m.trigger(0);
    EXPECT_FLOAT_EQ(r.voices.rates[0], 1.0f);
    EXPECT_FALSE(r.voices.last("play")->loop);
    // A LOOP pad without a tempo.
    *r.pinned = std::nullopt;
    r.loadWait(1, r.wav("hit.wav", clickPcm(0.4)));
    m.setMode(1, Mode::loop);
    m.trigger(1);
    EXPECT_FLOAT_EQ(r.voices.rates[1], 1.0f);
}

TEST(SamplerPlaying, AQuantisedTriggerWaitsForTheNextBeat) {
    PlayRig r;
    auto& m = r.makeLinked();
    r.loopPad(120);
    // No deck playing: at once.
    m.trigger(0);
    EXPECT_EQ(r.voices.last("play")->value, 0.0);
    EXPECT_FLOAT_EQ(r.voices.rates[0], 1.0f);
    // A second press stops a LOOP pad; a one-shot starts again instead.
    m.trigger(0);
    EXPECT_TRUE(m.playing().empty());
    // Half a beat past beat 8 at +10 %: the wait is 0.234375 / 1.1, about 0.213 s.
    PlayRig::play(r.a, 128, 8.5 * 60 / 128, 10);
    m.trigger(0);
    EXPECT_NEAR(r.voices.last("play")->value, 0.234375 / 1.1, 1e-9);
    // Pressed again while waiting for its start: stopped.
    m.trigger(0);
    EXPECT_EQ(r.voices.calls.back(), (RecordingVoices::Call{"stop", 0, 0, false}));
    EXPECT_TRUE(m.playing().empty());
    m.quantize = false;
    m.trigger(0);
    EXPECT_EQ(r.voices.last("play")->value, 0.0);
    // A grid of 0 BPM never blocks a trigger.
    m.quantize = true;
    // Stopped first, as a trigger on a playing LOOP pad would stop it and not start it.
    m.stop(0);
    r.a.deck->track = trackRecord(1, 0.0, std::nullopt, 0.0);
    m.trigger(0);
    EXPECT_EQ(r.voices.last("play")->value, 0.0);
    EXPECT_FLOAT_EQ(r.voices.rates[0], 1.0f);
}

TEST(SamplerPlaying, PlayStateFollowsTheVoices) {
    SamplerRig r;
    auto& m = r.make();
    r.loadWait(0, r.wav("hit.wav", clickPcm(0.4)));
    r.loadWait(1, r.wav("hit2.wav", clickPcm(0.4)));
    m.trigger(0);
    m.trigger(0); // a one-shot restarts
    EXPECT_EQ(r.voices.count("play"), 2);
    EXPECT_EQ(m.playing(), std::set<int>{0});
    // Stands in for the voice reporting that its sample has ended.
    r.voices.onStop(0);
    EXPECT_TRUE(m.playing().empty());
    m.trigger(0);
    m.trigger(1);
    EXPECT_EQ(m.playing(), (std::set<int>{0, 1}));
    m.stopAll();
    EXPECT_TRUE(m.playing().empty());
    EXPECT_EQ(r.voices.calls.back().name, "stopAll");
    // Nothing playing: nothing changes.
    bool announced = false;
    // The lambda refers to a local variable, which outlives the model because the model is reset
    // within this test.
    QObject::connect(&m, &ObservableObject::willChange, [&] { announced = true; });
    m.stopAll();
    EXPECT_FALSE(announced);
    // Empty pads do nothing.
    m.trigger(7);
    // The latest play is still the one for pad 1, so the empty pad sent none.
    EXPECT_EQ(r.voices.last("play")->pad, 1);
    // The callback after the model is gone does nothing.
    auto callback = r.voices.onStop;
    r.model.reset();
    // The model takes its callback back when destroyed. The copy made above plays the part of a
    // report already on its way at that moment.
    EXPECT_FALSE(r.voices.onStop);
    callback(0);
}

// ---- saves that fail ----

TEST(SamplerSaves, AFailedSaveIsTriedAgainAndLoggedOnce) {
    // Time moves only through advance(), so the pause between two attempts can be stepped through
    // without waiting.
    ManualUptime clock(100);
    SamplerRig r;
    auto& m = r.make();
    // A folder in the place of bank.json makes writing the file fail until it is removed.
    fs::create_directories(r.folder / "bank.json");
    log::TestSink sink;
    m.setLevel(0, 0.5);
    EXPECT_EQ(sink.lines().size(), 1u);
    EXPECT_TRUE(sink.containsPrefix("Sampler", "Sampler bank save failed: "));
    EXPECT_TRUE(m.isDirty());
    // Ten seconds of edits and retries, all failing, must add no line to the one already logged.
    for (int i = 0; i < 5; ++i) {
        m.setLevel(0, 0.1 * i);
        clock.advance(2);
        m.tick();
    }
    EXPECT_EQ(sink.lines().size(), 1u);
    m.setColor(0, 6);
    fs::remove(r.folder / "bank.json");
    clock.advance(1);
    m.tick(); // 1 s after the last attempt
    EXPECT_FALSE(fs::exists(r.folder / "bank.json"));
    // Now 3 s have passed since the last attempt, so the tick tries again, and the pending colour
    // is saved without another edit.
    clock.advance(2);
    m.tick();
    ASSERT_TRUE(fs::is_regular_file(r.folder / "bank.json"));
    EXPECT_EQ(SamplerBank::fromJson(r.bank())->pads[0].colorIndex, 6);
    EXPECT_FALSE(m.isDirty());
    // The second line comes with the save that succeeds after the failures; the ordinary save
    // below logs nothing.
    EXPECT_EQ(sink.lines().size(), 2u);
    m.setColor(0, 7);
    EXPECT_EQ(sink.lines().size(), 2u);
}

TEST(SamplerSaves, FlushWritesAChangeAfterTheLastFailedAttempt) {
    ManualUptime clock(100);
    SamplerRig r;
    auto& m = r.make();
    fs::create_directories(r.folder / "bank.json");
    log::TestSink sink;
    m.rename(0, QStringLiteral("Kept"));
    fs::remove(r.folder / "bank.json");
    // The clock hasn't moved since the failed save, so flush() must write without waiting for the
    // next retry to fall due.
    m.flush();
    ASSERT_TRUE(fs::is_regular_file(r.folder / "bank.json"));
    EXPECT_EQ(SamplerBank::fromJson(r.bank())->pads[0].name, QStringLiteral("Kept"));
    m.flush(); // nothing pending
    EXPECT_FALSE(m.isDirty());
}

} // namespace
} // namespace qf::test
