#pragma once
// The library sidebar's texts and numbers as plain values: a crate row's
// tooltip, the analysis status's line and bar, and the watched-folder row's
// name and tooltips. Main thread or any: pure.
#include "Library/Crate.h"

#include <QString>

#include <cstdint>

namespace qf::SidebarTexts {

// "Smart crate: " + the rules' summaries joined by ", or " (any) or ", and "
// + ". Double-click to edit the rules."; for a plain crate "Drop tracks here
// to add them to “name”. Double-click to rename." Plain text.
QString crateHelp(const Crate& crate);

// The analysis queue as the status shows it: the track being analysed now
// counted from 1 (never past the total) and the bar's fraction, 0 for a
// total below 1, clamped to 0…1.
struct AnalysisNumbers {
    std::int64_t current = 0;
    std::int64_t total = 0;
    double fraction = 0;
    QString text() const; // "Analyzing 4 of 10"
};
AnalysisNumbers analysisNumbers(std::int64_t done, std::int64_t total);

// The watched folder's last path component, or the path itself when it has
// none ("/").
QString folderName(const QString& path);
QString watchTooltip(const QString& path);
inline const char* const unwatchedText = "Watch a folder for new music\u2026";
inline const char* const unwatchedTooltip =
    "New music that lands in the folder (like Downloads) is imported and analysed automatically";

} // namespace qf::SidebarTexts
