#pragma once
// The track table's context menu as a plain item list (texts, hints,
// dividers, submenus, the destructive flag and the call each item makes),
// rebuilt from the library model every time it opens; the table turns it
// into a QMenu. The calls are the model's own operations, so the menu bar's
// commands reuse them (openTagEditor, deleteSelection, the rating items).
// Main thread.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qf {

class AutomixController;

struct TrackMenuItem {
    enum class Kind { action, divider, submenu };
    Kind kind = Kind::action;
    QString text;           // as shown; crate names raw (the QMenu doubles "&")
    QString hint;           // drawn in the shortcut column; binds no key
    bool destructive = false;
    std::vector<TrackMenuItem> children; // a submenu's items
    std::function<void()> call;          // an action's

    static TrackMenuItem action(QString text, std::function<void()> call, QString hint = {});
    static TrackMenuItem divider();
    static TrackMenuItem submenu(QString text, std::vector<TrackMenuItem> children);
};

struct TrackMenu {
    using Ids = LibraryViewModel::Selection;
    using LoadFn = std::function<void(const LibraryTrack&, std::optional<int>)>;

    // The items for an acted-on set; none for the empty set. The calls hold
    // the models weakly and look the tracks up when chosen, so ids that left
    // the library meanwhile are skipped. Without Automix its two items do nothing.
    static std::vector<TrackMenuItem> items(const Ids& ids, LibraryViewModel& library, AutomixController* automix,
                                            LoadFn onLoad = {});

    // The visible tracks among `ids`, in table order.
    static std::vector<LibraryTrack> tracksInTableOrder(const Ids& ids, const LibraryViewModel& library);
    // Opens the tag editor on the tracks in table order (nothing for none).
    static void openTagEditor(LibraryViewModel& library, const Ids& ids);
    // The Delete command on the selection: out of the plain crate showing,
    // else out of the library; never asks.
    static void deleteSelection(LibraryViewModel& library);
    // "Add to New Crate": nothing more when the crate can't be made.
    static void addToNewCrate(LibraryViewModel& library, const Ids& ids);
    // The plain crate the sidebar shows, when it still exists.
    static std::optional<Crate> shownPlainCrate(const LibraryViewModel& library);

    // "Edit Tags…" or "Edit Tags of n Tracks…".
    static QString editTagsText(std::size_t n);
    // The submenus' items, each acting on `ids`.
    static std::vector<TrackMenuItem> ratingItems(const Ids& ids, LibraryViewModel& library);
    static std::vector<TrackMenuItem> colourItems(const Ids& ids, LibraryViewModel& library);
    static std::vector<TrackMenuItem> bpmItems(const Ids& ids, LibraryViewModel& library);
};

} // namespace qf
