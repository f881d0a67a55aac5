/*
 * Builds the track menu's entries as plain data and carries out their work on the library model.
 * items() reads the library once to decide which entries appear, and wraps each call in onLibrary,
 * so an entry chosen after the model is destroyed does nothing. The calls capture ids rather than
 * tracks and resolve them again when they run: kept() serves where order doesn't matter,
 * tracksInTableOrder() where the result must follow the table. The second also drops library
 * tracks that the table isn't showing, so the two can yield different sets for the same ids. The
 * static helpers also work directly, without a menu.
 */
#include "ZentropeUI/Browser/TrackMenu.h"

#include "Library/TrackColor.h"
#include "ZentropeUI/Automix/AutomixController.h"

#include <QPointer>

#include <array>

namespace qf {

// kind keeps its default, Kind::action, which is why it isn't set here as it is in the other two
// factories.
TrackMenuItem TrackMenuItem::action(QString text, std::function<void()> call, QString hint) {
    TrackMenuItem item;
    item.text = std::move(text);
    item.hint = std::move(hint);
    item.call = std::move(call);
    return item;
}

TrackMenuItem TrackMenuItem::divider() {
    TrackMenuItem item;
    item.kind = Kind::divider;
    return item;
}

TrackMenuItem TrackMenuItem::submenu(QString text, std::vector<TrackMenuItem> children) {
    TrackMenuItem item;
    item.kind = Kind::submenu;
    item.text = std::move(text);
    item.children = std::move(children);
    return item;
}

namespace {

using Ids = TrackMenu::Ids;
using TrackID = LibraryViewModel::TrackID;

// The model's calls take a list; this one follows the set's own iteration order, which is not the
// table's.
std::vector<TrackID> idList(const Ids& ids) { return {ids.begin(), ids.end()}; }

// The ids still in the library when an item is chosen: tracks removed
// since the menu opened are skipped.
Ids kept(const Ids& ids, const LibraryViewModel& library) {
    Ids out;
    // The ids come in the set's own order, so each new one belongs at the end and the hint saves a
    // search.
    for (TrackID id : ids)
        if (library.indexByID().count(id)) out.insert(out.end(), id);
    return out;
}

std::vector<TrackID> idsOf(const std::vector<LibraryTrack>& tracks) {
    std::vector<TrackID> out;
    out.reserve(tracks.size());
    for (const auto& t : tracks) out.push_back(t.id);
    return out;
}

// A call on the library that does nothing once the model is gone.
template <class F>
std::function<void()> onLibrary(LibraryViewModel& library, F f) {
    // QPointer turns null when the model is destroyed. f must use the model it is handed and never
    // capture the reference itself, or it would bypass this check.
    return [lib = QPointer<LibraryViewModel>(&library), f = std::move(f)] {
        if (lib) f(*lib);
    };
}

} // namespace

// Walking the visible list instead of the ids is what gives table order: with rows 7, 3, 9 and ids
// {3, 7} the result is 7, 3. The cost grows with the visible list, however few ids there are. The
// tracks are copies, so they outlive a rebuild of the list.
std::vector<LibraryTrack> TrackMenu::tracksInTableOrder(const Ids& ids, const LibraryViewModel& library) {
    std::vector<LibraryTrack> out;
    if (ids.empty()) return out;
    for (const auto& t : library.visibleTracks())
        if (ids.count(t.id)) out.push_back(t);
    return out;
}

void TrackMenu::openTagEditor(LibraryViewModel& library, const Ids& ids) {
    auto ordered = idsOf(tracksInTableOrder(ids, library));
    // When none of the ids is visible, tagEditorIDs keeps its earlier value instead of being
    // emptied.
    if (ordered.empty()) return;
    library.tagEditorIDs = std::move(ordered);
}

// Gives nullopt in three cases: the sidebar shows something other than a crate, the crate is no
// longer listed, or it is a smart crate. The crate is returned as a copy, so callers don't depend
// on the library's list staying put.
std::optional<Crate> TrackMenu::shownPlainCrate(const LibraryViewModel& library) {
    const auto& shown = library.sidebar();
    if (shown.kind != LibraryViewModel::SidebarItem::Kind::crate) return std::nullopt;
    for (const Crate& c : library.crates())
        if (c.id == shown.crateID) return c.isSmart() ? std::nullopt : std::optional<Crate>(c);
    return std::nullopt;
}

void TrackMenu::deleteSelection(LibraryViewModel& library) {
    // A copy, because removing tracks may change the library's own selection while the call is
    // still reading it.
    const Ids selection = library.selection();
    if (selection.empty()) return;
    // A smart crate doesn't count as a plain one, so with it showing, the tracks go out of the
    // library itself.
    if (auto crate = shownPlainCrate(library))
        library.removeTracks(idList(selection), crate->id);
    else
        library.removeFromLibrary(selection);
}

void TrackMenu::addToNewCrate(LibraryViewModel& library, const Ids& ids) {
    // Tested before createCrate, so that an empty set leaves no empty crate behind.
    if (ids.empty()) return;
    if (auto crate = library.createCrate(QStringLiteral("New Crate"))) library.addTracks(idList(ids), crate->id);
}

QString TrackMenu::editTagsText(std::size_t n) {
    if (n == 1) return QStringLiteral("Edit Tags\u2026");
    return QStringLiteral("Edit Tags of ") + QString::number(n) + QStringLiteral(" Tracks\u2026");
}

std::vector<TrackMenuItem> TrackMenu::ratingItems(const Ids& ids, LibraryViewModel& library) {
    std::vector<TrackMenuItem> out;
    // Runs from five stars down to none. For r = 3 the text is three stars and the hint "Alt+3"; r
    // = 0 needs its own text, since a string of zero stars would be blank.
    for (int r = 5; r >= 0; --r) {
        const QString text = r == 0 ? QStringLiteral("No Rating") : QString(r, QChar(0x2605));
        out.push_back(TrackMenuItem::action(
            text, onLibrary(library, [ids, r](LibraryViewModel& m) { m.setRating(r, idList(kept(ids, m))); }),
            QStringLiteral("Alt+") + QString::number(r)));
    }
    return out;
}

std::vector<TrackMenuItem> TrackMenu::colourItems(const Ids& ids, LibraryViewModel& library) {
    std::vector<TrackMenuItem> out;
    // The position in names is also the value stored as the track's colour tag, so reordering
    // names would change what existing tags mean.
    for (std::size_t i = 0; i < TrackColor::names.size(); ++i) {
        const auto name = TrackColor::names[i];
        out.push_back(TrackMenuItem::action(
            QString::fromUtf8(name.data(), qsizetype(name.size())),
            onLibrary(library, [ids, i](LibraryViewModel& m) { m.setColor(std::int64_t(i), idList(kept(ids, m))); })));
    }
    out.push_back(TrackMenuItem::divider());
    // nullopt clears the tag; 0 would not do, as it is the first colour.
    out.push_back(TrackMenuItem::action(
        QStringLiteral("None"), onLibrary(library, [ids](LibraryViewModel& m) { m.setColor(std::nullopt, idList(kept(ids, m))); })));
    return out;
}

std::vector<TrackMenuItem> TrackMenu::bpmItems(const Ids& ids, LibraryViewModel& library) {
    struct Scale {
        const char* text;
        double factor;
        const char* undoName;
    };
    // Text is what the menu shows, undoName what scaleBPM receives. Both point to string literals,
    // so the copies captured below stay valid. The third factor is written 2.0 / 3 because 2 / 3
    // is integer division and would give 0.
    static const std::array<Scale, 4> scales = {{
        {"Double (\u00d72)", 2, "Double BPM"},
        {"Halve (\u00f72)", 0.5, "Halve BPM"},
        {"\u00d7\u2154 (e.g. 135 \u2192 90)", 2.0 / 3, "BPM \u00d7\u2154"},
        {"\u00d71\u00bd (e.g. 90 \u2192 135)", 1.5, "BPM \u00d71\u00bd"},
    }};
    std::vector<TrackMenuItem> out;
    for (std::size_t i = 0; i < scales.size(); ++i) {
        if (i == 2) out.push_back(TrackMenuItem::divider());
        const Scale s = scales[i];
        out.push_back(TrackMenuItem::action(QString::fromUtf8(s.text), onLibrary(library, [ids, s](LibraryViewModel& m) {
                                                m.scaleBPM(idList(kept(ids, m)), s.factor, QString::fromUtf8(s.undoName));
                                            })));
    }
    return out;
}

std::vector<TrackMenuItem> TrackMenu::items(const Ids& ids, LibraryViewModel& library, AutomixController* automix,
                                            LoadFn onLoad) {
    std::vector<TrackMenuItem> out;
    if (ids.empty()) return out;
    using Item = TrackMenuItem;

    // Loading is offered for exactly one track, and only if the library still has it. With several
    // ids the menu starts at Rating.
    if (ids.size() == 1) {
        const TrackID id = *ids.begin();
        if (library.track(id)) {
            // The deck is passed as 0 or 1. TrackTable's double click uses the same callback with
            // nullopt instead.
            for (int deck : {0, 1})
                out.push_back(Item::action(deck == 0 ? QStringLiteral("Load to Deck A") : QStringLiteral("Load to Deck B"),
                                           onLibrary(library,
                                                     [onLoad, id, deck](LibraryViewModel& m) {
                                                         // The row as it is when chosen, if still there.
                                                         if (auto t = m.track(id); t && onLoad) onLoad(*t, deck);
                                                     }),
                                           deck == 0 ? QStringLiteral("Shift+Left") : QStringLiteral("Shift+Right")));
            out.push_back(Item::divider());
        }
    }
    out.push_back(Item::submenu(QStringLiteral("Rating"), ratingItems(ids, library)));
    out.push_back(Item::submenu(QStringLiteral("Colour"), colourItems(ids, library)));
    out.push_back(Item::divider());

    // Collected before the submenu is made, so the entry is left out when there are no plain
    // crates.
    std::vector<Item> crates;
    for (const Crate& c : library.crates()) {
        if (c.isSmart()) continue;
        // Captures the crate's id, since c refers into the library's list and may be gone when the
        // entry is chosen.
        crates.push_back(Item::action(QString::fromStdString(c.name), onLibrary(library, [ids, id = c.id](LibraryViewModel& m) {
                                          m.addTracks(idList(kept(ids, m)), id);
                                      })));
    }
    if (!crates.empty()) out.push_back(Item::submenu(QStringLiteral("Add to Crate"), std::move(crates)));
    // kept() runs first, so if all the tracks have left the library, no crate is created.
    out.push_back(Item::action(QStringLiteral("Add to New Crate"),
                               onLibrary(library, [ids](LibraryViewModel& m) { addToNewCrate(m, kept(ids, m)); })));
    // Settled when the menu is built: the entry acts on the crate showing now, even if the sidebar
    // has moved on by the time it is chosen.
    if (auto crate = shownPlainCrate(library))
        out.push_back(Item::action(QStringLiteral("Remove from Crate"),
                                   onLibrary(library, [ids, id = crate->id](LibraryViewModel& m) {
                                       m.removeTracks(idList(kept(ids, m)), id);
                                   })));
    out.push_back(Item::divider());

    // Null both when no controller was given and once it has been destroyed, so one test in each
    // call covers both. These two entries and the set entry use table order because they fill
    // sequences.
    QPointer<AutomixController> mix(automix);
    out.push_back(Item::action(QStringLiteral("Add to Automix"), onLibrary(library, [ids, mix](LibraryViewModel& m) {
                                   if (mix) mix->add(tracksInTableOrder(ids, m));
                               })));
    out.push_back(Item::action(QStringLiteral("Play Next in Automix"), onLibrary(library, [ids, mix](LibraryViewModel& m) {
                                   if (mix) mix->playNext(tracksInTableOrder(ids, m));
                               })));
    out.push_back(Item::action(QStringLiteral("Add to Current Set"), onLibrary(library, [ids](LibraryViewModel& m) {
                                   m.appendToSet(idsOf(tracksInTableOrder(ids, m)));
                               })));
    out.push_back(Item::submenu(QStringLiteral("BPM"), bpmItems(ids, library)));
    out.push_back(Item::divider());

    // Counts the ids the menu was opened for. openTagEditor looks them up later and can end up
    // with fewer tracks.
    out.push_back(Item::action(editTagsText(ids.size()),
                               onLibrary(library, [ids](LibraryViewModel& m) { openTagEditor(m, ids); }),
                               QStringLiteral("Ctrl+I")));
    out.push_back(Item::action(QStringLiteral("Re-analyze"),
                               onLibrary(library, [ids](LibraryViewModel& m) { m.reanalyze(idList(kept(ids, m))); })));
    out.push_back(Item::action(QStringLiteral("Show in File Manager"),
                               onLibrary(library, [ids](LibraryViewModel& m) { m.revealInFileManager(kept(ids, m)); })));
    out.push_back(Item::divider());
    // Built apart from the list because action() has no parameter for the destructive flag.
    Item remove = Item::action(QStringLiteral("Remove from Library\u2026"),
                               onLibrary(library, [ids](LibraryViewModel& m) { m.removeFromLibrary(kept(ids, m)); }));
    remove.destructive = true;
    out.push_back(std::move(remove));
    return out;
}

} // namespace qf
