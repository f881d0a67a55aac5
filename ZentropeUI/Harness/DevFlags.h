#pragma once
// The developer modes, switched by launch arguments: "--snapshot" (stills),
// "--bench" (a quiet state for measuring) and "--tutorial" (recording). A
// flag is set when some element of QCoreApplication::arguments(), element 0
// included, is exactly its text. Worked out once, at the first read, which
// must come after the application object exists; constant afterwards and
// then readable from any thread.
//
// Qt Core only (qf_harness_flags), so every model library may link it.
#include <QStringList>

#include <optional>

namespace qf {

class DevFlags {
public:
    static bool snapshot();
    static bool bench();
    static bool tutorial();

    struct Values {
        bool snapshot = false, bench = false, tutorial = false;
        bool operator==(const Values&) const = default;
    };
    static Values fromArguments(const QStringList& arguments);

    // Testing: while one lives, the flags read `values` (one at a time).
    class ScopedOverride {
    public:
        explicit ScopedOverride(Values values);
        ~ScopedOverride();
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;
    };

private:
    static const Values& current();
};

namespace DevSnapshot {
inline bool isActive() { return DevFlags::snapshot(); }
inline bool isBench() { return DevFlags::bench(); }
} // namespace DevSnapshot

} // namespace qf
