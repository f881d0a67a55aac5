// The user's marks on tracks: star rating and colour tag.
#include "Library/LibraryRepository.h"

#include <algorithm>

namespace qf {

// Values outside 0 to 5 are clamped, not refused: 7 is stored as 5 and -2 as 0. The first update
// that fails ends the loop with its error; an id without a row matches nothing and counts as done.
LibraryRepository::Result<void> LibraryRepository::setRating(std::int64_t rating, const std::vector<TrackID>& ids) {
    const std::int64_t r = std::clamp<std::int64_t>(rating, 0, 5);
    return serial([&] {
        return transaction([&]() -> Result<void> {
            for (TrackID id : ids)
                if (auto done = run("UPDATE tracks SET rating = ? WHERE id = ?", {Value::integer(r), Value::integer(id)});
                    !done)
                    return done;
            return {};
        });
    });
}

// An absent color is written as NULL and so takes the tag off; 0 is a colour of its own.
LibraryRepository::Result<void> LibraryRepository::setColor(std::optional<std::int64_t> color,
                                                            const std::vector<TrackID>& ids) {
    return serial([&] {
        return transaction([&]() -> Result<void> {
            for (TrackID id : ids)
                if (auto done = run("UPDATE tracks SET color = ? WHERE id = ?",
                                    {Value::optionalInteger(color), Value::integer(id)});
                    !done)
                    return done;
            return {};
        });
    });
}

} // namespace qf
