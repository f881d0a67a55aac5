#include "DeckTestSupport.h"

namespace qf::test {

void ManualTimer::State::fire() {
    if (!shot) return;
    auto f = std::exchange(shot, nullptr);
    f();
}

void ManualTimer::arm(double seconds, std::function<void()> fire) {
    state_->shot = std::move(fire);
    state_->seconds = seconds;
    ++state_->arms;
}

std::optional<TrackStructure> FakeLibrary::structure(const LibraryTrack& track) {
    ++structureCalls;
    const auto found = structures.find(track.id);
    if (found == structures.end()) return std::nullopt;
    return found->second;
}

DeckHarness::DeckHarness(int index)
    : defaults(UserDefaults::inMemory()), fake(std::make_shared<FakeDeck>(index)),
      poll(std::make_shared<ManualTimer::State>()) {
    auto source = std::make_unique<ManualTickSource>();
    ticks = source.get();
    clock = std::make_unique<FrameClock>(std::move(source), defaults.get());
}

DeckHarness::~DeckHarness() { deck.reset(); }

DeckViewModel& DeckHarness::build() {
    if (!deck) {
        DeckViewModel::Services services;
        services.defaults = defaults.get();
        services.frameClock = clock.get();
        services.pollTimer = std::make_unique<ManualTimer>(poll);
        deck = std::make_unique<DeckViewModel>(fake, std::move(services));
    }
    return *deck;
}

LibraryTrack trackRecord(std::int64_t id, std::optional<double> bpm, std::optional<double> tagBPM,
                         std::optional<double> gridAnchor) {
    LibraryTrack t;
    t.id = id;
    t.path = "/music/track" + std::to_string(id) + ".mp3";
    t.title = "Track " + std::to_string(id);
    t.bpm = bpm;
    t.tagBPM = tagBPM;
    t.gridAnchor = gridAnchor;
    return t;
}

} // namespace qf::test
