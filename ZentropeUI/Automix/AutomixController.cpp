// Automix's state: the options and how they are stored, the queue
// operations, the refresh of changed tracks and the status text.
#include "ZentropeUI/Automix/AutomixController.h"

#include "Settings/UserDefaults.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/Foundation/TimeFormat.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qf {

namespace {

using Items = AutomixController::Items;
using Positions = AutomixController::Positions;

// Keeps the order and gives each track its own entry, so a track listed twice becomes two entries
// with different ids.
Items entries(const AutomixController::Tracks& tracks) {
    Items out;
    out.reserve(tracks.size());
    for (const auto& t : tracks) out.push_back(AutomixController::Item::make(t));
    return out;
}

// The given positions that name an entry; the rest are stale rows.
Positions validPositions(const Positions& positions, std::size_t count) {
    // The set drops duplicates and keeps ascending order, which move() relies on for nothing but
    // membership. With a count of 3, {-1, 0, 2, 3} gives {0, 2}.
    Positions out;
    for (int p : positions)
        if (p >= 0 && std::size_t(p) < count) out.insert(p);
    return out;
}

// The length is passed along, so the view need not end in a null byte.
QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

} // namespace

AutomixController::Item AutomixController::Item::make(const LibraryTrack& track, bool isAutoBridge) {
    return Item{QUuid::createUuid(), track, isAutoBridge};
}

// Members are initialised in the order they are declared, and `settings` stands before
// `defaults_`. The stored options are therefore read through the parameter; `defaults_` is not
// bound yet at that point.
AutomixController::AutomixController(UserDefaults& defaults, QObject* parent)
    : ObservableObject(parent), settings(this, readSettings(defaults), &AutomixController::saveSettings),
      defaults_(defaults), lastTick(Uptime::now()) {}

AutomixController::~AutomixController() = default;

// ---- settings ----

AutomixSettings AutomixController::readSettings(const UserDefaults& defaults) {
    // Anything unreadable gives the defaults as a whole and stays stored
    // until the first assignment replaces it.
    const auto bytes = defaults.data(QString::fromLatin1(settingsKey));
    if (!bytes) return AutomixSettings();
    return AutomixSettings::fromJson(std::string_view(bytes->constData(), std::size_t(bytes->size())))
        .value_or(AutomixSettings());
}

void AutomixController::saveSettings() {
    // A value with no document (a non-finite largest change) keeps the
    // stored one.
    if (const auto document = settings->toJson())
        defaults_.setData(QString::fromLatin1(settingsKey), QByteArray::fromStdString(*document));
}

// ---- queue ----

AutomixController::OptionalItem AutomixController::nextItem() const {
    if (queue->empty()) return std::nullopt;
    return queue->front();
}

void AutomixController::add(const Tracks& tracks) {
    if (tracks.empty()) return;
    // Built on a copy and assigned once, so refreshPreparingBridge() sees the finished queue and
    // not each step.
    Items next = queue();
    for (auto& item : entries(tracks)) next.push_back(std::move(item));
    queue = std::move(next);
}

void AutomixController::playNext(const Tracks& tracks) {
    if (tracks.empty()) return;
    // The new entries keep their own order ahead of the old ones: X, Y played next before A, B
    // gives X, Y, A, B. Entries already queued keep their ids.
    Items next = entries(tracks);
    next.insert(next.end(), queue->begin(), queue->end());
    queue = std::move(next);
}

void AutomixController::load(const Tracks& set) {
    // Replaces the queue even when the set is empty. All entries get new ids, so a bridge still
    // rendering for the old head no longer matches headID() and stays out of the new queue.
    queue = entries(set);
    // During a run the history belongs to what has been played so far, so it is kept.
    if (status() == Status::off) history = Tracks();
}

void AutomixController::remove(const Positions& at) {
    const Positions valid = validPositions(at, queue->size());
    // With nothing to remove the queue is not assigned, so no change is published.
    if (valid.empty()) return;
    Items next;
    for (std::size_t i = 0; i < queue->size(); ++i)
        if (!valid.count(int(i))) next.push_back(queue()[i]);
    queue = std::move(next);
}

void AutomixController::remove(const QUuid& id) {
    const auto& q = queue();
    if (std::none_of(q.begin(), q.end(), [&](const Item& i) { return i.id == id; })) return;
    Items next;
    std::copy_if(q.begin(), q.end(), std::back_inserter(next), [&](const Item& i) { return i.id != id; });
    queue = std::move(next);
}

