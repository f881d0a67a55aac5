/*
 * Holds the fixed table of track columns and turns the user's layout of them into JSON and back. A
 * layout starts with every column in table order, and the setters change its entries in place or
 * reorder them. Widths from the user and from stored data pass through the same clamp. Reading
 * refuses data of the wrong shape as a whole, but mends single entries and fills in absent
 * columns. The setters rely on that, since they use the result of a column lookup without checking
 * it.
 */
#include "ZentropeUI/LibraryModel/TrackColumns.h"

#include "Analysis/Json.h"

#include <algorithm>
#include <cmath>

namespace qf {

namespace TrackColumns {

// Rows must stand in the order of the TrackColumn enum, because info() uses the enum value as the
// index. The three numbers are minimum, ideal and maximum width; the two flags are shown by
// default and can be hidden.
const std::array<TrackColumnInfo, 13>& all() {
    using C = TrackColumn;
    static const std::array<TrackColumnInfo, 13> table = {{
        {C::title, "title", "Title", 160, 280, std::nullopt, true, false},
        {C::artist, "artist", "Artist", 90, 160, std::nullopt, true, true},
        {C::bpm, "bpm", "BPM", 48, 60, 80, true, true},
        {C::key, "key", "Key", 44, 64, 96, true, true},
        {C::energy, "energy", "Energy", 50, 64, 90, true, true},
        {C::genre, "genre", "Genre", 60, 100, std::nullopt, true, true},
        {C::time, "time", "Time", 40, 50, 64, true, true},
        {C::album, "album", "Album", 80, 140, std::nullopt, true, true},
        {C::added, "added", "Added", 60, 72, 90, true, true},
        {C::rating, "rating", "Rating", 62, 66, 80, true, true},
        {C::color, "color", "Colour", 22, 44, 44, true, true}, // ideal: its title in full
        {C::plays, "plays", "Plays", 34, 40, 56, true, true},
        {C::lastPlayed, "lastPlayed", "Last Played", 70, 90, 120, false, true},
    }};
    return table;
}

const TrackColumnInfo& info(TrackColumn column) { return all()[std::size_t(column)]; }

std::optional<TrackColumn> fromID(std::string_view id) {
    for (const auto& c : all())
        if (c.id == id) return c.column;
    return std::nullopt;
}

// For bpm, with limits 48 and 80, a width of 30 becomes 48 and 200 becomes 80. An infinite width
// for title, which has no maximum, falls back to the ideal 280.
double clampedWidth(TrackColumn column, double width) {
    const auto& c = info(column);
    if (std::isnan(width)) return c.idealWidth;
    width = std::max(width, c.minWidth);
    if (c.maxWidth) width = std::min(width, *c.maxWidth);
    // No upper limit still needs a finite width.
    return std::isfinite(width) ? width : c.idealWidth;
}

} // namespace TrackColumns

// These words go into the stored layout. If one changes, visibilityFromRaw no longer knows the old
// word and fromJson refuses the whole document.
std::string_view rawValue(ColumnLayout::Visibility visibility) {
    switch (visibility) {
    case ColumnLayout::Visibility::automatic: return "automatic";
    case ColumnLayout::Visibility::visible: return "visible";
    case ColumnLayout::Visibility::hidden: return "hidden";
    }
    return "automatic";
}

namespace {
// Searches through rawValue, so reading and writing share one set of words. A new visibility must
// join this list to be readable.
std::optional<ColumnLayout::Visibility> visibilityFromRaw(std::string_view raw) {
    using V = ColumnLayout::Visibility;
    for (V v : {V::automatic, V::visible, V::hidden})
        if (rawValue(v) == raw) return v;
    return std::nullopt;
}
} // namespace

ColumnLayout::ColumnLayout() {
    for (const auto& c : TrackColumns::all()) columns_.push_back({c.column, Visibility::automatic, c.idealWidth});
}

// Null can come back only while fromJson is still filling the list; a finished layout holds every
// column.
ColumnLayout::Column* ColumnLayout::find(TrackColumn column) {
    for (auto& c : columns_)
        if (c.column == column) return &c;
    return nullptr;
}

const ColumnLayout::Column* ColumnLayout::find(TrackColumn column) const {
    // The cast is sound because the other overload changes nothing, and the result is const again.
    return const_cast<ColumnLayout*>(this)->find(column);
}

ColumnLayout::Visibility ColumnLayout::visibility(std::string_view id) const {
    auto column = TrackColumns::fromID(id);
    const Column* c = column ? find(*column) : nullptr;
    return c ? c->visibility : Visibility::automatic;
}

// An untouched lastPlayed is not shown, as its table default is false; setting it to visible
// overrides that.
bool ColumnLayout::isShown(TrackColumn column) const {
    const Column* c = find(column);
    Visibility v = c ? c->visibility : Visibility::automatic;
    if (v == Visibility::automatic) return TrackColumns::info(column).shownByDefault;
    return v == Visibility::visible;
}

bool ColumnLayout::setVisibility(std::string_view id, Visibility visibility) {
    auto column = TrackColumns::fromID(id);
    if (!column) return false;
    // The id is known, so the answer is still true although the request to hide has no effect.
    if (visibility == Visibility::hidden && !TrackColumns::info(*column).canHide) return true;
    find(*column)->visibility = visibility;
    return true;
}

void ColumnLayout::setWidth(TrackColumn column, double width) {
    find(column)->width = TrackColumns::clampedWidth(column, width);
}

// The index counts places after the column is taken out, so it is the final place: moving title to
// 1 in title, artist, bpm gives artist, title, bpm.
void ColumnLayout::move(TrackColumn column, std::size_t toIndex) {
    auto it = std::find_if(columns_.begin(), columns_.end(), [&](const Column& c) { return c.column == column; });
    Column moved = *it;
    columns_.erase(it);
    // The size is read after the erase, so an index past the end puts the column last.
    columns_.insert(columns_.begin() + std::ptrdiff_t(std::min(toIndex, columns_.size())), moved);
}

// The order of the array is the user's column order; no separate index is stored. If writing fails
// the result is empty data, which is not a readable layout.
QByteArray ColumnLayout::toJson() const {
    json::Array list;
    for (const auto& c : columns_) {
        list.push_back(json::Object{{"id", std::string(TrackColumns::info(c.column).id)},
                                    {"visibility", std::string(rawValue(c.visibility))},
                                    {"width", c.width}});
    }
    auto text = json::write(json::Object{{"version", 1}, {"columns", std::move(list)}});
    return text ? QByteArray::fromStdString(*text) : QByteArray();
}

std::optional<ColumnLayout::Decoded> ColumnLayout::fromJson(const QByteArray& data) {
    auto doc = json::parse(std::string_view(data.constData(), std::size_t(data.size())));
    if (!doc || !doc->object() || json::getInteger(*doc, "version") != 1) return std::nullopt;
    const json::Value* list = doc->find("columns");
    if (!list || !list->array()) return std::nullopt;

    Decoded out;
    // The constructor has already put in every column. They must go, or the duplicate check below
    // would take each entry for a repeat.
    out.layout.columns_.clear();
    for (const auto& entry : *list->array()) {
        auto id = json::getString(entry, "id");
        auto raw = json::getString(entry, "visibility");
        auto width = json::getNumber(entry, "width");
        // A missing or mistyped field refuses the document even when the id is unknown, since this
        // check comes before the id lookup.
        if (!entry.object() || !id || !raw || !width) return std::nullopt;
        auto visibility = visibilityFromRaw(*raw);
        if (!visibility) return std::nullopt;
        auto column = TrackColumns::fromID(*id);
        // The first entry of a repeated id wins, with its place, visibility and width.
        if (!column || out.layout.find(*column)) {
            out.mended = true;
            continue;
        }
        Column c{*column, *visibility, TrackColumns::clampedWidth(*column, *width)};
        // A stored bpm width of 500 becomes 80, which marks the layout as mended.
        if (c.width != *width) out.mended = true;
        if (c.visibility == Visibility::hidden && !TrackColumns::info(*column).canHide) {
            c.visibility = Visibility::automatic;
            out.mended = true;
        }
        out.layout.columns_.push_back(c);
    }
    // Restores the rule that each column is present once: data naming twelve columns gets the
    // thirteenth at the end.
    for (const auto& c : TrackColumns::all()) {
        if (out.layout.find(c.column)) continue;
        out.layout.columns_.push_back({c.column, Visibility::automatic, c.idealWidth});
        out.mended = true;
    }
    return out;
}

} // namespace qf
