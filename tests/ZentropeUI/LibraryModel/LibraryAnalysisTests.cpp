// The analysis queue, song structure and automatic hot cues of the library
// model, with analysis jobs that end when the test lets them.
#include "LibraryModelSupport.h"

#include "Analysis/StructureAnalyzer.h"
#include "Core/MainQueue.h"
#include "Tasks/Tasks.h"

#include "../../Platform/MediaFixtures.h"
#include "../support/UndoSteps.h"

#include <QSignalSpy>

#include <chrono>
#include <thread>

namespace {

using namespace qf;
using test::drainUntil;
using Progress = LibraryViewModel::AnalysisProgress;
using OptionalProgress = LibraryViewModel::OptionalProgress;

// Four-beat bars of 2 s at 120 BPM, 16 feature frames each; each phrase of
// eight bars at one level (0 … 1, as the structure analyser scales it).
StructureFeatures phraseFeatures(const std::vector<double>& levels) {
    StructureFeatures f;
    for (double level : levels)
        for (int frame = 0; frame < 8 * 16; ++frame) {
            const std::uint8_t byte = StructureFeatures::levelByte(-30.0 + 25.0 * level);
            for (auto* plane : {&f.loud, &f.bass, &f.mid, &f.high}) plane->push_back(byte);
            f.onset.push_back(std::uint8_t(std::lround(level * 255.0)));
        }
    return f;
}

// Short clicks on every beat, both channels.
test::PcmData clickPcm(double bpm, double seconds) {
    test::PcmData d;
    const std::int64_t frames = std::int64_t(seconds * d.rate), beat = std::int64_t(60.0 / bpm * d.rate);
    d.samples.assign(std::size_t(frames * d.channels), 0);
    for (std::int64_t at = 0; at + 200 < frames; at += beat)
        for (std::int64_t i = 0; i < 200; ++i)
            for (int c = 0; c < d.channels; ++c)
                d.samples[std::size_t((at + i) * d.channels + c)] = std::int32_t(20000.0 * std::exp(-double(i) / 40.0));
    return d;
}

// Intro over bars 0-8, a verse, a drop from bar 16 and an outro from bar 32.
const std::vector<double> kClubPhrases = {0.0, 0.5, 1.0, 1.0, 0.05};

class AnalysisQueue : public test::ModelFixture {
protected:
    // Limit of jobs at once: half the processors below eight.
    void limit(int jobs) { Tasks::setProcessorCountForTesting(jobs >= 4 ? 8 : jobs * 2); }

    std::vector<LibraryTrack> addMany(int n) {
        std::vector<LibraryTrack> out;
        for (int i = 0; i < n; ++i) out.push_back(add("t" + std::to_string(i), 1000 - i));
        return out;
    }
    // An analysed track with a 120 BPM grid from 0 and the features given.
    LibraryTrack analysed(const std::string& name, double date, const std::optional<StructureFeatures>& features) {
        auto t = add(name, date);
        TrackAnalysis a(double(features ? features->duration() : 80), BeatGrid(120, 0, 4), 5, std::nullopt, 0, 5,
                        features);
        EXPECT_TRUE(repo->saveAnalysis(a, t.id));
        return lib.reread(t.id);
    }
    std::size_t started() { return work->started().size(); }
    // Every analysis finds a 120 BPM grid from 0 and these features.
    void analysesGive(StructureFeatures features) {
        work->analysis = [features](const std::string&) {
            return std::expected<TrackAnalysis, AnalysisError>(
                TrackAnalysis(80, BeatGrid(120, 0, 4), 5, std::nullopt, 0, 5, features));
        };
    }
};

TEST_F(AnalysisQueue, TenJobsFourAtATimeCountedUntilTheRunEnds) {
    limit(4);
    addMany(10);
    std::vector<OptionalProgress> published;
    auto& m = open();
    ASSERT_EQ(m.maxConcurrentAnalyses, 4);
    m.analysisProgress.setRule([&] { published.push_back(m.analysisProgress()); });
    ASSERT_TRUE(drainUntil([&] { return started() == 4; }));
    EXPECT_EQ(m.analysisProgress(), Progress({0, 10}));
    EXPECT_EQ(m.analysesInFlight().size(), 4u);
    EXPECT_EQ(m.pendingAnalyses().size(), 6u);

    for (int done = 1; done <= 10; ++done) {
        work->analysisGate.release();
        ASSERT_TRUE(drainUntil([&] { return m.analysisDone() == done || (done == 10 && !m.analysisProgress()); }));
        if (done < 10) {
            EXPECT_EQ(m.analysisProgress(), Progress({done, 10}));
            EXPECT_EQ(m.analysesInFlight().size(), std::size_t(std::min(4, 10 - done)));
        }
    }
    EXPECT_EQ(started(), 10u);
    EXPECT_FALSE(m.analysisProgress().has_value());
    EXPECT_EQ(m.analysisDone(), 0);
    EXPECT_EQ(m.analysisTotal(), 0);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), std::nullopt);
    EXPECT_EQ(published[published.size() - 2], Progress({9, 10}));
    // Every row came back analysed.
    for (const auto& t : m.tracks()) {
        EXPECT_EQ(t.analysisVersion, 2);
        EXPECT_EQ(t.bpm, 120.0);
    }
}

