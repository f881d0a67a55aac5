#pragma once
// The track table's columns and the user's layout of them: per column its
// visibility (never touched, shown or hidden), its place in the user's order
// and its width. The layout is our own value (the table widget only draws
// it); it is kept as JSON data under "library.tableColumns".
#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

// The thirteen columns, in declared order.
enum class TrackColumn { title, artist, bpm, key, energy, genre, time, album, added, rating, color, plays, lastPlayed };

struct TrackColumnInfo {
    TrackColumn column;
    std::string_view id;   // the stable key of the stored layout
    std::string_view title; // the header text
    double minWidth, idealWidth;
    std::optional<double> maxWidth; // absent: no limit
    bool shownByDefault;   // what an untouched column shows
    bool canHide;
};

namespace TrackColumns {
const std::array<TrackColumnInfo, 13>& all();
const TrackColumnInfo& info(TrackColumn column);
std::optional<TrackColumn> fromID(std::string_view id);
// A width brought within the column's limits; one that is not a number takes the ideal width.
double clampedWidth(TrackColumn column, double width);
} // namespace TrackColumns

class ColumnLayout {
public:
    enum class Visibility { automatic, visible, hidden };
    struct Column {
        TrackColumn column;
        Visibility visibility = Visibility::automatic;
        double width = 0;
        bool operator==(const Column&) const = default;
    };

    // Every column untouched, in declared order, at its ideal width.
    ColumnLayout();

    // In the user's order; every column exactly once.
    const std::vector<Column>& columns() const { return columns_; }
    // Automatic for an id the layout does not hold.
    Visibility visibility(std::string_view id) const;
    // Whether the table shows the column: an untouched one shows its default.
    bool isShown(TrackColumn column) const;
    // Title cannot be hidden: hiding it leaves it as it is. False for an unknown id.
    bool setVisibility(std::string_view id, Visibility visibility);
    void setWidth(TrackColumn column, double width);
    // Moves a column to a place in the user's order (clamped to the ends).
    void move(TrackColumn column, std::size_t toIndex);

    // {"version":1,"columns":[{"id":"title","visibility":"automatic","width":280},…]}
    QByteArray toJson() const;

    struct Decoded;
    // Absent for data that is not such a document. Unknown ids are dropped,
    // a repeated id counts once, widths are clamped, a hidden title is
    // ignored and columns the data does not name join at the end untouched;
    // `mended` tells whether any of that was needed.
    static std::optional<Decoded> fromJson(const QByteArray& data);

    bool operator==(const ColumnLayout&) const = default;

private:
    Column* find(TrackColumn column);
    const Column* find(TrackColumn column) const;
    std::vector<Column> columns_;
};

struct ColumnLayout::Decoded {
    ColumnLayout layout;
    bool mended = false;
};

std::string_view rawValue(ColumnLayout::Visibility visibility);

} // namespace qf
