/*
 * Small wrappers over lstat() and the real-time clock, plus a test for file names that QString
 * cannot carry.
 */
#include "Files/FileTimes.h"

#include <QFile>

#include <sys/stat.h>
#include <time.h>

namespace qf::files {

std::optional<double> changeTime(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    // Near 1.7e9 seconds a double resolves about 0.24 µs, so the last nanosecond digits are
    // rounded away.
    return double(st.st_ctim.tv_sec) + double(st.st_ctim.tv_nsec) * 1e-9;
}

std::optional<std::int64_t> regularFileSize(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return std::int64_t(st.st_size);
}

double nowUnixSeconds() {
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

bool isRepresentable(const QByteArray& encodedName) {
    // Decoding replaces invalid bytes, so encoding again gives other bytes and the comparison
    // fails.
    return QFile::encodeName(QFile::decodeName(encodedName)) == encodedName;
}

} // namespace qf::files
