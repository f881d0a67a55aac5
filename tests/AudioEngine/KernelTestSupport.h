#pragma once
// Small fixtures for the deck and effect kernel tests: tracks and stems
// generated in memory, owning deck/effect handles and block rendering.
#include "zt_kernel.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qf::test {

struct DeckDeleter {
    void operator()(ZTDeck* d) const { zt_deck_destroy(d); }
};
struct FXDeleter {
    void operator()(ZTFX* f) const { zt_fx_destroy(f); }
};
using DeckPtr = std::unique_ptr<ZTDeck, DeckDeleter>;
using FXPtr = std::unique_ptr<ZTFX, FXDeleter>;

inline DeckPtr makeDeck() { return DeckPtr(zt_deck_create()); }
inline FXPtr makeFX() { return FXPtr(zt_fx_create()); }

// A track whose planes live as long as the object (not movable: the kernel
// keeps pointers to `view`).
struct TestTrack {
    std::vector<float> left, right;
    ZTTrackBuffer view{};

    TestTrack(std::int64_t frames, double rate, const std::function<float(std::int64_t, int)>& sample)
        : left(std::size_t(frames)), right(std::size_t(frames)) {
        for (std::int64_t i = 0; i < frames; ++i) {
            left[std::size_t(i)] = sample(i, 0);
            right[std::size_t(i)] = sample(i, 1);
        }
        view = {left.data(), right.data(), frames, rate};
    }
    TestTrack(const TestTrack&) = delete;
    TestTrack& operator=(const TestTrack&) = delete;

    static std::unique_ptr<TestTrack> dc(std::int64_t frames, float value, double rate = 48000.0) {
        return std::make_unique<TestTrack>(frames, rate, [value](std::int64_t, int) { return value; });
    }
    // Deterministic noise in [-0.5, 0.5), different per channel.
    static std::unique_ptr<TestTrack> noise(std::int64_t frames, double rate = 48000.0, std::uint32_t seed = 1) {
        std::uint32_t s = seed * 2654435761u + 12345u;
        std::vector<float> v(std::size_t(frames) * 2);
        for (auto& x : v) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            x = float(double(s) / 4294967296.0 - 0.5);
        }
        return std::make_unique<TestTrack>(frames, rate,
                                           [&v](std::int64_t i, int ch) { return v[std::size_t(i * 2 + ch)]; });
    }
};

struct TestStems {
    std::vector<float> vocalsLeft, vocalsRight, drumsLeft, drumsRight;
    ZTStemBuffers view{};

    // Vocals and drums as given fractions of the track's full mix.
    TestStems(const TestTrack& track, float vocalsShare, float drumsShare, const ZTTrackBuffer* owner = nullptr) {
        const std::size_t n = track.left.size();
        vocalsLeft.resize(n);
        vocalsRight.resize(n);
        drumsLeft.resize(n);
        drumsRight.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            vocalsLeft[i] = vocalsShare * track.left[i];
            vocalsRight[i] = vocalsShare * track.right[i];
            drumsLeft[i] = drumsShare * track.left[i];
            drumsRight[i] = drumsShare * track.right[i];
        }
        view = {owner ? owner : &track.view, vocalsLeft.data(), vocalsRight.data(),
                drumsLeft.data(),           drumsRight.data(), std::int64_t(n)};
    }
    TestStems(const TestStems&) = delete;
    TestStems& operator=(const TestStems&) = delete;
};

// Two planes an effect unit processes in place.
struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t n = 0) : left(n), right(n) {}
};

struct Block {
    std::vector<float> left, right;
    explicit Block(std::size_t n = 0) : left(n), right(n) {}
};

inline Block render(ZTDeck* deck, std::uint32_t frames, std::uint64_t hostTime = 0) {
    Block b(frames);
    zt_deck_render(deck, b.left.data(), b.right.data(), frames, hostTime);
    return b;
}

// A stopped deck jumps to a seek at its next render without sound.
inline void placeAt(ZTDeck* deck, double frame) {
    zt_deck_request_seek(deck, frame);
    render(deck, 1);
}

inline double position(const ZTDeck* deck) { return zt_deck_snapshot(deck).position; }

} // namespace qf::test
