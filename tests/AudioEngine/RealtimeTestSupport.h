#pragma once
// Two decks as busy as a set gets: generated tracks, key lock at a tempo
// off 1, all four effect slots on, a loop; and a fixed schedule of changes
// (seeks, loops, tempo, effects, mixer, scratches and bends) for the
// real-time tests, with a passage of hand moves on the platters.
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
    switch (step / 2 % 10) {
    case 0: deck.seek(1.0 + k); break;
    case 1: deck.setLoop({2.0 + k * 0.5, 2.0 + k * 0.5 + 1.0}, true); break;
    case 2: deck.setTempo(0.9 + 0.01 * k); break;
    case 3: deck.setLoopActive(false); break;
    case 4: deck.setFXAmount(0.2 + 0.04 * k); break;
    case 5: deck.setEQ(-3.0f, 1.0f, float(k) - 8.0f); break;
    case 6: deck.setFilter(k / 17.0 - 0.5); break;
    case 7: deck.setLoopActive(true); deck.seek(k * 0.7); break;
    case 8: deck.setScratch(true, k / 4 - 2); deck.setBend(0.02 * (k - 8)); break;
    case 9: deck.setScratch(false, 0); deck.setBend(0); break;
    }
}

// The scratch passage: hand moves once every 3 blocks of 256 frames (768
// frames, about one 60 Hz display frame), 2 s at 48 kHz. Deck A (key-locked,
// so a touch bypasses its stretcher and a release engages it again) is
// touched, turned with reversals through 0, held still for 0.1 s, released,
// touched and released again; deck B bends up, down, then back to 0.
inline constexpr std::uint32_t kScratchMoveBlocks = 3;
inline constexpr std::uint32_t kScratchMoves = 125;

inline void applyScratchMove(DJEngine& engine, std::uint32_t move) {
    Deck& a = *engine.decks()[0];
    Deck& b = *engine.decks()[1];
    const double m = double(move);
    if (move == 0 || move == 90) a.setScratch(true, 0);
    else if (move < 60) a.setScratch(true, 2.5 * std::sin(2 * std::numbers::pi * m / 30));
    else if (move < 66) a.setScratch(true, 0); // the hand held still
    else if (move == 66 || move == 100) a.setScratch(false, 0);
    else if (move > 90 && move < 100) a.setScratch(true, -1);
    if (move < 40) b.setBend(0.3 * m / 40);
    else if (move < 80) b.setBend(0.3 - 0.6 * (m - 40) / 40);
    else if (move == 80) b.setBend(0);
}

} // namespace qf::test
