#pragma once
// Points in time of the library (date added, plays, crate and set creation):
// seconds since 1970-01-01 00:00 UTC as a double, exactly as stored.
#include <chrono>

namespace qf {

using LibraryDate = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

inline double secondsSince1970(LibraryDate d) { return d.time_since_epoch().count(); }

inline LibraryDate dateFromSecondsSince1970(double seconds) {
    return LibraryDate(std::chrono::duration<double>(seconds));
}

inline LibraryDate libraryNow() { return std::chrono::time_point_cast<LibraryDate::duration>(std::chrono::system_clock::now()); }

// The watched folder's times (its settler and stored checkpoint) count seconds
// since 2001-01-01 00:00 UTC, 978,307,200 s after 1970.
inline constexpr double kReferenceDateOffset = 978307200.0;

inline double secondsSinceReferenceDate(LibraryDate d) { return secondsSince1970(d) - kReferenceDateOffset; }

inline LibraryDate dateFromSecondsSinceReferenceDate(double seconds) {
    return dateFromSecondsSince1970(seconds + kReferenceDateOffset);
}

// Earlier than any real date (0001-01-01 00:00 UTC): what "never" sorts as.
inline LibraryDate distantPast() { return dateFromSecondsSince1970(-62135596800.0); }

} // namespace qf