TEST_F(AnalysisQueue, JobsCarryTheRangeAndTheStyleOfGenreTitleAndFileName) {
    limit(1);
    auto t = add("Salsa Mix", 1000, "Untitled"); // the file name says salsa, the title does not
    set("genre = 'Latin'", t.id);
    defaults->setDouble(LibraryViewModel::bpmRangeKey, 88);
    open();
    ASSERT_TRUE(drainUntil([&] { return started() == 1; }));
    EXPECT_EQ(work->ranges()[0], BPMRange(88));
    EXPECT_EQ(work->styles()[0], TempoStyle("Latin", "Untitled Salsa Mix.mp3"));
    EXPECT_EQ(work->styles()[0], TempoStyle::salsa);
}

TEST_F(AnalysisQueue, FullAnalysesStartBeforeFeatureJobs) {
    limit(1);
    auto a = analysed("a", 900, std::nullopt), b = analysed("b", 800, std::nullopt);
    auto c = add("c", 700);
    set("analysis_version = 2, analysis_error = 'old'", c.id); // neither queued nor missing features
    auto& m = open();
    ASSERT_TRUE(drainUntil([&] { return started() == 1; }));
    EXPECT_EQ(m.pendingFeatureJobs(), std::deque<std::int64_t>{b.id});
    EXPECT_EQ(m.analysisProgress(), Progress({0, 2}));
    m.enqueueAnalysis({c.id}, false); // queued after the feature jobs
    EXPECT_EQ(m.analysisProgress(), Progress({0, 3}));
    EXPECT_TRUE(m.isAnalyzing(c.id));
    EXPECT_FALSE(m.isAnalyzing(b.id)); // feature jobs do not count

    work->analysisGate.open();
    ASSERT_TRUE(drainUntil([&] { return !m.analysisProgress(); }));
    EXPECT_EQ(work->started(), (std::vector<std::string>{"features:" + a.path, "full:" + c.path, "features:" + b.path}));
}

TEST_F(AnalysisQueue, RequeuingMovesWithoutCountingTwice) {
    limit(2);
    auto tracks = addMany(6); // newest first: t0 … t5
    auto& m = open();
    ASSERT_TRUE(drainUntil([&] { return started() == 2; }));
    const auto running = std::vector<std::int64_t>{tracks[0].id, tracks[1].id};
    EXPECT_EQ(m.analysisTotal(), 6);

    // Ids all in flight: nothing changes, not even the total.
    m.enqueueAnalysis(running, true);
    EXPECT_EQ(m.analysisTotal(), 6);
    EXPECT_EQ(m.pendingAnalyses().size(), 4u);

    // A pending id moves to the front when urgent, to the back otherwise.
    m.enqueueAnalysis({tracks[4].id}, true);
    EXPECT_EQ(m.pendingAnalyses(), (std::deque<std::int64_t>{tracks[4].id, tracks[2].id, tracks[3].id, tracks[5].id}));
    m.enqueueAnalysis({tracks[4].id, tracks[2].id}, false);
    EXPECT_EQ(m.pendingAnalyses(), (std::deque<std::int64_t>{tracks[3].id, tracks[5].id, tracks[4].id, tracks[2].id}));
    EXPECT_EQ(m.analysisTotal(), 6);
    EXPECT_EQ(m.analysisProgress(), Progress({0, 6}));
}

