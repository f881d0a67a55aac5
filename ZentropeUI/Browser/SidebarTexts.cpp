/*
 * Builds the sidebar's strings and progress numbers purely from the values passed in; nothing is
 * kept between calls, and analysisNumbers fills the struct whose text() then words the status
 * line.
 */
#include "ZentropeUI/Browser/SidebarTexts.h"

#include <QFileInfo>

#include <algorithm>

namespace qf::SidebarTexts {

QString crateHelp(const Crate& crate) {
    if (!crate.rules) {
        return QStringLiteral("Drop tracks here to add them to \u201C") + QString::fromStdString(crate.name) +
               QStringLiteral("\u201D. Double-click to rename.");
    }
    const QString joiner = crate.rules->match == SmartRules::Match::any ? QStringLiteral(", or ")
                                                                        : QStringLiteral(", and ");
    QString out = QStringLiteral("Smart crate: ");
    bool first = true;
    for (const SmartRule& rule : crate.rules->rules) {
        if (!first) out += joiner;
        out += QString::fromStdString(rule.summary());
        first = false;
    }
    return out + QStringLiteral(". Double-click to edit the rules.");
}

QString AnalysisNumbers::text() const {
    return QStringLiteral("Analyzing ") + QString::number(current) + QStringLiteral(" of ") + QString::number(total);
}

AnalysisNumbers analysisNumbers(std::int64_t done, std::int64_t total) {
    AnalysisNumbers n;
    n.total = total;
    // The track in progress is one past the finished ones: done 3 of 10 gives 4 with fraction 0.3.
    // At done 10 the minimum holds it at 10 while the bar reaches 1.
    n.current = std::min(done + 1, total);
    n.fraction = total < 1 ? 0.0 : std::clamp(double(done) / double(total), 0.0, 1.0);
    return n;
}

QString folderName(const QString& path) {
    // A path ending in a slash has an empty file name too, so it is shown whole.
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QString watchTooltip(const QString& path) {
    return QStringLiteral("Watching ") + path + QStringLiteral(": new music is added and analysed automatically");
}

} // namespace qf::SidebarTexts
