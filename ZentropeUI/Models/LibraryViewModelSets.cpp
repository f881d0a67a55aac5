// The selected set's running order.
#include "ZentropeUI/Models/LibraryViewModel.h"

namespace qf {

// Follows the order of the stored ids and skips those with no row in the loaded tracks. No
// selection or a failed read gives an empty order, which is still published so the old set's rows
// don't linger.
void LibraryViewModel::loadSelectedSet() {
    Tracks order;
    if (auto id = selectedSetID()) {
        auto ids = reads_->trackIDsInSet(*id);
        if (ids) {
            const auto& list = tracks();
            for (TrackID track : *ids)
                if (auto row = indexByID_.find(track); row != indexByID_.end()) order.push_back(list.row(row->second));
        }
    }
    setTracks = std::move(order);
    emit setTracksRebuilt();
}

} // namespace qf