TEST_F(AnalysisQueue, CancelKeepsTheTotalUntilRunningJobsEnd) {
    limit(2);
    addMany(5);
    auto& m = open();
    ASSERT_TRUE(drainUntil([&] { return started() == 2; }));
    m.cancelAnalysis();
    EXPECT_TRUE(m.pendingAnalyses().empty());
    EXPECT_EQ(m.analysisProgress(), Progress({0, 5}));
    work->analysisGate.release();
    ASSERT_TRUE(drainUntil([&] { return m.analysisDone() == 1; }));
    EXPECT_EQ(m.analysisProgress(), Progress({1, 5}));
    EXPECT_EQ(started(), 2u); // nothing more started
    work->analysisGate.release();
    ASSERT_TRUE(drainUntil([&] { return !m.analysisProgress(); }));
    EXPECT_EQ(m.analysisTotal(), 0);
    EXPECT_EQ(m.analysisDone(), 0);

    // With nothing in flight the run ends at once.
    m.enqueueAnalysis({m.tracks()[4].id}, false);
    ASSERT_TRUE(drainUntil([&] { return started() == 3; }));
    m.cancelAnalysis();
    EXPECT_EQ(m.analysisProgress(), Progress({0, 1})); // the one job runs
}

TEST_F(AnalysisQueue, AVanishedIdIsDroppedAndTheTotalShrinks) {
    limit(1);
    auto tracks = addMany(3);
    auto& m = open();
    ASSERT_TRUE(drainUntil([&] { return started() == 1; }));
    EXPECT_EQ(m.analysisProgress(), Progress({0, 3}));
    lib.exec("DELETE FROM tracks WHERE id = ?", {SQLiteDatabase::Value::integer(tracks[1].id)});
    m.reload();
    work->analysisGate.release();
    ASSERT_TRUE(drainUntil([&] { return m.analysisDone() == 1; }));
    EXPECT_EQ(m.analysisProgress(), Progress({1, 2}));
    ASSERT_TRUE(drainUntil([&] { return started() == 2; }));
    EXPECT_EQ(work->started().back(), "full:" + tracks[2].path);

    // The last queued id vanishing ends the run instead of leaving it at (n, n).
    m.enqueueAnalysis({tracks[0].id}, false);
    EXPECT_EQ(m.analysisProgress(), Progress({1, 3}));
    lib.exec("DELETE FROM tracks WHERE id = ?", {SQLiteDatabase::Value::integer(tracks[0].id)});
    m.reload();
    work->analysisGate.release();
    ASSERT_TRUE(drainUntil([&] { return !m.analysisProgress(); }));
    EXPECT_EQ(m.analysisTotal(), 0);
    EXPECT_EQ(m.analysisDone(), 0);
}

TEST_F(AnalysisQueue, ARemovedTrackLeavesTheQueues) {
    limit(1);
    auto tracks = addMany(3);
    auto& m = open();
    ASSERT_TRUE(drainUntil([&] { return started() == 1; }));
    m.dropQueuedAnalyses({tracks[1].id, tracks[0].id}); // one queued, one running
    EXPECT_EQ(m.pendingAnalyses(), std::deque<std::int64_t>{tracks[2].id});
    EXPECT_EQ(m.analysisProgress(), Progress({0, 2}));
}

TEST_F(AnalysisQueue, FailuresAreStoredAndNotQueuedAgain) {
    limit(1);
    auto bad = add("bad", 1000), featureless = analysed("featureless", 900, std::nullopt);
    work->analysis = [](const std::string&) {
        return std::expected<TrackAnalysis, AnalysisError>(std::unexpected(AnalysisError::tooShort()));
    };
    work->features = [](const std::string&) {
        return std::expected<StructureFeatures, AnalysisError>(
            std::unexpected(AnalysisError::unreadable("Invalid data found when processing input")));
    };
    work->analysisGate.open();
    auto& m = open();
    ASSERT_TRUE(drainUntil([&] { return !m.analysisProgress(); }));
    EXPECT_EQ(m.track(bad.id)->analysisError, "Too short to analyze");
    EXPECT_FALSE(m.track(bad.id)->needsAnalysis());
    EXPECT_EQ(m.needsAttentionCount(), 1);
    // The features-only failure stored nothing: offered again next time.
    EXPECT_EQ(repo->idsNeedingFeatures().value(), std::vector<std::int64_t>{featureless.id});
    EXPECT_FALSE(m.track(featureless.id)->analysisError.has_value());
}

