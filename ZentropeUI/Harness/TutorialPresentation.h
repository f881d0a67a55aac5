#pragma once
// What a recorded tutorial shows over the window: the director publishes it,
// the overlay and the drawn controller panel draw it. Plain values.
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace qf::tutorial {

// A full-window chapter card.
struct Card {
    QString title;
    std::optional<QString> subtitle;
    bool operator==(const Card&) const = default;
};

// A tap ripple (or a key flash of the drawn panel): a new serial replays it.
struct Tap {
    QString target;
    std::int64_t serial = 0;
    bool operator==(const Tap&) const = default;
};

// One reading of the director's published state.
struct Presentation {
    std::optional<QString> caption = {};
    std::optional<QString> highlight = {};
    std::optional<Tap> tap = {};
    std::optional<Card> card = {};
    std::optional<QString> lessonTitle = {};
    bool showSB2 = false;
    QSet<QString> sb2Lit = {};
    std::optional<Tap> sb2Flash = {};
    std::optional<QString> sb2Hint = {};
    std::optional<QString> sb2Over = {};
    bool operator==(const Presentation&) const = default;
};

} // namespace qf::tutorial
