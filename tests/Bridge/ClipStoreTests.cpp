/*
 * Exercises a clip store on real temporary folders: each clip is a WAV file plus an entry in the
 * index clips.json. Most tests change a store, then open a second one on the same folder, so what
 * is compared has been through the disk and not just through memory. Others plant an index or
 * audio files by hand before the store is built, since it loads in its constructor. The last two
 * tests call the index decoder directly and the removal of files left behind by unfinished writes.
 */
#include "Bridge/AudioWriter.h"
#include "Bridge/BridgeClipStore.h"
#include "Bridge/BridgeErrors.h"
#include "Core/Log.h"
#include "Core/Process.h"

#include "WavFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace qf;
using namespace qf::test;
namespace fs = std::filesystem;

namespace {

// 2026-01-01T00:00:00.25Z
std::chrono::system_clock::time_point newYear() {
    // The quarter second is exact in binary, so the times made from it can be compared for
    // equality.
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'767'225'600'250LL));
}
// Every clip added under this clock gets the same time, so newest-first order in these tests can
// only come from the order of adding.
BridgeClipStore::Clock fixedClock() {
    return [] { return newYear(); };
}

// The frame count is free of the beats and the tempo: 64 frames stand for any number of bars. The
// left channel is a ramp and the right is constant, so swapped channels would show.
ClipAudio audioOf(std::int64_t beats, double bpm = 120, std::size_t frames = 64) {
    ClipAudio a;
    a.left.resize(frames);
    a.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        a.left[i] = float(i) / float(frames) - 0.5f;
        a.right[i] = 0.25f;
    }
    a.sampleRate = 44100;
    a.bpm = bpm;
    a.beats = beats;
    return a;
}

std::string text(const fs::path& p) {
    const auto b = readBytes(p.string());
    return std::string(b.begin(), b.end());
}

// A file that is replaced by renaming another over it takes on the other's inode, so this can show
// a rewrite even when the bytes are equal.
ino_t inode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

// One index element with these values, the eight keys in any order.
std::string element(const std::string& id, const std::string& fileName, const std::string& name = "Loop") {
    // The arguments go in unescaped, so they must hold no quotes or backslashes. 124.5 and 1.5 are
    // exact in binary and can be compared for equality after parsing.
    return R"({"id":")" + id + R"(","fileName":")" + fileName + R"(","name":")" + name +
           R"(","bpm":124.5,"bars":2,"beatsPerBar":4,"source":"Deck A","createdAt":1.5})";
}

// kId1 and kId3 hold digits only, so they read the same in upper and lower case; kId2 has
// lower-case letters and shows that ids are printed in upper case.
const std::string kId1 = "11111111-2222-3333-4444-555555555555";
const std::string kId2 = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
const std::string kId3 = "00000000-0000-0000-0000-000000000003";

void writeClipWav(const fs::path& path) {
    ASSERT_TRUE(AudioWriter::write(std::vector<float>{0.5f, -0.5f}, std::vector<float>{0.25f, 0.0f}, 44100,
                                   path.string()));
}

std::vector<std::string> names(const std::vector<BridgeClip>& clips) {
    std::vector<std::string> n;
    for (const auto& c : clips) n.push_back(c.name);
    return n;
}

} // namespace

TEST(BridgeClipStore, FirstStartMakesTheFolderSilently) {
    TempDir root;
    // The sink must exist before the store, because the constructor does the loading and any
    // logging that comes with it.
    log::TestSink sink;
    BridgeClipStore store(root / "Bridges/Clips", fixedClock());
    EXPECT_TRUE(fs::is_directory(root / "Bridges/Clips"));
    EXPECT_TRUE(store.clips().empty());
    EXPECT_TRUE(sink.lines().empty());
    EXPECT_EQ(store.indexPath(), root / "Bridges/Clips/clips.json");
}