TEST_F(AnalysisQueue, AnAnalysisCancelledAsTheAppClosesStoresNoFailure) {
    limit(1);
    auto t = add("t", 1000);
    work->analysis = [](const std::string&) {
        return std::expected<TrackAnalysis, AnalysisError>(std::unexpected(AnalysisError::cancelled()));
    };
    work->analysisGate.open();
    auto& m = open();
    ASSERT_TRUE(drainUntil([&] { return !m.analysisProgress(); }));
    EXPECT_FALSE(m.track(t.id)->analysisError.has_value());
    EXPECT_TRUE(m.track(t.id)->needsAnalysis()) << "analysed on a later run";
}

TEST_F(AnalysisQueue, ReanalyzeClearsAndQueuesAgain) {
    limit(1);
    auto t = analysed("t", 1000, phraseFeatures(kClubPhrases));
    set("analysis_error = 'old'", t.id);
    auto& m = open();
    EXPECT_FALSE(m.analysisProgress().has_value());
    m.reanalyzeAll();
    EXPECT_EQ(m.track(t.id)->analysisVersion, 0);
    EXPECT_FALSE(m.track(t.id)->analysisError.has_value());
    ASSERT_TRUE(drainUntil([&] { return started() == 1; }));
    EXPECT_TRUE(m.isAnalyzing(t.id));
    // Running: not queued again.
    m.reanalyze({t.id});
    EXPECT_TRUE(m.pendingAnalyses().empty());
    EXPECT_EQ(m.analysisTotal(), 1);
}

TEST_F(AnalysisQueue, AJobEndingAfterTheModelLeavesItsResultInTheStore) {
    limit(1);
    auto t = add("t", 1000);
    open();
    ASSERT_TRUE(drainUntil([&] { return started() == 1; }));
    model.reset();
    work->analysisGate.release();
    Tasks::setProcessorCountForTesting(0); // waits for the job
    MainQueue::drain();
    auto reopened = LibraryRepository::open(std::filesystem::path(lib.folder.file("library.sqlite")));
    ASSERT_TRUE(reopened);
    const auto row = (*reopened)->track(t.id).value();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->analysisVersion, 2);
    EXPECT_EQ(row->bpm, 120.0);
}

// ---- automatic cues and structure ----

struct CueRow {
    const char* name;
    std::vector<double> phrases;
    std::vector<std::pair<std::string, double>> cues; // label, seconds; slots and colours follow the pad
};

TEST_F(AnalysisQueue, AutomaticCuesFollowTheStructure) {
    const CueRow rows[] = {
        {"intro, verse, drop, outro", kClubPhrases,
         {{"Start", 0}, {"Mix In", 16}, {"Drop", 32}, {"Mix Out", 64}}},
        {"no intro: no Mix In", {0.5, 0.5, 1.0, 1.0, 0.05}, {{"Start", 0}, {"Drop", 32}, {"Mix Out", 64}}},
        // A labelled track always has a drop (its loudest phrase); only an
        // even one, all verse, has none.
        {"no drop: one verse", {0.5, 0.5, 0.5, 0.5, 0.5}, {{"Start", 0}}},
    };
    std::vector<LibraryTrack> made;
    double date = 1000;
    for (const auto& row : rows) made.push_back(analysed(row.name, date -= 10, phraseFeatures(row.phrases)));
    auto& m = open();
    const auto club = m.structure(*m.track(made[0].id));
    ASSERT_TRUE(club);
    std::vector<std::pair<SectionKind, std::int64_t>> sections;
    for (const auto& sec : club->sections) sections.emplace_back(sec.kind, sec.startBar);
    EXPECT_EQ(sections, (std::vector<std::pair<SectionKind, std::int64_t>>{
                            {SectionKind::intro, 0}, {SectionKind::verse, 8}, {SectionKind::drop, 16},
                            {SectionKind::outro, 32}}));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto s = m.structure(*m.track(made[i].id));
        ASSERT_TRUE(s) << rows[i].name;
        std::string sections;
        for (const auto& sec : s->sections) sections += std::string(rawValue(sec.kind)) + " ";
        const auto cues = m.autoCuePoints(*m.track(made[i].id));
        ASSERT_EQ(cues.size(), rows[i].cues.size()) << rows[i].name << ": " << sections;
        for (std::size_t k = 0; k < cues.size(); ++k) {
            const int pad = rows[i].cues[k].first == "Start"    ? 0
                            : rows[i].cues[k].first == "Mix In" ? 1
                            : rows[i].cues[k].first == "Drop"   ? 2
                                                                : 3;
            EXPECT_EQ(cues[k], HotCue(pad, rows[i].cues[k].second, pad, rows[i].cues[k].first)) << rows[i].name;
        }
    }
}

