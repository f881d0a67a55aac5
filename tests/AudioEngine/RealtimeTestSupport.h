#pragma once
// Two decks as busy as a set gets: generated tracks, key lock at a tempo
// off 1, all four effect slots on, a loop; and a fixed schedule of changes
// (seeks, loops, tempo, effects, mixer) for the real-time tests.
#include "AudioEngine/DJEngine.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace qf::test {

// A stereo tone with a decaying click every beat, slightly different per
// side so the stereo paths carry something.
inline std::shared_ptr<const DecodedTrack> clickTrack(double seconds, double beatSeconds, double toneHz = 220,
                                                      double rate = 48000) {
    const auto n = std::size_t(seconds * rate);
    std::vector<float> left(n), right(n);
    const auto beat = std::size_t(beatSeconds * rate);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double click = std::exp(-double(i % beat) / (0.01 * rate));
        left[i] = float(0.3 * std::sin(2 * std::numbers::pi * toneHz * t) + 0.4 * click);
        right[i] = float(0.3 * std::sin(2 * std::numbers::pi * toneHz * 1.5 * t) + 0.4 * click);
    }
    return DecodedTrack::copyOf(left, right, rate);
}

inline void setUpBusyDecks(DJEngine& engine) {
    const FXType effects[2][4] = {
        {FXType::echo, FXType::reverb, FXType::flanger, FXType::phaser},
        {FXType::bitcrush, FXType::pingPong, FXType::sweep, FXType::trans},
    };
    for (int d = 0; d < 2; ++d) {
        Deck& deck = *engine.decks()[std::size_t(d)];
        const double beat = d == 0 ? 0.5 : 60.0 / 128;
        deck.load(clickTrack(30, beat, d == 0 ? 220 : 330));
        deck.setKeyLock(true);
        deck.setTempo(d == 0 ? 1.06 : 0.94);
        deck.setFXGrid(60.0 / beat, 0.0, beat);
        deck.setFXBeats(0.5);
        deck.setFXAmount(0.6);
        for (int slot = 0; slot < 4; ++slot) deck.setFX(slot, effects[d][slot], true);
        deck.setLoop({4 * beat, 8 * beat}, true);
        deck.play();
    }
}

// Step `step` of the schedule, on deck step % 2.
inline void applyChange(DJEngine& engine, std::uint32_t step) {
    Deck& deck = *engine.decks()[step % 2];
    const double k = double(step % 17);
    switch (step / 2 % 8) {
    case 0: deck.seek(1.0 + k); break;
    case 1: deck.setLoop({2.0 + k * 0.5, 2.0 + k * 0.5 + 1.0}, true); break;
    case 2: deck.setTempo(0.9 + 0.01 * k); break;
    case 3: deck.setLoopActive(false); break;
    case 4: deck.setFXAmount(0.2 + 0.04 * k); break;
    case 5: deck.setEQ(-3.0f, 1.0f, float(k) - 8.0f); break;
    case 6: deck.setFilter(k / 17.0 - 0.5); break;
    case 7: deck.setLoopActive(true); deck.seek(k * 0.7); break;
    }
}

} // namespace qf::test
