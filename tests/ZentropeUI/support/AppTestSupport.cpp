/*
 * Stands up an app model on fakes in two stages: the constructor makes the fakes and installs the
 * device catalog, and build() hands them to the model as its services. What a test scripts on the
 * harness before build() shapes how the model starts. Afterwards the test steers it through plain
 * pointers and shared timer states. The service lambdas capture the harness itself, so it has to
 * outlive the model.
 */
#include "AppTestSupport.h"

#include "Library/LibraryRepository.h"

#include <gtest/gtest.h>

namespace qf::test {

AppHarness::AppHarness() : AppHarness(Options()) {}

AppHarness::AppHarness(Options o)
    : options(std::move(o)), catalog({{1, "fake:1", "Fake Output", 2}}, 1), defaults(UserDefaults::inMemory()),
      tick(std::make_shared<ManualTimer::State>()),
      pendingOutput(std::make_unique<audio::FakeOutputBackend>()) {
    output = pendingOutput.get();
    // No welcome tour in tests that run the delayed jobs; the tour's own tests clear it.
    defaults->setBool(QStringLiteral("tour.completed"), true);
    auto source = std::make_unique<ManualTickSource>();
    ticks = source.get();
    clock = std::make_unique<FrameClock>(std::move(source), defaults.get());
    audio::DeviceCatalog::setSharedForTesting(&catalog);
}

AppHarness::~AppHarness() {
    // Left to member destruction, the model would go only after the catalog had been cleared.
    model.reset();
    audio::DeviceCatalog::setSharedForTesting(nullptr);
}

AppModel& AppHarness::build() {
    // A second build() would find pendingOutput already moved away, so the first model is returned
    // instead.
    if (model) return *model;
    AppModel::Services s;
    s.output = std::move(pendingOutput);
    s.deckCount = options.deckCount;
    s.defaults = defaults.get();
    s.frameClock = clock.get();
    s.tickTimer = std::make_unique<ManualTimer>(tick);
    s.deckPollTimer = [this](int) {
        // Each timer gets a state of its own, so polls[i] steers the i-th timer asked for.
        polls.push_back(std::make_shared<ManualTimer::State>());
        return std::make_unique<ManualTimer>(polls.back());
    };
    if (options.fakeDecks)
        s.deckControl = [this](Deck& deck) {
            fakes.push_back(std::make_shared<FakeDeck>(deck.index()));
            return std::shared_ptr<DeckControl>(fakes.back());
        };
    s.takeMasterPeak = [this] {
        ++masterPeakReads;
        return masterPeak;
    };
    s.takeMasterClip = [this] { return masterClip; };
    s.onStep = [this](std::string_view step) { steps.emplace_back(step); };
    s.delay = [this](double, std::function<void()> job) { delayed.push_back(std::move(job)); };
    s.midi = [port = midi] { return port->makeClient(); };
    // Comes last, so a test can replace anything set above.
    if (extraServices) extraServices(s);
    const QStringList arguments =
        options.arguments.value_or(QStringList{QStringLiteral("quillfen"), QStringLiteral("--library"), folder.path()});
    model = std::make_unique<AppModel>(LaunchArguments::parse(arguments), std::move(s));
    return *model;
}

LibraryTrack insertTrack(LibraryViewModel& library, const std::string& path, double duration) {
    ImportedMetadata meta;
    meta.title = path;
    meta.duration = duration;
    auto row = library.repository().insert(path, meta, dateFromSecondsSince1970(1'700'000'000));
    EXPECT_TRUE(row.has_value());
    library.reload();
    return row ? *row : LibraryTrack{};
}

void AppHarness::runDelayed() {
    // The list is emptied before the jobs run: a job that asks for another delay adds to the new
    // list and waits for the next runDelayed().
    auto jobs = std::move(delayed);
    delayed.clear();
    for (auto& job : jobs) job();
}

} // namespace qf::test
