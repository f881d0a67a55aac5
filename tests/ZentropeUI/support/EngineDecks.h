#pragma once
// For hub tests that listen to the real engine: harness options with the
// engine's own decks, and a generated tone to play on one.
#include "AppTestSupport.h"

#include "AudioEngine/DecodedTrack.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace qf::test {

inline AppHarness::Options engineDecks() {
    AppHarness::Options o;
    o.fakeDecks = false;
    return o;
}

// A sine at half scale on both channels.
inline std::shared_ptr<const DecodedTrack> toneTrack(double hz, double seconds, double rate = 48000) {
    std::vector<float> s(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = 0.5f * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return DecodedTrack::copyOf(s, s, rate);
}

} // namespace qf::test
