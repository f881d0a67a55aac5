// The render path never touches the heap, with every effect slot running.
#include "KernelTestSupport.h"

#include "AllocCounter.h"

#include <gtest/gtest.h>

using namespace qf::test;

TEST(KernelRealTime, ThousandRendersWithFourEffectsAllocateNothing) {
    QF_SKIP_WITHOUT_ALLOC_COUNTER();
    // The tracks and stems are declared before the deck, so they are destroyed after it; the deck
    // is only handed pointers to their views.
    auto track = TestTrack::noise(48000 * 4);
    auto other = TestTrack::noise(48000 * 4, 48000, 5);
    TestStems stems(*track, 0.3f, 0.3f);
    auto deck = makeDeck();
    ASSERT_NE(deck, nullptr);
    ZTFX* fx = zt_deck_fx(deck.get());
    zt_fx_set_slot(fx, 0, ZT_FX_REVERB, true);
    zt_fx_set_slot(fx, 1, ZT_FX_ECHO, true);
    zt_fx_set_slot(fx, 2, ZT_FX_FLANGER, true);
    zt_fx_set_slot(fx, 3, ZT_FX_PHASER, true);
    zt_deck_swap_track(deck.get(), &track->view);
    zt_deck_swap_stems(deck.get(), &stems.view);
    zt_deck_set_stem_gains(deck.get(), 0.2f, 1.0f, 0.8f);
    zt_deck_set_loop(deck.get(), true, 1000, 90000);
    zt_deck_set_playing(deck.get(), true);
    // The buffers must exist before the counting scope opens, or their own allocation would be
    // counted.
    Block block(256);

    AllocCounter::Scope scope;
    // Each `k % 100` action happens ten times, at a different point of the hundred. The brake at
    // 500 and the new track at 700 bring a type change and a track swap into the counted stretch.
    for (int k = 0; k < 1000; ++k) {
        // Control traffic from the same thread exercises every path once in a while.
        if (k % 100 == 10) zt_deck_request_seek(deck.get(), 20000.0 + k);
        if (k % 100 == 30) zt_deck_begin_roll_at(deck.get(), 5000);
        if (k % 100 == 50) zt_deck_end_roll(deck.get());
        if (k % 100 == 60) zt_deck_set_scratch(deck.get(), true, -0.5);
        if (k % 100 == 70) zt_deck_set_scratch(deck.get(), false, 0.0);
        if (k == 500) zt_fx_set_slot(fx, 2, ZT_FX_BRAKE, true);
        if (k == 700) zt_deck_swap_track(deck.get(), &other->view);
        zt_deck_render(deck.get(), block.left.data(), block.right.data(), 256, 1000u + std::uint64_t(k));
        (void)zt_deck_snapshot(deck.get());
        (void)zt_deck_take_peak(deck.get());
    }
    // Frees are checked as well, because releasing memory on the render path would enter the heap
    // just as allocating does.
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}
