// Crates and smart crates: creating, renaming, deleting, members, rules, the
// editor's live count and the starter smart crates.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include "Core/MainQueue.h"
#include "Tasks/Clock.h"

#include <algorithm>

namespace qf {

namespace {
// Returns a pointer into the list, or null. It dangles once crates is reassigned, so callers copy
// what they need before reloading.
const Crate* findCrate(const std::vector<Crate>& list, LibraryViewModel::CrateID id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Crate& c) { return c.id == id; });
    return it == list.end() ? nullptr : &*it;
}
} // namespace

// Reads crates and members into locals and publishes them only when every read succeeded, so the
// two never come from a half-finished load. Any failure falls back to the full reload.
void LibraryViewModel::reloadCrates() {
    // The tracks did not change: re-reading 100,000 rows for a crate edit
    // would cost the edit most of a second.
    auto all = reads_->allCrates();
    if (!all) return reload();
    std::unordered_map<CrateID, std::vector<TrackID>> members;
    for (const auto& crate : *all) {
        auto ids = reads_->trackIDsInCrate(crate.id);
        if (!ids) return reload();
        members[crate.id] = std::move(*ids);
    }
    crates = std::move(*all);
    crateTrackIDs_ = std::move(members);
    // Rules may have changed along with the crates, so the cached counts cannot be kept.
    smartCounts_.clear();
    // The other sidebar entries do not depend on crates, so their lists stay as they are.
    if (sidebar().kind != SidebarItem::Kind::crate) return;
    if (!findCrate(crates(), sidebar().crateID))
        sidebar = SidebarItem::allTracks(); // its rule rebuilds the lists
    else
        refreshVisible();
}

// Returns the new crate, or nothing after putting the error in message. The registered step
// reverses the creation by deleting the crate by its id.
std::optional<Crate> LibraryViewModel::createCrate(const QString& name) {
    auto created = repository_->createCrate(name.toStdString());
    if (!created) {
        message = QStringLiteral("Couldn’t create crate: ") + QString::fromStdString(created.error().description());
        return std::nullopt;
    }
    reloadCrates();
    registerStep(QStringLiteral("New Crate"), [id = created->id](LibraryViewModel& m) { m.deleteCrate(id); });
    return *created;
}

std::optional<Crate> LibraryViewModel::createSmartCrate(const QString& name, const SmartRules& rules) {
    auto created = repository_->createSmartCrate(name.toStdString(), rules);
    if (!created) {
        message = QStringLiteral("Couldn’t create the smart crate: ") +
                  QString::fromStdString(created.error().description());
        return std::nullopt;
    }
    reloadCrates();
    registerStep(QStringLiteral("New Smart Crate"), [id = created->id](LibraryViewModel& m) { m.deleteCrate(id); });
    return *created;
}

// A blank or unchanged name does nothing and registers no step. Outer blanks are cut before the
// comparison.
void LibraryViewModel::renameCrate(CrateID id, const QString& name) {
    const std::string trimmed = name.trimmed().toStdString();
    if (trimmed.empty()) return;
    const Crate* crate = findCrate(crates(), id);
    if (!crate || crate->name == trimmed) return;
    // Copied now, because reloadCrates replaces the list that crate points into.
    const QString previous = QString::fromStdString(crate->name);
    (void)repository_->renameCrate(id, trimmed);
    reloadCrates();
    registerStep(QStringLiteral("Rename Crate"), [id, previous](LibraryViewModel& m) { m.renameCrate(id, previous); });
}

// The repository returns what it removed; an empty answer means there was nothing to delete and so
// nothing to reverse.
void LibraryViewModel::deleteCrate(CrateID id) {
    auto deleted = repository_->deleteCrate(id);
    if (!deleted || !*deleted) return;
    reloadCrates();
    registerStep(QStringLiteral("Delete Crate"), [snapshot = **deleted](LibraryViewModel& m) {
        // One member gone from the library would fail the whole restore.
        DeletedCrateSnapshot kept{snapshot.crate, {}};
        // Checked when the step runs, not when the crate is deleted, since tracks may leave the
        // library in between.
        for (const auto& row : snapshot.memberships)
            if (m.indexByID_.count(row.trackID)) kept.memberships.push_back(row);
        (void)m.repository_->restore(kept);
        m.reloadCrates();
    });
}

