#include "ZentropeUI/DeckViews/DeckActions.h"

#include "ZentropeUI/DeckModel/DeckViewModel.h"

namespace qf {

// Every control goes through the deck model's own transport and tempo
// members, so a follower starts in phase and a manual tempo change reaches
// beat sync the same way from the panel, the keyboard and a controller.
DeckActions DeckActions::standard(DeckViewModel& deck) {
    DeckActions a;
    a.togglePlay = [&deck] { deck.togglePlay(); };
    a.cue = [&deck] { deck.cue(); };
    a.resetTempo = [&deck] { deck.resetTempo(); };
    a.toggleKeyLock = [&deck] { deck.toggleKeyLock(); };
    a.nudgeTempo = [&deck](bool up) { deck.nudgeTempo(up); };
    a.faderPosition = deck.faderPosition();
    return a;
}

} // namespace qf
