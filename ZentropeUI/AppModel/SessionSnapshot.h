#pragma once
// What the decks and the two mixer values were, for the crash-recovery file
// "Session/session.json". The file is compact JSON with a fixed key order;
// the reader takes the keys in any order, ignores unknown ones and refuses a
// file missing any required key or holding one of another type.
//
// Value types; main thread by use, no state of their own.
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

// One deck's saved state (the deck model fills and applies it).
struct SessionDeckState {
    std::int64_t deck = 0; // index in the app model's decks, 0 = deck A
    std::int64_t trackID = 0;
    std::string path;  // as the library stores it
    std::string title; // shown in the restore question
    double position = 0; // seconds, rounded to 0.1 s
    double cuePoint = 0;
    double tempoPercent = 0;
    double tempoRange = 8; // 8, 16 or 50
    bool keyLock = false;
    std::optional<double> loopStart; // both absent without a loop region
    std::optional<double> loopEnd;
    bool loopActive = false;
    double volume = 0.85;
    double trim = 0;
    double eqLow = 0;
    double eqMid = 0;
    double eqHigh = 0;
    double filter = 0;

    bool operator==(const SessionDeckState&) const = default;
};

struct SessionSnapshot {
    using DeckState = SessionDeckState;

    std::vector<DeckState> decks; // decks with a loaded track, in deck order
    double crossfader = 0;        // -1 = deck A only, +1 = deck B only
    double masterVolume = 0.85;   // the fader value; the engine gets its square
    QDateTime savedAt = wallClockNow();

    bool operator==(const SessionSnapshot&) const = default;

    // The wall clock in UTC, truncated to whole seconds: the file holds no
    // more, so a snapshot read back equals the one written.
    static QDateTime wallClockNow();

    // Same decks and mixer values; savedAt is not compared. Never the same
    // as an absent snapshot.
    bool sameState(const std::optional<SessionSnapshot>& other) const;

    // "Deck B: Intro at 2:05", one line per deck joined by LF; "" without decks.
    QString summary() const;

    // The file's text, or nothing when a number is not finite (or a text is
    // not valid UTF-8): such a snapshot is never written.
    std::optional<std::string> toJson() const;
    // The snapshot in a file's text, or nothing for anything but a whole,
    // well-typed document.
    static std::optional<SessionSnapshot> fromJson(std::string_view text);
};

// An RFC 3339 date-time with whole seconds ("2026-03-07T21:14:05Z", or a
// "±HH:MM" offset) that names a real moment, in UTC; nothing otherwise.
std::optional<QDateTime> parseInternetDateTime(std::string_view text);

} // namespace qf
