/*
 * Keeps one record per path, fed by repeated observe() calls and emptied by takeReady(). The
 * caller supplies the clock, so both calls must use the same time base.
 */
#include "Library/DownloadSettler.h"

#include <algorithm>

namespace qf {

void DownloadSettler::observe(const QString& path, std::optional<std::int64_t> size, double now) {
    if (!size) {
        files_.remove(path);
        return;
    }
    const auto it = files_.find(path);
    if (it != files_.end()) {
        // An unchanged size leaves `changed` alone, which lets the quiet time add up.
        if (it->size == *size) return;
        it->size = *size;
        it->changed = now;
        return;
    }
    files_.insert(path, Record{*size, now, now});
}

QStringList DownloadSettler::takeReady(double now) {
    QStringList ready;
    // With a settle time of 2, a size last changed at 10 is ready from 12 on.
    for (auto it = files_.cbegin(); it != files_.cend(); ++it)
        if (it->size > 0 && now - it->changed >= settleTime_) ready.push_back(it.key());
    std::sort(ready.begin(), ready.end());
    // Removal waits until the iteration over the hash has ended.
    for (const QString& p : ready) files_.remove(p);
    return ready;
}

std::optional<double> DownloadSettler::earliestPending() const {
    std::optional<double> earliest;
    for (const Record& r : files_)
        if (!earliest || r.firstSeen < *earliest) earliest = r.firstSeen;
    return earliest;
}

std::optional<DownloadSettler::Record> DownloadSettler::record(const QString& path) const {
    const auto it = files_.constFind(path);
    if (it == files_.cend()) return std::nullopt;
    return *it;
}

} // namespace qf
