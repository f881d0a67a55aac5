// Tag edits of one or many tracks, written to the library rows only (never
// to the audio files).
#include "Library/LibraryRepository.h"

namespace qf {

LibraryRepository::Result<void> LibraryRepository::updateTags(const TagEdit& edit, const std::vector<TrackID>& ids) {
    const auto update = edit.update();
    if (!update) return {}; // nothing to change: no transaction, no statement
    return serial([&] {
        return transaction([&]() -> Result<void> {
            for (TrackID id : ids) {
                Values values = update->values;
                values.push_back(Value::integer(id));
                if (auto done = run(update->sql, values); !done) return done;
            }
            return {};
        });
    });
}

} // namespace qf