TEST_F(AnalysisQueue, ANewlyAnalysedTrackWithoutCuesGetsThemOnce) {
    limit(1);
    analysesGive(phraseFeatures(kClubPhrases));
    auto fresh = add("fresh", 1000), cued = add("cued", 900);
    ASSERT_TRUE(repo->saveCue(HotCue(5, 12.0), cued.id));
    auto& m = open();
    std::vector<std::pair<std::int64_t, std::vector<HotCue>>> calls;
    m.onCuesChanged = [&](std::int64_t id, const std::vector<HotCue>& cues) { calls.emplace_back(id, cues); };
    work->analysisGate.open();
    ASSERT_TRUE(drainUntil([&] { return !m.analysisProgress(); }));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, fresh.id);
    const std::vector<HotCue> expected = {HotCue(0, 0, 0, "Start"), HotCue(1, 16, 1, "Mix In"),
                                          HotCue(2, 32, 2, "Drop"), HotCue(3, 64, 3, "Mix Out")};
    EXPECT_EQ(calls[0].second, expected);
    EXPECT_EQ(m.cues(fresh.id), expected);
    EXPECT_EQ(m.cues(cued.id), std::vector<HotCue>{HotCue(5, 12.0)});
}

TEST_F(AnalysisQueue, TheSettingOffWritesNoCues) {
    limit(1);
    analysesGive(phraseFeatures(kClubPhrases));
    auto t = add("t", 1000);
    auto& m = open();
    EXPECT_TRUE(m.autoCues()); // never written
    QSignalSpy announced(&m, &LibraryViewModel::willChange);
    m.setAutoCues(false);
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(defaults->boolValue(LibraryViewModel::autoCuesKey), false);
    int calls = 0;
    m.onCuesChanged = [&](std::int64_t, const std::vector<HotCue>&) { ++calls; };
    work->analysisGate.open();
    ASSERT_TRUE(drainUntil([&] { return !m.analysisProgress(); }));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(m.cues(t.id).empty());
    // A value that is not a Boolean reads as on.
    defaults->setString(LibraryViewModel::autoCuesKey, "no");
    EXPECT_TRUE(m.autoCues());
}