TEST(BridgeClipStore, AddsClipsNewestFirstWithBarsFromBeats) {
    TempDir root;
    BridgeClipStore store(root / "Clips", fixedClock());
    // Bars are beats / 4 rounded down, but at least 1: 30 / 4 = 7.5 gives 7, and 2 / 4 = 0.5 gives
    // 1 instead of 0.
    const std::vector<std::pair<std::int64_t, std::int64_t>> beatsToBars{{2, 1}, {3, 1}, {16, 4}, {30, 7}};
    for (auto [beats, bars] : beatsToBars) {
        auto c = store.add(audioOf(beats, 123.25), "", "Deck B");
        ASSERT_TRUE(c) << c.error().description();
        EXPECT_EQ(c->bars, bars) << beats;
        EXPECT_EQ(c->beatsPerBar, 4);
        EXPECT_EQ(c->bpm, 123.25);
        EXPECT_EQ(c->name, "Clip");
        EXPECT_EQ(c->source, "Deck B");
        EXPECT_EQ(store.clips().front(), *c);
    }
    // Only an empty name is replaced by "Clip"; a name of spaces is kept as it is.
    auto spaces = store.add(audioOf(4), "   ", "");
    ASSERT_TRUE(spaces);
    EXPECT_EQ(spaces->name, "   ");
    EXPECT_EQ(store.clips().size(), 5u);

    // The whole records are compared, so tempo, time and order must all survive the trip through
    // JSON.
    BridgeClipStore reopened(root / "Clips", fixedClock());
    EXPECT_EQ(reopened.clips(), store.clips());
}

TEST(BridgeClipStore, WritesTheIndexSortedAndIndented) {
    TempDir root;
    BridgeClipStore store(root / "Clips", fixedClock());
    auto first = store.add(audioOf(8), "First", "Deck A");
    auto second = store.add(audioOf(8), "Second", "Deck B");
    ASSERT_TRUE(first && second);
    const std::string index = text(store.indexPath());
    auto doc = json::parse(index);
    ASSERT_TRUE(doc && doc->array());
    ASSERT_EQ(doc->array()->size(), 2u);
    const std::vector<std::string> keys{"bars", "beatsPerBar", "bpm", "createdAt", "fileName", "id", "name", "source"};
    for (const auto& e : *doc->array()) {
        std::vector<std::string> got;
        for (const auto& m : *e.object()) got.push_back(m.key);
        // The keys are compared as a list, so their order counts as well as their presence.
        EXPECT_EQ(got, keys);
        const std::string id = *json::getString(e, "id");
        // 32 hex digits and 4 hyphens.
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(id, QString::fromStdString(id).toUpper().toStdString());
        EXPECT_EQ(*json::getString(e, "fileName"), id + ".wav");
        EXPECT_TRUE(fs::is_regular_file(root / "Clips" / (id + ".wav")));
    }
    EXPECT_EQ(*json::getString((*doc->array())[0], "name"), "Second");
    EXPECT_EQ(*json::getString((*doc->array())[1], "name"), "First");
    // The time counts from the start of 2001: 1,767,225,600.25 − 978,307,200 = 788,918,400.25.
    // Searching the raw text also shows that it is written in plain digits, without an exponent.
    EXPECT_NE(index.find("788918400.25"), std::string::npos);
    EXPECT_EQ(first->createdAt, 788918400.25);
    // One member per line.
    std::size_t lines = 0, from = 0;
    // Counting colons works because no value in this index contains one. Text after the last
    // newline is not counted as a line.
    for (std::size_t nl; (nl = index.find('\n', from)) != std::string::npos; from = nl + 1) {
        const std::string line = index.substr(from, nl - from);
        EXPECT_LE(std::count(line.begin(), line.end(), ':'), 1) << line;
        ++lines;
    }
    // Two bracket lines, and for each clip two brace lines and eight members: 2 + 2 × 10 = 22.
    EXPECT_GE(lines, 2u + 2u * 10u);
}

TEST(BridgeClipStore, LeavesOutClipsWhoseAudioIsGoneUntilTheNextSave) {
    TempDir root;
    const fs::path dir = root / "Clips";
    fs::create_directories(dir);
    for (const auto& id : {kId1, kId3}) writeClipWav(dir / (id + ".wav"));
    const std::string index =
        "[" + element(kId1, kId1 + ".wav", "One") + "," + element(kId2, kId2 + ".wav", "Two") + "," +
        element(kId3, kId3 + ".wav", "Three") + "]";
    writeBytes((dir / "clips.json").string(), std::vector<std::uint8_t>(index.begin(), index.end()));
    BridgeClipStore store(dir, fixedClock());
    EXPECT_EQ(names(store.clips()), (std::vector<std::string>{"One", "Three"}));
    EXPECT_EQ(store.clips()[0].id.toString(), kId1);
    EXPECT_EQ(store.clips()[0].bpm, 124.5);
    EXPECT_EQ(store.clips()[0].createdAt, 1.5);
    // Loading leaves the index bytes alone, so the entry for "Two" is still on disk although the
    // store does not list it.
    EXPECT_EQ(text(dir / "clips.json"), index);
    // The rename is the first save, and it writes the list in memory, which holds just the two
    // clips whose audio was found.
    ASSERT_TRUE(store.rename(store.clips()[0].id, "Uno"));
    BridgeClipStore reopened(dir, fixedClock());
    EXPECT_EQ(names(reopened.clips()), (std::vector<std::string>{"Uno", "Three"}));
}

