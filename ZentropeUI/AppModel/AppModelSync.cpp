// Beat sync in the hub: the tick's first step and the entry points of the
// views, keys, controllers and Automix, all on BeatSync over this model's
// decks, master index and notice.
#include "ZentropeUI/AppModel/AppModel.h"

namespace qf {

void AppModel::syncTick() { sync_.tick(); }

void AppModel::toggleSync(int deck) { sync_.toggleSync(deck); }

std::optional<double> AppModel::alignedTime(int deck, std::optional<double> at) { return sync_.alignedTime(deck, at); }

void AppModel::manualTempoChanged(int deck) { sync_.manualTempoChanged(deck); }

void AppModel::disableSync(int deck) { sync_.disableSync(deck); }

void AppModel::automixLink(int master, int follower) { sync_.automixLink(master, follower); }

void AppModel::automixAlign(int follower) { sync_.automixAlign(follower); }

} // namespace qf