TEST_F(AnalysisQueue, ApplyFillsFreePadsOrSaysWhyNot) {
    auto withPad2 = analysed("pad2", 1000, phraseFeatures(kClubPhrases));
    auto plain = analysed("plain", 900, std::nullopt);
    ASSERT_TRUE(repo->saveCue(HotCue(1, 7.0, 6, "Mine"), withPad2.id));
    auto& m = open();
    std::vector<std::int64_t> calls;
    m.onCuesChanged = [&](std::int64_t id, const std::vector<HotCue>&) { calls.push_back(id); };
    m.setAutoCues(false); // the command works whatever the setting

    m.applyAutoCues({withPad2.id});
    EXPECT_EQ(calls, std::vector<std::int64_t>{withPad2.id});
    EXPECT_EQ(m.cues(withPad2.id), (std::vector<HotCue>{HotCue(0, 0, 0, "Start"), HotCue(1, 7.0, 6, "Mine"),
                                                        HotCue(2, 32, 2, "Drop"), HotCue(3, 64, 3, "Mix Out")}));
    EXPECT_FALSE(m.message().has_value());

    // No structure, pads already set, unknown ids, an empty list: the notice.
    const std::vector<std::vector<std::int64_t>> idle = {{plain.id}, {withPad2.id}, {999}, {}};
    for (const auto& ids : idle) {
        m.message = std::nullopt;
        m.applyAutoCues(ids);
        EXPECT_EQ(m.message(),
                  QStringLiteral("No phrases found yet for the selected tracks, or their pads 1\u20134 are already set."));
    }
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(AnalysisQueue, StructureIsCachedPerGridAndDuration) {
    auto t = analysed("t", 1000, phraseFeatures(kClubPhrases));
    auto noGrid = analysed("live", 900, phraseFeatures(kClubPhrases));
    set("grid_anchor = NULL", noGrid.id);
    auto& m = open();
    const LibraryTrack row = *m.track(t.id);
    const auto first = m.structure(row);
    ASSERT_TRUE(first);
    EXPECT_FALSE(m.structure(*m.track(noGrid.id)));
    LibraryTrack bridge = row;
    bridge.tempoMap = TempoMap(120, 128, 16, 32, 16, 4, 0);
    EXPECT_FALSE(m.structure(bridge));

    // New features are not read while the grid and duration stay …
    ASSERT_TRUE(repo->saveFeatures(phraseFeatures({0.5, 0.5, 0.5, 0.5, 0.5}), t.id));
    EXPECT_EQ(m.structure(row), first);
    // … but are after a BPM or duration change.
    LibraryTrack faster = row;
    faster.bpm = 121;
    EXPECT_NE(m.structure(faster), first);
    LibraryTrack longer = row;
    longer.duration += 1;
    const auto again = m.structure(longer);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sections.size(), 1u);
}


TEST_F(AnalysisQueue, AFeaturesJobEndingClearsTheStructureItFoundMissing) {
    limit(1);
    auto t = analysed("t", 1000, std::nullopt); // analysed, no features yet
    work->features = [](const std::string&) {
        return std::expected<StructureFeatures, AnalysisError>(phraseFeatures(kClubPhrases));
    };
    auto& m = open();
    ASSERT_TRUE(drainUntil([&] { return started() == 1; }));
    EXPECT_EQ(work->started(), std::vector<std::string>{"features:" + t.path});
    EXPECT_FALSE(m.structure(*m.track(t.id)));
    work->analysisGate.open();
    ASSERT_TRUE(drainUntil([&] { return !m.analysisProgress(); }));
    // Same grid, same duration: only the job's end tells the cache to look again.
    ASSERT_EQ(m.track(t.id)->beatGrid(), t.beatGrid());
    EXPECT_TRUE(m.structure(*m.track(t.id)));
    const std::vector<HotCue> expected = {HotCue(0, 0, 0, "Start"), HotCue(1, 16, 1, "Mix In"),
                                          HotCue(2, 32, 2, "Drop"), HotCue(3, 64, 3, "Mix Out")};
    EXPECT_EQ(m.cues(t.id), expected);
}