TEST(BridgeClipStore, SetsAnUndecodableIndexAsideBeforeReplacingIt) {
    TempDir root;
    const fs::path dir = root / "Clips";
    fs::create_directories(dir);
    writeClipWav(dir / (kId1 + ".wav"));
    std::string broken = element(kId1, kId1 + ".wav");
    // The leading comma goes with the member, so the text stays valid JSON and the missing key is
    // the one thing that stops the decoding.
    broken.replace(broken.find(R"(,"source":"Deck A")"), std::string(R"(,"source":"Deck A")").size(), "");
    broken = "[" + broken + "]";
    writeBytes((dir / "clips.json").string(), std::vector<std::uint8_t>(broken.begin(), broken.end()));

    log::TestSink sink;
    BridgeClipStore store(dir, fixedClock());
    EXPECT_TRUE(store.clips().empty());
    const auto lines = sink.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].category, "BridgeClips");
    EXPECT_EQ(lines[0].level, log::Level::Error);
    // rfind with position 0 matches at the start only, so this is a test of the prefix. The rest
    // of the message must name the element, counted from 0, and the key.
    EXPECT_EQ(lines[0].message.rfind("Couldn\u2019t read clip index: ", 0), 0u);
    EXPECT_NE(lines[0].message.find("Clip 0"), std::string::npos);
    EXPECT_NE(lines[0].message.find("source"), std::string::npos);

    // The first save after a failed load has to move the old index away before writing, or its
    // contents would be lost. The new name carries the clock's time in UTC with the fraction
    // dropped.
    ASSERT_TRUE(store.add(audioOf(4), "New", ""));
    const fs::path aside = dir / "clips.json.unreadable-20260101T000000Z";
    ASSERT_TRUE(fs::is_regular_file(aside));
    EXPECT_EQ(text(aside), broken);
    BridgeClipStore reopened(dir, fixedClock());
    // The clip of the set-aside index does not come back, although its audio file was in the
    // folder.
    EXPECT_EQ(names(reopened.clips()), std::vector<std::string>{"New"});
}

TEST(BridgeClipStore, DropsFileNamesThatLeaveTheFolder) {
    TempDir root;
    const fs::path dir = root / "Clips";
    fs::create_directories(dir / "a");
    // This file and a/b.wav really exist, so their entries can't be dropped merely for missing
    // audio; the path in the name must be the reason.
    writeBytes((root / "outside.wav").string(), {7, 7, 7});
    writeClipWav(dir / "a/b.wav");
    writeClipWav(dir / (kId1 + ".wav"));
    const std::vector<std::string> unsafe{"../outside.wav", "/srv/x.wav", "", ".", "..", "a/b.wav"};
    std::string index = "[" + element(kId1, kId1 + ".wav", "Safe");
    for (const auto& n : unsafe) index += "," + element(kId2, n, "Unsafe");
    index += "]";
    writeBytes((dir / "clips.json").string(), std::vector<std::uint8_t>(index.begin(), index.end()));

    log::TestSink sink;
    BridgeClipStore store(dir, fixedClock());
    EXPECT_EQ(names(store.clips()), std::vector<std::string>{"Safe"});
    // One line for each refused entry, and none for the one that is kept.
    EXPECT_EQ(sink.lines().size(), unsafe.size());
    for (const auto& l : sink.lines()) EXPECT_EQ(l.category, "BridgeClips");
    while (!store.clips().empty()) ASSERT_TRUE(store.deleteClip(store.clips().front().id));
    // Deleting every listed clip removes files, so this shows that no refused name was still tied
    // to a file outside the folder or in a subfolder.
    EXPECT_EQ(readBytes((root / "outside.wav").string()), (std::vector<std::uint8_t>{7, 7, 7}));
    EXPECT_TRUE(fs::is_regular_file(dir / "a/b.wav"));
    EXPECT_FALSE(fs::exists(dir / (kId1 + ".wav")));
}

TEST(BridgeClipStore, RenameAndDeleteOfAnUnknownIdWriteNothing) {
    TempDir root;
    BridgeClipStore store(root / "Clips", fixedClock());
    ASSERT_TRUE(store.add(audioOf(4), "Keep", ""));
    const std::string before = text(store.indexPath());
    // Equal text alone would not tell an untouched index from one written again with the same
    // content, so the inode is compared too.
    const auto node = inode(store.indexPath());
    const Uuid unknown = *Uuid::parse(kId2);
    // An id that is not in the list counts as success with nothing to do, not as an error.
    EXPECT_TRUE(store.rename(unknown, "Other"));
    EXPECT_TRUE(store.deleteClip(unknown));
    EXPECT_EQ(text(store.indexPath()), before);
    EXPECT_EQ(inode(store.indexPath()), node);
    EXPECT_EQ(names(store.clips()), std::vector<std::string>{"Keep"});
}