void AutomixController::move(const Positions& from, int to) {
    const Positions valid = validPositions(from, queue->size());
    if (valid.empty()) return;
    const int count = int(queue->size());
    // The destination is a gap in the list as it stands before anything is taken out, so the count
    // itself is valid and means the end.
    const int destination = std::clamp(to, 0, count);
    Items moving, staying;
    int before = 0; // moved entries that stood ahead of the destination
    for (int i = 0; i < count; ++i) {
        if (valid.count(i)) {
            moving.push_back(queue()[std::size_t(i)]);
            // Each moved entry ahead of the gap shifts it one place left once it is taken out.
            if (i < destination) ++before;
        } else {
            staying.push_back(queue()[std::size_t(i)]);
        }
    }
    // The difference is the number of staying entries ahead of the gap, so it always lies within
    // `staying`. Moving {0, 2} to 3 in A, B, C, D leaves B, D with two moved from ahead, inserts
    // at 1 and gives B, A, C, D.
    staying.insert(staying.begin() + (destination - before), moving.begin(), moving.end());
    queue = std::move(staying);
}

void AutomixController::moveToTop(const QUuid& id) {
    const auto& q = queue();
    const auto found = std::find_if(q.begin(), q.end(), [&](const Item& i) { return i.id == id; });
    if (found == q.end()) return;
    // Copied out first, because the entry is erased from `without` before it goes back in at the
    // front.
    const Item item = *found;
    Items without = q;
    without.erase(without.begin() + (found - q.begin()));
    // Here the queue is briefly published without the entry, and the bridge wait is worked out for
    // whichever head remains. Moving an entry that is already first takes this path too, so
    // preparingBridge can drop and come back.
    queue = without;
    without.insert(without.begin(), item);
    queue = std::move(without);
}

void AutomixController::clearQueue() { queue = Items(); }

void AutomixController::toggle() {
    if (isOn())
        stop(std::nullopt);
    else
        start();
}

void AutomixController::trackDidChange(const LibraryTrack& track) {
    const auto& q = queue();
    // Tested before copying, so a change to a track that is not queued leaves the queue
    // unpublished.
    if (std::any_of(q.begin(), q.end(), [&](const Item& i) { return i.track.id == track.id; })) {
        Items next = q;
        // Matching is by track id, so every copy is refreshed. Entry ids stay as they were, which
        // keeps pending bridges tied to their head.
        for (auto& item : next)
            if (item.track.id == track.id) item.track = track;
        queue = std::move(next);
    }
    // The current entry holds its own copy of the track and needs the same refresh.
    if (current() && current()->track.id == track.id) {
        Item refreshed = *current();
        refreshed.track = track;
        current = std::move(refreshed);
    }
}

// ---- status ----

QString AutomixController::statusText(const StatusInputs& in) {
    const QString title = in.firstTitle.value_or(QString());
    switch (in.status) {
    case Status::off:
        return QStringLiteral("Automix is off");
    case Status::starting:
        return QStringLiteral("Loading the first track…");
    case Status::playing:
        // The order of these tests sets which text wins: a pending bridge hides the countdown, and
        // an empty queue is ruled out before the title is used.
        if (in.preparingBridge) return QStringLiteral("Making a Bridge track…");
        if (!in.firstTitle) return QStringLiteral("Playing the last track — add more to keep going");
        // A countdown without a plan, or a plan without a countdown, still reads as getting ready.
        if (in.secondsToMix && in.plan)
            return QStringLiteral("Mixing into “") + title + QStringLiteral("” in ") +
                   TimeFormat::clock(*in.secondsToMix);
        return QStringLiteral("Getting “") + title + QStringLiteral("” ready…");
    case Status::mixing: {
        // The plan of the running transition comes first; the published one only fills in when
        // there is none.
        const OptionalPlan& shown = in.mixPlan ? in.mixPlan : in.plan;
        if (!shown) return QStringLiteral("Mixing…");
        // A synced plan of 8 bars reads as the style followed by “ · 8 bars · synced”, and an
        // unsynced one of 1 bar ends in “ · 1 bar”.
        QString out = text(shown->style.rawValue()) + QStringLiteral(" · ") + QString::number(shown->bars) +
                      QStringLiteral(" bar");
        if (shown->bars != 1) out += QLatin1Char('s');
        if (shown->sync) out += QStringLiteral(" · synced");
        return out;
    }
    }
    // Each named status returns above, so only a value outside the enumeration gets here.
    return QStringLiteral("Automix is off");
}

// Gathers the live state and leaves the wording to the static overload, which depends on its
// inputs alone and can be called without a controller.
QString AutomixController::statusText() const {
    StatusInputs in;
    in.status = status();
    in.preparingBridge = preparingBridge();
    if (!queue->empty()) in.firstTitle = text(queue->front().track.title);
    in.secondsToMix = secondsToMix();
    in.plan = plan();
    in.mixPlan = mixPlan;
    return statusText(in);
}

} // namespace qf
