#pragma once
// The deck operations the deck panel and its tempo section call, one entry
// per control. `standard(deck)` binds each to the deck model; a host or a
// test may replace any entry. Main thread.
#include "Model/Published.h"

#include <functional>

namespace qf {

class DeckViewModel;

struct DeckActions {
    std::function<void()> togglePlay;
    std::function<void()> cue;
    std::function<void()> resetTempo;
    std::function<void()> toggleKeyLock;
    std::function<void(bool up)> nudgeTempo;
    // The tempo fader, -1 … +1: tempoPercent over the range.
    Binding<double> faderPosition;

    static DeckActions standard(DeckViewModel& deck);
};

} // namespace qf