TEST_F(AnalysisQueue, ResultsThatMoveNoRowPatchTheListsAndMovingOnesResetTheTableOncePerTurn) {
    limit(2); // t0 and t1 run first, then t2 and t3
    const auto made = addMany(4);
    // Each file its own tempo: t0 110, t1 120, t2 130, t3 140.
    work->analysis = [](const std::string& path) {
        const double bpm = 110 + 10 * (path[path.size() - 5] - '0');
        return std::expected<TrackAnalysis, AnalysisError>(
            TrackAnalysis(60, BeatGrid(bpm, 0, 4), 5, std::nullopt, 0, 5, std::nullopt));
    };
    auto& m = open();
    m.sortOrder = {{TrackColumn::title, true}};
    ASSERT_TRUE(drainUntil([&] { return started() == 2; }));
    QSignalSpy rebuilt(&m, &LibraryViewModel::visibleListRebuilt);
    QSignalSpy rows(&m, &LibraryViewModel::tracksChanged);
    // Titles do not change: two results, no rebuild, each row in place.
    work->analysisGate.release(2);
    ASSERT_TRUE(drainUntil([&] { return m.analysisDone() == 2 && started() == 4; }));
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(rows.count(), 2);
    for (const auto& t : m.visibleTracks()) EXPECT_EQ(t.bpm, m.track(t.id)->bpm) << t.path;

    // Sorted by tempo, the last two results arrive in one turn: the rows
    // leave the front (no tempo), and the table hears of it once. Which two
    // jobs the first two permits went to is the pool's choice.
    m.sortOrder = {{TrackColumn::bpm, true}};
    MainQueue::drain();
    ASSERT_EQ(MainQueue::queuedForTesting(), 0);
    rebuilt.clear();
    rows.clear();
    std::vector<qint64> waiting;
    for (const auto& t : m.tracks())
        if (t.analysisVersion == 0) waiting.push_back(t.id);
    ASSERT_EQ(waiting.size(), 2u);
    work->analysisGate.release(2);
    for (int i = 0; i < 30000 && MainQueue::queuedForTesting() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(MainQueue::queuedForTesting(), 2);
    MainQueue::drain();
    EXPECT_EQ(m.analysisDone(), 0); // the run ended
    EXPECT_EQ(rebuilt.count(), 1);
    std::vector<qint64> changed;
    for (const auto& call : rows) {
        const auto named = call.at(0).value<std::vector<qint64>>();
        changed.insert(changed.end(), named.begin(), named.end());
    }
    std::sort(changed.begin(), changed.end());
    std::sort(waiting.begin(), waiting.end());
    EXPECT_EQ(changed, waiting);
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{made[0].id, made[1].id, made[2].id, made[3].id}));
    for (const auto& t : m.visibleTracks()) EXPECT_EQ(t, *m.track(t.id));
}

// The real analyser on a real library file; the main queue is driven by hand
// so the edits land after the job has written its result and before the
// result reaches the main thread.
class AnalysisRace : public AnalysisQueue, protected test::UndoSteps {};

TEST_F(AnalysisRace, EditsMadeWhileTheResultWaitsSurviveInTheModelOnTheDecksAndThroughUndo) {
    limit(1);
    const std::string path = lib.folder.file("clicks.wav");
    test::writeWav(path, clickPcm(120, 12));
    const auto t = lib.add(path, 1000, "Clicks");
    const auto real = LibraryFileWork::system();
    work->analysis = [real](const std::string& file) { return real->analyze(file, BPMRange::defaultRange(), TempoStyle()); };
    auto& m = open();
    m.undoManager = &undo;
    std::vector<LibraryTrack> handed;
    m.onTrackChanged = [&](const LibraryTrack& row) { handed.push_back(row); };
    ASSERT_TRUE(drainUntil([&] { return started() == 1; }));
    MainQueue::drain();
    ASSERT_EQ(MainQueue::queuedForTesting(), 0);

    work->analysisGate.open();
    for (int i = 0; i < 30000 && MainQueue::queuedForTesting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(MainQueue::queuedForTesting(), 1); // the result waits for the main thread
    ASSERT_GT((*repo->track(t.id))->analysisVersion, 0);

    // Both edits before the queue runs again (a drain between them would
    // deliver the result early).
    m.setRating(5, {t.id});
    m.setGrid(BeatGrid(100, 0.25, 4), t.id, "Tap Tempo");
    ASSERT_TRUE(drainUntil([&] { return !m.analysisProgress(); }));

    const LibraryTrack stored = **repo->track(t.id);
    ASSERT_FALSE(handed.empty());
    for (const LibraryTrack& row : {*m.track(t.id), handed.back(), stored}) {
        EXPECT_EQ(row.rating, 5);
        EXPECT_EQ(row.bpm, std::optional<double>(100));
        EXPECT_EQ(row.gridAnchor, std::optional<double>(0.25));
        EXPECT_TRUE(row.gridEdited);
        EXPECT_GT(row.analysisVersion, 0);
    }
    EXPECT_EQ(m.visibleTracks()[0], stored);

    // The next rating records 5 as the one before.
    m.setRating(3, {t.id});
    undoStep();
    EXPECT_EQ((*repo->track(t.id))->rating, 5);
    EXPECT_EQ(m.track(t.id)->rating, 5);
}

} // namespace