// Smart crates refuse members and only set a message. For plain crates the reverse step uses the
// ids the repository reports as added, not the whole selection.
void LibraryViewModel::addTracks(const std::vector<TrackID>& ids, CrateID crate) {
    const Crate* found = findCrate(crates(), crate);
    if (found && found->isSmart()) {
        message = QStringLiteral("Smart crates fill themselves from their rules. Edit the rules to change what’s in it.");
        return;
    }
    // A selection may still hold ids a merge or removal took away.
    auto added = repository_->addTracks(inLibrary(ids), crate);
    if (!added || added->empty()) return;
    reloadCrates();
    registerStep(QStringLiteral("Add to Crate"),
                 [ids = *added, crate](LibraryViewModel& m) { m.removeTracks(ids, crate); });
}

// The repository hands back the removed membership rows, and the reverse step restores those rows
// rather than adding the ids anew. When nothing was removed, no step is registered.
void LibraryViewModel::removeTracks(const std::vector<TrackID>& ids, CrateID crate) {
    auto removed = repository_->removeTracks(ids, crate);
    if (!removed || removed->empty()) return;
    reloadCrates();
    registerStep(QStringLiteral("Remove from Crate"), [rows = *removed](LibraryViewModel& m) {
        std::vector<CrateMembership> kept;
        for (const auto& row : rows)
            if (m.indexByID_.count(row.trackID)) kept.push_back(row);
        (void)m.repository_->restore(kept);
        m.reloadCrates();
    });
}

// Writes the rules and, if it differs, the name. The old values are copied before any write, and
// the reverse step calls this method with them, so reversing registers a step of its own.
void LibraryViewModel::updateSmartCrate(CrateID id, const QString& name, const SmartRules& rules) {
    const Crate* crate = findCrate(crates(), id);
    if (!crate || !crate->isSmart()) return;
    const QString previousName = QString::fromStdString(crate->name);
    const SmartRules previousRules = *crate->rules;
    const std::string trimmed = name.trimmed().toStdString();
    // A blank name keeps the old one while the rules are still written.
    const bool rename = !trimmed.empty() && trimmed != crate->name;
    (void)repository_->setRules(rules, id);
    if (rename) (void)repository_->renameCrate(id, trimmed);
    reload();
    registerStep(QStringLiteral("Edit Smart Crate"), [id, previousName, previousRules](LibraryViewModel& m) {
        m.updateSmartCrate(id, previousName, previousRules);
    });
}

// Counts over the whole library with one fixed time, so a date rule treats all rows alike. The
// rules need not belong to a saved crate, and nothing is cached.
std::int64_t LibraryViewModel::matchCount(const SmartRules& rules) const {
    const LibraryDate now = dateFromSecondsSince1970(WallClock::secondsSinceEpoch());
    const auto& list = tracks();
    std::int64_t n = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (rules.matches(list[i], now)) ++n;
    return n;
}

// The key contains the library's location, so each library file has its own flag. Libraries
// without a location share the one for :memory:.
QString LibraryViewModel::smartStartersKey() const {
    const auto& location = repository_->location();
    return QStringLiteral("library.smartStarters:") +
           (location ? QString::fromStdString(location->string()) : QStringLiteral(":memory:"));
}

// Creates the starter crates when the flag is unset and no smart crate exists. If one does exist,
// the flag stays set, so deleting that crate later does not bring the starters back.
void LibraryViewModel::addStarterSmartCratesIfNew() {
    const QString key = smartStartersKey();
    if (defaults_.boolValue(key).value_or(false)) return;
    // Set first: the starters are offered once per library file, whatever follows.
    defaults_.setBool(key, true);
    const auto& list = crates();
    if (std::any_of(list.begin(), list.end(), [](const Crate& c) { return c.isSmart(); })) return;
    for (const auto& [name, rules] : SmartRules::starters()) (void)repository_->createSmartCrate(name, rules);
    reload();
}

// The ids are known only once the import reports them, so the crate is filled in the callback. It
// goes through addTracks, so a smart crate is refused here as well and the step is registered
// there.
void LibraryViewModel::addFiles(const QStringList& paths, CrateID crate) {
    importDropped(paths, [crate](LibraryViewModel& model, std::vector<TrackID> ids) { model.addTracks(ids, crate); });
}

} // namespace qf
