#pragma once
// Pending files of the watched folder and when each has settled: a file is
// ready once its size, greater than 0, has held still for settleTime. Times
// are seconds since 2001-01-01 UTC. A value type; main thread in practice.
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qf {

class DownloadSettler {
public:
    struct Record {
        std::int64_t size = 0;
        double changed = 0; // when the size was last seen to change, or first seen
        double firstSeen = 0;
    };

    explicit DownloadSettler(double settleTime = 2.0) : settleTime_(settleTime) {}

    // An absent size forgets the path (gone, or no longer a regular file).
    void observe(const QString& path, std::optional<std::int64_t> size, double now);
    // The settled paths, ascending, forgotten here.
    QStringList takeReady(double now);

    std::optional<double> earliestPending() const;
    bool isEmpty() const { return files_.isEmpty(); }
    QStringList paths() const { return files_.keys(); }
    std::optional<Record> record(const QString& path) const;
    double settleTime() const { return settleTime_; }

private:
    double settleTime_;
    QHash<QString, Record> files_;
};

} // namespace qf