TEST(BridgeClipStore, DeletingRemovesTheFileAndTheEntry) {
    TempDir root;
    BridgeClipStore store(root / "Clips", fixedClock());
    auto a = store.add(audioOf(4), "A", "");
    auto b = store.add(audioOf(4), "B", "");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(store.deleteClip(a->id));
    EXPECT_FALSE(fs::exists(store.url(*a)));
    EXPECT_EQ(names(store.clips()), std::vector<std::string>{"B"});
    // With the audio already gone, the delete must still succeed and drop the entry; otherwise
    // such a clip could not be removed from the list.
    fs::remove(store.url(*b));
    ASSERT_TRUE(store.deleteClip(b->id));
    EXPECT_TRUE(store.clips().empty());
    BridgeClipStore reopened(root / "Clips", fixedClock());
    EXPECT_TRUE(reopened.clips().empty());
    // Removing the last clip leaves an index with an empty array, not a missing file.
    EXPECT_EQ(*json::parse(text(store.indexPath())), json::Value(json::Array{}));
}

TEST(BridgeClipStore, FailedSaveKeepsTheClipForTheNextSave) {
    TempDir root;
    BridgeClipStore store(root / "Clips", fixedClock());
    // A directory in the index's place makes the save fail, since a file can't replace it. It is
    // made after the store has loaded, so only the save meets it.
    fs::create_directory(store.indexPath());
    auto c = store.add(audioOf(4), "Kept", "");
    ASSERT_FALSE(c);
    EXPECT_GT(c.error().code, 0);
    EXPECT_LT(c.error().code, bridge::fileReadCorruptFile);
    // The add reports the error but keeps both the clip in the list and its audio file, so a later
    // save can still record it.
    ASSERT_EQ(store.clips().size(), 1u);
    EXPECT_EQ(store.clips()[0].name, "Kept");
    EXPECT_TRUE(fs::is_regular_file(store.url(store.clips()[0])));
    // Just the blocking directory and the WAV file: the failed save leaves no temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "Clips"), fs::directory_iterator()), 2);

    fs::remove(store.indexPath());
    // Each save writes the full list, so this one also records the clip whose own save failed.
    ASSERT_TRUE(store.add(audioOf(4), "Next", ""));
    BridgeClipStore reopened(root / "Clips", fixedClock());
    EXPECT_EQ(names(reopened.clips()), (std::vector<std::string>{"Next", "Kept"}));
}

TEST(BridgeClipStore, ReadsAClipsAudioBack) {
    TempDir root;
    BridgeClipStore store(root / "Clips", fixedClock());
    EXPECT_FALSE(store.clip(std::nullopt));
    EXPECT_FALSE(store.clip(*Uuid::parse(kId1)));
    ClipAudio in = audioOf(16, 128, 1000);
    in.sampleRate = 48000;
    auto c = store.add(in, "A", "");
    ASSERT_TRUE(c);
    EXPECT_EQ(store.clip(c->id), *c);
    auto out = store.audio(*c);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->sampleRate, 48000);
    EXPECT_EQ(out->bpm, 128);
    // The index holds bars and beats per bar but no beat count; 16 beats are 4 bars of 4, so they
    // come back whole.
    EXPECT_EQ(out->beats, 16);
    ASSERT_EQ(out->frameCount(), 1000);
    for (std::size_t i = 0; i < 1000; ++i) {
        // 1/16384 is two steps of a 16-bit sample, which leaves room for rounding on the way out
        // and back.
        EXPECT_NEAR(out->left[i], in.left[i], 1.0 / 16384);
        EXPECT_NEAR(out->right[i], in.right[i], 1.0 / 16384);
    }

    auto bytes = readBytes(store.url(*c).string());
    // A plain WAV header takes 44 bytes, so 30 bytes end inside it and no sample is left.
    bytes.resize(30);
    writeBytes(store.url(*c).string(), bytes);
    auto damaged = store.audio(*c);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().code, bridge::fileReadCorruptFile);
}

