// The play history: one row per play, with the track's tags copied at the
// time so a play stays readable after its track is gone.
#include "Library/LibraryRepository.h"

#include "Analysis/Hash.h"

namespace qf {

// The id in the record is ignored; the database assigns one and it is returned. Title, artist,
// tempo, key and path come from the record, not from the tracks table, and the track id may be
// absent.
LibraryRepository::Result<LibraryRepository::PlayID> LibraryRepository::logPlay(const PlayRecord& p) {
    return serial([&]() -> Result<PlayID> {
        auto done = run("INSERT INTO history (track_id, played_at, deck, title, artist, bpm, key_index, path) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        {Value::optionalInteger(p.trackID), Value::real(secondsSince1970(p.playedAt)),
                         Value::integer(p.deck), Value::text(p.title), Value::text(p.artist),
                         Value::optionalReal(p.bpm), keyValue(p.key), Value::text(p.path)});
        if (!done) return std::unexpected(done.error());
        return lastInsertRowID();
    });
}

// Oldest play first. Plays with the same time have no set order between them.
LibraryRepository::Result<std::vector<PlayRecord>> LibraryRepository::history() {
    return serial([&] {
        return query("SELECT id, track_id, played_at, deck, title, artist, bpm, key_index, path FROM history "
                     "ORDER BY played_at",
                     {}, [](const Statement& row) {
                         // The fields are filled by column index, so a change to the SELECT list
                         // has to be carried through here. Designated initializers must also keep
                         // the order in which the members are declared.
                         return PlayRecord{
                             .id = row.integer(0),
                             .trackID = row.optionalInteger(1),
                             .playedAt = dateFromSecondsSince1970(row.real(2)),
                             .deck = row.integer(3),
                             .title = row.text(4),
                             .artist = row.text(5),
                             .bpm = row.optionalReal(6),
                             .key = keyFromIndex(row.optionalInteger(7)),
                             .path = row.text(8),
                         };
                     });
    });
}

// Ids without a row are passed over, and an empty list deletes nothing. The first failing delete
// ends the loop and its error is returned.
LibraryRepository::Result<void> LibraryRepository::deleteHistory(const std::vector<PlayID>& ids) {
    return serial([&] {
        return transaction([&]() -> Result<void> {
            for (PlayID id : ids)
                if (auto done = run("DELETE FROM history WHERE id = ?", {Value::integer(id)}); !done) return done;
            return {};
        });
    });
}

} // namespace qf

// Covers the same nine fields that history() fills. One that equality ignores must not be added,
// or equal records could hash differently.
std::size_t std::hash<qf::PlayRecord>::operator()(const qf::PlayRecord& p) const noexcept {
    using qf::hashCombine;
    using qf::hashValue;
    const std::hash<std::string> text;
    std::size_t h = hashValue(p.id);
    // An absent value mixes in 0 and a present one its hash combined with 1, so a track id of 0 is
    // not simply treated as no track. Tempo and key below follow the same pattern.
    h = hashCombine(h, p.trackID ? hashCombine(1, hashValue(*p.trackID)) : 0);
    // The time is hashed as seconds since 1970, the same form in which logPlay() stores it.
    h = hashCombine(h, hashValue(qf::secondsSince1970(p.playedAt)));
    h = hashCombine(h, hashValue(p.deck));
    h = hashCombine(h, text(p.title));
    h = hashCombine(h, text(p.artist));
    h = hashCombine(h, p.bpm ? hashCombine(1, hashValue(*p.bpm)) : 0);
    h = hashCombine(h, p.key ? hashCombine(1, std::hash<qf::MusicalKey>{}(*p.key)) : 0);
    return hashCombine(h, text(p.path));
}
