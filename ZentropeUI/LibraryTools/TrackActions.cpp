/*
 * Builds the menu entries for one track and the file data for dragging tracks. The entries run
 * later, when chosen, so they hold copies of the track, its id and the load callback, and a
 * guarded pointer to the library.
 */
#include "ZentropeUI/LibraryTools/TrackActions.h"

#include <QPointer>
#include <QUrl>

namespace qf {

std::vector<TrackMenuItem> TrackActions::items(const LibraryTrack& track, LibraryViewModel& library, LoadFn onLoad) {
    using Item = TrackMenuItem;
    QPointer<LibraryViewModel> lib(&library);
    const auto id = track.id;
    std::vector<Item> out;
    for (int deck : {0, 1})
        out.push_back(Item::action(QStringLiteral("Load to Deck ") + QChar(u'A' + deck), [onLoad, track, deck] {
            if (onLoad) onLoad(track, deck);
        }));
    out.push_back(Item::divider());
    out.push_back(Item::action(QStringLiteral("Add to Current Set"), [lib, id] {
        if (lib) lib->appendToSet({id});
    }));
    // An empty library of crates gets no submenu at all. Each entry keeps the crate's id, not a
    // reference into the list.
    if (!library.crates().empty()) {
        std::vector<Item> crates;
        for (const Crate& crate : library.crates())
            crates.push_back(Item::action(QString::fromStdString(crate.name), [lib, id, crateID = crate.id] {
                if (lib) lib->addTracks({id}, crateID);
            }));
        out.push_back(Item::submenu(QStringLiteral("Add to Crate"), std::move(crates)));
    }
    out.push_back(Item::action(QStringLiteral("Show in File Manager"), [lib, id] {
        // The track may have left the library while the menu was open, so its id is looked up
        // again.
        if (lib && lib->indexByID().count(id)) lib->revealInFileManager({id});
    }));
    return out;
}

// Null entries are skipped. With no track left the result is null, so callers must check it;
// otherwise the caller owns the object.
QMimeData* TrackActions::fileMimeData(const std::vector<const LibraryTrack*>& tracks) {
    QList<QUrl> urls;
    for (const LibraryTrack* t : tracks)
        if (t) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(t->path)));
    if (urls.isEmpty()) return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

} // namespace qf
