#pragma once
// Two decks playing generated tracks in the main window, for the window
// benchmarks: each deck on the tests' fake engine deck with a five-minute
// waveform, its overview, cue, eight hot cues and a structure, shown by a
// scrolling waveform and a deck panel (a plain widget in the mixer's place).
// The frame clock and the layout must outlive the views.
#include "DeckTestSupport.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/WaveformViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace qf::bench {

// Five minutes of changing bands: a kick-like pulse in the lows at 126 BPM,
// a slower swell in the mids, noisy highs.
inline WaveformData musicalBands() {
    constexpr double rate = 150;
    const auto n = std::size_t(300 * rate);
    std::vector<float> low(n), mid(n), high(n), peak(n);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double beat = std::fmod(t * 126 / 60, 1.0);
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1u << 24);
        low[i] = float(0.9 * std::exp(-beat * 6) + 0.1);
        mid[i] = float(0.35 + 0.25 * std::sin(t * 0.7) * std::sin(t * 9.1));
        high[i] = float(0.1 + 0.25 * noise);
        peak[i] = std::max({low[i], mid[i], high[i]});
    }
    return WaveformData(rate, low, mid, high, peak);
}

// The whole track in 1600 bins, each the maximum of its share.
inline WaveformData overviewOf(const WaveformData& wave) {
    constexpr std::size_t bins = 1600;
    const std::size_t n = wave.low.size();
    std::vector<float> low(bins), mid(bins), high(bins), peak(bins);
    for (std::size_t b = 0; b < bins; ++b)
        for (std::size_t i = b * n / bins; i < (b + 1) * n / bins; ++i) {
            low[b] = std::max(low[b], wave.low[i]);
            mid[b] = std::max(mid[b], wave.mid[i]);
            high[b] = std::max(high[b], wave.high[i]);
            peak[b] = std::max(peak[b], wave.peak[i]);
        }
    return WaveformData(double(bins) / wave.duration(), low, mid, high, peak);
}

struct PlayingDecks {
    std::array<std::unique_ptr<test::DeckHarness>, 2> decks;
    std::array<ScrollingWaveformView*, 2> waves{};
    std::array<DeckPanelView*, 2> panels{};

    // Builds both decks, stopped at 40 s and 47 s, and puts their views into `view`.
    void install(MainView& view, LayoutSettings& layout, FrameClock& clock) {
        const WaveformData wave = musicalBands();
        const WaveformData overview = overviewOf(wave);
        for (int i = 0; i < 2; ++i) {
            auto& h = decks[std::size_t(i)] = std::make_unique<test::DeckHarness>(i);
            DeckViewModel& deck = h->build();
            h->fake->loadTrack(300.0);
            deck.track = test::trackRecord(i + 1, 126.0, std::nullopt, 0.1);
            deck.duration = 300.0;
            deck.waveform = wave;
            deck.overview = overview;
            deck.cuePoint = 10.0;
            DeckViewModel::HotCueMap cues;
            for (int slot = 0; slot < 8; ++slot) cues.emplace(slot, HotCue(slot, 20.0 + 15 * slot));
            deck.hotCues = cues;
            deck.structure = TrackStructure{{{SectionKind::intro, 0, 16, 0.1, 30.6, 0.3},
                                             {SectionKind::build, 16, 8, 30.6, 45.8, 0.6},
                                             {SectionKind::drop, 24, 32, 45.8, 106.7, 1}},
                                            60.0 / 126 * 4};
            h->fake->playhead = startAt(i);
            auto* w = new ScrollingWaveformView(deck, layout, view.waveformZoom(), nullptr, clock);
            waves[std::size_t(i)] = w;
            view.setWaveform(i, w);
            panels[std::size_t(i)] =
                new DeckPanelView(deck, i == 1, DeckActions::standard(deck), nullptr, clock, layout);
        }
        view.setDeckViews(panels[0], new QWidget, panels[1]);
        waves[0]->setActive(true);
        panels[0]->setActive(true);
    }

    static double startAt(int deck) { return 40.0 + 7 * deck; }

    void play() {
        for (auto& h : decks) {
            h->fake->playing = true;
            h->deck->pollOnce();
        }
    }
    // Both playheads `seconds` after their start.
    void moveTo(double seconds) {
        for (std::size_t i = 0; i < decks.size(); ++i) decks[i]->fake->playhead = startAt(int(i)) + seconds;
    }
    // The deck models' own 33 ms poll.
    void poll() {
        for (auto& h : decks) h->deck->pollOnce();
    }
};

} // namespace qf::bench