TEST(BridgeClipIndex, DecodingIsStrictPerElement) {
    const std::string good = element(kId1, kId1 + ".wav");
    auto one = BridgeClipStore::decodeIndex("[" + good + "]");
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].bars, 2);
    EXPECT_EQ((*one)[0].source, "Deck A");
    // The closing brace is cut off to append one more member: unknown keys are ignored, while
    // missing ones are errors.
    auto withExtra = BridgeClipStore::decodeIndex("[" + good.substr(0, good.size() - 1) + R"(,"colour":3}])");
    EXPECT_TRUE(withExtra);
    // No x.wav exists, yet this decodes: looking for the audio is not part of decoding.
    auto lower = BridgeClipStore::decodeIndex("[" + element(kId2, "x.wav") + "]");
    ASSERT_TRUE(lower);
    EXPECT_EQ((*lower)[0].id.toString(), "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

    // The unchanged element comes first and the altered copy second, so the error must point to
    // "Clip 1" and one bad element must fail the whole index.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return "[" + good + "," + s + "]";
    };
    // Each text changes one member, paired with the key the error must name. In the id case the
    // search text ends in a quote and comma, so it can't match the same digits in the file name,
    // which go on with ".wav". The id there is wrapped in braces, a form that is refused.
    const std::vector<std::pair<std::string, std::string>> bad{
        {replaced(R"("bars":2)", R"("bars":2.5)"), "bars"},
        {replaced(R"("beatsPerBar":4)", R"("beatsPerBar":"4")"), "beatsPerBar"},
        {replaced(R"("bpm":124.5)", R"("bpm":"fast")"), "bpm"},
        {replaced(R"("createdAt":1.5)", R"("createdAt":null)"), "createdAt"},
        {replaced(R"("fileName")", R"("file")"), "fileName"},
        {replaced(kId1 + "\",", "{" + kId1 + "}\","), "id"},
        {replaced(R"("name":"Loop")", R"("name":3)"), "name"},
        {replaced(R"("source":"Deck A")", R"("origin":"Deck A")"), "source"},
    };
    for (const auto& [index, key] : bad) {
        auto r = BridgeClipStore::decodeIndex(index);
        ASSERT_FALSE(r) << key;
        EXPECT_NE(r.error().description().find("Clip 1"), std::string::npos) << r.error().description();
        // The key is looked for inside its curly quotes, so a short one such as id can't match
        // within another word.
        EXPECT_NE(r.error().description().find("\u201C" + key + "\u201D"), std::string::npos) << key;
    }
    EXPECT_FALSE(BridgeClipStore::decodeIndex("{}"));
    EXPECT_FALSE(BridgeClipStore::decodeIndex("[1]"));
    EXPECT_FALSE(BridgeClipStore::decodeIndex("[" + good));
}

TEST(WriteLeftovers, OnlyTheWritersTemporaryFilesGo) {
    TempDir root;
    const auto plant = [&](const std::string& name) { std::ofstream(root / name) << "x"; };
    // What these share is a name ending in .wav or clips.json, then a dot and exactly eight
    // letters or digits.
    const std::vector<std::string> gone = {"Bridge 1A2B3C4D 95-128 4-8-4.wav.Ab3dE9xZ", "Preview.wav.00000000",
                                           "clips.json.Q1w2E3r4"};
    // Each of these misses the pattern in one way: "backup-1" and "Ab3d-9xZ" have eight characters
    // but one is a hyphen, "abc" is too short, .mp3 is another type, and ".wav.Ab3dE9xZ" has
    // nothing before the extension.
    const std::vector<std::string> kept = {"clips.json.unreadable-20260101T000000Z", "notes.txt",
                                           "Bridge x.wav.backup-1", "x.wav.abc", "x.mp3.Ab3dE9xZ", ".wav.Ab3dE9xZ",
                                           "clips.json.Ab3d-9xZ"};
    for (const auto& n : gone) plant(n);
    for (const auto& n : kept) plant(n);
    // The name fits the pattern, but it is a directory and must stay.
    fs::create_directories(root / "Dir.wav.Ab3dE9xZ");
    log::TestSink sink;
    auto removed = removeWriteLeftovers(root.path().string(), log::Category::Bridge);
    // Directory listings come in no fixed order, so both lists are sorted before they are
    // compared.
    std::sort(removed.begin(), removed.end());
    auto expected = gone;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const auto& n : gone) {
        EXPECT_FALSE(fs::exists(root / n)) << n;
        EXPECT_TRUE(sink.contains("Bridge", "Removed the unfinished file “" + n + "”")) << n;
    }
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(root / n)) << n;
    EXPECT_TRUE(fs::is_directory(root / "Dir.wav.Ab3dE9xZ"));
    // A folder that does not exist gives an empty list instead of an error.
    EXPECT_TRUE(removeWriteLeftovers((root / "missing").string(), log::Category::Bridge).empty());
}
